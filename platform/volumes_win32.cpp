/*
 * Finds which lettered volumes lie on which disk, and whether given mount points cover a system
 * folder. LetteredVolumes opens the device of each fixed or removable drive and passes the handle
 * to DiskNumberOf, which weighs two driver queries, both sent through Control. HoldsSystemFolder
 * stands apart: it needs no handle and compares paths only.
 */
#include "platform/volumes_win32.h"

#include <shlobj.h>
#include <winioctl.h>

#include "platform/system_folders.h"
#include "platform/text.h"
#include "platform/unique_handle_win32.h"

namespace platform {
namespace {

const GUID kSystemKnownFolders[] = {
    {0xF38BF404, 0x1D43, 0x42F2, {0x93, 0x05, 0x67, 0xDE, 0x0B, 0x28, 0xFC, 0x23}},
    {0x5E6C858F, 0x0E22, 0x4760, {0x9A, 0xFE, 0xEA, 0x33, 0x17, 0xB6, 0x71, 0x73}},
    {0x905E63B6, 0xC1BF, 0x494E, {0xB2, 0x9C, 0x65, 0xB7, 0x32, 0xD3, 0xD2, 0x1A}},
    {0x7C5A40EF, 0xA0FB, 0x4BFC, {0x87, 0x4A, 0xC0, 0xF2, 0xE0, 0xB9, 0xFA, 0x8E}},
};

template <typename Out>
bool Control(HANDLE handle, DWORD code, Out* out) {
  DWORD returned = 0;
  return DeviceIoControl(handle, code, nullptr, 0, out, sizeof(Out), &returned, nullptr) != 0;
}

}  // namespace

// Access 0 is enough for these queries and asks for no right to read the device's data; the caller
// must close the handle.
HANDLE OpenForControls(const std::wstring& path) {
  return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// Gives -1 when no single disk is known. The storage device number wins; the disk of a lone extent
// is the fallback when that query fails.
int32_t DiskNumberOf(HANDLE handle) {
  int32_t number = -1;
  VOLUME_DISK_EXTENTS extents{};
  if (Control(handle, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, &extents)) {
    if (extents.NumberOfDiskExtents >= 2) return -1;
    if (extents.NumberOfDiskExtents == 1) number = static_cast<int32_t>(extents.Extents[0].DiskNumber);
  }
  STORAGE_DEVICE_NUMBER device{};
  if (StorageNumberOf(handle, device)) return static_cast<int32_t>(device.DeviceNumber);
  return number;
}

bool StorageNumberOf(HANDLE handle, STORAGE_DEVICE_NUMBER& number) {
  return Control(handle, IOCTL_STORAGE_GET_DEVICE_NUMBER, &number);
}

std::vector<LetteredVolume> LetteredVolumes() {
  std::vector<LetteredVolume> volumes;
  const DWORD present = GetLogicalDrives();
  for (int bit = 0; bit < 26; ++bit) {
    if ((present & (DWORD{1} << bit)) == 0) continue;
    const char letter = static_cast<char>('A' + bit);
    const std::string root = std::string(1, letter) + ":\\";
    const UINT type = GetDriveTypeA(root.c_str());
    if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) continue;
    // Without a trailing backslash the path names the volume device; with one it would name the
    // root folder.
    const UniqueHandle handle(OpenForControls(std::wstring(L"\\\\.\\") + static_cast<wchar_t>(letter) + L":"));
    const int32_t disk = handle ? DiskNumberOf(handle.get()) : -1;
    if (disk >= 0) volumes.push_back({letter, disk});
  }
  return volumes;
}

bool HoldsSystemFolder(const std::vector<std::string>& mountpoints) {
  bool holds = false;
  for (const GUID& folder : kSystemKnownFolders) {
    PWSTR path = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(folder, 0, nullptr, &path)) && path != nullptr &&
        AnyMountPointInPath(mountpoints, WideToUtf8(path)))
      holds = true;
    // Freed on every pass, since the buffer is the caller's to free even after a failure; null is
    // accepted.
    CoTaskMemFree(path);
  }
  return holds;
}

}  // namespace platform
