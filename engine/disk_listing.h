// The disks and volumes as each platform finds them, for DiskDirectory
// (disk_directory.cpp), which gives the letters and writes the list:
// disk_listing_linux.cpp reads sysfs, libblkid and the mount table;
// disk_listing_win32.cpp asks the physical drives and the lettered volumes.
// Any thread; every call looks afresh.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/disk_directory.h"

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
