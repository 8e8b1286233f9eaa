// PNG: the eight-byte signature, then chunks (length, type, data, CRC) from IHDR
// to IEND. Every chunk's CRC is checked, so a file whose tail was overwritten
// ends at its last intact chunk and is rejected rather than reported long.
#include "engine/carving/carve_format.h"
#include "engine/carving/crc32.h"
#include "engine/carving/split_search.h"

namespace {

constexpr unsigned kMaxChunks = 1 << 20;

bool IsChunkType(const uint8_t* type) {
  for (int i = 0; i < 4; ++i) {
    uint8_t c = static_cast<uint8_t>(type[i] & ~0x20);
    if (c < 'A' || c > 'Z') return false;
  }
  return true;
}

// The CRC over type and data of the chunk whose type starts at pos.
bool ChunkCrcMatches(CandidateReader& reader, uint64_t pos, uint64_t length) {
  uint32_t crc = 0;
  uint64_t end = pos + 4 + length;
  while (pos < end) {
    const uint8_t* data = nullptr;
    size_t n = reader.Span(pos, data);
    if (n == 0) return false;
    if (n > end - pos) n = static_cast<size_t>(end - pos);
    crc = Crc32(crc, data, n);
    pos += n;
  }
  uint32_t stored = 0;
  return reader.U32BE(end, stored) && stored == crc;
}

// The chunk chain from IHDR to IEND by lengths and types alone; false with
// brokenAt where it stops making sense, and checkedUntil at the last chunk
// that the chain reached before it (the one that other data cut, whose CRC
// is not worth the reading: the chunks before it chained to it).
bool WalkChunks(CandidateReader& reader, uint64_t& end, CarveMatch& match) {
  uint64_t pos = 8;
  for (unsigned chunk = 0; chunk < kMaxChunks; ++chunk) {
    const uint8_t* header = reader.View(pos, 8);
    match.checkedUntil = match.brokenAt;
    match.brokenAt = pos;
    if (header == nullptr) return false;
    uint32_t length = LoadBE32(header);
    if (length > 0x7FFFFFFFu || !IsChunkType(header + 4)) return false;
    bool ihdr = header[4] == 'I' && header[5] == 'H' && header[6] == 'D' && header[7] == 'R';
    bool iend = header[4] == 'I' && header[5] == 'E' && header[6] == 'N' && header[7] == 'D';
    if ((chunk == 0) != ihdr || (ihdr && length != 13) || (iend && length != 0)) return false;
    pos += 12 + static_cast<uint64_t>(length);
    if (iend) {
      end = pos;
      return pos <= reader.Available();
    }
  }
  return false;
}

// The chain's structure first, which costs a few reads, then every CRC: a file
// joined at the wrong place fails the cheap test long before the costly one,
// and a chain that breaks is not read further (a reassembly tries thousands).
bool MeasurePng(CandidateReader& reader, CarveMatch& match) {
  uint64_t end = 0;
  if (!WalkChunks(reader, end, match)) return false;
  match.checkedUntil = 0;
  for (uint64_t pos = 8; pos + 12 <= end;) {
    uint32_t length = 0;
    if (!reader.U32BE(pos, length)) return false;
    if (!ChunkCrcMatches(reader, pos + 4, length)) {
      // A chain that held to its end breaks no further than there.
      match.brokenAt = end;
      return false;
    }
    pos += 12 + static_cast<uint64_t>(length);
    match.checkedUntil = pos;
  }
  match.size = end;
  match.verified = true;
  return true;
}

bool ReassemblePng(SplitSearch& search, const CarveMatch& contiguous, CarveMatch& match) {
  return ReassembleBySplit(search, contiguous, match);
}

}  // namespace

extern const CarveFormat kPngFormat = {"png", "png", 0, 8, "\x89PNG\r\n\x1A\n", 1 * kGiB, MeasurePng, ReassemblePng};
