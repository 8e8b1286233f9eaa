// Linux: disks are the whole block devices of sysfs, numbered by their diskseq;
// volumes are their partitions or, on a disk without partitions, the disk
// itself; file systems are probed with libblkid; mounts come from mountinfo.
#include <blkid/blkid.h>
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <vector>

#include "engine/disk_listing.h"
#include "engine/linux_mounts.h"
#include "platform/decimal.h"

namespace {

// A missing or unreadable file reads as an empty line, which ReadNumber turns into 0.
std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// 0 when the file holds no number.
uint64_t ReadNumber(const std::string& path) {
  uint64_t value = 0;
  return platform::ParseDecimal(ReadLine(path), UINT64_MAX, value) ? value : 0;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    closedir(dir);
  }
  return names;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// sysfs writes a slash in a device name as an exclamation mark, since a file name cannot hold a
// slash: cciss!c0d0 becomes /dev/cciss/c0d0.
std::string DeviceOfName(std::string name) {
  for (char& c : name)
    if (c == '!') c = '/';
  return "/dev/" + name;
}

// The file system type that libblkid finds on the device, or "".
std::string ProbeFileSystem(const std::string& device) {
  blkid_probe probe = blkid_new_probe_from_filename(device.c_str());
  // A device that cannot be opened, for want of rights for example, looks the same as one without
  // a known file system, and MakeVolume then leaves it not formattable.
  if (probe == nullptr) return "";
  std::string type;
  blkid_probe_enable_superblocks(probe, 1);
  blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE);
  const char* value = nullptr;
  if (blkid_do_safeprobe(probe) == 0 && blkid_probe_lookup_value(probe, "TYPE", &value, nullptr) == 0) type = value;
  blkid_free_probe(probe);
  return type;
}

// The whole disks under a block device (itself, or the disks below a
// device-mapper or md device), by kernel name.
void DisksBelow(const std::string& name, std::set<std::string>& disks, int depth = 0) {
  const std::string sys = "/sys/class/block/" + name;
  // Each step to a parent or a slave adds one to depth, so the walk ends even if the links formed
  // a loop.
  if (depth > 8 || !Exists(sys)) return;
  if (Exists(sys + "/partition")) {
    char resolved[PATH_MAX];
    if (realpath(sys.c_str(), resolved) == nullptr) return;
    std::string path = resolved;
    path = path.substr(0, path.rfind('/'));
    DisksBelow(path.substr(path.rfind('/') + 1), disks, depth + 1);
    return;
  }
  std::vector<std::string> slaves = FolderEntries(sys + "/slaves");
  // A device built on others is followed down instead of being added: dm-0 over sda2 leads to
  // sda2, then to its disk sda, and sda is what enters the set.
  if (slaves.empty()) disks.insert(name);
  for (const std::string& slave : slaves) DisksBelow(slave, disks, depth + 1);
}

// Disks that hold the system: those under "/", "/usr" and the home folder.
std::set<std::string> SystemDisks(const std::vector<platform::MountEntry>& mounts) {
  std::set<std::string> disks;
  const char* home = getenv("HOME");
  for (const std::string& folder : {std::string("/"), std::string("/usr"), std::string(home ? home : "/root")}) {
    const int holder = platform::MountHolding(mounts, folder);
    if (holder < 0) continue;
    const platform::MountEntry& mount = mounts[holder];
    const std::string link = "/sys/dev/block/" + std::to_string(mount.major) + ":" + std::to_string(mount.minor);
    char resolved[PATH_MAX];
    if (realpath(link.c_str(), resolved) == nullptr) continue;
    const std::string path = resolved;
    DisksBelow(path.substr(path.rfind('/') + 1), disks);
  }
  return disks;
}

VolumeInfo MakeVolume(const std::string& name, uint64_t diskseq, const std::vector<platform::MountEntry>& mounts) {
  VolumeInfo volume;
  volume.id.device = DeviceOfName(name);
  // A partition gets the number of its disk, since sysfs keeps diskseq on the whole disk.
  volume.id.diskseq = diskseq;
  struct stat st;
  if (stat(volume.id.device.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) volume.id.rdev = st.st_rdev;
  volume.filesystem = ProbeFileSystem(volume.id.device);
  volume.formattable = !volume.filesystem.empty() && volume.id.rdev != 0;
  // The first match in the table gives the root, so a volume mounted in several places shows one
  // of them.
  for (const platform::MountEntry& m : mounts) {
    if (!MountIsOf(m, volume.id.device, volume.id.rdev)) continue;
    volume.root = platform::MountRoot(m.mountPoint);
    break;
  }
  return volume;
}

}  // namespace

std::vector<DiskInfo> ListDisks() {
  // One reading of the mount table serves both the system flag and the mount points, so the two
  // agree within a listing.
  const std::vector<platform::MountEntry> mounts = platform::ReadMountTable();
  const std::set<std::string> system = SystemDisks(mounts);
  std::vector<DiskInfo> disks;
  for (const std::string& name : FolderEntries("/sys/block")) {
    const std::string sys = "/sys/block/" + name;
    DiskInfo disk;
    // sysfs counts in units of 512 bytes whatever the sector size of the disk: 2048 becomes
    // 1048576 bytes.
    disk.size = ReadNumber(sys + "/size") * 512;
    // A card reader without a card or an unattached loop device reports 0 and is left out.
    if (disk.size == 0) continue;
    disk.name = name;
    disk.device = DeviceOfName(name);
    disk.number = ReadNumber(sys + "/diskseq");
    // Both sides are kernel names, as DisksBelow collects them, not device paths.
    disk.system = system.count(name) != 0;
    // Partitions are the subfolders that hold an entry named partition; others, such as queue,
    // lack it.
    for (const std::string& part : FolderEntries(sys))
      if (Exists(sys + "/" + part + "/partition")) disk.volumes.push_back(MakeVolume(part, disk.number, mounts));
    if (disk.volumes.empty()) {
      VolumeInfo whole = MakeVolume(name, disk.number, mounts);
      if (!whole.filesystem.empty()) disk.volumes.push_back(whole);
    }
    disks.push_back(std::move(disk));
  }
  return disks;
}
