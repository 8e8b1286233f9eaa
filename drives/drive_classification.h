// The rules that classify a disk drive without asking the OS: the driver-name and
// virtual-disk tables, the names of the storage bus types, the partition-style
// names and the flag rules. Both enumerations (Windows and Linux) feed these with
// what their OS told them, so a disk is classified the same way everywhere.
// Pure functions over read-only tables; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "drives/drive_record.h"

// The enumerator name is one of the USB-storage driver names ("USBSTOR", ...).
bool IsUsbStorageEnumerator(const std::string& enumerator);

// The enumerator name is one of the generic (SCSI-class) storage driver names.
bool IsGenericStorageEnumerator(const std::string& enumerator);

// One of the virtual-disk markers occurs anywhere in the device's first hardware ID.
bool ContainsVirtualDiskId(const std::string& hardwareId);

// Name of a STORAGE_BUS_TYPE value; 16 and everything above 17 give "INVALID".
std::string BusTypeToString(uint8_t busType);

// "major.minor", both in decimal.
std::string BusVersionText(uint16_t major, uint16_t minor);

// Partition style of a Windows drive layout: style 0 with a partition count that
// is a multiple of 4 gives "mbr", style 1 "gpt"; anything else gives "" (the
// caller's field then keeps its value).
std::string LayoutPartitionTableType(uint32_t partitionStyle, uint32_t partitionCount);

// A device removal policy that expects removal (orderly, 2, or surprise, 3).
bool RemovalPolicyExpectsRemoval(uint32_t removalPolicy);

// The flags known before the details are read: removable and virtual as given,
// SCSI-class and USB from the enumerator, and system for a fixed "SCSI" or "IDE"
// disk. record.enumerator must be set.
void ApplyEnumeratorFlags(DriveRecord& record, bool removable, bool virtualHardwareId);

// The flags that follow once the details are read (busType set): a disk that is
// not a system disk yet becomes one when holdsSystemFolder says so (asked only
// then); card for an SD or MMC bus; UAS for a "SCSI" enumerator on a USB bus;
// virtual also for a virtual or file-backed virtual bus.
void CompleteDetailFlags(DriveRecord& record, const std::function<bool(const DriveRecord&)>& holdsSystemFolder);
