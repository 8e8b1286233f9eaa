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
#include <sstream>
#include <vector>

#include "engine/disk_directory.h"
#include "engine/linux_mounts.h"
#include "platform/decimal.h"

namespace {

// One volume as Enumerate finds it. filesystem stays empty when the probe recognizes nothing, and
// root when no mount matches. letter stays 0 until Refresh assigns one, so the volumes that
// Resolve enumerates carry no letter and have to be matched by id.
struct VolumeInfo {
  VolumeIdentity id;
  std::string filesystem;
  std::string root;
  char letter = 0;
};

struct DiskInfo {
  std::string name;
  std::string device;
  uint64_t size = 0;
  // 0 when sysfs gives no number. MakeVolume copies it into the identity of the disk's volumes, so
  // that a letter can tell this disk from a later one under the same device name.
  uint64_t diskseq = 0;
  bool system = false;
  std::vector<VolumeInfo> volumes;
};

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

// A folder that cannot be opened gives an empty list, which DisksBelow reads as a device without
// slaves. The names come in readdir order, unsorted, and the disk list and the letters for new
// volumes follow that order.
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

std::string DeviceOfName(std::string name) {
  for (char& c : name)
    if (c == '!') c = '/';
  return "/dev/" + name;
}

// The file system type that libblkid finds on the device, or "".
std::string ProbeFileSystem(const std::string& device) {
  blkid_probe probe = blkid_new_probe_from_filename(device.c_str());
  if (probe == nullptr) return "";
  std::string type;
  blkid_probe_enable_superblocks(probe, 1);
  blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE);
  const char* value = nullptr;
  // The safe probe returns 0 only for an unambiguous result; nothing found, conflicting signatures
  // and read errors all leave type empty. value points into memory of the probe, so it is copied
  // before the probe is freed.
  if (blkid_do_safeprobe(probe) == 0 && blkid_probe_lookup_value(probe, "TYPE", &value, nullptr) == 0) type = value;
  blkid_free_probe(probe);
  return type;
}

// The whole disks under a block device (itself, or the disks below a
// device-mapper or md device), by kernel name.
void DisksBelow(const std::string& name, std::set<std::string>& disks, int depth = 0) {
  const std::string sys = "/sys/class/block/" + name;
  if (depth > 8 || !Exists(sys)) return;
  if (Exists(sys + "/partition")) {
    char resolved[PATH_MAX];
    if (realpath(sys.c_str(), resolved) == nullptr) return;
    // The resolved path of a partition ends in its disk's folder and then its own: from
    // .../block/sda/sda2, cutting the last part and taking the new last part gives sda.
    std::string path = resolved;
    path = path.substr(0, path.rfind('/'));
    DisksBelow(path.substr(path.rfind('/') + 1), disks, depth + 1);
    return;
  }
  std::vector<std::string> slaves = FolderEntries(sys + "/slaves");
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
    // The device numbers lead from the mount to the kernel name: 8:2 could resolve to a path
    // ending in sda2. A mount without a block device, such as tmpfs, has no such link, so its
    // folder adds no disk.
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
  volume.id.diskseq = diskseq;
  struct stat st;
  if (stat(volume.id.device.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) volume.id.rdev = st.st_rdev;
  volume.filesystem = ProbeFileSystem(volume.id.device);
  for (const platform::MountEntry& m : mounts) {
    if (!MountIsOf(m, volume.id.device, volume.id.rdev)) continue;
    volume.root = platform::MountRoot(m.mountPoint);
    break;
  }
  return volume;
}

std::vector<DiskInfo> Enumerate() {
  const std::vector<platform::MountEntry> mounts = platform::ReadMountTable();
  const std::set<std::string> system = SystemDisks(mounts);
  std::vector<DiskInfo> disks;
  for (const std::string& name : FolderEntries("/sys/block")) {
    const std::string sys = "/sys/block/" + name;
    DiskInfo disk;
    disk.size = ReadNumber(sys + "/size") * 512;
    if (disk.size == 0) continue;
    disk.name = name;
    disk.device = DeviceOfName(name);
    disk.diskseq = ReadNumber(sys + "/diskseq");
    disk.system = system.count(name) != 0;
    for (const std::string& part : FolderEntries(sys))
      if (Exists(sys + "/" + part + "/partition")) disk.volumes.push_back(MakeVolume(part, disk.diskseq, mounts));
    // A partitioned disk lists its partitions even when no file system is recognized on them; a
    // disk without partitions counts as a volume only when it carries one.
    if (disk.volumes.empty()) {
      VolumeInfo whole = MakeVolume(name, disk.diskseq, mounts);
      if (!whole.filesystem.empty()) disk.volumes.push_back(whole);
    }
    disks.push_back(std::move(disk));
  }
  return disks;
}

void JsonText(std::ostringstream& out, const std::string& text) {
  out << '"';
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') out << '\\' << c;
    else if (c < 0x20) out << "\\u00" << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
    else out << c;
  }
  out << '"';
}

