// The names tried for a file whose name is taken: "photo (1).jpg", "photo
// (2).jpg", ... Shared by the module's recovery and the engine's, which each
// probe the names their own way. Pure text, no OS call; any thread.
#pragma once

#include <string>

namespace platform {

// What a name whose last dot is its first character (".config") counts as.
enum class LeadingDot {
  kStartsExtension,  // the name is all extension: " (1).config"
  kPartOfStem,       // a hidden file's name without extension: ".config (1)"
};

// The n-th candidate for a taken path: the file-name part (after the last '\'
// or '/') is split at its last '.', and " (n)" goes before the dot, or at the
// end when the name has none: photo.jpg gives "photo (1).jpg", README
// "README (1)"; a dot in a folder name does not count.
std::wstring NumberedName(const std::wstring& path, unsigned n, LeadingDot leadingDot);

}  // namespace platform
