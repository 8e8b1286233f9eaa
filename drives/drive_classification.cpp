/*
 * Classifies a disk from strings and numbers the caller has already read, mostly by looking them
 * up in constant tables. A record passes through in two steps: ApplyEnumeratorFlags needs the
 * enumerator, then CompleteDetailFlags needs busType as well. The second step can turn isSystem
 * and isVirtual on but not off, so it has to come last.
 */
#include "drives/drive_classification.h"

#include <set>

namespace {

// Filled when the library is loaded and only read afterwards. Membership is exact
// and case-sensitive.
const std::set<std::string> usbStorageDriverNames = {
    "USBSTOR", "UASPSTOR", "VUSBSTOR", "RTUSER", "CMIUCR", "EUCR", "ETRONSTOR", "ASUSSTPT",
};

const std::set<std::string> genericStorageDriverNames = {
    "SCSI",     "SD",       "PCISTOR", "RTSOR",  "JMCR", "JMCF", "RIMMPTSK", "RIMSPTSK",
    "RIXDPTSK", "TI21SONY", "ESD7SK",  "ESM7SK", "O2MD", "O2SD", "VIACR",
};

// Vendor and product fields of a SCSI-style hardware ID (8 + 16 characters, blanks
// written as underscores); searched anywhere in the ID.
const std::set<std::string> virtualDiskHardwareIds = {
    "Arsenal_________Virtual_",
    "KernSafeVirtual_________",
    "Msft____Virtual_Disk____",
    "VMware__VMware_Virtual_S",
};

// The position is the bus type's number, so the order is fixed: 7 gives "USB", 17 "NVME".
// CompleteDetailFlags compares against these exact spellings.
const char* const kBusTypeNames[] = {
    "UNKNOWN", "SCSI",  "ATAPI", "ATA",  "1394", "SSA", "FIBRE",   "USB",
    "RAID",    "iSCSI", "SAS",   "SATA", "SD",   "MMC", "VIRTUAL", "FILEBACKEDVIRTUAL",
    "INVALID", "NVME",
};

}  // namespace

bool IsUsbStorageEnumerator(const std::string& enumerator) { return usbStorageDriverNames.count(enumerator) != 0; }

bool IsGenericStorageEnumerator(const std::string& enumerator) {
  return genericStorageDriverNames.count(enumerator) != 0;
}

bool ContainsVirtualDiskId(const std::string& hardwareId) {
  for (const std::string& marker : virtualDiskHardwareIds)
    if (hardwareId.find(marker) != std::string::npos) return true;
  return false;
}

std::string BusTypeToString(uint8_t busType) {
  constexpr size_t count = sizeof(kBusTypeNames) / sizeof(kBusTypeNames[0]);
  return busType < count ? kBusTypeNames[busType] : "INVALID";
}

std::string BusVersionText(uint16_t major, uint16_t minor) {
  return std::to_string(major) + "." + std::to_string(minor);
}

std::string LayoutPartitionTableType(uint32_t partitionStyle, uint32_t partitionCount) {
  // A count of 0 also passes, since 0 % 4 is 0; a count of 5 falls through to the empty string.
  if (partitionStyle == 0 && partitionCount % 4 == 0) return "mbr";
  if (partitionStyle == 1) return "gpt";
  return std::string();
}

bool RemovalPolicyExpectsRemoval(uint32_t removalPolicy) { return removalPolicy == 2 || removalPolicy == 3; }

void ApplyEnumeratorFlags(DriveRecord& record, bool removable, bool virtualHardwareId) {
  record.isRemovable = removable;
  record.isVirtual = virtualHardwareId;
  record.isScsi = IsGenericStorageEnumerator(record.enumerator);
  record.isUsb = IsUsbStorageEnumerator(record.enumerator);
  // Reads isRemovable, so it must follow that assignment. A fixed "SCSI" disk gets both isScsi and
  // isSystem; "IDE" is in neither driver table and gets isSystem alone.
  record.isSystem = !record.isRemovable && (record.enumerator == "SCSI" || record.enumerator == "IDE");
}

void CompleteDetailFlags(DriveRecord& record, const std::function<bool(const DriveRecord&)>& holdsSystemFolder) {
  // An empty function throws std::bad_function_call here, but only for a disk not yet marked as
  // system.
  if (!record.isSystem) record.isSystem = holdsSystemFolder(record);
  record.isCard = record.busType == "SD" || record.busType == "MMC";
  // Such a disk keeps isUsb false, because that flag comes from the enumerator alone.
  record.isUas = record.enumerator == "SCSI" && record.busType == "USB";
  if (!record.isVirtual) record.isVirtual = record.busType == "VIRTUAL" || record.busType == "FILEBACKEDVIRTUAL";
}
