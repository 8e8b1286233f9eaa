// Linux: a quick format with the file-system tools, started without a shell on
// the one device that the letter resolved to, after unmounting it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <vector>

#include "platform/log_line.h"
#include "engine/disk_directory.h"
#include "engine/linux_mounts.h"

extern char** environ;

namespace {

std::vector<std::string> FormatCommand(int32_t fileSystem, const std::string& device) {
  switch (fileSystem) {
    case 1: return {"mkfs.vfat", "-F", "32", "-I", device};
    case 2: return {"mkfs.exfat", device};
    case 3: return {"mkfs.vfat", "-F", "16", "-I", device};
    default: return {"mkfs.ntfs", "-Q", "-F", device};
  }
}

// The tool's path in the system folders (a service's PATH may lack sbin).
std::string FindTool(const std::string& name) {
  for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
    std::string path = folder + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// Unmounts every mount of the device, the latest first; false when one stays.
bool UnmountAll(const VolumeIdentity& volume) {
  const std::vector<platform::MountEntry> mounts = platform::ReadMountTable();
  for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) {
    if (!MountIsOf(*it, volume.device, volume.rdev)) continue;
    if (umount2(it->mountPoint.c_str(), 0) != 0) {
      std::cerr << "engine: cannot unmount " << it->mountPoint << ": " << std::strerror(errno) << "\n";
      return false;
    }
  }
  return true;
}

// Runs the tool to its end; its exit status, or -1 when it could not be started.
int RunTool(const std::vector<std::string>& command) {
  const std::string tool = FindTool(command[0]);
  if (tool.empty()) return -1;
  std::vector<char*> argv;
  for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int started = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
  const int status = RunTool(command);
  if (status != 0) {
    std::cerr << "engine: " << command[0] << " on " << volume.device << " failed (" << status << ")\n";
    report(status < 0 ? kToolNotStarted : kToolFailed, -1);
    return false;
  }
  report(0, 100);
  return true;
}
