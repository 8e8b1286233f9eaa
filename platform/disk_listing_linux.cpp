// Linux: disks are the whole block devices of sysfs, numbered by their diskseq;
// volumes are their partitions or, on a disk without partitions, the disk
// itself. What the platform layer reads of sysfs, the mount table and libblkid
// is all the engine needs here; the system-disk rule is the drive list's too.
#include <set>
#include <vector>

#include "platform/disk_listing.h"
#include "platform/block_devices_linux.h"

namespace platform {
namespace {

// The mounts with the block device that each lives on.
struct MountedDevices {
  std::vector<MountEntry> mounts;
  std::vector<uint64_t> devices;
};

MountedDevices ReadMounts() {
  MountedDevices table;
  table.mounts = ReadMountTable();
  for (const MountEntry& mount : table.mounts) table.devices.push_back(MountBlockDevice(mount));
  return table;
}

VolumeInfo MakeVolume(const BlockVolume& device, uint64_t diskseq, const MountedDevices& mounted) {
  VolumeInfo volume;
  volume.id.device = device.device;
  volume.id.rdev = device.devnum;
  volume.id.diskseq = diskseq;
  volume.filesystem = ProbeFileSystemType(volume.id.device);
  volume.formattable = !volume.filesystem.empty() && volume.id.rdev != 0;
  for (size_t i = 0; i < mounted.mounts.size(); ++i) {
    if (volume.id.rdev == 0 || mounted.devices[i] != volume.id.rdev) continue;
    volume.root = MountRoot(mounted.mounts[i].mountPoint);
    break;
  }
  return volume;
}

}  // namespace

std::vector<DiskInfo> ListDisks() {
  const MountedDevices mounted = ReadMounts();
  const std::set<uint64_t> system = SystemDisks(mounted.mounts);
  std::vector<DiskInfo> disks;
  for (const BlockDisk& block : ListBlockDisks()) {
    if (block.size == 0) continue;
    DiskInfo disk;
    disk.size = block.size;
    disk.name = block.disk.name;
    disk.device = block.disk.device;
    disk.number = block.diskseq;
    disk.system = block.disk.devnum != 0 && system.count(block.disk.devnum) != 0;
    for (const BlockVolume& part : block.partitions) disk.volumes.push_back(MakeVolume(part, disk.number, mounted));
    if (disk.volumes.empty()) {
      VolumeInfo whole = MakeVolume(block.disk, disk.number, mounted);
      if (!whole.filesystem.empty()) disk.volumes.push_back(whole);
    }
    disks.push_back(std::move(disk));
  }
  return disks;
}

}  // namespace platform
