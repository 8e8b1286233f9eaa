#include "platform/new_file_win32.h"

#include <fcntl.h>
#include <io.h>

namespace platform {

FILE* StreamOfNewFile(HANDLE handle, const std::wstring& path) {
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(handle);
    DeleteFileW(path.c_str());
    return nullptr;
  }
  FILE* stream = _fdopen(descriptor, "wb");
  if (stream == nullptr) {
    _close(descriptor);  // closes the handle too
    DeleteFileW(path.c_str());
  }
  return stream;
}

}  // namespace platform
