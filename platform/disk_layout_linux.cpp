// Linux: the partition entries through libblkid's partition probe (the kernel
// makes no partition devices for every disk, loop devices among them), the
// identity from sysfs.
#include <blkid/blkid.h>
#include <sys/stat.h>

#include <memory>

#include "platform/block_devices_linux.h"
#include "platform/disk_layout.h"
#include "platform/kernel_files_linux.h"

namespace platform {

namespace {

using BlkidProbe = std::unique_ptr<blkid_struct_probe, decltype(&blkid_free_probe)>;

// libblkid counts partition starts and sizes in 512-byte sectors.
constexpr uint64_t kBlkidSector = 512;

}  // namespace

std::vector<PartitionEntry> ReadPartitionEntries(const std::string& device, uint64_t deviceSize) {
  std::vector<PartitionEntry> entries;
  BlkidProbe probe(blkid_new_probe_from_filename(device.c_str()), &blkid_free_probe);
  if (!probe) return entries;
  blkid_partlist list = blkid_probe_get_partitions(probe.get());
  const int count = list != nullptr ? blkid_partlist_numof_partitions(list) : 0;
  for (int i = 0; i < count; ++i) {
    blkid_partition part = blkid_partlist_get_partition(list, i);
    if (part == nullptr || blkid_partition_is_extended(part)) continue;
    const blkid_loff_t start = blkid_partition_get_start(part);
    const blkid_loff_t size = blkid_partition_get_size(part);
    PartitionEntry range;
    if (start >= 0 && size > 0 &&
        PartitionInside(static_cast<uint64_t>(start), static_cast<uint64_t>(size), kBlkidSector, deviceSize, range))
      entries.push_back(range);
  }
  return entries;
}

bool IdentifyDevice(const std::string& device, DiskIdentity& identity) {
  struct stat st;
  if (device.empty() || stat(device.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return false;
  const uint64_t disk = WholeDiskOf(st.st_rdev);
  PartitionEntry partition;  // a whole disk starts at 0
  uint64_t seq = 0;
  if (disk == 0 || (disk != st.st_rdev && !PartitionOnDisk(st.st_rdev, partition)) ||
      !ReadNumberFile(SysfsFolder(disk) + "/diskseq", seq))
    return false;
  identity.disk = "diskseq:" + std::to_string(seq);
  identity.offset = partition.offset;
  return true;
}

}  // namespace platform
