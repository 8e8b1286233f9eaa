// Linux: the layer that stands in for the Windows calls of the module. Disks are
// named by their kernel disk sequence number, volumes by their mount directory,
// the registry key by a folder; wide paths are UTF-32 and reach the kernel as
// UTF-8 bytes.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/block_devices_linux.h"
#include "platform/kernel_files_linux.h"
#include "platform/platform.h"
#include "platform/platform_linux.h"
#include "platform/same_disk.h"
#include "platform/wide_text.h"

extern char** environ;

namespace platform {
namespace {

std::string NativePath(const std::wstring& path) { return Utf32ToUtf8(path); }

}  // namespace

wchar_t PathSeparator() { return L'/'; }

std::string PhysicalDiskDevice(int32_t disk) {
  if (disk < 0) return "";
  for (const std::string& name : FolderNames("/sys/block")) {
    uint64_t seq = 0;
    if (ReadNumberFile("/sys/block/" + name + "/diskseq", seq) && seq == static_cast<uint64_t>(disk))
      return DevicePathOfName(name);
  }
  return "";
}

std::vector<MountEntry> ReadMountTable() {
  std::string mountinfo;
  if (!ReadWholeFile("/proc/self/mountinfo", mountinfo)) return {};
  return ParseMountTable(mountinfo);
}

std::string VolumeDevice(const std::string& root) {
  MountEntry entry;
  if (!FindMount(ReadMountTable(), MountDirectoryOfRoot(root), entry)) return "";
  return BlockDevicePath(MountBlockDevice(entry));
}

std::vector<MountedVolume> MountedVolumesOfDisk(int32_t disk) {
  struct stat whole;
  const std::string device = PhysicalDiskDevice(disk);
  if (device.empty() || stat(device.c_str(), &whole) != 0 || !S_ISBLK(whole.st_mode)) return {};
  std::vector<MountedVolume> volumes;
  for (const MountEntry& mount : ReadMountTable()) {
    const uint64_t held = MountBlockDevice(mount);
    if (held == 0 || WholeDiskOf(held) != whole.st_rdev) continue;
    PartitionEntry partition;  // a whole disk starts at 0
    if (held != whole.st_rdev && !PartitionOnDisk(held, partition)) continue;
    volumes.push_back({partition.offset, MountRoot(mount.mountPoint)});
  }
  return volumes;
}

GeometryStatus GetDiskGeometry(int32_t disk, DiskGeometry& geometry, uint32_t& errorCode) {
  const std::string device = PhysicalDiskDevice(disk);
  if (device.empty()) {
    errorCode = ENOENT;
    return GeometryStatus::OpenFailed;
  }
  UniqueFd fd(open(device.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    errorCode = static_cast<uint32_t>(errno);
    return GeometryStatus::OpenFailed;
  }
  // The disk may have gone, and its name gone to another, between the lookup
  // and the open; kernels without the query cannot tell.
  uint64_t seq = 0;
  if (ioctl(fd.get(), BLKGETDISKSEQ, &seq) == 0 && seq != static_cast<uint64_t>(disk)) {
    errorCode = ENOENT;
    return GeometryStatus::OpenFailed;
  }
  uint64_t size = 0;
  int sectorSize = 0;
  if (ioctl(fd.get(), BLKGETSIZE64, &size) != 0 || ioctl(fd.get(), BLKSSZGET, &sectorSize) != 0) {
    errorCode = static_cast<uint32_t>(errno);
    return GeometryStatus::QueryFailed;
  }
  const uint32_t logical = sectorSize > 0 ? static_cast<uint32_t>(sectorSize) : 512;
  // HDIO_GETGEO's cylinder count is 16 bits wide; only its heads and sectors are
  // taken, the cylinders follow from the size.
  hd_geometry hd{};
  if (ioctl(fd.get(), HDIO_GETGEO, &hd) == 0 && hd.heads > 0 && hd.sectors > 0)
    geometry = GeometryFromHeads(size, logical, hd.heads, hd.sectors);
  else
    geometry = GeometryFromSize(size, logical);
  return GeometryStatus::Ok;
}

bool LocalCalendarTime(int64_t t, std::tm& local, long& utcOffset) {
  const std::time_t value = static_cast<std::time_t>(t);
  if (localtime_r(&value, &local) == nullptr) return false;
  utcOffset = local.tm_gmtoff;
  return true;
}

bool PathExists(const std::wstring& path) {
  struct stat st;
  return !path.empty() && stat(NativePath(path).c_str(), &st) == 0;
}

bool FreeDiskSpace(const std::wstring& path, uint64_t& freeBytesAvailable, uint64_t& totalBytes) {
  freeBytesAvailable = 0;
  totalBytes = 0;
  struct statvfs vfs;
  if (path.empty() || statvfs(NativePath(path).c_str(), &vfs) != 0) return false;
  freeBytesAvailable = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  totalBytes = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  return true;
}

FolderUse CheckWritableFolder(const std::wstring& path) {
  const std::string native = NativePath(path);
  struct stat st;
  if (path.empty() || stat(native.c_str(), &st) != 0) return FolderUse::kMissing;
  if (!S_ISDIR(st.st_mode)) return FolderUse::kNotFolder;
  struct statvfs vfs;
  if (statvfs(native.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0) return FolderUse::kReadOnly;
  return access(native.c_str(), W_OK | X_OK) == 0 ? FolderUse::kWritable : FolderUse::kNoAccess;
}

bool FileStillNamed(FILE* file) {
  struct stat st;
  return file != nullptr && fstat(fileno(file), &st) == 0 && st.st_nlink > 0;
}

bool ExtendFile(FILE* file, int64_t size) {
  return file != nullptr && std::fflush(file) == 0 && ftruncate(fileno(file), static_cast<off_t>(size)) == 0;
}

bool RemoveFile(const std::wstring& path) { return !path.empty() && unlink(NativePath(path).c_str()) == 0; }

namespace {

// Makes a private folder under $TMPDIR (else /tmp); "" on failure.
std::string MakePrivateFolder() {
  std::string base = Utf32ToUtf8(TempFolderParent());
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string pattern = (base == "/" ? "" : base) + "/tavrodisk-XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) return "";  // mkdtemp makes it with mode 0700
  return pattern + "/";
}

}  // namespace

namespace {

// Deletes the private folder and the files in it (it holds nothing else: the
// copies are created there directly); a link is deleted itself.
void RemovePrivateFolder(const std::string& folder) {
  UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return;
  if (DIR* dir = fdopendir(dup(fd.get()))) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") unlinkat(fd.get(), name.c_str(), 0);
    }
    closedir(dir);
  }
  rmdir(folder.c_str());
}

// The library's private folder and the claims on it.
struct PrivateFolder {
  std::mutex mutex;
  std::string path;  // with its trailing "/"; empty until made
  int holds = 0;
  ~PrivateFolder() {
    if (!path.empty()) RemovePrivateFolder(path);
  }
};

PrivateFolder& Private() {
  static PrivateFolder folder;
  return folder;
}

}  // namespace

std::wstring TempFolder() {
  // Root's shared /tmp is no place to write files by name: every copy goes into
  // one folder that only this process made.
  PrivateFolder& folder = Private();
  std::lock_guard<std::mutex> lock(folder.mutex);
  if (folder.path.empty()) folder.path = MakePrivateFolder();
  return Utf8ToUtf32(folder.path);
}

TempFolderHold::TempFolderHold() {
  PrivateFolder& folder = Private();
  std::lock_guard<std::mutex> lock(folder.mutex);
  ++folder.holds;
}

TempFolderHold::~TempFolderHold() {
  PrivateFolder& folder = Private();
  std::lock_guard<std::mutex> lock(folder.mutex);
  if (--folder.holds > 0 || folder.path.empty()) return;
  RemovePrivateFolder(folder.path);
  folder.path.clear();
}

namespace {

// Waits for the child on a thread of its own so that it leaves no zombie and the
// caller never waits for the viewer.
void ReapInBackground(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the child stays a zombie until the process ends.
  }
}

// Starts program (a path, or a name looked for on PATH) with args, without a
// shell. The child gets no input and writes nothing into the module's log; its
// signals start as a fresh program's, whatever thread calls this. -1 when it
// could not be started.
pid_t SpawnQuietly(const char* program, bool searchPath, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigaddset(&signals, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int result = searchPath ? posix_spawnp(&pid, program, &actions, &attributes, argv.data(), environ)
                                : posix_spawn(&pid, program, &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return result == 0 ? pid : -1;
}

// The tool's path in the system folders (a service's PATH may lack sbin).
std::string FindTool(const std::string& name) {
  for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
    std::string path = folder + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

}  // namespace

void ShellOpen(const std::wstring& path) {
  const std::string file = NativePath(path);
  if (file.empty()) return;
  const pid_t pid = SpawnQuietly("xdg-open", true, {"xdg-open", file});
  if (pid > 0) ReapInBackground(pid);
}

int RunTool(const std::vector<std::string>& command) {
  const std::string tool = command.empty() || command[0].find('/') != std::string::npos ? "" : FindTool(command[0]);
  if (tool.empty()) return -1;
  const pid_t pid = SpawnQuietly(tool.c_str(), false, command);
  if (pid < 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

constexpr char kLanguageKey[] = "5d1e7c90-3b2f-5a64-8c0d-2e9f41b6a7c3";
constexpr char kLanguageValue[] = "InstallerLanguage";
constexpr size_t kValueBufferBytes = 512;  // the buffer that Windows reads the value into
constexpr int32_t kErrorMoreData = 234;    // ERROR_MORE_DATA

// errno as the registry reports a missing key or value.
int32_t RegistryError(int error) { return error == ENOTDIR ? ENOENT : error; }

// The value's text: what the file holds up to its first NUL, without the one
// line end that ends a text file.
std::string ValueText(std::string data) {
  data = data.substr(0, data.find('\0'));
  if (!data.empty() && data.back() == '\n') data.pop_back();
  if (!data.empty() && data.back() == '\r') data.pop_back();
  return data;
}

}  // namespace

RegistryStatus ReadInstallerLanguage(std::wstring& value, int32_t& errorCode) {
  const char* root = std::getenv("TAVRODISK_REGISTRY_ROOT");
  const std::string key = std::string(root != nullptr && root[0] != '\0' ? root : "/etc") + "/" + kLanguageKey + "/";
  UniqueFd folder(open(key.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) {
    errorCode = RegistryError(errno);
    return RegistryStatus::OpenFailed;
  }
  UniqueFd file(openat(folder.get(), kLanguageValue, O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!file) {
    errorCode = RegistryError(errno);
    return RegistryStatus::ReadFailed;
  }
  std::string data;
  char buffer[kValueBufferBytes + 1];
  while (data.size() <= kValueBufferBytes) {
    const ssize_t n = read(file.get(), buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      errorCode = errno;
      return RegistryStatus::ReadFailed;
    }
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  if (data.size() > kValueBufferBytes) {
    errorCode = kErrorMoreData;
    return RegistryStatus::ReadFailed;
  }
  const std::string text = ValueText(data);
  if (!text.empty()) value = Utf8ToUtf32(text);
  errorCode = 0;
  return RegistryStatus::Ok;
}

}  // namespace platform
