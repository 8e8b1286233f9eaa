// Windows: the partition entries and the disk's signature or GUID from the
// drive layout (IOCTL_DISK_GET_DRIVE_LAYOUT_EX), the disk behind a volume from
// IOCTL_STORAGE_GET_DEVICE_NUMBER and its start from IOCTL_DISK_GET_PARTITION_INFO_EX.
#include <windows.h>
#include <winioctl.h>

#include <cstdio>
#include <vector>

#include "platform/disk_layout.h"
#include "platform/volumes_win32.h"
#include "platform/unique_handle_win32.h"

namespace platform {

namespace {

UniqueHandle OpenDevice(const std::string& device) {
  // Sharing for writing is needed as well: without it the open fails while another handle has
  // write access to the device.
  return UniqueHandle(CreateFileA(device.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
}

// The drive layout, in a buffer grown until the partitions fit; empty on failure.
std::vector<unsigned char> DriveLayout(HANDLE drive) {
  // The layout structure already contains one entry, so the first try has room for 17 partitions.
  std::vector<unsigned char> buffer(sizeof(DRIVE_LAYOUT_INFORMATION_EX) + 16 * sizeof(PARTITION_INFORMATION_EX));
  for (int attempt = 0; attempt < 16; ++attempt) {
    DWORD returned = 0;
    if (DeviceIoControl(drive, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, buffer.data(),
                        static_cast<DWORD>(buffer.size()), &returned, nullptr))
      return buffer;
    // Only a buffer that is too small is worth another try. Each try doubles the size, and the
    // limit of 16 keeps the loop finite.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    buffer.resize(buffer.size() * 2);
  }
  return {};
}

bool IsExtendedContainer(const PARTITION_INFORMATION_EX& part) {
  // The style is tested first because Mbr and Gpt share a union; the type byte means something
  // only on an MBR disk. A container spans logical partitions that have entries of their own, so
  // keeping it would cover their bytes twice.
  return part.PartitionStyle == PARTITION_STYLE_MBR &&
         (part.Mbr.PartitionType == PARTITION_EXTENDED || part.Mbr.PartitionType == PARTITION_XINT13_EXTENDED);
}

// "mbr:1A2B3C4D" or "gpt:" and the disk's GUID; "" for a raw disk.
std::string LayoutSignature(const DRIVE_LAYOUT_INFORMATION_EX& layout) {
  // Starts empty, so a disk that is neither MBR nor GPT falls through to "". The longest text,
  // "gpt:" with a 36-character GUID, fits with room to spare.
  char text[64] = "";
  if (layout.PartitionStyle == PARTITION_STYLE_MBR) {
    std::snprintf(text, sizeof(text), "mbr:%08lX", static_cast<unsigned long>(layout.Mbr.Signature));
  } else if (layout.PartitionStyle == PARTITION_STYLE_GPT) {
    const GUID& id = layout.Gpt.DiskId;
    std::snprintf(text, sizeof(text), "gpt:%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned long>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2],
                  id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
  }
  return text;
}

}  // namespace

std::vector<PartitionEntry> ReadPartitionEntries(const std::string& device, uint64_t deviceSize) {
  std::vector<PartitionEntry> entries;
  UniqueHandle drive = OpenDevice(device);
  if (!drive) return entries;
  const std::vector<unsigned char> buffer = DriveLayout(drive.get());
  if (buffer.empty()) return entries;
  // layout points into buffer, which must therefore live as long as the entries are read.
  const auto* layout = reinterpret_cast<const DRIVE_LAYOUT_INFORMATION_EX*>(buffer.data());
  for (DWORD i = 0; i < layout->PartitionCount; ++i) {
    const PARTITION_INFORMATION_EX& part = layout->PartitionEntry[i];
    // The values are signed; a negative one must be dropped here, before the casts below turn it
    // into a huge unsigned number.
    if (IsExtendedContainer(part) || part.PartitionLength.QuadPart <= 0 || part.StartingOffset.QuadPart < 0) continue;
    // Empty slots of an MBR table are reported as entries of their own.
    if (part.PartitionStyle == PARTITION_STYLE_MBR && part.Mbr.PartitionType == PARTITION_ENTRY_UNUSED) continue;
    PartitionEntry range;
    // Windows gives these values in bytes, so the block size is 1.
    if (PartitionInside(static_cast<uint64_t>(part.StartingOffset.QuadPart),
                        static_cast<uint64_t>(part.PartitionLength.QuadPart), 1, deviceSize, range))
      entries.push_back(range);
  }
  return entries;
}

// Works in two opens: the device itself tells its disk number and its start, then the physical
// drive of that number gives the layout for the signature. identity is written only after every
// query has succeeded, so a false return leaves it untouched.
bool IdentifyDevice(const std::string& device, DiskIdentity& identity) {
  UniqueHandle handle = OpenDevice(device);
  if (!handle) return false;
  STORAGE_DEVICE_NUMBER number{};
  if (!StorageNumberOf(handle.get(), number)) return false;
  DWORD returned = 0;
  uint64_t offset = 0;
  // Partition number 0 stands for the whole disk, whose offset stays 0.
  if (number.PartitionNumber != 0) {
    PARTITION_INFORMATION_EX part{};
    if (!DeviceIoControl(handle.get(), IOCTL_DISK_GET_PARTITION_INFO_EX, nullptr, 0, &part, sizeof(part), &returned,
                         nullptr))
      return false;
    offset = static_cast<uint64_t>(part.StartingOffset.QuadPart);
  }
  // The layout describes the whole drive, so it is asked of the drive even when device is a volume
  // on it.
  UniqueHandle drive = OpenDevice("\\\\.\\PHYSICALDRIVE" + std::to_string(number.DeviceNumber));
  if (!drive) return false;
  const std::vector<unsigned char> buffer = DriveLayout(drive.get());
  if (buffer.empty()) return false;
  const auto* layout = reinterpret_cast<const DRIVE_LAYOUT_INFORMATION_EX*>(buffer.data());
  // Disk 1 with MBR signature 1A2B3C4D becomes "1:mbr:1A2B3C4D"; a raw disk has only its number,
  // "1:".
  identity.disk = std::to_string(number.DeviceNumber) + ":" + LayoutSignature(*layout);
  identity.offset = offset;
  return true;
}

}  // namespace platform
