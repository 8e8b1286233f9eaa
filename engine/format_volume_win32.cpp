// Windows: a quick format of the one lettered volume that the letter resolved
// to, by the system's format.com from the system folder, started with
// CreateProcessW and an argument line made of fixed parts and the volume's
// letter alone, never through a shell. format.com locks and dismounts the
// volume itself, and /Y answers its question whether to go on.
#include <windows.h>

#include <iostream>

#include "engine/disk_directory.h"
#include "platform/log_line.h"
#include "platform/text.h"

namespace {

const wchar_t* FileSystemName(int32_t fileSystem) {
  switch (fileSystem) {
    case 1: return L"FAT32";
    case 2: return L"exFAT";
    case 3: return L"FAT";
    default: return L"NTFS";
  }
}

std::wstring SystemTool(const wchar_t* name) {
  wchar_t folder[MAX_PATH + 1] = {};
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length > MAX_PATH) return std::wstring();
  return std::wstring(folder, length) + L"\\" + name;
}

// Runs the tool to its end, without a window; its exit code, or -1 when it
// could not be started.
long RunTool(const std::wstring& tool, std::wstring line) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(tool.c_str(), &line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                      &process))
    return -1;
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  const bool known = GetExitCodeProcess(process.hProcess, &code) != 0;
  CloseHandle(process.hProcess);
  return known ? static_cast<long>(code) : -1;
}

}  // namespace

// The device is "\\.\E:" for the letter E, as the disk listing makes it.
bool FormatVolumeDevice(const VolumeIdentity& volume, int32_t fileSystem, EngineProgressCallback progress) {
  auto report = [progress](int32_t a, int32_t b) {
    if (progress != nullptr) progress(a, b);
  };
  report(0, 0);
  const std::wstring tool = SystemTool(L"format.com");
  const wchar_t letter = volume.device.size() == 6 ? static_cast<wchar_t>(volume.device[4]) : L'\0';
  if (tool.empty() || letter < L'A' || letter > L'Z') {
    report(kToolNotStarted, -1);
    return false;
  }
  const std::wstring line = L"format.com " + std::wstring(1, letter) + L": /FS:" + FileSystemName(fileSystem) +
                            L" /Q /Y";
  LogLine() << "engine: " << WideToUtf8(line) << std::endl;
  const long status = RunTool(tool, line);
  if (status != 0) {
    std::cerr << "engine: format.com on " << volume.device << " failed (" << status << ")\n";
    report(status < 0 ? kToolNotStarted : kToolFailed, -1);
    return false;
  }
  report(0, 100);
  return true;
}
