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

// The name a copy that could not be finished is kept under, so that no
// incomplete file ever bears the file's own name: ".partial" before the
// extension, split as FittedName splits a file's name ("photo.jpg" gives
// "photo.partial.jpg", "README" "README.partial").
std::wstring PartialFileName(const std::wstring& name);

// What a file or a folder is called when its name is taken: a file keeps its
// extension last, a folder is numbered at its end ("my.album (1)").
enum class EntryKind { kFile, kFolder };

// The n-th candidate for name (one component, no separator; n = 0 is the name
// itself): " (n)" goes before a file's extension, from its last '.', or at the
// end of a name without one and of a folder's name ("photo (1).jpg",
// "README (1)", "my.album (1)"). A file name whose only dot is its first
// character is all extension: .config gives " (1).config". Cut to
// kMaxNameUnits: characters go from the end of the part before the extension
// (a folder's whole name), so the counter and a file's extension survive. An
// extension longer than the limit is cut as well.
std::wstring FittedName(const std::wstring& name, unsigned n, EntryKind kind);

}  // namespace platform
