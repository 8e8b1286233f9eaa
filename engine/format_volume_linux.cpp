// Linux: a quick format with the file-system tools, started without a shell on
// the one device that the letter resolved to, after unmounting it.
#include <cstring>
#include <iostream>
#include <vector>

#include "engine/disk_directory.h"
#include "platform/block_devices_linux.h"
#include "platform/log_line.h"
#include "platform/platform.h"

namespace {

std::vector<std::string> FormatCommand(int32_t fileSystem, const std::string& device) {
  switch (fileSystem) {
    case 1: return {"mkfs.vfat", "-F", "32", "-I", device};
    case 2: return {"mkfs.exfat", device};
    case 3: return {"mkfs.vfat", "-F", "16", "-I", device};
    default: return {"mkfs.ntfs", "-Q", "-F", device};
  }
}

// Unmounts every mount of the device, the latest first; false when one stays.
bool UnmountAll(const VolumeIdentity& volume) {
  std::string mountPoint;
  int error = 0;
  if (platform::UnmountDevice(volume.rdev, mountPoint, error)) return true;
  std::cerr << "engine: cannot unmount " << mountPoint << ": " << std::strerror(error) << "\n";
  return false;
}

}  // namespace

bool FormatVolumeDevice(const VolumeIdentity& volume, int32_t fileSystem, EngineProgressCallback progress) {
  auto report = [progress](int32_t a, int32_t b) {
    if (progress != nullptr) progress(a, b);
  };
  report(0, 0);
  if (!UnmountAll(volume)) {
    report(kUnmountFailed, -1);
    return false;
  }
  const std::vector<std::string> command = FormatCommand(fileSystem, volume.device);
  LogLine() << "engine: " << command[0] << " on " << volume.device << std::endl;
  const int status = platform::RunTool(command);
  if (status != 0) {
    std::cerr << "engine: " << command[0] << " on " << volume.device << " failed (" << status << ")\n";
    report(status < 0 ? kToolNotStarted : kToolFailed, -1);
    return false;
  }
  report(0, 100);
  return true;
}
