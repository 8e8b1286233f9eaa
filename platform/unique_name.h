// The names that recovery and preview give the files and folders they create,
// for the module and the engine alike: the numbered candidates for a taken
// name ("photo (1).jpg"), the name of a copy cut short ("photo.partial.jpg"),
// and a name shortened to what one folder entry can hold. Pure text, no OS
// call; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Longest name one folder entry takes, in the native units that NameUnits
// counts: 255 UTF-8 bytes on Linux (NAME_MAX), 255 UTF-16 units on Windows.
constexpr size_t kMaxNameUnits = 255;

// Length of name in the units the OS counts it in (see kMaxNameUnits).
size_t NameUnits(const std::wstring& name);

// The n-th candidate for a taken path: the file-name part (after the last '\'
// or '/') is split at its last '.', and " (n)" goes before the dot, or at the
// end when the name has none: photo.jpg gives "photo (1).jpg", README
// "README (1)"; a dot in a folder name does not count. A name whose only dot
// is its first character is all extension: .config gives " (1).config".
std::wstring NumberedName(const std::wstring& path, unsigned n);

// The name a copy that could not be finished is kept under, so that no
// incomplete file ever bears the file's own name: ".partial" before the
// extension, split as NumberedName splits ("photo.jpg" gives
// "photo.partial.jpg", "README" "README.partial").
std::wstring PartialFileName(const std::wstring& name);

// What a file or a folder is called when its name is taken: a file keeps its
// extension last, a folder is numbered at its end ("my.album (1)").
enum class EntryKind { kFile, kFolder };

// The n-th candidate for name (one component, no separator; n = 0 is the name
// itself), cut to kMaxNameUnits: characters go from the end of the part before
// the extension (a folder's whole name), so the counter and a file's extension
// survive. An extension longer than the limit is cut as well.
std::wstring FittedName(const std::wstring& name, unsigned n, EntryKind kind);

}  // namespace platform
