// The disks and volumes as each platform finds them, for the engine's disk
// directory, which gives the letters and writes the list:
// disk_listing_linux.cpp reads sysfs, libblkid and the mount table;
// disk_listing_win32.cpp asks the physical drives and the lettered volumes.
// Any thread; every call looks afresh.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// What a volume is bound to, so that a letter whose device was replaced by
// another names nothing.
struct VolumeIdentity {
  std::string device;    // "/dev/loop3"; on Windows "\\.\E:"
  uint64_t rdev = 0;     // its device number; on Windows the volume's serial number
  uint64_t diskseq = 0;  // its disk's sequence number; on Windows the disk number
  bool operator==(const VolumeIdentity& other) const {
    return device == other.device && rdev == other.rdev && diskseq == other.diskseq;
  }
};

struct VolumeInfo {
  VolumeIdentity id;
  std::string filesystem;  // "" when none is recognized
  std::string root;        // where it is mounted, "" when nowhere
  // Set by the listing where the system gives volumes their letters (Windows);
  // on Linux DiskDirectory hands them out.
  char letter = 0;
  // Whether the platform's format could reach it: a file system on a device
  // of its own (Linux), a lettered volume (Windows). The disk decides too.
  bool formattable = false;
};

struct DiskInfo {
  std::string name;
  std::string device;
  uint64_t size = 0;
  uint64_t number = 0;  // diskseq on Linux, the disk number on Windows
  bool system = false;
  std::vector<VolumeInfo> volumes;
};

std::vector<DiskInfo> ListDisks();

}  // namespace platform
