// Linux: a file system's device is its st_dev, or for a FUSE mount (anonymous
// st_dev) the block device that mountinfo names as its source. A device is
// placed as a byte range of what finally holds it: a partition in its disk, a
// loop device in its backing file (by that file's device and inode) or, over a
// block device, where that device lies; anything else in itself. Two devices
// are the same disk when their holders agree and the ranges overlap. A folder
// is also on the disk when its device is a loop device over a file whose own
// file system is on the disk: writing there writes into the disk's free space.
#include <sys/stat.h>

#include <cstdlib>

#include "platform/block_devices_linux.h"
#include "platform/kernel_files_linux.h"
#include "platform/same_disk.h"
#include "platform/wide_text.h"

namespace platform {
namespace {

// Where a device's bytes lie: [start, end) of holder.
struct Extent {
  dev_t holderDev = 0;  // the backing file's device, or the disk's own number
  ino_t holderIno = 0;  // the backing file's inode; 0 for a disk
  uint64_t start = 0;
  uint64_t end = 0;
};

// Loop devices over loop devices, or over files in their file systems, that
// the walk down follows; more is a cycle of attachments, not a real stack.
constexpr int kMaxNesting = 8;

bool DeviceExtent(uint64_t dev, bool wholeDisk, Extent& extent, int depth);

// The extent of the whole disk disk: a loop device's range of its backing file
// (or of its backing block device's bytes), any other disk itself.
bool DiskExtent(uint64_t disk, Extent& extent, int depth) {
  const std::string sys = SysfsFolder(disk);
  uint64_t sectors = 0;  // sysfs counts 512-byte units whatever the sector size
  if (sys.empty() || !ReadNumberFile(sys + "/size", sectors)) return false;
  std::string backing;
  if (!ReadLineFile(sys + "/loop/backing_file", backing) || backing.empty()) {
    extent = {static_cast<dev_t>(disk), 0, 0, sectors * 512};
    return true;
  }
  struct stat st;
  if (stat(backing.c_str(), &st) != 0) return false;
  uint64_t offset = 0;
  ReadNumberFile(sys + "/loop/offset", offset);
  if (!S_ISBLK(st.st_mode)) {
    extent = {st.st_dev, st.st_ino, offset, 0};
  } else if (depth >= kMaxNesting || !DeviceExtent(st.st_rdev, false, extent, depth + 1)) {
    return false;
  } else {
    extent.start += offset;
  }
  extent.end = extent.start + sectors * 512;
  return true;
}

// The extent of block device dev; wholeDisk widens a partition to its disk.
bool DeviceExtent(uint64_t dev, bool wholeDisk, Extent& extent, int depth) {
  const uint64_t disk = WholeDiskOf(dev);
  if (disk == 0 || !DiskExtent(disk, extent, depth)) return false;
  if (wholeDisk || disk == dev) return true;
  PartitionEntry partition;
  if (!PartitionOnDisk(dev, partition)) return false;
  extent.start += partition.offset;
  extent.end = extent.start + partition.length;
  return true;
}

bool Overlap(const Extent& a, const Extent& b) {
  return a.holderDev == b.holderDev && a.holderIno == b.holderIno && a.start < b.end && b.start < a.end;
}

// Whether the bytes of block device dev lie on disk: its range overlaps the
// disk's, or it is a loop device over a file in a file system that lies on the
// disk. Where that file's blocks are in its file system is not told, so any
// file of a file system on the disk counts.
bool DeviceOnDisk(uint64_t dev, const Extent& disk, const std::vector<MountEntry>& mounts, int depth) {
  Extent held;
  if (dev == 0 || depth > kMaxNesting || !DeviceExtent(dev, false, held, 0)) return false;
  if (Overlap(held, disk)) return true;
  return held.holderIno != 0 && DeviceOnDisk(FileSystemBlockDevice(held.holderDev, mounts), disk, mounts, depth + 1);
}

}  // namespace

bool FolderOnDisk(const std::wstring& folder, const std::string& device) {
  struct stat st;
  if (device.empty() || stat(device.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return false;
  const std::vector<MountEntry> mounts = ReadMountTable();
  Extent disk;
  return DeviceExtent(st.st_rdev, true, disk, 0) &&
         DeviceOnDisk(PathBlockDevice(Utf32ToUtf8(folder), mounts), disk, mounts, 0);
}

std::wstring TempFolderParent() {
  const char* tmpdir = std::getenv("TMPDIR");
  return Utf8ToUtf32(tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp");
}

}  // namespace platform
