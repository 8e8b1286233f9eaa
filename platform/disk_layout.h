// The layout of a disk as the operating system reads it: the partition entries
// of its table, checked against the device's real size, and the identity of the
// disk behind a device, which outlives the number that names it today. The scan
// uses the entries where The Sleuth Kit refuses a table; recovery and preview use
// the identity to read only from the disk that was scanned. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A byte range of a device.
struct PartitionEntry {
  uint64_t offset = 0;
  uint64_t length = 0;
};

// The range of blocks [startBlock, startBlock + blocks) of blockSize bytes,
// as it lies inside a device of deviceSize bytes: cut at the device's end. False
// when it starts at or past the end, is empty, or its bytes overflow 63 bits
// (where the medium's numbers lie).
bool PartitionInside(uint64_t startBlock, uint64_t blocks, uint64_t blockSize, uint64_t deviceSize,
                     PartitionEntry& range);

// The data partitions of the partition table on device (a whole disk's device,
// as The Sleuth Kit opens it), in table order, each cut to the device's
// deviceSize bytes; those that start past the end, extended-partition
// containers and empty entries are left out. Empty when there is no table or it
// cannot be read. Linux: libblkid; Windows: IOCTL_DISK_GET_DRIVE_LAYOUT_EX.
std::vector<PartitionEntry> ReadPartitionEntries(const std::string& device, uint64_t deviceSize);

// Which disk a device is, and where on it the device starts. disk names the disk
// for as long as it is attached: on Linux its diskseq, new at every attach; on
// Windows its number with its MBR signature or GPT GUID, since numbers are given
// again to other disks.
struct DiskIdentity {
  std::string disk;
  uint64_t offset = 0;  // of a partition's device on its disk; 0 for a whole disk
  bool operator==(const DiskIdentity& other) const { return disk == other.disk && offset == other.offset; }
  bool operator!=(const DiskIdentity& other) const { return !(*this == other); }
};

// False when device cannot be opened or identified.
bool IdentifyDevice(const std::string& device, DiskIdentity& identity);

}  // namespace platform
