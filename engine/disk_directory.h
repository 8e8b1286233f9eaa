// The disks and volumes that the engine lists, and the drive letters it gives to
// the volumes that it may format: a volume that carries a file system (a whole
// disk without partitions, or a partition reached as its own device) on a disk
// that is not a system disk. A letter is bound to the volume's identity (device
// number and the disk's sequence number), so a letter whose device was replaced
// by another names nothing. Any thread; the letter table has its own lock.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "engine/recover_engine.h"

struct VolumeIdentity {
  std::string device;  // "/dev/loop3"
  uint64_t rdev = 0;
  uint64_t diskseq = 0;
  bool operator==(const VolumeIdentity& other) const {
    return device == other.device && rdev == other.rdev && diskseq == other.diskseq;
  }
};

class DiskDirectory {
 public:
  // Enumerates the disks again and hands out letters; the list as JSON text:
  // {"disks":[{"number","name","device","size","system","volumes":[{"device",
  // "root","filesystem","letter"}]}]}.
  std::string Refresh();
  // The volume that the letter (a character code, either case) was given, when
  // that device is still the same volume and may still be formatted.
  bool Resolve(uint32_t letter, VolumeIdentity& volume);

 private:
  std::mutex m_mutex;
  std::map<char, VolumeIdentity> m_letters;
};

// Quick-formats the volume (0 NTFS, 1 FAT32, 2 exFAT, 3 FAT16; other codes NTFS),
// unmounting it first. Progress b: 0 at the start, 100 when done, -1 when it
// failed (a then tells why: 1 unmount failed, 2 the tool could not be started,
// 3 the tool failed; FormatVolume adds 4, no volume has that letter).
bool FormatVolumeDevice(const VolumeIdentity& volume, int32_t fileSystem, EngineProgressCallback progress);
