// Windows: the disks that hold a folder's volume are the volume's disk extents
// (IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS); a device's disk is its storage device
// number (IOCTL_STORAGE_GET_DEVICE_NUMBER), for a physical drive and a volume
// alike.
#include <windows.h>
#include <winioctl.h>

#include <vector>

#include "platform/same_disk.h"
#include "platform/volumes_win32.h"
#include "platform/unique_handle_win32.h"

namespace platform {
namespace {

UniqueHandle OpenForQuery(const std::wstring& device) {
  return UniqueHandle(
      CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
}

// The disk numbers that the volume device (no trailing backslash) lies on.
std::vector<DWORD> VolumeDisks(const std::wstring& volume) {
  std::vector<DWORD> disks;
  UniqueHandle handle = OpenForQuery(volume);
  if (!handle) return disks;
  std::vector<char> buffer(sizeof(VOLUME_DISK_EXTENTS) + 32 * sizeof(DISK_EXTENT));
  DWORD returned = 0;
  if (!DeviceIoControl(handle.get(), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, buffer.data(),
                       static_cast<DWORD>(buffer.size()), &returned, nullptr))
    return disks;
  const auto* extents = reinterpret_cast<const VOLUME_DISK_EXTENTS*>(buffer.data());
  for (DWORD i = 0; i < extents->NumberOfDiskExtents && i < 33; ++i) disks.push_back(extents->Extents[i].DiskNumber);
  return disks;
}

// The disk numbers of the folder's volume.
std::vector<DWORD> FolderDisks(const std::wstring& folder) {
  wchar_t mountPoint[MAX_PATH + 1] = {};
  wchar_t volumeName[MAX_PATH + 1] = {};
  if (!GetVolumePathNameW(folder.c_str(), mountPoint, MAX_PATH) ||
      !GetVolumeNameForVolumeMountPointW(mountPoint, volumeName, MAX_PATH))
    return {};
  std::wstring volume = volumeName;  // "\\?\Volume{...}\": the device is without the last backslash
  if (!volume.empty() && volume.back() == L'\\') volume.pop_back();
  return VolumeDisks(volume);
}

}  // namespace

bool FolderOnDisk(const std::wstring& folder, const std::string& device) {
  UniqueHandle handle = OpenForQuery(std::wstring(device.begin(), device.end()));
  if (!handle) return false;
  STORAGE_DEVICE_NUMBER number{};
  if (!StorageNumberOf(handle.get(), number)) return false;
  for (DWORD disk : FolderDisks(folder))
    if (disk == number.DeviceNumber) return true;
  return false;
}

std::wstring TempFolderParent() {
  wchar_t buffer[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH, buffer);
  return length == 0 || length > MAX_PATH ? std::wstring() : std::wstring(buffer, length);
}

}  // namespace platform
