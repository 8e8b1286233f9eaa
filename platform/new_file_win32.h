// Windows: the one exclusive create of the Windows layer, a new file made with
// CreateFileW(CREATE_NEW) and handed out as a stream, whatever C runtime the
// build links (msvcrt's fopen ignores the "x" of "wbx" and would open and
// truncate a file that is there). Any thread.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

namespace platform {

// Creates path as a new file for writing (binary), never opening a file, folder
// or reparse point that has that name. Null on failure, error then holding the
// GetLastError() code of the create (ERROR_FILE_EXISTS for a taken name).
FILE* CreateNewStream(const std::wstring& path, DWORD& error);

}  // namespace platform
