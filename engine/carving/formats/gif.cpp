// GIF: header and logical screen, then extension and image blocks, each made of
// length-prefixed sub-blocks, up to the trailer byte 0x3B. Blocks are checked as
// far as the format fixes them, so that other data after a cut is not taken for
// more blocks.
#include "engine/carving/carve_format.h"

namespace {

constexpr unsigned kMaxBlocks = 1 << 20;

bool SkipSubBlocks(CandidateReader& reader, uint64_t& pos) {
  for (;;) {
    uint8_t length = 0;
    if (!reader.U8(pos, length)) return false;
    pos += 1 + static_cast<uint64_t>(length);
    if (length == 0) return true;
  }
}

// The extensions of GIF89a, each with the size of its first sub-block where
// the format fixes it.
bool KnownExtension(uint8_t label, uint8_t firstLength) {
  switch (label) {
    case 0xF9: return firstLength == 4;   // graphic control
    case 0xFF: return firstLength == 11;  // application
    case 0x01: return firstLength == 12;  // plain text
    case 0xFE: return true;               // comment
    default: return false;
  }
}

uint64_t ColorTableSize(uint8_t flags) { return (flags & 0x80) ? 3u << ((flags & 7) + 1) : 0; }

bool MeasureGif(CandidateReader& reader, CarveMatch& match) {
  const uint8_t* header = reader.View(0, 13);
  if (header == nullptr || (header[4] != '7' && header[4] != '9') || header[5] != 'a') return false;
  uint64_t pos = 13 + ColorTableSize(header[10]);
  unsigned images = 0;
  for (unsigned block = 0; block < kMaxBlocks; ++block) {
    uint8_t introducer = 0;
    if (!reader.U8(pos, introducer)) return false;
    if (introducer == 0x3B) {
      if (images == 0) return false;
      match.size = pos + 1;
      match.verified = true;
      return true;
    }
    if (introducer == 0x21) {
      uint8_t label = 0, first = 0;
      if (!reader.U8(pos + 1, label) || !reader.U8(pos + 2, first) || !KnownExtension(label, first)) return false;
      pos += 2;
    } else if (introducer == 0x2C) {
      const uint8_t* d = reader.View(pos, 10);
      uint8_t codeSize = 0;
      if (d == nullptr || LoadLE16(d + 5) == 0 || LoadLE16(d + 7) == 0) return false;
      pos += 10 + ColorTableSize(d[9]);
      if (!reader.U8(pos, codeSize) || codeSize < 2 || codeSize > 8) return false;
      pos += 1;
      ++images;
    } else {
      return false;
    }
    if (!SkipSubBlocks(reader, pos)) return false;
  }
  return false;
}

}  // namespace

extern const CarveFormat kGifFormat = {"gif", "gif", 0, 4, "GIF8", 1 * kGiB, MeasureGif, nullptr};
