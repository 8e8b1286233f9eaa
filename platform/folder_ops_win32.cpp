// Windows: an open folder is a handle opened without FILE_SHARE_DELETE, so that
// neither it nor a folder above it can be renamed, moved or removed while the
// run holds it; names below it are reached by path from the folder's final
// path, and every folder and file is opened with FILE_FLAG_OPEN_REPARSE_POINT,
// so a junction or a link found there is refused, never followed.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "platform/folder_ops.h"
#include "platform/new_file_win32.h"

namespace platform {
namespace {

constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

EntryStatus StatusOf(DWORD error, uint32_t& errorCode) {
  errorCode = error;
  switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EntryStatus::kExists;
    case ERROR_FILENAME_EXCED_RANGE: return EntryStatus::kTooLong;
    case ERROR_DIRECTORY: return EntryStatus::kNotFolder;
    default: return EntryStatus::kFailed;
  }
}

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// A folder handle, or INVALID_HANDLE_VALUE; extraFlags adds
// FILE_FLAG_OPEN_REPARSE_POINT below the run's folder.
HANDLE OpenFolderHandle(const std::wstring& path, DWORD extraFlags) {
  return CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES, kShare, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | extraFlags, nullptr);
}

bool IsPlainFolder(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return false;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// The path that the handle stands at, with every link resolved ("\\?\D:\x\").
std::wstring FinalPath(HANDLE handle) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD length =
        GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), VOLUME_NAME_DOS);
    if (length == 0) return std::wstring();
    if (length < buffer.size()) {
      std::wstring path(buffer.data(), length);
      if (path.back() != L'\\') path.push_back(L'\\');
      return path;
    }
    buffer.resize(length + 1);
  }
  return std::wstring();
}

}  // namespace

OpenFolder::~OpenFolder() {
  if (IsOpen()) CloseHandle(AsHandle(m_handle));
}

OpenFolder::OpenFolder(OpenFolder&& other) noexcept : m_handle(other.m_handle), m_path(std::move(other.m_path)) {
  other.m_handle = kNone;
}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  if (this != &other) {
    if (IsOpen()) CloseHandle(AsHandle(m_handle));
    m_handle = other.m_handle;
    m_path = std::move(other.m_path);
    other.m_handle = kNone;
  }
  return *this;
}

OpenFolder OpenRootFolder(const std::wstring& path, uint32_t& errorCode) {
  HANDLE handle = OpenFolderHandle(path, 0);
  if (handle == INVALID_HANDLE_VALUE) {
    errorCode = GetLastError();
    return OpenFolder();
  }
  BY_HANDLE_FILE_INFORMATION info{};
  std::wstring finalPath;
  if (GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    finalPath = FinalPath(handle);
  if (finalPath.empty()) {
    errorCode = ERROR_DIRECTORY;
    CloseHandle(handle);
    return OpenFolder();
  }
  return OpenFolder(reinterpret_cast<intptr_t>(handle), finalPath);
}

EntryStatus OpenChildFolder(const OpenFolder& parent, const std::wstring& name, OpenFolder& child,
                            uint32_t& errorCode) {
  const std::wstring path = parent.Path() + name;
  if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return StatusOf(GetLastError(), errorCode);
  HANDLE handle = OpenFolderHandle(path, FILE_FLAG_OPEN_REPARSE_POINT);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return StatusOf(error, errorCode);
  }
  if (!IsPlainFolder(handle)) {
    CloseHandle(handle);
    return StatusOf(ERROR_DIRECTORY, errorCode);
  }
  child = OpenFolder(reinterpret_cast<intptr_t>(handle), path + L"\\");
  return EntryStatus::kOk;
}

EntryStatus CreateFileIn(const OpenFolder& parent, const std::wstring& name, FILE*& file, uint32_t& errorCode) {
  const std::wstring path = parent.Path() + name;
  DWORD error = 0;
  file = CreateNewStream(path, error);
  return file != nullptr ? EntryStatus::kOk : StatusOf(error, errorCode);
}

EntryStatus RenameIn(const OpenFolder& parent, const std::wstring& from, const std::wstring& to, uint32_t& errorCode) {
  // Without MOVEFILE_REPLACE_EXISTING a taken name fails the move.
  if (MoveFileExW((parent.Path() + from).c_str(), (parent.Path() + to).c_str(), 0)) return EntryStatus::kOk;
  return StatusOf(GetLastError(), errorCode);
}

bool RemoveIn(const OpenFolder& parent, const std::wstring& name) {
  return DeleteFileW((parent.Path() + name).c_str()) != 0;
}

}  // namespace platform
