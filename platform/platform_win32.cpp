// Windows: the module's OS calls, made as the Windows API names them.
#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <winioctl.h>

#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/new_file_win32.h"
#include "platform/same_disk.h"
#include "platform/text.h"
#include "platform/unique_handle_win32.h"
#include "platform/volumes_win32.h"

namespace platform {

wchar_t PathSeparator() { return L'\\'; }

std::string PhysicalDiskDevice(int32_t disk) { return "\\\\.\\PHYSICALDRIVE" + std::to_string(disk); }

// Drops the root's last character, so "C:\" becomes "\\.\C:". With the backslash kept, the name
// would mean the root directory and not the volume itself.
std::string VolumeDevice(const std::string& root) {
  return "\\\\.\\" + (root.empty() ? std::string() : root.substr(0, root.size() - 1));
}

std::vector<MountedVolume> MountedVolumesOfDisk(int32_t disk) {
  std::vector<MountedVolume> volumes;
  for (const LetteredVolume& lettered : LetteredVolumes()) {
    // Filtered by disk number first, so volumes of other disks are not opened here.
    if (lettered.disk != disk) continue;
    const std::wstring device = std::wstring(L"\\\\.\\") + static_cast<wchar_t>(lettered.letter) + L":";
    const UniqueHandle volume(OpenForControls(device));
    PARTITION_INFORMATION_EX partition{};
    DWORD returned = 0;
    // A volume that cannot be opened or asked is left out and the rest are still listed, so a
    // short or empty result is not a sign of an error.
    if (!volume || !DeviceIoControl(volume.get(), IOCTL_DISK_GET_PARTITION_INFO_EX, nullptr, 0, &partition,
                                    sizeof(partition), &returned, nullptr))
      continue;
    const std::string root = std::string(1, lettered.letter) + ":\\";
    // The offset is the partition's first byte counted from the start of the disk.
    volumes.push_back({static_cast<uint64_t>(partition.StartingOffset.QuadPart), root});
  }
  return volumes;
}

GeometryStatus GetDiskGeometry(int32_t disk, DiskGeometry& geometry, uint32_t& errorCode) {
  const std::wstring device = L"\\\\.\\PHYSICALDRIVE" + std::to_wstring(disk);
  // Sharing both reading and writing lets the open succeed while others, such as mounted file
  // systems, have the disk open.
  UniqueHandle drive(CreateFileW(device.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
  if (!drive) {
    // Read at once, before another call can replace the thread's last error. errorCode is written
    // only on the two failure paths, and geometry only on success.
    errorCode = GetLastError();
    return GeometryStatus::OpenFailed;
  }
  DISK_GEOMETRY answer{};
  DWORD returned = 0;
  if (!DeviceIoControl(drive.get(), IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &answer, sizeof(answer), &returned,
                       nullptr)) {
    // Saved before the return, because closing the drive handle on the way out could change the
    // last error.
    errorCode = GetLastError();
    return GeometryStatus::QueryFailed;
  }
  geometry.cylinders = answer.Cylinders.QuadPart;
  geometry.tracksPerCylinder = answer.TracksPerCylinder;
  geometry.sectorsPerTrack = answer.SectorsPerTrack;
  geometry.bytesPerSector = answer.BytesPerSector;
  return GeometryStatus::Ok;
}

bool LocalCalendarTime(int64_t t, std::tm& local, long& utcOffset) {
  const __time64_t value = static_cast<__time64_t>(t);
  if (_localtime64_s(&local, &value) != 0) return false;
  // The same calendar fields read as UTC give the zone's offset at that moment.
  std::tm asUtc = local;
  // Works on a copy because _mkgmtime64 may normalize the fields it is given. One hour east of
  // UTC, t = 0 is 01:00 local; read as UTC that is 3600, so the offset is 3600, positive to the
  // east.
  const __time64_t utc = _mkgmtime64(&asUtc);
  if (utc == -1) return false;
  utcOffset = static_cast<long>(utc - value);
  return true;
}

// True for folders as well as files.
bool PathExists(const std::wstring& path) { return PathFileExistsW(path.c_str()) != FALSE; }

// The first figure is what the calling user may still use, which a quota can make smaller than the
// volume's free space. Both figures are 0 on failure.
bool FreeDiskSpace(const std::wstring& path, uint64_t& freeBytesAvailable, uint64_t& totalBytes) {
  ULARGE_INTEGER available{}, total{};
  const bool ok = GetDiskFreeSpaceExW(path.c_str(), &available, &total, nullptr) != FALSE;
  freeBytesAvailable = ok ? available.QuadPart : 0;
  totalBytes = ok ? total.QuadPart : 0;
  return ok;
}

FolderUse CheckWritableFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // Any failure to read the attributes ends up here, not only a path that does not exist.
  if (attributes == INVALID_FILE_ATTRIBUTES) return FolderUse::kMissing;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return FolderUse::kNotFolder;
  wchar_t volume[MAX_PATH + 1] = {};
  DWORD flags = 0;
  // If either volume query fails, the answer is left to the open below.
  if (GetVolumePathNameW(path.c_str(), volume, MAX_PATH) &&
      GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
      (flags & FILE_READ_ONLY_VOLUME) != 0)
    return FolderUse::kReadOnly;
  // The folder's read-only attribute means nothing for its files; whether this
  // process may add one is what opening it for that tells.
  HANDLE folder = CreateFileW(path.c_str(), FILE_ADD_FILE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a directory at all. With
  // OPEN_EXISTING the probe creates nothing, so the folder stays unchanged.
  if (folder == INVALID_HANDLE_VALUE) return FolderUse::kNoAccess;
  CloseHandle(folder);
  return FolderUse::kWritable;
}

bool FileStillNamed(FILE* file) {
  // A folder that the run holds open cannot lose a file that is open for
  // writing without FILE_SHARE_DELETE.
  return file != nullptr;
}

bool ExtendFile(FILE* file, int64_t size) {
  // Bytes still in the stream's buffer must reach the file before its handle is used directly
  // below.
  if (file == nullptr || std::fflush(file) != 0) return false;
  // The handle still belongs to the C runtime's file and must not be closed here.
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (handle == INVALID_HANDLE_VALUE) return false;
  // Without the sparse mark NTFS would reserve the clusters of the whole tail;
  // a volume that keeps no sparse files fails here and gets the plain tail.
  DWORD returned = 0;
  DeviceIoControl(handle, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
  LARGE_INTEGER end{};
  end.QuadPart = size;
  // SetEndOfFile sets the end at the handle's pointer, so the pointer has to move first, and it
  // stays at size afterwards. A size below the current length would shorten the file.
  return SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(handle) != 0;
}

bool RemoveFile(const std::wstring& path) { return DeleteFileW(path.c_str()) != 0; }

std::wstring TempFolder() { return TempFolderParent(); }

TempFolderHold::TempFolderHold() = default;
TempFolderHold::~TempFolderHold() = default;

// Returns without reporting whether anything was opened.
void ShellOpen(const std::wstring& path) {
  ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// On entry value holds the caller's default. It is replaced only when the registry returns data,
// so it survives a missing key, a failed read and an empty value.
RegistryStatus ReadInstallerLanguage(std::wstring& value, int32_t& errorCode) {
  // 256 characters (512 bytes) for the registry, one more that stays NUL so
  // that a value filling the buffer without a terminator still ends.
  constexpr DWORD kBufferBytes = 512;
  wchar_t buffer[kBufferBytes / sizeof(wchar_t) + 1] = {};
  // copy adds no terminator; the zeroed buffer supplies it.
  value.copy(buffer, kBufferBytes / sizeof(wchar_t) - 1);
  HKEY key = nullptr;
  LSTATUS status =
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\5d1e7c90-3b2f-5a64-8c0d-2e9f41b6a7c3", 0, KEY_READ, &key);
  if (status != ERROR_SUCCESS) {
    errorCode = static_cast<int32_t>(status);
    return RegistryStatus::OpenFailed;
  }
  // Goes in as the room in bytes and comes back as the bytes stored. The spare character is not
  // counted, and a value longer than 512 bytes fails the read.
  DWORD size = kBufferBytes;
  status = RegQueryValueExW(key, L"InstallerLanguage", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
  // Closed before the status is looked at, so that both outcomes release the key.
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) {
    errorCode = static_cast<int32_t>(status);
    return RegistryStatus::ReadFailed;
  }
  // A value stored without its terminator must not run on into the default's
  // remaining characters ("10" over "2052" is "10", not "1052").
  if (size > 0) {
    // size is in bytes, the index in characters: "10" without its terminator is 4 bytes and ends
    // at index 2. A full 512 bytes gives index 256, the spare character.
    buffer[size / sizeof(wchar_t)] = L'\0';
    value = buffer;
  }
  errorCode = 0;
  return RegistryStatus::Ok;
}

// Runs a program from the Windows system directory without a console window, waits for it and
// returns its exit code. The result is -1 when the command is refused, the start fails or the code
// cannot be read.
int RunTool(const std::vector<std::string>& command) {
  wchar_t folder[MAX_PATH + 1] = {};
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  // A length above MAX_PATH is the size the buffer would have needed, so folder holds no path
  // then.
  if (command.empty() || length == 0 || length > MAX_PATH) return -1;
  std::wstring line;
  for (const std::string& argument : command) {
    // Arguments are joined with plain spaces and never quoted. One such as "a b" would arrive as
    // two and an empty one would vanish, so the whole command is refused.
    if (argument.empty() || argument.find_first_of(" \t\"") != std::string::npos) return -1;
    line += (line.empty() ? L"" : L" ") + Utf8ToWide(argument);
  }
  // A full path keeps CreateProcessW from searching other folders. No extension is added to a name
  // passed this way, so command[0] must carry its own, as in "tool.exe".
  const std::wstring tool = std::wstring(folder, length) + L"\\" + Utf8ToWide(command[0]);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, so it gets line's own buffer and not a
  // constant string.
  if (!CreateProcessW(tool.c_str(), &line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                      &process))
    return -1;
  CloseHandle(process.hThread);
  // Waits without a time limit: a tool that never ends blocks the calling thread.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  // The exit code must be read while the process handle is still open.
  const bool known = GetExitCodeProcess(process.hProcess, &code) != 0;
  CloseHandle(process.hProcess);
  return known ? static_cast<int>(code) : -1;
}

}  // namespace platform
