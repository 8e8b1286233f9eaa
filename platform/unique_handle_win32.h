// Windows: the owner of one handle from CreateFileW/CreateFileA, shared by the
// platform calls and the drive list so that every device handle is closed on
// every path. A plain value holder; any thread.
#pragma once

#include <windows.h>

namespace platform {

class UniqueHandle {
 public:
  explicit UniqueHandle(HANDLE handle) : m_handle(handle) {}
  ~UniqueHandle() {
    if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  HANDLE get() const { return m_handle; }
  explicit operator bool() const { return m_handle != INVALID_HANDLE_VALUE; }

 private:
  HANDLE m_handle;
};

}  // namespace platform
