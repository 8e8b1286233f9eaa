#include "tavrodisk/scanned_disk.h"

#include <algorithm>

#include "platform/log_line.h"
#include "platform/platform.h"

std::string TargetDevice(const CopyTarget& target) {
  return target.logicaldisk != "-" ? platform::VolumeDevice(target.logicaldisk)
                                   : platform::PhysicalDiskDevice(target.physicaldisk);
}

std::vector<ScannedDevice> EngineScanDevices(const std::string& volume, int32_t disk) {
  std::vector<std::string> names;
  if (volume != "-") names.push_back(platform::VolumeDevice(volume));
  names.push_back(platform::PhysicalDiskDevice(disk));
  std::vector<ScannedDevice> devices;
  for (const std::string& name : names) {
    ScannedDevice scanned{name, {}};
    const bool known = std::any_of(devices.begin(), devices.end(),
                                   [&name](const ScannedDevice& device) { return device.device == name; });
    if (!name.empty() && !known && platform::IdentifyDevice(name, scanned.identity)) devices.push_back(scanned);
  }
  return devices;
}

bool ScannedDiskStands(const std::string& device, const platform::DiskIdentity& scanned) {
  platform::DiskIdentity now;
  if (scanned.disk.empty() || (platform::IdentifyDevice(device, now) && now == scanned)) return true;
  LogLine() << "refused: " << device << " is not the disk that was scanned\n";
  return false;
}

bool ScannedDisksStand(const std::vector<ScannedDevice>& devices) {
  return std::all_of(devices.begin(), devices.end(),
                     [](const ScannedDevice& scanned) { return ScannedDiskStands(scanned.device, scanned.identity); });
}
