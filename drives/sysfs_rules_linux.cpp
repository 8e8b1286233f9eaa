/*
 * Turns facts already gathered about a Linux disk into the names and texts of a drive record, by
 * string work alone. The disk's place in the device tree goes through a chain of tests in which
 * the first match decides the enumerator and bus. The other functions are independent of that
 * chain and clean or reshape single attribute texts. No state is kept between calls.
 */
#include "drives/sysfs_rules.h"

#include <sstream>

#include "drives/drive_classification.h"
#include "platform/decimal.h"

namespace {

// The last path component.
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Some component of the path is prefix followed by decimal digits only ("ata3").
bool HasNumberedComponent(const std::string& path, const std::string& prefix) {
  std::istringstream parts(path);
  std::string part;
  while (std::getline(parts, part, '/')) {
    // A component equal to the bare prefix is passed over too: "ata" fails on size, while "ata3"
    // leaves "3" to parse.
    if (part.size() <= prefix.size() || part.compare(0, prefix.size(), prefix) != 0) continue;
    uint64_t number = 0;
    if (platform::ParseDecimal(part.substr(prefix.size()), UINT32_MAX, number)) return true;
  }
  return false;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// A field of a SCSI hardware ID: cut or padded to width, odd characters as "_".
std::string IdField(const std::string& text, size_t width) {
  std::string field = text.substr(0, width);
  // Padding comes before the loop, so that the added blanks also become "_": "ATA" at width 8 ends
  // as "ATA_____".
  field.resize(width, ' ');
  for (char& c : field) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F || c == ',') c = '_';
  }
  return field;
}

}  // namespace

BusClass ClassifyDiskOrigin(const DiskOrigin& origin) {
  // Tested first, so a disk with onUsb set keeps bus "USB" whatever its path or mmcType would say.
  if (origin.onUsb) return {origin.usbDriver == "uas" ? "SCSI" : "USBSTOR", "USB"};
  const std::string name = BaseName(origin.syspath);
  if (Contains(origin.syspath, "/devices/virtual/"))
    return {"ROOT", name.compare(0, 4, "loop") == 0 ? "FILEBACKEDVIRTUAL" : "VIRTUAL"};
  if (Contains(origin.syspath, "/nvme/") || name.compare(0, 4, "nvme") == 0) return {"SCSI", "NVME"};
  if (!origin.mmcType.empty() || Contains(origin.syspath, "/mmc_host/"))
    return {"SD", origin.mmcType == "MMC" ? "MMC" : "SD"};
  // libata disks also hang under a SCSI host, so the "ata3" component has to be looked for before
  // the SCSI fallback.
  if (HasNumberedComponent(origin.syspath, "ata")) return {"SCSI", "SATA"};
  return {"SCSI", "SCSI"};
}

std::string UsbBusVersion(const std::string& versionText) {
  const std::string text = TrimSysfsText(versionText);
  const size_t dot = text.find('.');
  // The 0xFFFF bound keeps the casts to 16 bits below lossless.
  uint64_t major = 0, minor = 0;
  if (dot == std::string::npos || !platform::ParseDecimal(text.substr(0, dot), 0xFFFF, major) ||
      !platform::ParseDecimal(text.substr(dot + 1), 0xFFFF, minor))
    return std::string();
  return BusVersionText(static_cast<uint16_t>(major), static_cast<uint16_t>(minor));
}

std::string ScsiHardwareId(const std::string& vendor, const std::string& model) {
  return IdField(vendor, 8) + IdField(model, 16);
}

std::string TrimSysfsText(const std::string& text) {
  const char* blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  // A non-blank character exists here, so the second search succeeds: " 2.00\n" has first 1 and
  // last 4, giving 4 characters.
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string DiskDescription(const std::string& vendor, const std::string& model) {
  const std::string v = TrimSysfsText(vendor), m = TrimSysfsText(model);
  if (m.empty()) return std::string();
  return v.empty() ? m : v + " " + m;
}

std::string PartitionTableName(const std::string& blkidType) {
  if (blkidType == "dos") return "mbr";
  if (blkidType == "gpt") return "gpt";
  return std::string();
}
