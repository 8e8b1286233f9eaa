// Linux: a file system's device is its st_dev, or for a FUSE mount (anonymous
// st_dev) the block device that mountinfo names as its source. A device is
// placed as a byte range of what finally holds it: a partition in its disk, a
// loop device in its backing file (by that file's device and inode), anything
// else in itself. Two devices are the same disk when their holders agree and
// the ranges overlap.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <climits>
#include <cstdlib>
#include <fstream>

#include "platform/platform_linux.h"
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

std::string SysDevBlock(dev_t dev) {
  return "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
}

// A decimal sysfs attribute; false when missing or not a number.
bool ReadNumber(const std::string& path, uint64_t& value) {
  std::ifstream in(path);
  std::string text;
  if (!(in >> text)) return false;
  char* end = nullptr;
  value = std::strtoull(text.c_str(), &end, 10);
  return end != text.c_str() && *end == '\0';
}

bool ReadLine(const std::string& path, std::string& text) {
  std::ifstream in(path);
  return static_cast<bool>(std::getline(in, text)) && !text.empty();
}

// The extent of the whole disk dev (sysfs folder sys), and where a partition
// at [start, start + length) of it lies within its holder.
bool DiskExtent(dev_t dev, const std::string& sys, Extent& extent) {
  uint64_t sectors = 0;
  if (!ReadNumber(sys + "/size", sectors)) return false;
  std::string backing;
  if (ReadLine(sys + "/loop/backing_file", backing)) {
    struct stat st;
    if (stat(backing.c_str(), &st) != 0) return false;
    uint64_t offset = 0;
    ReadNumber(sys + "/loop/offset", offset);
    extent = {st.st_dev, st.st_ino, offset, offset + sectors * 512};
    return true;
  }
  extent = {dev, 0, 0, sectors * 512};
  return true;
}

// The extent of block device dev; wholeDisk widens a partition to its disk.
bool DeviceExtent(dev_t dev, bool wholeDisk, Extent& extent) {
  const std::string sys = SysDevBlock(dev);
  uint64_t start = 0;
  if (!ReadNumber(sys + "/partition", start)) return DiskExtent(dev, sys, extent);
  std::string parentDev;
  uint64_t partStart = 0, partSectors = 0;
  if (!ReadLine(sys + "/../dev", parentDev) || !ReadNumber(sys + "/start", partStart) ||
      !ReadNumber(sys + "/size", partSectors))
    return false;
  unsigned maj = 0, min = 0;
  if (std::sscanf(parentDev.c_str(), "%u:%u", &maj, &min) != 2) return false;
  if (!DiskExtent(makedev(maj, min), sys + "/..", extent)) return false;
  if (!wholeDisk) {
    extent.start += partStart * 512;
    extent.end = extent.start + partSectors * 512;
  }
  return true;
}

// The block device that holds the file system of path; 0 when none does.
dev_t FileSystemDevice(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;
  if (major(st.st_dev) != 0) return st.st_dev;
  for (const MountEntry& mount : ReadMountTable()) {
    if (makedev(mount.major, mount.minor) != st.st_dev) continue;
    struct stat source;
    if (stat(mount.source.c_str(), &source) == 0 && S_ISBLK(source.st_mode)) return source.st_rdev;
  }
  return 0;
}

}  // namespace

bool FolderOnDisk(const std::wstring& folder, const std::string& device) {
  struct stat st;
  if (device.empty() || stat(device.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return false;
  const dev_t folderDev = FileSystemDevice(Utf32ToUtf8(folder));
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
