// Windows: a quick format of the one lettered volume that the letter resolved
// to, by the system's format.com from the system folder, started by the
// platform layer with an argument line made of fixed parts and the volume's
// letter alone, never through a shell. format.com locks and dismounts the
// volume itself, and /Y answers its question whether to go on.
#include <iostream>
#include <string>
#include <vector>

#include "engine/disk_directory.h"
#include "platform/log_line.h"
#include "platform/platform.h"

namespace {

const char* FileSystemName(int32_t fileSystem) {
  switch (fileSystem) {
    case 1: return "FAT32";
    case 2: return "exFAT";
    case 3: return "FAT";
    default: return "NTFS";
  }
}

}  // namespace

// The device is "\\.\E:" for the letter E, as the disk listing makes it.
bool FormatVolumeDevice(const VolumeIdentity& volume, int32_t fileSystem, EngineProgressCallback progress) {
  auto report = [progress](int32_t a, int32_t b) {
    if (progress != nullptr) progress(a, b);
  };
  report(0, 0);
  const char letter = volume.device.size() == 6 ? volume.device[4] : '\0';
  if (letter < 'A' || letter > 'Z') {
    report(kToolNotStarted, -1);
    return false;
  }
  const std::vector<std::string> command = {"format.com", std::string(1, letter) + ":",
                                            std::string("/FS:") + FileSystemName(fileSystem), "/Q", "/Y"};
  LogLine() << "engine: format.com " << command[1] << " " << command[2] << " /Q /Y" << std::endl;
  const int status = platform::RunTool(command);
  if (status != 0) {
    std::cerr << "engine: format.com on " << volume.device << " failed (" << status << ")\n";
    report(status < 0 ? kToolNotStarted : kToolFailed, -1);
    return false;
  }
  report(0, 100);
  return true;
}
