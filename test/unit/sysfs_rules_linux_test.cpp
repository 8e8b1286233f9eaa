// The Linux layer's rules that turn sysfs and libblkid facts into what the
// Windows queries would have answered.
#include "drives/sysfs_rules.h"

#include <gtest/gtest.h>

#include "drives/drive_classification.h"

namespace {

// Only "dos" is renamed. An unknown table type and a missing one both come back empty, so callers
// cannot tell them apart.
TEST(LinuxDiskRules, PartitionTableNames) {
  EXPECT_EQ(PartitionTableName("dos"), "mbr");
  EXPECT_EQ(PartitionTableName("gpt"), "gpt");
  EXPECT_EQ(PartitionTableName("atari"), "");
  EXPECT_EQ(PartitionTableName(""), "");
}

struct OriginCase {
  const char* what;
  DiskOrigin origin;
  const char* enumerator;
  const char* busType;
};

// Enumerator and bus type are decided separately: a disk driven by uas has the USB bus but the
// SCSI enumerator. The USB path also holds host6 and target6, so the USB facts have to win over
// the SCSI look of the path. A disk with no more specific sign ends as SCSI for both.
TEST(LinuxDiskRules, BusAndEnumeratorFromTheDeviceTree) {
  const std::string usbDisk =
      "/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb";
  const OriginCase cases[] = {
      {"USB mass storage", {usbDisk, true, "usb-storage", ""}, "USBSTOR", "USB"},
      {"USB interface without driver", {usbDisk, true, "", ""}, "USBSTOR", "USB"},
      {"USB attached SCSI", {usbDisk, true, "uas", ""}, "SCSI", "USB"},
      {"loop device", {"/sys/devices/virtual/block/loop3", false, "", ""}, "ROOT", "FILEBACKEDVIRTUAL"},
      {"zram", {"/sys/devices/virtual/block/zram0", false, "", ""}, "ROOT", "VIRTUAL"},
      {"device mapper", {"/sys/devices/virtual/block/dm-0", false, "", ""}, "ROOT", "VIRTUAL"},
      {"NVMe", {"/sys/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1", false, "", ""}, "SCSI", "NVME"},
      {"SD card",
       {"/sys/devices/pci0000:00/0000:00:1c.0/mmc_host/mmc0/mmc0:aaaa/block/mmcblk0", false, "", "SD"},
       "SD",
       "SD"},
      {"eMMC", {"/sys/devices/platform/soc/mmc_host/mmc1/mmc1:0001/block/mmcblk1", false, "", "MMC"}, "SD", "MMC"},
      {"SATA disk",
       {"/sys/devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sda", false, "", ""},
       "SCSI",
       "SATA"},
      {"virtio disk", {"/sys/devices/pci0000:00/0000:00:02.0/virtio1/block/vda", false, "", ""}, "SCSI", "SCSI"},
      {"SAS disk",
       {"/sys/devices/pci0000:00/0000:00:03.0/host2/port-2:0/end_device-2:0/target2:0:0/2:0:0:0/block/sdc", false, "",
        ""},
       "SCSI",
       "SCSI"},
      {"a component that only starts like ata",
       {"/sys/devices/platform/atari/block/sdz", false, "", ""},
       "SCSI",
       "SCSI"},
  };
  for (const OriginCase& c : cases) {
    const BusClass bus = ClassifyDiskOrigin(c.origin);
    EXPECT_EQ(bus.enumerator, c.enumerator) << c.what;
    EXPECT_EQ(bus.busType, c.busType) << c.what;
  }
}

// Runs the classification through the flag steps in order: the enumerator is set before
// ApplyEnumeratorFlags, the bus type before CompleteDetailFlags. The callback answers false for
// every record, so it cannot be what makes the disk virtual.
TEST(LinuxDiskRules, LoopDeviceIsAVirtualDiskButNoSystemDisk) {
  DriveRecord record;
  const BusClass bus = ClassifyDiskOrigin({"/sys/devices/virtual/block/loop0", false, "", ""});
  record.enumerator = bus.enumerator;
  ApplyEnumeratorFlags(record, false, false);
  record.busType = bus.busType;
  CompleteDetailFlags(record, [](const DriveRecord&) { return false; });
  EXPECT_TRUE(record.isVirtual);
  EXPECT_FALSE(record.isSystem);
  EXPECT_FALSE(record.isScsi);
  EXPECT_FALSE(record.isRemovable);
}

TEST(LinuxDiskRules, HardwareIdAndDescription) {
  // The vendor fills 8 places and the product 16, with spaces turned into underscores: "Msft"
  // takes four of padding and "Virtual Disk" another four, 24 characters in all.
  EXPECT_EQ(ScsiHardwareId("Msft    ", "Virtual Disk    "), "Msft____Virtual_Disk____");
  EXPECT_EQ(ScsiHardwareId("Msft", "Virtual Disk"), "Msft____Virtual_Disk____");  // sysfs padding trimmed
  EXPECT_TRUE(ContainsVirtualDiskId(ScsiHardwareId("VMware, ", "VMware Virtual S")));
  // The vendor is cut after 8 characters. The two bytes of the accented letter become two
  // underscores, and 14 more pad the product to 16.
  EXPECT_EQ(ScsiHardwareId("A-Very-Long-Vendor", "\xC3\xA9"), "A-Very-L________________");
  // Each part is trimmed before one space joins them, and an empty vendor leaves no leading space.
  EXPECT_EQ(DiskDescription("ATA     ", "Samsung SSD 860 \n"), "ATA Samsung SSD 860");
  EXPECT_EQ(DiskDescription("", "WDC WD10EZEX"), "WDC WD10EZEX");
  EXPECT_EQ(DiskDescription("0x1af4", ""), "");  // virtio: a PCI vendor number, no model
  // A minor part of 00 shrinks to 0, yet 3.20 keeps its last zero, so this is not a plain
  // stripping of trailing zeros. Text without a dot or without digits gives an empty version.
  EXPECT_EQ(UsbBusVersion(" 2.00\n"), "2.0");
  EXPECT_EQ(UsbBusVersion("3.20"), "3.20");
  EXPECT_EQ(UsbBusVersion(""), "");
  EXPECT_EQ(UsbBusVersion("2"), "");
  EXPECT_EQ(UsbBusVersion("x.y"), "");
}

TEST(LinuxDiskRules, TrimmedText) {
  // Only the ends are trimmed; the space inside the file name has to survive for the path to stay
  // usable.
  EXPECT_EQ(TrimSysfsText("  /tmp/a b.img \n"), "/tmp/a b.img");
  EXPECT_EQ(TrimSysfsText(" \n"), "");
}

}  // namespace
