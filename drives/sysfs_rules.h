// The Linux drive list's rules that need no OS call: how a disk's place in sysfs
// maps to the enumerator and bus names that the Windows tables classify, the
// SCSI-style hardware ID built from vendor and model, and the description.
// drives_linux.cpp gathers the facts; these functions only turn them into record
// fields. Pure; any thread.
#pragma once

#include <cstdint>
#include <string>

// Where a whole disk hangs in the device tree.
struct DiskOrigin {
  std::string syspath;    // "/sys/devices/.../block/sda"
  bool onUsb = false;     // a USB interface is among its parents
  std::string usbDriver;  // the driver bound to that interface ("usb-storage", "uas"), may be empty
  std::string mmcType;    // "SD", "MMC", ... when the disk sits on an MMC card; else empty
};

struct BusClass {
  std::string enumerator;
  std::string busType;
};

// Enumerator and bus chosen so that the shared flag rules treat the disk as
// Windows would: USB mass storage "USBSTOR"/"USB", UAS "SCSI"/"USB", loop devices
// "ROOT"/"FILEBACKEDVIRTUAL", other kernel-made disks "ROOT"/"VIRTUAL", NVMe
// "SCSI"/"NVME", MMC cards "SD"/"SD" or "SD"/"MMC", ATA "SCSI"/"SATA", and
// everything else (SCSI, SAS, virtio) "SCSI"/"SCSI".
BusClass ClassifyDiskOrigin(const DiskOrigin& origin);

// "2.00" (a USB device's version attribute) gives "2.0"; text that is not
// "<major>.<minor>" gives "".
std::string UsbBusVersion(const std::string& versionText);

// The vendor and product part that Windows puts in a SCSI disk's hardware ID:
// vendor padded or cut to 8 characters, model to 16, blanks, commas and
// non-ASCII bytes as "_". Searched for the virtual-disk markers.
std::string ScsiHardwareId(const std::string& vendor, const std::string& model);

// Vendor and model with their padding removed, joined by one blank. Without a
// model there is no description: a vendor alone is a bus number on some buses
// (virtio gives its PCI vendor id).
std::string DiskDescription(const std::string& vendor, const std::string& model);

// The partition table type that libblkid names: "dos" gives "mbr", "gpt" "gpt",
// every other (or none) "".
std::string PartitionTableName(const std::string& blkidType);

// Leading and trailing blanks and line breaks removed.
std::string TrimSysfsText(const std::string& text);
