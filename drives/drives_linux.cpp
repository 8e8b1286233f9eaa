// Linux: the drive list from libudev (which reads sysfs for us), libblkid for the
// partition table and /proc/self/mountinfo for the mount directories. Physical
// disk numbers are the kernel's disk sequence numbers, so a disk that goes and
// comes back is a new disk. Anything that cannot be read leaves its field at the
// default; a disk without a size or a sequence number is left out.
#include <blkid/blkid.h>
#include <libudev.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "drives/drive_classification.h"
#include "drives/drive_record.h"
#include "drives/sysfs_rules.h"
#include "platform/decimal.h"
#include "platform/platform_linux.h"

namespace {

using Udev = std::unique_ptr<udev, decltype(&udev_unref)>;
using UdevDevice = std::unique_ptr<udev_device, decltype(&udev_device_unref)>;
using UdevEnumerate = std::unique_ptr<udev_enumerate, decltype(&udev_enumerate_unref)>;
using BlkidProbe = std::unique_ptr<blkid_struct_probe, decltype(&blkid_free_probe)>;

std::string Attr(udev_device* device, const char* name) {
  const char* value = device ? udev_device_get_sysattr_value(device, name) : nullptr;
  return value ? value : std::string();
}

bool NumberAttr(udev_device* device, const char* name, uint64_t limit, uint64_t& value) {
  return platform::ParseDecimal(TrimSysfsText(Attr(device, name)), limit, value);
}

bool IsDevtype(udev_device* device, const char* devtype) {
  const char* type = udev_device_get_devtype(device);
  return type != nullptr && std::strcmp(type, devtype) == 0;
}

// The whole disk that block device number devnum is or lies on; 0 for none.
dev_t WholeDiskOf(udev* context, dev_t devnum) {
  UdevDevice device(udev_device_new_from_devnum(context, 'b', devnum), &udev_device_unref);
  if (!device) return 0;
  if (IsDevtype(device.get(), "disk")) return devnum;
  if (!IsDevtype(device.get(), "partition")) return 0;
  // The parent belongs to its child: no unref of its own.
  udev_device* disk = udev_device_get_parent_with_subsystem_devtype(device.get(), "block", "disk");
  return disk ? udev_device_get_devnum(disk) : 0;
}

// The block device of a mount. File systems such as btrfs show an anonymous
// device number; their source then names the device.
dev_t MountDevice(const platform::MountEntry& mount) {
  if (mount.major != 0) return makedev(mount.major, mount.minor);
  struct stat st {};
  if (mount.source.empty() || mount.source[0] != '/' || stat(mount.source.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
    return 0;
  return st.st_rdev;
}

// "/", "/usr" and the user's home, resolved: a disk holding one is a system disk.
std::vector<std::string> SystemPaths() {
  std::vector<std::string> paths = {"/", "/usr"};
  if (const char* home = getenv("HOME"); home != nullptr && home[0] == '/') paths.push_back(home);
  for (std::string& path : paths) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr) path = resolved;
  }
  return paths;
}

struct MountTable {
  std::map<dev_t, std::set<std::string>> rootsByDisk;  // sorted, each once
  std::set<dev_t> systemDisks;
};

MountTable ReadMounts(udev* context) {
  const std::vector<platform::MountEntry> mounts = platform::ReadMountTable();
  std::vector<dev_t> disks;
  for (const platform::MountEntry& mount : mounts) {
    const dev_t device = MountDevice(mount);
    disks.push_back(device != 0 ? WholeDiskOf(context, device) : 0);
  }
  MountTable table;
  for (size_t i = 0; i < mounts.size(); ++i)
    if (disks[i] != 0) table.rootsByDisk[disks[i]].insert(platform::MountRoot(mounts[i].mountPoint));
  for (const std::string& path : SystemPaths()) {
    const int holder = platform::MountHolding(mounts, path);
    if (holder >= 0 && disks[holder] != 0) table.systemDisks.insert(disks[holder]);
  }
  return table;
}

DiskOrigin ReadOrigin(udev_device* disk, const std::string& syspath) {
  DiskOrigin origin;
  origin.syspath = syspath;
  if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(disk, "usb", "usb_interface")) {
    origin.onUsb = true;
    if (const char* driver = udev_device_get_driver(usb)) origin.usbDriver = driver;
  }
  if (udev_device* card = udev_device_get_parent_with_subsystem_devtype(disk, "mmc", nullptr))
    origin.mmcType = TrimSysfsText(Attr(card, "type"));
  return origin;
}

