// Windows: a stream for a file that was just made with CreateFileW(CREATE_NEW),
// whatever C runtime the build links. Any thread.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

namespace platform {

// Takes the handle over: the stream owns it from then on (fclose closes it).
// When no stream can be made, the handle is closed and the new, empty file at
// path deleted, and the result is null.
FILE* StreamOfNewFile(HANDLE handle, const std::wstring& path);

}  // namespace platform
