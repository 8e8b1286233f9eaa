// One attached disk drive as the enumeration reports it. A plain value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DriveRecord {
  std::string enumerator;
  std::string busType;
  std::string busVersion;
  std::string device;
  int32_t deviceNumber = 0;
  std::string devicePath;
  std::string physicalDrivePath;
  std::string description;
  std::string errorText;
  std::string partitionTableType;
  uint64_t diskSize = 0;
  uint32_t sectorSize = 512;
  uint32_t logicalSectorSize = 512;
  std::vector<std::string> mountpoints;
  bool isReadOnly = false;
  bool isSystem = false;
  bool isVirtual = false;
  bool isRemovable = false;
  bool isCard = false;
  bool isScsi = false;
  bool isUsb = false;
  bool isUas = false;
};

// Every present disk drive whose details could be read, in device order. Queries
// the system afresh on each call; runs on the caller's thread.
std::vector<DriveRecord> EnumerateDiskDrives();
