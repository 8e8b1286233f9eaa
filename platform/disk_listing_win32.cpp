// Windows: disks are the physical drives that answer a geometry query, numbered
// as the system numbers them; volumes are the fixed and removable drive
// letters whose volume lies on one disk alone, with the file system and serial
// number that the volume reports. A disk holding the Windows folder, the user's
// profile or the program folders is a system disk. Handles are opened without
// read or write access: only controls that need no right are used.
#include <windows.h>
#include <winioctl.h>

#include <cwctype>
#include <set>

#include "platform/disk_listing.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "platform/unique_handle_win32.h"

namespace platform {
namespace {

// Physical drive numbers looked at; the system numbers them from 0 without gaps
// other than removed disks.
constexpr int kMostDisks = 64;

HANDLE OpenForControls(const std::string& device) {
  return CreateFileW(Utf8ToWide(device).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The disk that the volume lies on, or -1 (none, or several).
int64_t DiskOfVolume(HANDLE volume) {
  VOLUME_DISK_EXTENTS extents{};
  DWORD returned = 0;
  if (!DeviceIoControl(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &extents, sizeof(extents), &returned,
                       nullptr) ||
      extents.NumberOfDiskExtents != 1)
    return -1;
  return extents.Extents[0].DiskNumber;
}

// The drive letters of the folders that make a disk a system disk.
std::set<wchar_t> SystemLetters() {
  std::set<wchar_t> letters;
  wchar_t folder[MAX_PATH + 1] = {};
  if (GetWindowsDirectoryW(folder, MAX_PATH) > 0) letters.insert(towupper(folder[0]));
  for (const wchar_t* variable : {L"USERPROFILE", L"ProgramFiles", L"ProgramFiles(x86)"})
    if (GetEnvironmentVariableW(variable, folder, MAX_PATH) > 0) letters.insert(towupper(folder[0]));
  return letters;
}

struct LetteredVolume {
  int64_t disk = -1;
  VolumeInfo info;
};

std::vector<LetteredVolume> LetteredVolumes() {
  std::vector<LetteredVolume> volumes;
  const DWORD present = GetLogicalDrives();
  for (int bit = 0; bit < 26; ++bit) {
    if ((present & (DWORD{1} << bit)) == 0) continue;
    const char letter = static_cast<char>('A' + bit);
    const std::wstring root = std::wstring(1, static_cast<wchar_t>(letter)) + L":\\";
    const UINT type = GetDriveTypeW(root.c_str());
    if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) continue;
    LetteredVolume volume;
    volume.info.id.device = std::string("\\\\.\\") + letter + ":";
    const UniqueHandle handle(OpenForControls(volume.info.id.device));
    if (!handle || (volume.disk = DiskOfVolume(handle.get())) < 0) continue;
    wchar_t fileSystem[MAX_PATH + 1] = {};
    DWORD serial = 0;
    if (GetVolumeInformationW(root.c_str(), nullptr, 0, &serial, nullptr, nullptr, fileSystem, MAX_PATH))
      volume.info.filesystem = WideToUtf8(fileSystem);
    volume.info.id.rdev = serial;
    volume.info.id.diskseq = static_cast<uint64_t>(volume.disk);
    volume.info.root = WideToUtf8(root);
    volume.info.letter = letter;
    volume.info.formattable = !volume.info.filesystem.empty();
    volumes.push_back(std::move(volume));
  }
  return volumes;
}

}  // namespace

std::vector<DiskInfo> ListDisks() {
  const std::vector<LetteredVolume> volumes = LetteredVolumes();
  const std::set<wchar_t> systemLetters = SystemLetters();
  std::vector<DiskInfo> disks;
  for (int number = 0; number < kMostDisks; ++number) {
    DiskInfo disk;
    disk.device = PhysicalDiskDevice(number);
    const UniqueHandle handle(OpenForControls(disk.device));
    DISK_GEOMETRY_EX geometry{};
    DWORD returned = 0;
    if (!handle || !DeviceIoControl(handle.get(), IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &geometry,
                                    sizeof(geometry), &returned, nullptr))
      continue;
    disk.size = static_cast<uint64_t>(geometry.DiskSize.QuadPart);
    if (disk.size == 0) continue;
    disk.number = static_cast<uint64_t>(number);
    disk.name = "PhysicalDrive" + std::to_string(number);
    for (const LetteredVolume& volume : volumes) {
      if (volume.disk != number) continue;
      disk.system = disk.system || systemLetters.count(static_cast<wchar_t>(volume.info.letter)) != 0;
      disk.volumes.push_back(volume.info);
    }
    disks.push_back(std::move(disk));
  }
  return disks;
}

}  // namespace platform