std::string BusVersionOf(udev_device* disk, const DiskOrigin& origin) {
  if (!origin.onUsb) return std::string();
  return UsbBusVersion(Attr(udev_device_get_parent_with_subsystem_devtype(disk, "usb", "usb_device"), "version"));
}

// The partition table as a low-level probe of the disk itself sees it: the udev
// database that would know it is absent where no udev daemon runs.
std::string ProbePartitionTable(const std::string& node) {
  BlkidProbe probe(blkid_new_probe_from_filename(node.c_str()), &blkid_free_probe);
  if (!probe) return std::string();
  blkid_probe_enable_superblocks(probe.get(), 0);
  blkid_probe_enable_partitions(probe.get(), 1);
  const char* type = nullptr;
  if (blkid_do_safeprobe(probe.get()) != 0 || blkid_probe_lookup_value(probe.get(), "PTTYPE", &type, nullptr) != 0 ||
      type == nullptr)
    return std::string();
  return PartitionTableName(type);
}

// Fills record from one whole disk; false leaves the disk out.
bool ReadDisk(udev_device* disk, const MountTable& mounts, DriveRecord& record) {
  uint64_t sectors = 0, diskseq = 0;
  const char* syspath = udev_device_get_syspath(disk);
  const char* sysname = udev_device_get_sysname(disk);
  // sysfs counts the size in 512-byte units whatever the sector size.
  if (syspath == nullptr || sysname == nullptr || !NumberAttr(disk, "size", UINT64_MAX / 512, sectors) ||
      sectors == 0 || !NumberAttr(disk, "diskseq", INT32_MAX, diskseq))
    return false;
  const DiskOrigin origin = ReadOrigin(disk, syspath);
  const BusClass bus = ClassifyDiskOrigin(origin);
  record.enumerator = bus.enumerator;
  record.busType = bus.busType;
  record.busVersion = BusVersionOf(disk, origin);
  record.deviceNumber = static_cast<int32_t>(diskseq);
  const char* node = udev_device_get_devnode(disk);
  record.physicalDrivePath = node ? node : std::string("/dev/") + sysname;
  record.device = record.physicalDrivePath;
  record.devicePath = syspath;

  const std::string vendor = Attr(disk, "device/vendor"), model = Attr(disk, "device/model");
  if (bus.busType == "FILEBACKEDVIRTUAL")
    record.description = TrimSysfsText(Attr(disk, "loop/backing_file"));
  else if (!origin.mmcType.empty())
    record.description = TrimSysfsText(Attr(disk, "device/name"));
  else
    record.description = DiskDescription(vendor, model);

  record.diskSize = sectors * 512;
  uint64_t value = 0;
  if (NumberAttr(disk, "queue/physical_block_size", UINT32_MAX, value) && value != 0)
    record.sectorSize = static_cast<uint32_t>(value);
  if (NumberAttr(disk, "queue/logical_block_size", UINT32_MAX, value) && value != 0)
    record.logicalSectorSize = static_cast<uint32_t>(value);
  record.isReadOnly = NumberAttr(disk, "ro", 1, value) && value == 1;
  const bool removable = NumberAttr(disk, "removable", 1, value) && value == 1;
  ApplyEnumeratorFlags(record, removable, ContainsVirtualDiskId(ScsiHardwareId(vendor, model)));

  record.partitionTableType = ProbePartitionTable(record.physicalDrivePath);
  const dev_t devnum = udev_device_get_devnum(disk);
  if (auto roots = mounts.rootsByDisk.find(devnum); roots != mounts.rootsByDisk.end())
    record.mountpoints.assign(roots->second.begin(), roots->second.end());
  CompleteDetailFlags(record, [&](const DriveRecord&) { return mounts.systemDisks.count(devnum) != 0; });
  return true;
}

}  // namespace

std::vector<DriveRecord> EnumerateDiskDrives() {
  std::vector<DriveRecord> drives;
  Udev context(udev_new(), &udev_unref);
  if (!context) return drives;
  UdevEnumerate enumerate(udev_enumerate_new(context.get()), &udev_enumerate_unref);
  if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "block") < 0 ||
      udev_enumerate_scan_devices(enumerate.get()) < 0)
    return drives;
  const MountTable mounts = ReadMounts(context.get());
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
    const char* path = udev_list_entry_get_name(entry);
    UdevDevice disk(path ? udev_device_new_from_syspath(context.get(), path) : nullptr, &udev_device_unref);
    if (!disk || !IsDevtype(disk.get(), "disk")) continue;
    DriveRecord record;
    if (ReadDisk(disk.get(), mounts, record)) drives.push_back(std::move(record));
  }
  return drives;
}