std::string Json(const std::vector<DiskInfo>& disks) {
  std::ostringstream out;
  out << "{\"disks\":[";
  for (size_t d = 0; d < disks.size(); ++d) {
    const DiskInfo& disk = disks[d];
    out << (d ? "," : "") << "{\"number\":" << disk.diskseq << ",\"name\":";
    JsonText(out, disk.name);
    out << ",\"device\":";
    JsonText(out, disk.device);
    out << ",\"size\":" << disk.size << ",\"system\":" << (disk.system ? "true" : "false") << ",\"volumes\":[";
    for (size_t v = 0; v < disk.volumes.size(); ++v) {
      const VolumeInfo& volume = disk.volumes[v];
      out << (v ? "," : "") << "{\"device\":";
      JsonText(out, volume.id.device);
      out << ",\"root\":";
      JsonText(out, volume.root);
      out << ",\"filesystem\":";
      JsonText(out, volume.filesystem);
      out << ",\"letter\":";
      JsonText(out, volume.letter ? std::string(1, volume.letter) : "");
      out << "}";
    }
    out << "]}";
  }
  out << "]}";
  return out.str();
}

bool Formattable(const DiskInfo& disk, const VolumeInfo& volume) {
  return !disk.system && !volume.filesystem.empty() && volume.id.rdev != 0;
}

}  // namespace

std::string DiskDirectory::Refresh() {
  std::vector<DiskInfo> disks = Enumerate();
  // Taken after the enumeration, so that other callers do not wait on the lock while devices are
  // probed.
  std::lock_guard<std::mutex> lock(m_mutex);
  std::map<char, VolumeIdentity> letters;
  // A volume keeps the letter it had; new volumes take the first free ones.
  for (int pass = 0; pass < 2; ++pass) {
    for (DiskInfo& disk : disks) {
      for (VolumeInfo& volume : disk.volumes) {
        if (!Formattable(disk, volume) || volume.letter != 0) continue;
        // Pass 0 accepts a letter only for the volume that held it, pass 1 takes a free one. If
        // sdb1 had D and a new sdc1 is listed before it, pass 0 skips sdc1 and gives D to sdb1,
        // then pass 1 gives E to sdc1. Once D to Z are all taken, a further volume stays without a
        // letter.
        for (char letter = 'D'; letter <= 'Z'; ++letter) {
          auto old = m_letters.find(letter);
          bool own = old != m_letters.end() && old->second == volume.id;
          if (letters.count(letter) != 0 || (pass == 0 && !own)) continue;
          volume.letter = letter;
          letters[letter] = volume.id;
          break;
        }
      }
    }
  }
  // Letters of volumes no longer found or no longer formattable drop out here, and later volumes
  // can take them.
  m_letters = letters;
  return Json(disks);
}

bool DiskDirectory::Resolve(uint32_t code, VolumeIdentity& volume) {
  const char letter = static_cast<char>(code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_letters.find(letter);
    // The cast keeps just the low byte, so 0x145 would look up E (0x45); the range check on the
    // full code refuses it.
    if (code > 0x7F || found == m_letters.end()) return false;
    // Filled before the check below, so the caller must not rely on volume when the result is
    // false.
    volume = found->second;
  }
  // The device must still be that volume, and still one that may be formatted.
  for (const DiskInfo& disk : Enumerate())
    for (const VolumeInfo& v : disk.volumes)
      if (v.id == volume && Formattable(disk, v)) return true;
  return false;
}
