// Linux: a file system's device is its st_dev, or for a FUSE mount (anonymous
// st_dev) the block device that mountinfo names as its source. A device is
// placed as a byte range of what finally holds it: a partition in its disk, a
// loop device in its backing file (by that file's device and inode), anything
// else in itself. Two devices are the same disk when their holders agree and
// the ranges overlap.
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

// The extent of the whole disk disk: a loop device's range of its backing
// file, any other disk itself.
bool DiskExtent(uint64_t disk, Extent& extent) {
  const std::string sys = SysfsFolder(disk);
  uint64_t sectors = 0;  // sysfs counts 512-byte units whatever the sector size
  if (sys.empty() || !ReadNumberFile(sys + "/size", sectors)) return false;
  std::string backing;
  if (ReadLineFile(sys + "/loop/backing_file", backing) && !backing.empty()) {
    struct stat st;
    if (stat(backing.c_str(), &st) != 0) return false;
    uint64_t offset = 0;
    ReadNumberFile(sys + "/loop/offset", offset);
    extent = {st.st_dev, st.st_ino, offset, offset + sectors * 512};
    return true;
  }
  extent = {static_cast<dev_t>(disk), 0, 0, sectors * 512};
  return true;
}

// The extent of block device dev; wholeDisk widens a partition to its disk.
bool DeviceExtent(uint64_t dev, bool wholeDisk, Extent& extent) {
  const uint64_t disk = WholeDiskOf(dev);
  if (disk == 0 || !DiskExtent(disk, extent)) return false;
  if (wholeDisk || disk == dev) return true;
  const std::string sys = SysfsFolder(dev);
  uint64_t partStart = 0, partSectors = 0;
  if (!ReadNumberFile(sys + "/start", partStart) || !ReadNumberFile(sys + "/size", partSectors)) return false;
  extent.start += partStart * 512;
  extent.end = extent.start + partSectors * 512;
  return true;
}

}  // namespace

bool FolderOnDisk(const std::wstring& folder, const std::string& device) {
  struct stat st;
  if (device.empty() || stat(device.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return false;
  const uint64_t folderDev = PathBlockDevice(Utf32ToUtf8(folder), ReadMountTable());
  Extent disk, held;
  if (folderDev == 0 || !DeviceExtent(st.st_rdev, true, disk) || !DeviceExtent(folderDev, false, held)) return false;
  return disk.holderDev == held.holderDev && disk.holderIno == held.holderIno && held.start < disk.end &&
         disk.start < held.end;
}

std::wstring TempFolderParent() {
  const char* tmpdir = std::getenv("TMPDIR");
  return Utf8ToUtf32(tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp");
}

}  // namespace platform
