// Linux: an open folder is a descriptor; everything below the run's folder is
// reached with the *at calls from its parent's descriptor and O_NOFOLLOW, so no
// path is ever resolved again from the top.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/folder_ops.h"
#include "platform/wide_text.h"

namespace platform {
namespace {

// Takes errno as the failed call left it and hands the raw number out whatever the status, so that
// kFailed still carries its reason.
EntryStatus StatusOf(int error, uint32_t& errorCode) {
  errorCode = static_cast<uint32_t>(error);
  switch (error) {
    case EEXIST: return EntryStatus::kExists;
    case ENAMETOOLONG: return EntryStatus::kTooLong;
    // A file in the folder's place gives ENOTDIR; a link refused under O_NOFOLLOW gives ELOOP, or
    // ENOTDIR when O_DIRECTORY is asked too.
    case ENOTDIR:
    case ELOOP: return EntryStatus::kNotFolder;
    default: return EntryStatus::kFailed;
  }
}

int Fd(const OpenFolder& folder) { return static_cast<int>(folder.Handle()); }

// "/run" becomes "/run/" while "/" stays as it is, so a child's path is made by plain appending.
std::wstring WithSeparator(std::wstring path) {
  if (path.empty() || path.back() != L'/') path.push_back(L'/');
  return path;
}

}  // namespace

OpenFolder::~OpenFolder() {
  if (IsOpen()) close(static_cast<int>(m_handle));
}

OpenFolder::OpenFolder(OpenFolder&& other) noexcept : m_handle(other.m_handle), m_path(std::move(other.m_path)) {
  // The descriptor has one owner: without this both destructors would close it.
  other.m_handle = kNone;
}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  // Moving onto itself would otherwise close the descriptor and then forget it.
  if (this != &other) {
    if (IsOpen()) close(static_cast<int>(m_handle));
    m_handle = other.m_handle;
    m_path = std::move(other.m_path);
    other.m_handle = kNone;
  }
  return *this;
}

OpenFolder OpenRootFolder(const std::wstring& path, uint32_t& errorCode) {
  const int fd = path.empty() ? -1 : open(Utf32ToUtf8(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    // With an empty path open was not called and errno says nothing, hence the fixed ENOENT.
    errorCode = path.empty() ? ENOENT : static_cast<uint32_t>(errno);
    return OpenFolder();
  }
  return OpenFolder(fd, WithSeparator(path));
}

EntryStatus OpenChildFolder(const OpenFolder& parent, const std::wstring& name, OpenFolder& child,
                            uint32_t& errorCode) {
  const std::string native = Utf32ToUtf8(name);
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = openat(Fd(parent), native.c_str(), flags);
  if (fd < 0 && errno == ENOENT) {
    // EEXIST here means that something took the name since the first open; the second open, with
    // the same flags, decides whether it is a folder.
    if (mkdirat(Fd(parent), native.c_str(), 0777) != 0 && errno != EEXIST) return StatusOf(errno, errorCode);
    fd = openat(Fd(parent), native.c_str(), flags);
  }
  if (fd < 0) return StatusOf(errno, errorCode);
  // The move closes whatever folder child held before; on failure child is left untouched.
  child = OpenFolder(fd, parent.Path() + name + L"/");
  return EntryStatus::kOk;
}

EntryStatus CreateFileIn(const OpenFolder& parent, const std::wstring& name, FILE*& file, uint32_t& errorCode) {
  const int fd =
      openat(Fd(parent), Utf32ToUtf8(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return StatusOf(errno, errorCode);
  file = fdopen(fd, "wb");
  if (file != nullptr) return EntryStatus::kOk;
  // Saved first, since close and unlinkat may overwrite errno. The file is this call's own, as
  // O_EXCL guarantees, so deleting it loses nothing of anyone else's.
  const int error = errno;
  close(fd);
  unlinkat(Fd(parent), Utf32ToUtf8(name).c_str(), 0);
  return StatusOf(error, errorCode);
}

EntryStatus RenameIn(const OpenFolder& parent, const std::wstring& from, const std::wstring& to, uint32_t& errorCode) {
  const std::string oldName = Utf32ToUtf8(from);
  const std::string newName = Utf32ToUtf8(to);
  if (renameat2(Fd(parent), oldName.c_str(), Fd(parent), newName.c_str(), RENAME_NOREPLACE) == 0)
    return EntryStatus::kOk;
  // Only these two lead to the fallback; a taken name, EEXIST, is already the final answer.
  if (errno != EINVAL && errno != ENOSYS) return StatusOf(errno, errorCode);
  // A file system without RENAME_NOREPLACE (FUSE ones): a hard link fails on a
  // taken name as well, and the old name goes once the new one stands.
  if (linkat(Fd(parent), oldName.c_str(), Fd(parent), newName.c_str(), 0) != 0) return StatusOf(errno, errorCode);
  unlinkat(Fd(parent), oldName.c_str(), 0);
  return EntryStatus::kOk;
}

bool RemoveIn(const OpenFolder& parent, const std::wstring& name) {
  // Without AT_REMOVEDIR in the flags a folder is refused, even an empty one.
  return unlinkat(Fd(parent), Utf32ToUtf8(name).c_str(), 0) == 0;
}

}  // namespace platform
