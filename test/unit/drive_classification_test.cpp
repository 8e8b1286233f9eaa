/*
 * Checks the rules that turn a Windows disk's bus type, enumerator name, hardware id, partition
 * style and removal policy into the names and flags of a DriveRecord. The first tests feed single
 * lookups with known values and near misses. FlagRules then runs whole records through
 * ApplyEnumeratorFlags and CompleteDetailFlags, in that order, with the bus type filled in
 * between. The search for system folders is a callback there, so no real disk is needed; the path
 * test behind such a search is checked last.
 */
#include "drives/drive_classification.h"

#include <gtest/gtest.h>

#include "platform/system_folders.h"

namespace {

TEST(DriveClassification, BusTypeNames) {
  const char* expected[] = {"UNKNOWN", "SCSI",  "ATAPI", "ATA",  "1394", "SSA", "FIBRE",   "USB",
                            "RAID",    "iSCSI", "SAS",   "SATA", "SD",   "MMC", "VIRTUAL", "FILEBACKEDVIRTUAL",
                            "INVALID", "NVME"};
  // Index 16 is itself named "INVALID", the same text that values past the table get, so 18 and
  // 255 check the bound right after the last name, "NVME" at 17.
  for (int value = 0; value < 18; ++value) EXPECT_EQ(BusTypeToString(static_cast<uint8_t>(value)), expected[value]);
  EXPECT_EQ(BusTypeToString(18), "INVALID");
  EXPECT_EQ(BusTypeToString(255), "INVALID");
  EXPECT_EQ(BusVersionText(2, 0), "2.0");
  // 65535 is the largest 16-bit value and must print unsigned; the minor number 10 keeps both
  // digits.
  EXPECT_EQ(BusVersionText(65535, 10), "65535.10");
}

TEST(DriveClassification, DriverNameTablesAreExact) {
  for (const char* name : {"USBSTOR", "UASPSTOR", "VUSBSTOR", "RTUSER", "CMIUCR", "EUCR", "ETRONSTOR", "ASUSSTPT"})
    EXPECT_TRUE(IsUsbStorageEnumerator(name)) << name;
  for (const char* name : {"SCSI", "SD", "PCISTOR", "RTSOR", "JMCR", "JMCF", "RIMMPTSK", "RIMSPTSK", "RIXDPTSK",
                           "TI21SONY", "ESD7SK", "ESM7SK", "O2MD", "O2SD", "VIACR"})
    EXPECT_TRUE(IsGenericStorageEnumerator(name)) << name;
  // Lower case, a trailing space and the empty name must all miss, which rules out prefix or
  // case-blind matching. "SCSI" belongs to the generic table instead.
  for (const char* name : {"usbstor", "USBSTOR ", "", "SCSI", "IDE"})
    EXPECT_FALSE(IsUsbStorageEnumerator(name)) << name;
  for (const char* name : {"scsi", "IDE", "USBSTOR", "ROOT", ""})
    EXPECT_FALSE(IsGenericStorageEnumerator(name)) << name;
}

TEST(DriveClassification, VirtualDiskMarkersAnywhereInTheHardwareId) {
  EXPECT_TRUE(ContainsVirtualDiskId("SCSI\\DiskMsft____Virtual_Disk____1.0_"));
  EXPECT_TRUE(ContainsVirtualDiskId("SCSI\\DiskVMware__VMware_Virtual_S1.0_"));
  EXPECT_TRUE(ContainsVirtualDiskId("SCSI\\DiskArsenal_________Virtual_"));
  EXPECT_TRUE(ContainsVirtualDiskId("KernSafeVirtual_________"));
  EXPECT_FALSE(ContainsVirtualDiskId("SCSI\\DiskMSFT____Virtual_Disk____1.0_"));  // case counts
  EXPECT_FALSE(ContainsVirtualDiskId("USBSTOR\\DiskSanDisk_Cruzer_Blade____1.00"));
  EXPECT_FALSE(ContainsVirtualDiskId(""));
}

TEST(DriveClassification, PartitionStyles) {
  EXPECT_EQ(LayoutPartitionTableType(0, 4), "mbr");
  EXPECT_EQ(LayoutPartitionTableType(0, 8), "mbr");
  // For style 0 the second number decides: 4 and 8 give "mbr", 5 gives no type. Style 1 gives
  // "gpt" even with 3.
  EXPECT_EQ(LayoutPartitionTableType(0, 5), "");  // left as it was
  EXPECT_EQ(LayoutPartitionTableType(1, 3), "gpt");
  EXPECT_EQ(LayoutPartitionTableType(2, 0), "");  // raw
}

TEST(DriveClassification, RemovalPolicies) {
  EXPECT_FALSE(RemovalPolicyExpectsRemoval(0));
  // 1 and 4 are the neighbours of the two accepted values, 2 and 3, so a rule such as "2 or more"
  // would fail here.
  EXPECT_FALSE(RemovalPolicyExpectsRemoval(1));
  EXPECT_TRUE(RemovalPolicyExpectsRemoval(2));
  EXPECT_TRUE(RemovalPolicyExpectsRemoval(3));
  EXPECT_FALSE(RemovalPolicyExpectsRemoval(4));
}

// One row of the flag table: the inputs come first, with holdsSystemFolder as the callback's
// answer, then the flags expected after both calls.
struct FlagCase {
  const char* what;
  const char* enumerator;
  bool removable;
  bool virtualId;
  const char* busType;
  bool holdsSystemFolder;
  // expected
  bool isSystem, isVirtual, isCard, isScsi, isUsb, isUas;
};

TEST(DriveClassification, FlagRules) {
  // Neighbouring rows often differ in one input. "UAS disk" and "fixed SATA disk" are both fixed
  // SCSI, and the bus type USB alone adds isUas, while isUsb stays false. Likewise the enumerator
  // SD gives a card on bus SD but not on bus USB.
  const FlagCase cases[] = {
      {"USB stick", "USBSTOR", true, false, "USB", false, false, false, false, false, true, false},
      {"UAS disk", "SCSI", false, false, "USB", false, true, false, false, true, false, true},
      {"fixed SATA disk", "SCSI", false, false, "SATA", false, true, false, false, true, false, false},
      {"fixed IDE disk", "IDE", false, false, "ATA", false, true, false, false, false, false, false},
      {"removable SCSI disk", "SCSI", true, false, "SAS", false, false, false, false, true, false, false},
      {"removable disk holding Windows", "SCSI", true, false, "SAS", true, true, false, false, true, false, false},
      {"USB stick holding the profile", "USBSTOR", true, false, "USB", true, true, false, false, false, true, false},
      {"SD card in an SD reader", "SD", true, false, "SD", false, false, false, true, true, false, false},
      {"SD enumerator on another bus", "SD", true, false, "USB", false, false, false, false, true, false, false},
      {"MMC bus behind USB storage", "USBSTOR", true, false, "MMC", false, false, false, true, false, true, false},
      {"loop device", "ROOT", false, false, "FILEBACKEDVIRTUAL", false, false, true, false, false, false, false},
      {"kernel-made disk", "ROOT", false, false, "VIRTUAL", false, false, true, false, false, false, false},
      {"Hyper-V disk", "SCSI", false, true, "SAS", false, true, true, false, true, false, false},
  };
  for (const FlagCase& c : cases) {
    DriveRecord record;
    record.enumerator = c.enumerator;
    // Reads the enumerator from the record, so that must be set first. The bus type is still unset
    // here, which leaves the flags that depend on it, isCard and isUas, to CompleteDetailFlags.
    ApplyEnumeratorFlags(record, c.removable, c.virtualId);
    record.busType = c.busType;
    // Counts the callback's runs, so the test sees whether the folder search was made as well as
    // what came of it.
    int asked = 0;
    CompleteDetailFlags(record, [&](const DriveRecord&) {
      ++asked;
      return c.holdsSystemFolder;
    });
    EXPECT_EQ(record.isRemovable, c.removable) << c.what;
    EXPECT_EQ(record.isSystem, c.isSystem) << c.what;
    EXPECT_EQ(record.isVirtual, c.isVirtual) << c.what;
    EXPECT_EQ(record.isCard, c.isCard) << c.what;
    EXPECT_EQ(record.isScsi, c.isScsi) << c.what;
    EXPECT_EQ(record.isUsb, c.isUsb) << c.what;
    EXPECT_EQ(record.isUas, c.isUas) << c.what;
    EXPECT_FALSE(record.isReadOnly) << c.what;
    // The system-folder test runs only for a disk that is not a system disk yet.
    const bool fixedSystemEnumerator =
        !c.removable && (std::string(c.enumerator) == "SCSI" || std::string(c.enumerator) == "IDE");
    // A fixed disk alone isn't enough to skip the search: the "loop device" row is fixed but has
    // the enumerator ROOT, so it is asked once, while the fixed SATA disk is asked zero times.
    EXPECT_EQ(asked, fixedSystemEnumerator ? 0 : 1) << c.what;
  }
}

TEST(DriveClassification, SystemFolderTestOnMountPoints) {
  // One matching mount point is enough, wherever it stands in the list: "E:\" doesn't lead to the
  // folder, "C:\" does. An empty list matches nothing.
  EXPECT_TRUE(platform::AnyMountPointInPath({"E:\\", "C:\\"}, "C:\\Windows"));
  EXPECT_FALSE(platform::AnyMountPointInPath({"E:\\"}, "C:\\Users\\ann"));
  EXPECT_FALSE(platform::AnyMountPointInPath({}, "C:\\Windows"));
}

}  // namespace
