// Linux: the drive list from libudev (which reads sysfs for us), libblkid for the
// partition table, and the platform layer's mount table and system-disk rule,
// which the engine's disk list shares. Physical
// disk numbers are the kernel's disk sequence numbers, so a disk that goes and
// comes back is a new disk. Anything that cannot be read leaves its field at the
// default; a disk without a size or a sequence number is left out.
#include <blkid/blkid.h>
#include <libudev.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "drives/drive_classification.h"
#include "drives/drive_record.h"
#include "drives/sysfs_rules.h"
#include "platform/block_devices_linux.h"
#include "platform/decimal.h"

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

struct MountTable {
  std::map<uint64_t, std::set<std::string>> rootsByDisk;  // sorted, each once
  std::set<uint64_t> systemDisks;
};

MountTable ReadMounts() {
  const std::vector<platform::MountEntry> mounts = platform::ReadMountTable();
  MountTable table;
  for (const platform::MountEntry& mount : mounts)
    if (const uint64_t disk = platform::WholeDiskOf(platform::MountBlockDevice(mount)); disk != 0)
      table.rootsByDisk[disk].insert(platform::MountRoot(mount.mountPoint));
  table.systemDisks = platform::SystemDisks(mounts);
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
  const uint64_t devnum = udev_device_get_devnum(disk);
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
  const MountTable mounts = ReadMounts();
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
