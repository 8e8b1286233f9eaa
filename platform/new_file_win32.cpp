#include "platform/new_file_win32.h"

#include <fcntl.h>
#include <io.h>

namespace platform {

FILE* CreateNewStream(const std::wstring& path, DWORD& error) {
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return nullptr;
  }
  // From here on the stream owns the handle; a file that gets no stream is
  // closed and deleted again, so that no empty file is left under the name.
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(handle);
    DeleteFileW(path.c_str());
    error = ERROR_OPEN_FAILED;
    return nullptr;
  }
  FILE* stream = _fdopen(descriptor, "wb");
  if (stream == nullptr) {
    _close(descriptor);  // closes the handle too
    DeleteFileW(path.c_str());
    error = ERROR_OPEN_FAILED;
  }
  return stream;
}

}  // namespace platform
