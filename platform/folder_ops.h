// The few calls on one open folder that OutputFolder is built from, one set per
// platform (folder_ops_linux.cpp: descriptors and the *at calls;
// folder_ops_win32.cpp: handles held without FILE_SHARE_DELETE and paths below
// them). Names are single components, never followed through a link. Only
// OutputFolder calls them; any thread, one folder per thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

// One open folder: its descriptor or HANDLE (kept as an integer, so that this
// header needs no <windows.h>) and its path with a trailing separator, for
// logs, for the Windows calls and for opening a copy.
class OpenFolder {
 public:
  OpenFolder() = default;
  OpenFolder(intptr_t handle, std::wstring path) : m_handle(handle), m_path(std::move(path)) {}
  ~OpenFolder();
  OpenFolder(OpenFolder&& other) noexcept;
  OpenFolder& operator=(OpenFolder&& other) noexcept;
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;

  bool IsOpen() const { return m_handle != kNone; }
  intptr_t Handle() const { return m_handle; }
  const std::wstring& Path() const { return m_path; }

  static constexpr intptr_t kNone = -1;  // also INVALID_HANDLE_VALUE

 private:
  intptr_t m_handle = kNone;
  std::wstring m_path;
};

// How a call on one name ended.
enum class EntryStatus {
  kOk,
  kExists,     // the name is taken (by anything)
  kNotFolder,  // the name is taken by a file, a link or a reparse point
  kTooLong,    // the destination cannot hold a name that long
  kFailed,     // anything else; errorCode tells
};

// Opens path as the run's folder; links in the path are followed here, this
// once. Not open (errorCode set) when it is no folder.
OpenFolder OpenRootFolder(const std::wstring& path, uint32_t& errorCode);

// Opens the folder name inside parent, making it when missing; a link or a
// reparse point of that name is not followed but reported kNotFolder.
EntryStatus OpenChildFolder(const OpenFolder& parent, const std::wstring& name, OpenFolder& child, uint32_t& errorCode);

// Creates name in parent as a new file for writing, never opening anything that
// is there already (kExists).
EntryStatus CreateFileIn(const OpenFolder& parent, const std::wstring& name, FILE*& file, uint32_t& errorCode);

// Renames from to to inside parent, never replacing what to names (kExists).
EntryStatus RenameIn(const OpenFolder& parent, const std::wstring& from, const std::wstring& to, uint32_t& errorCode);

// Deletes the file name of parent (a link itself, never what it points to).
bool RemoveIn(const OpenFolder& parent, const std::wstring& name);

}  // namespace platform
