// Windows: disks are the physical drives that answer a geometry query, numbered
// as the system numbers them; volumes are the fixed and removable drive
// letters whose volume lies on one disk alone, with the file system and serial
// number that the volume reports. A disk holding the Windows folder, the user's
// profile or the program folders is a system disk, as in the drive list.
// Handles are opened without read or write access: only controls that need no
// right are used.
#include <windows.h>
#include <winioctl.h>

#include "platform/disk_listing.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "platform/unique_handle_win32.h"
#include "platform/volumes_win32.h"

namespace platform {
namespace {

// Physical drive numbers looked at; the system numbers them from 0 without gaps
// other than removed disks.
constexpr int kMostDisks = 64;

struct ListedVolume {
  int64_t disk = -1;
  VolumeInfo info;
};

std::vector<ListedVolume> ListedVolumes() {
  std::vector<ListedVolume> volumes;
  for (const LetteredVolume& lettered : LetteredVolumes()) {
    ListedVolume volume;
    volume.disk = lettered.disk;
    const std::wstring root = std::wstring(1, static_cast<wchar_t>(lettered.letter)) + L":\\";
    volume.info.id.device = std::string("\\\\.\\") + lettered.letter + ":";
    wchar_t fileSystem[MAX_PATH + 1] = {};
    DWORD serial = 0;
    if (GetVolumeInformationW(root.c_str(), nullptr, 0, &serial, nullptr, nullptr, fileSystem, MAX_PATH))
      volume.info.filesystem = WideToUtf8(fileSystem);
    volume.info.id.rdev = serial;
    volume.info.id.diskseq = static_cast<uint64_t>(volume.disk);
    volume.info.root = WideToUtf8(root);
    volume.info.letter = lettered.letter;
    volume.info.formattable = !volume.info.filesystem.empty();
    volumes.push_back(std::move(volume));
  }
  return volumes;
}

}  // namespace

std::vector<DiskInfo> ListDisks() {
  const std::vector<ListedVolume> volumes = ListedVolumes();
  std::vector<DiskInfo> disks;
  for (int number = 0; number < kMostDisks; ++number) {
    DiskInfo disk;
    disk.device = PhysicalDiskDevice(number);
    const UniqueHandle handle(OpenForControls(Utf8ToWide(disk.device)));
    DISK_GEOMETRY_EX geometry{};
    DWORD returned = 0;
    if (!handle || !DeviceIoControl(handle.get(), IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &geometry,
                                    sizeof(geometry), &returned, nullptr))
      continue;
    disk.size = static_cast<uint64_t>(geometry.DiskSize.QuadPart);
    if (disk.size == 0) continue;
    disk.number = static_cast<uint64_t>(number);
    disk.name = "PhysicalDrive" + std::to_string(number);
    std::vector<std::string> roots;
    for (const ListedVolume& volume : volumes) {
      if (volume.disk != number) continue;
      roots.push_back(volume.info.root);
      disk.volumes.push_back(volume.info);
    }
    disk.system = HoldsSystemFolder(roots);
    disks.push_back(std::move(disk));
  }
  return disks;
}

}  // namespace platform
