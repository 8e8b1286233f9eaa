// Files that the engine writes: recovered files in the recovery folder and
// preview copies in the temporary folder. A file is always created new; a name
// already taken gets " (1)", " (2)", ... before its extension, so nothing that
// exists is ever opened for writing. Any thread.
#pragma once

#include <cstdio>
#include <string>

// The engine's folder texts are UTF-8 (the ANSI code page on Linux); the
// platform layer takes wide paths, converted as it converts them back.
std::wstring WidePath(const std::string& utf8);

// Creates the folder and the folders above it as needed; false when one cannot be made.
bool EnsureFolder(const std::wstring& folder);

// A new file named after name in folder; null when none could be created. path
// receives the file's full path.
FILE* CreateUniqueFile(const std::wstring& folder, const std::string& name, std::wstring& path);
