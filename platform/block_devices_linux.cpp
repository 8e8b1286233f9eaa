/*
 * Finds the block device, partition range or whole disk behind a path, a mount or a device number,
 * and also lists, probes and unmounts devices. Device numbers link the steps: stat or the mount
 * table yields a number, SysfsFolder turns it into a folder, and the files there tell the
 * partition's range, its disk and the members below. A lookup that fails gives 0 or "", which the
 * next step accepts and passes on, so calls can be chained without checks in between.
 */
#include "platform/block_devices_linux.h"

#include <blkid/blkid.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/decimal.h"
#include "platform/kernel_files_linux.h"

namespace platform {
namespace {

// Nesting of device-mapper and md devices that the walk to the disks below
// follows; more is a loop in sysfs, not a real stack.
constexpr int kMaxStackDepth = 8;

std::string NumberText(uint64_t devnum) { return std::to_string(major(devnum)) + ":" + std::to_string(minor(devnum)); }

// The device number in a sysfs folder's "dev" file ("8:16"); 0 when unreadable.
uint64_t DevnumOfFolder(const std::string& folder) {
  std::string text;
  if (!ReadLineFile(folder + "/dev", text)) return 0;
  const size_t colon = text.find(':');
  uint64_t high = 0, low = 0;
  // Both halves are held to 32 bits, so the casts to unsigned below lose nothing.
  if (colon == std::string::npos || !ParseDecimal(std::string_view(text).substr(0, colon), UINT32_MAX, high) ||
      !ParseDecimal(std::string_view(text).substr(colon + 1), UINT32_MAX, low))
    return 0;
  return makedev(static_cast<unsigned>(high), static_cast<unsigned>(low));
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

uint64_t BlockDeviceNumber(const std::string& path) {
  struct stat st {};
  // A mount source such as "tmpfs" is no path; without the test for '/' it would be looked up in
  // the current folder.
  if (path.empty() || path[0] != '/' || stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return 0;
  // st_rdev is the number of the device that the node stands for; st_dev would be that of the file
  // system holding the node.
  return st.st_rdev;
}

// The disk and, below a device-mapper or md device, every disk it is made of.
void CollectDisksBelow(uint64_t devnum, std::set<uint64_t>& disks, int depth) {
  const uint64_t disk = WholeDiskOf(devnum);
  // A disk already in the set ends the walk here, so members reached by two ways are followed
  // once. An unknown device (0) is dropped here as well.
  if (disk == 0 || depth > kMaxStackDepth || !disks.insert(disk).second) return;
  const std::string folder = SysfsFolder(disk);
  // Members may be partitions: for a device-mapper device on sda2 the recursion reduces sda2 to
  // sda, and the set ends up with both the mapper device and sda.
  for (const std::string& member : FolderNames(folder + "/slaves"))
    CollectDisksBelow(DevnumOfFolder(folder + "/slaves/" + member), disks, depth + 1);
}

// The user's home: $HOME when it is an absolute path, else the account's.
std::string HomeFolder() {
  if (const char* home = getenv("HOME"); home != nullptr && home[0] == '/') return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no limit, hence the fallback size.
  std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 with found null when the account does not exist, so both are tested.
  // pw_dir points into buffer and is copied into the returned string before buffer goes.
  if (getpwuid_r(getuid(), &entry, &buffer[0], buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/')
    return "";
  return found->pw_dir;
}

BlockVolume MakeVolume(const std::string& name) {
  BlockVolume volume;
  volume.name = name;
  volume.device = DevicePathOfName(name);
  volume.devnum = BlockDeviceNumber(volume.device);
  return volume;
}

}  // namespace

std::string SysfsFolder(uint64_t devnum) {
  char resolved[PATH_MAX];
  // The entry under /sys/dev/block is a link. Resolving it matters to WholeDiskOf, which takes the
  // parent of the real folder as the disk.
  if (devnum == 0 || realpath(("/sys/dev/block/" + NumberText(devnum)).c_str(), resolved) == nullptr) return "";
  return resolved;
}

uint64_t MountBlockDevice(const MountEntry& mount) {
  if (mount.major != 0) return makedev(mount.major, mount.minor);
  return BlockDeviceNumber(mount.source);
}

std::string BlockDevicePath(uint64_t devnum) {
  if (devnum == 0) return "";
  std::string uevent;
  if (!ReadWholeFile("/sys/dev/block/" + NumberText(devnum) + "/uevent", uevent)) return "";
  const std::string key = "DEVNAME=";
  size_t start = 0;
  while (start < uevent.size()) {
    size_t end = uevent.find('\n', start);
    if (end == std::string::npos) end = uevent.size();
    // Compared at the start of a line only, so the key is not matched in the middle of another
    // entry.
    if (uevent.compare(start, key.size(), key) == 0)
      return DevicePathOfName(uevent.substr(start + key.size(), end - start - key.size()));
    start = end + 1;
  }
  return "";
}

uint64_t FileSystemBlockDevice(uint64_t fsDev, const std::vector<MountEntry>& mounts) {
  // A number with a nonzero major is taken as the block device itself; only anonymous ones need
  // the mount table.
  if (fsDev == 0 || major(fsDev) != 0) return fsDev;
  for (auto it = mounts.rbegin(); it != mounts.rend(); ++it)
    if (makedev(it->major, it->minor) == fsDev) return MountBlockDevice(*it);
  return 0;
}

uint64_t PathBlockDevice(const std::string& path, const std::vector<MountEntry>& mounts) {
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0) return 0;
  return FileSystemBlockDevice(st.st_dev, mounts);
}

uint64_t WholeDiskOf(uint64_t devnum) {
  const std::string folder = SysfsFolder(devnum);
  if (folder.empty()) return 0;
  // Only partitions have a "partition" file, and their folder lies inside the disk's:
  // ".../block/sdb/sdb1" is cut to ".../block/sdb", whose "dev" file gives the disk's number.
  if (!Exists(folder + "/partition")) return devnum;
  return DevnumOfFolder(folder.substr(0, folder.rfind('/')));
}

bool PartitionOnDisk(uint64_t devnum, PartitionEntry& range) {
  constexpr uint64_t kSysfsUnit = 512;
  const std::string folder = SysfsFolder(devnum);
  uint64_t start = 0, units = 0;
  if (folder.empty() || !Exists(folder + "/partition") || !ReadNumberFile(folder + "/start", start) ||
      !ReadNumberFile(folder + "/size", units))
    return false;
  // A start of 2048 units becomes byte offset 1048576.
  range = PartitionEntry{start * kSysfsUnit, units * kSysfsUnit};
  return true;
}

std::vector<std::string> SystemPaths() {
  std::vector<std::string> paths = {"/", "/usr"};
  if (std::string home = HomeFolder(); !home.empty()) paths.push_back(home);
  for (std::string& path : paths) {
    char resolved[PATH_MAX];
    // A path that cannot be resolved stays in the list as it was.
    if (realpath(path.c_str(), resolved) != nullptr) path = resolved;
  }
  return paths;
}

std::set<uint64_t> SystemDisks(const std::vector<MountEntry>& mounts) {
  std::set<uint64_t> disks;
  // A path without a block device yields 0, which CollectDisksBelow ignores.
  for (const std::string& path : SystemPaths()) CollectDisksBelow(PathBlockDevice(path, mounts), disks, 0);
  return disks;
}

std::vector<BlockDisk> ListBlockDisks() {
  std::vector<BlockDisk> disks;
  for (const std::string& name : FolderNames("/sys/block")) {
    const std::string folder = "/sys/block/" + name;
    BlockDisk disk;
    disk.disk = MakeVolume(name);
    // sysfs counts the size in 512-byte units whatever the sector size.
    if (ReadNumberFile(folder + "/size", disk.size) && disk.size <= UINT64_MAX / 512)
      disk.size *= 512;
    else
      disk.size = 0;
    if (!ReadNumberFile(folder + "/diskseq", disk.diskseq)) disk.diskseq = 0;
    // A disk's folder also holds entries such as "queue"; the "partition" file tells the
    // partitions from them.
    for (const std::string& part : FolderNames(folder))
      if (Exists(folder + "/" + part + "/partition")) disk.partitions.push_back(MakeVolume(part));
    disks.push_back(std::move(disk));
  }
  return disks;
}

std::string ProbeFileSystemType(const std::string& device) {
  std::unique_ptr<blkid_struct_probe, decltype(&blkid_free_probe)> probe(blkid_new_probe_from_filename(device.c_str()),
                                                                         &blkid_free_probe);
  if (!probe) return "";
  blkid_probe_enable_superblocks(probe.get(), 1);
  blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_TYPE);
  const char* value = nullptr;
  // blkid_do_safeprobe returns nonzero for an error, for no match and for conflicting signatures,
  // so an ambiguous device gives "" too. The value belongs to the probe and is copied on return,
  // before the probe is freed.
  if (blkid_do_safeprobe(probe.get()) != 0 || blkid_probe_lookup_value(probe.get(), "TYPE", &value, nullptr) != 0 ||
      value == nullptr)
    return "";
  return value;
}

bool UnmountDevice(uint64_t devnum, std::string& failedMount, int& error) {
  const std::vector<MountEntry> mounts = ReadMountTable();
  // Backwards, because a later mount may sit on a folder of an earlier one and keep it busy.
  for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) {
    // Mounts on no block device also yield 0, so without the first test a devnum of 0 would match
    // all of those.
    if (devnum == 0 || MountBlockDevice(*it) != devnum) continue;
    // Flags 0 ask for a plain unmount, neither forced nor lazy, so a file system in use makes it
    // fail. Mounts already taken off by then stay off.
    if (umount2(it->mountPoint.c_str(), 0) != 0) {
      failedMount = it->mountPoint;
      error = errno;
      return false;
    }
  }
  return true;
}

}  // namespace platform
