// Windows: the present devices of the disk interface class through SetupAPI, each
// asked through storage and volume controls for its number, size, sector sizes,
// partition style, bus and writability. Every handle is opened without read or
// write access: only attributes and controls that need no right are used.
#include <windows.h>
#include <setupapi.h>
#include <winioctl.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "drives/drive_classification.h"
#include "drives/drive_record.h"
#include "platform/unique_handle_win32.h"
#include "platform/volumes_win32.h"
#include "platform/text.h"

namespace {

// GUID_DEVINTERFACE_DISK.
const GUID kDiskInterfaceClass = {0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};

// Room for the drive layout: one DRIVE_LAYOUT_INFORMATION_EX (with its first
// entry) and 256 entries more.
constexpr size_t kLayoutBufferSize = sizeof(DRIVE_LAYOUT_INFORMATION_EX) + 256 * sizeof(PARTITION_INFORMATION_EX);

template <typename Out>
bool Control(HANDLE handle, DWORD code, const void* in, DWORD inSize, Out* out, DWORD outSize) {
  DWORD returned = 0;
  return DeviceIoControl(handle, code, const_cast<void*>(in), inSize, out, outSize, &returned, nullptr) != 0;
}

template <typename Out>
bool QueryProperty(HANDLE handle, STORAGE_PROPERTY_ID property, Out& out) {
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = property;
  query.QueryType = PropertyStandardQuery;
  return Control(handle, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), &out, sizeof(out));
}

std::string WideToUtf8(const wchar_t* text) {
  if (text == nullptr || text[0] == L'\0') return std::string();
  return ::WideToUtf8(std::wstring(text));
}

std::string ErrorSuffix(DWORD code) { return "Error " + std::to_string(code); }

bool Fail(DriveRecord& record, const std::string& text) {
  record.errorText = text;
  return false;
}

// Appends "E:\" for every fixed or removable drive letter whose volume lies on
// disk n alone, in ascending letter order.
void FindVolumeMountPoints(int32_t disk, std::vector<std::string>& mountpoints) {
  for (const platform::LetteredVolume& volume : platform::LetteredVolumes())
    if (volume.disk == disk) mountpoints.push_back(std::string(1, volume.letter) + ":\\");
}

bool HasVirtualDiskHardwareId(HDEVINFO set, SP_DEVINFO_DATA& element) {
  char id[260] = {};
  if (!SetupDiGetDeviceRegistryPropertyA(set, &element, SPDRP_HARDWAREID, nullptr, reinterpret_cast<PBYTE>(id),
                                         sizeof(id), nullptr))
    return false;
  return ContainsVirtualDiskId(std::string(id, strnlen(id, sizeof(id))));
}

bool ReadAdapterBus(HANDLE drive, DriveRecord& record) {
  STORAGE_ADAPTER_DESCRIPTOR adapter{};
  if (!QueryProperty(drive, StorageAdapterProperty, adapter)) return false;
  record.busType = BusTypeToString(adapter.BusType);
  record.busVersion = BusVersionText(adapter.BusMajorVersion, adapter.BusMinorVersion);
  return true;
}

bool ReadLayout(HANDLE drive, DriveRecord& record) {
  std::vector<BYTE> buffer(kLayoutBufferSize);
  if (!Control(drive, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, buffer.data(), static_cast<DWORD>(buffer.size())))
    return Fail(record, "Couldn't get disk partition table type: " + ErrorSuffix(GetLastError()));
  const auto* layout = reinterpret_cast<const DRIVE_LAYOUT_INFORMATION_EX*>(buffer.data());
  const std::string type = LayoutPartitionTableType(layout->PartitionStyle, layout->PartitionCount);
  if (!type.empty()) record.partitionTableType = type;
  return true;
}

// Number, size, sector sizes, layout, bus and writability through the opened
// physical drive (steps after the interface has given the disk number).
bool ReadPhysicalDrive(HANDLE drive, DriveRecord& record) {
  DISK_GEOMETRY_EX geometry{};
  if (!Control(drive, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &geometry, sizeof(geometry)))
    return Fail(record, "Couldn't get disk geometry: " + ErrorSuffix(GetLastError()));
  record.diskSize = static_cast<uint64_t>(geometry.DiskSize.QuadPart);
  record.sectorSize = geometry.Geometry.BytesPerSector;
  if (!ReadLayout(drive, record)) return false;
  if (!ReadAdapterBus(drive, record))
    return Fail(record, "Couldn't get device adapter descriptor: " + ErrorSuffix(GetLastError()));
  STORAGE_ACCESS_ALIGNMENT_DESCRIPTOR alignment{};
  if (QueryProperty(drive, StorageAccessAlignmentProperty, alignment)) {
    record.sectorSize = alignment.BytesPerPhysicalSector;
    record.logicalSectorSize = alignment.BytesPerLogicalSector;
  }
  record.isReadOnly = !Control(drive, IOCTL_DISK_IS_WRITABLE, nullptr, 0, static_cast<void*>(nullptr), 0);
  return true;
}

using DetailBuffer = std::unique_ptr<void, decltype(&std::free)>;

