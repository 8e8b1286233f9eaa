// The seam between the module (and the engine) and the operating system: every
// OS call that the recovery addon makes outside drive enumeration and the device
// watch. platform_win32.cpp makes the Windows calls; platform_linux.cpp is the
// layer that stands in for them on Linux. Every function may be called from any
// thread; none keeps state between calls except TempFolder(), which makes its
// folder once per process.
//
// Error codes are GetLastError() (or the registry's return code) on Windows and
// errno on Linux.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

// The functions have names of their own, not the Windows calls' names: <windows.h>
// (which <tsk/libtsk.h> includes too) maps those to their A/W variants.

namespace platform {

// "\\" on Windows, "/" on Linux: the separator used to join a folder and a name.
wchar_t PathSeparator();

// Device that The Sleuth Kit opens for physical disk n: "\\.\PHYSICALDRIVE<n>" on
// Windows; on Linux "/dev/<name>" of the whole disk whose diskseq is n, or an
// empty string when no disk has that number.
std::string PhysicalDiskDevice(int32_t disk);

// Device of a volume root: on Windows "\\.\" and the root without its last
// character ("E:\" gives "\\.\E:"). On Linux the root is a mount directory with
// one trailing "/" ("/media/card/", or "/" itself); the result is the block
// device mounted there (the topmost mount), or an empty string when no block
// device is mounted there.
std::string VolumeDevice(const std::string& root);

// A mounted file system of a physical disk: where it starts on the disk (0 for
// one on the whole disk) and the volume root it is mounted at ("E:\", "/media/card/").
struct MountedVolume {
  uint64_t offset = 0;
  std::string root;
};
// Every mount of a file system of disk n, in the system's order (on Linux the
// mount order, a partition mounted twice giving two entries; on Windows drive
// letter order). Empty when none is mounted or the disk cannot be read.
std::vector<MountedVolume> MountedVolumesOfDisk(int32_t disk);

// Geometry of physical disk n, for the size by geometry (the product of the four
// numbers). Windows reports the drive's geometry, whose product may fall short of
// the disk's size. On Linux the heads and sectors come from HDIO_GETGEO and the
// cylinders from the size; a device without a geometry (a loop device) gets one
// whose product is its exact size.
struct DiskGeometry {
  int64_t cylinders = 0;
  uint32_t tracksPerCylinder = 0;
  uint32_t sectorsPerTrack = 0;
  uint32_t bytesPerSector = 0;
};
enum class GeometryStatus { Ok, OpenFailed, QueryFailed };
// errorCode receives GetLastError() / errno on failure (2 when no disk has that
// number).
GeometryStatus GetDiskGeometry(int32_t disk, DiskGeometry& geometry, uint32_t& errorCode);

// The local calendar time of t (seconds since 1970) and the zone's offset from
// UTC at that moment, in seconds. False when the system cannot represent t.
bool LocalCalendarTime(int64_t t, std::tm& local, long& utcOffset);

// PathFileExistsW: a file or folder of that name exists (links followed).
bool PathExists(const std::wstring& path);

// GetDiskFreeSpaceExW: free bytes available to the caller and total bytes of the
// volume that holds path. False when the query fails (outputs then 0).
bool FreeDiskSpace(const std::wstring& path, uint64_t& freeBytesAvailable, uint64_t& totalBytes);

// Whether a recovery can write into path (links in it followed): kWritable
// for a folder that this process may create files in, on a volume mounted
// for writing.
enum class FolderUse { kWritable, kMissing, kNotFolder, kReadOnly, kNoAccess };
FolderUse CheckWritableFolder(const std::wstring& path);

// True while the open file still has a name in some folder: false once it was
// deleted while being written, when what was written can no longer be found.
bool FileStillNamed(FILE* file);

// Extends the open file to size bytes without writing them (a sparse tail
// where the file system has holes); the file's stream is flushed first. False
// when the file cannot be made that long.
bool ExtendFile(FILE* file, int64_t size);

// Deletes the file path; a link is deleted itself, never what it points to.
// False when nothing was deleted.
bool RemoveFile(const std::wstring& path);

// The temporary folder for preview copies, with its trailing separator, or an
// empty string on failure. On Windows GetTempPathW (260 characters); on Linux a
// private folder (mode 0700) that the process makes once under $TMPDIR or /tmp
// (a failed attempt is tried again on the next call).
std::wstring TempFolder();

// A claim on the private temporary folder that TempFolder() makes: each addon
// (and each engine object) holds one for its life. When the last claim of the
// library goes, the folder is removed with the copies in it, and a later
// TempFolder() makes a new one; what is left at process exit goes then. On
// Windows, where the folder is the user's own temporary folder, it does nothing.
class TempFolderHold {
 public:
  TempFolderHold();
  ~TempFolderHold();
  TempFolderHold(const TempFolderHold&) = delete;
  TempFolderHold& operator=(const TempFolderHold&) = delete;
};

// Opens a file with the desktop's default program (ShellExecuteW "open"; on Linux
// xdg-open, started without a shell and not waited for). Failures are ignored.
void ShellOpen(const std::wstring& path);

// Runs a system tool by its name (on Linux looked for in /usr/sbin, /sbin,
// /usr/bin and /bin, on Windows in the system folder, never on PATH), with
// command[0] as its name and the rest as its arguments, without a shell, its
// output discarded (on Windows without a window), and waits for its end. Its
// exit status; -1 when it could not be started or did not exit by itself. On
// Windows, where one line carries the arguments, an argument that is empty or
// holds a blank or a quote is refused (-1): none needs quoting.
int RunTool(const std::vector<std::string>& command);

// The installer-language value: the key Software\5d1e7c90-3b2f-5a64-8c0d-2e9f41b6a7c3
// under HKEY_LOCAL_MACHINE, value InstallerLanguage. On Linux the key is the folder
// $TAVRODISK_REGISTRY_ROOT (else /etc) / 5d1e7c90-3b2f-5a64-8c0d-2e9f41b6a7c3 and
// the value the UTF-8 file InstallerLanguage in it, one trailing line end not
// being part of the value. value keeps its content when the stored value has no
// data (the caller's default stays); the text ends at its first NUL.
enum class RegistryStatus { Ok, OpenFailed, ReadFailed };
// errorCode: the registry's error code (2 when the key or the value is missing,
// 234 when the value is longer than the 512-byte buffer).
RegistryStatus ReadInstallerLanguage(std::wstring& value, int32_t& errorCode);

}  // namespace platform
