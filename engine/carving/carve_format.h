// One carvable file format: the bytes that open such a file, and a parser that
// tells from a candidate whether it really is one and how long it is. Every
// format lives in its own source beside this header and is listed once in
// format_table.cpp; the scanner knows none of them by name.
//
// A parser reports a file only when it found the file's end (an end marker, or
// a size field whose structure checks out) inside the candidate's region: a file
// cut short or followed by other data is never reported longer than it is.
// Parsers are pure functions of the bytes; any thread may run them.
#pragma once

#include <cstdint>

#include "engine/carving/candidate_reader.h"

// What a parser found: the size, and, where the content tells more than the
// signature (a docx is a zip, an m4a an mp4), another extension. A carved file
// takes its kind from its extension, through the same table as every other file.
struct CarveMatch {
  uint64_t size = 0;
  const char* extension = nullptr;  // null: the format's own
  // The content itself checked out (chunk CRCs, decoded image data, entry
  // checksums, a sample table), not only a stated length. A verified file wins
  // over any candidate that overlaps it.
  bool verified = false;
  // A file in two pieces: the first `split` bytes at the candidate's start, the
  // rest `gap` bytes after them on the device. 0: one piece.
  uint64_t split = 0;
  uint64_t gap = 0;
  // Set by a parser that gave up: the offset from the candidate's start where
  // the structure was found broken, and how far it had checked the content
  // before that (0: nothing checked). Reassembly looks for the split between them.
  uint64_t brokenAt = 0;
  uint64_t checkedUntil = 0;
};

class SplitSearch;  // engine/carving/split_search.h

struct CarveFormat {
  const char* name;
  const char* extension;  // without the dot
  // The signature: magicLength bytes of magic at magicOffset from a sector start.
  uint8_t magicOffset;
  uint8_t magicLength;
  const char* magic;
  // Sizes above this are not believed (bounds the work a candidate may cost).
  uint64_t maxSize;
  // True when the candidate is such a file; match.size is then its length.
  bool (*measure)(CandidateReader& reader, CarveMatch& match);
  // Null for formats whose structure cannot confirm where a piece was joined.
  // Otherwise called, after the scan, for a candidate whose measure failed
  // (contiguous: what it reported), to find the file as two pieces with other
  // data between them; true only when the joined file's content checks
  // (match.verified, split and gap set). ReassembleBySplit() fits most formats.
  bool (*reassemble)(SplitSearch& search, const CarveMatch& contiguous, CarveMatch& match);
};

// Every format, in the order in which candidates at one sector are tried.
struct CarveFormatList {
  const CarveFormat* const* items;
  unsigned count;
};
CarveFormatList CarveFormats();

// Candidates start at multiples of this from the start of the device.
constexpr uint64_t kSectorSize = 512;

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kGiB = 1024 * kMiB;