// The detail data (device path) of one disk interface, or null with errorText set.
DetailBuffer ReadInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& interfaceData, DriveRecord& record) {
  DetailBuffer none(nullptr, &std::free);
  DWORD required = 0;
  if (!SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, nullptr, 0, &required, nullptr) &&
      GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    Fail(record, "SetupDiGetDeviceInterfaceDetailW: Couldn't get detail data; " + ErrorSuffix(GetLastError()));
    return none;
  }
  // A size query without a buffer does not succeed; should one, the buffer still
  // gets room for the fixed part and the detail query below decides.
  if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) required = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  DetailBuffer buffer(std::malloc(required), &std::free);
  if (!buffer) {
    Fail(record, "SetupDiGetDeviceInterfaceDetailW: Unable to allocate SP_DEVICE_INTERFACE_DETAIL_DATA_W(" +
                     std::to_string(required) + "); " + ErrorSuffix(ERROR_INSUFFICIENT_BUFFER));
    return none;
  }
  auto* detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.get());
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  if (!SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, detail, required, nullptr, nullptr)) {
    Fail(record, "Couldn't SetupDiGetDeviceInterfaceDetailW: " + ErrorSuffix(GetLastError()));
    return none;
  }
  return buffer;
}

// Reads every disk interface of the device in turn; the last one's details stay.
bool ReadDiskDetails(DriveRecord& record, HDEVINFO set, SP_DEVINFO_DATA& element) {
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA interfaceData{};
    interfaceData.cbSize = sizeof(interfaceData);
    if (!SetupDiEnumDeviceInterfaces(set, &element, &kDiskInterfaceClass, index, &interfaceData)) {
      const DWORD code = GetLastError();
      if (code == ERROR_NO_MORE_ITEMS) return index > 0;
      return Fail(record, "SetupDiEnumDeviceInterfaces: " + ErrorSuffix(code));
    }
    const DetailBuffer detailBuffer = ReadInterfaceDetail(set, interfaceData, record);
    if (!detailBuffer) return false;
    const wchar_t* devicePath = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(detailBuffer.get())->DevicePath;
    const platform::UniqueHandle interfaceHandle(platform::OpenForControls(devicePath));
    if (!interfaceHandle) return Fail(record, "Couldn't open handle to device: " + ErrorSuffix(GetLastError()));
    const int32_t number = platform::DiskNumberOf(interfaceHandle.get());
    if (number == -1) return Fail(record, "Couldn't get device number");
    record.deviceNumber = number;
    record.physicalDrivePath = "\\\\.\\PhysicalDrive" + std::to_string(number);
    record.device = record.physicalDrivePath;
    record.devicePath = WideToUtf8(devicePath);
    FindVolumeMountPoints(number, record.mountpoints);
    const platform::UniqueHandle drive(platform::OpenForControls(Utf8ToWide(record.physicalDrivePath)));
    if (!drive) return Fail(record, "Couldn't open handle to physical device: " + ErrorSuffix(GetLastError()));
    if (!ReadPhysicalDrive(drive.get(), record)) return false;
  }
}

}  // namespace

std::vector<DriveRecord> EnumerateDiskDrives() {
  std::vector<DriveRecord> drives;
  HDEVINFO set = SetupDiGetClassDevsA(&kDiskInterfaceClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return drives;
  SP_DEVINFO_DATA element{};
  element.cbSize = sizeof(element);
  for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &element); ++index) {
    char name[260] = {};
    SetupDiGetDeviceRegistryPropertyA(set, &element, SPDRP_ENUMERATOR_NAME, nullptr, reinterpret_cast<PBYTE>(name),
                                      sizeof(name), nullptr);
    DriveRecord record;
    record.enumerator.assign(name, strnlen(name, sizeof(name)));
    if (record.enumerator.empty()) continue;
    wchar_t friendlyName[260] = {};
    if (SetupDiGetDeviceRegistryPropertyW(set, &element, SPDRP_FRIENDLYNAME, nullptr,
                                          reinterpret_cast<PBYTE>(friendlyName), sizeof(friendlyName), nullptr)) {
      friendlyName[259] = L'\0';
      record.description = WideToUtf8(friendlyName);
    }
    DWORD removalPolicy = 0;
    SetupDiGetDeviceRegistryPropertyW(set, &element, SPDRP_REMOVAL_POLICY, nullptr,
                                      reinterpret_cast<PBYTE>(&removalPolicy), sizeof(removalPolicy), nullptr);
    ApplyEnumeratorFlags(record, RemovalPolicyExpectsRemoval(removalPolicy), HasVirtualDiskHardwareId(set, element));
    if (ReadDiskDetails(record, set, element)) {
      CompleteDetailFlags(record, [](const DriveRecord& r) { return platform::HoldsSystemFolder(r.mountpoints); });
      drives.push_back(record);
    } else if (record.errorText.empty()) {
      // Nothing reads the message of a left-out disk; it stays with the record.
      record.errorText = "Couldn't get detail data";
    }
  }
  SetupDiDestroyDeviceInfoList(set);
  return drives;
}
