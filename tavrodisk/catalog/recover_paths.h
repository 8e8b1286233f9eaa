// Where a recovered file goes: the folder inside the recovery folder that a
// found file's path names, the chain of folders to make for it, and the first
// free name for its copy. Names and paths come from the scanned file system,
// which may be damaged or hostile, so nothing here lets them point outside the
// recovery folder. Pure text functions (the name probe is the caller's), any
// thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

// One name from a scanned file system made usable as one path component: NUL
// and the separators of either platform become '_', and an empty name, "." or
// ".." gets a leading '_'. Anything else is kept as it is.
std::wstring SafeComponent(std::wstring name);

// The folder for a found file whose parent path (as the walk gave it, such as
// "DCIM/Camera/") is recordPath: root, sep, and each component of recordPath
// followed by sep. recordPath is split at both '/' and '\', and empty
// components, "." and ".." are dropped: an absolute path, a path that climbs or
// one written with the other platform's separators still ends inside root. A
// separator that already ends root is not doubled.
std::wstring DestinationFolder(const std::wstring& root, wchar_t sep, const std::wstring& recordPath);

// Length of root without its trailing separators: a folder of the chain that is
// longer than this lies inside the recovery folder.
size_t RootLength(const std::wstring& root);

// The folders to make, in order, for path: the text before each '\' or '/',
// then the whole path. A prefix that is empty (a leading separator, the root of
// the file system) or that ends in a separator (a doubled one) names a folder
// already in the chain, and the whole path is left out when it ends in a
// separator, for the same reason.
std::vector<std::wstring> DirectoryChain(const std::wstring& path);

// The first of path, "name (1).ext", "name (2).ext", ... (platform::NumberedName)
// that taken() reports free; a name that begins with its only dot is all
// extension, so .config gives " (1).config". Each candidate is built from path
// itself, so counters never pile up. taken() should answer false when it cannot
// tell: the caller then creates the file exclusively, which never overwrites
// anything.
std::wstring MakeUniqueFileName(const std::wstring& path, const std::function<bool(const std::wstring&)>& taken);
