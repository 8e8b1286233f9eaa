// Where a recovered file goes: the folders inside the recovery folder that a
// found file's path names, and the name of its copy. Names and paths come from
// the scanned file system, which may be damaged or hostile, so nothing here lets
// them point outside the recovery folder. Pure text functions, any thread.
#pragma once

#include <string>
#include <vector>

// One name from a scanned file system made usable as one path component: NUL
// and the separators of either platform become '_', and an empty name, "." or
// ".." gets a leading '_'. Anything else is kept as it is.
std::wstring SafeComponent(std::wstring name);

// The folders below the recovery folder for a found file whose parent path (as
// the walk gave it, such as "DCIM/Camera/") is recordPath, each one safe
// component: recordPath is split at both '/' and '\', and empty components, "."
// and ".." are dropped, so an absolute path, a path that climbs or one written
// with the other platform's separators still ends inside the recovery folder.
std::vector<std::wstring> DestinationComponents(const std::wstring& recordPath);

// The folder for a found file whose parent path (as the walk gave it, such as
// "DCIM/Camera/") is recordPath: root, sep, and each component of recordPath
// followed by sep (DestinationComponents). A separator that already ends root is
// not doubled.
std::wstring DestinationFolder(const std::wstring& root, wchar_t sep, const std::wstring& recordPath);
