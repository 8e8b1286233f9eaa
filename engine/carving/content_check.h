// Whether a file that a file system names holds what its name says: a file of
// a carved format (by its extension) is measured by the parsers, as carving
// would measure it. The Sleuth Kit reads a deleted or orphan FAT/exFAT file as
// one run from its first cluster, so a file that was written in pieces, or
// whose clusters were taken by other files, reads as other data; this check
// tells such a file from a sound one. Pure; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "engine/carving/carve_source.h"

enum class ContentVerdict {
  kUnchecked,  // not of a format the parsers know
  kSound,      // a file of its kind, whole within the size given
  kBroken,     // of a known format by its name, but its bytes are not such a file
};

// bytes holds the file from offset 0 to size; where the caller knows what
// follows the file on its medium (the bytes after the place its last byte was
// read from), bytes goes on with them, so that a file opening inside it and
// running past its end counts against it too.
// How far past a file's end what follows it is worth handing to the check: a
// file that opens inside it is measured over at most this much (bytes are read
// only where a signature is).
constexpr uint64_t kContentFollow = uint64_t{4} << 30;

ContentVerdict CheckContent(CarveSource& bytes, uint64_t size, const std::string& name);

// Whether files with this name's extension can be checked.
bool IsCheckedName(const std::string& name);
