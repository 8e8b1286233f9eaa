// Windows: what the drive list and the engine's disk list both ask of a volume
// or a disk, answered one way for both: the disk a volume lies on, and whether
// a disk holds a system folder. Windows-only, so only _win32.cpp files include
// it. Any thread.
#pragma once

#include <windows.h>
#include <winioctl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Opens a disk, a disk interface or a volume for controls alone: no read or
// write access, so that only controls that need no right are made through it.
HANDLE OpenForControls(const std::wstring& path);

// Disk number of a disk interface or a volume; -1 for none (also for a volume
// that spans several disks).
int32_t DiskNumberOf(HANDLE handle);

// IOCTL_STORAGE_GET_DEVICE_NUMBER: the disk's number and, for a partition, the
// partition's. False when the device does not answer it.
bool StorageNumberOf(HANDLE handle, STORAGE_DEVICE_NUMBER& number);

// A fixed or removable drive letter whose volume lies on one disk alone.
struct LetteredVolume {
  char letter = 0;  // 'A' to 'Z'
  int32_t disk = -1;
};

// Every such drive letter, in ascending order.
std::vector<LetteredVolume> LetteredVolumes();

// Whether a disk whose volumes are mounted at mountpoints ("E:\") holds the
// Windows folder, the user's profile or a program folder (the known folders
// FOLDERID_Windows, FOLDERID_Profile, FOLDERID_ProgramFiles,
// FOLDERID_ProgramFilesX86).
bool HoldsSystemFolder(const std::vector<std::string>& mountpoints);

}  // namespace platform
