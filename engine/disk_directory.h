// The disks and volumes that the engine lists, and the drive letters it gives to
// the volumes that it may format: a volume that carries a file system (a whole
// disk without partitions, or a partition reached as its own device; on
// Windows a volume with a drive letter, which keeps it) on a disk that is not
// a system disk. A letter is bound to the volume's identity (device
// number and the disk's sequence number), so a letter whose device was replaced
// by another names nothing. Any thread; the letter table has its own lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine/recover_engine.h"
#include "platform/disk_listing.h"
#include "platform/mutex.h"

using platform::VolumeIdentity;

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
  Mutex m_mutex;
  std::map<char, VolumeIdentity> m_letters GUARDED_BY(m_mutex);
};

// Why a format failed, the a of its last progress call (b is then -1).
enum FormatFailure : int32_t {
  kUnmountFailed = 1,
  kToolNotStarted = 2,
  kToolFailed = 3,
  kNoSuchVolume = 4,  // no volume of ours has that letter (FormatVolume)
};

// Quick-formats the volume (0 NTFS, 1 FAT32, 2 exFAT, 3 FAT16; other codes NTFS),
// unmounting it first (format_volume_linux.cpp; on Windows format.com, which
// locks the volume itself). Progress b: 0 at the start, 100 when done, -1 when
// it failed, a then telling why.
bool FormatVolumeDevice(const VolumeIdentity& volume, int32_t fileSystem, EngineProgressCallback progress);
