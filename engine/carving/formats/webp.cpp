// WebP: a RIFF form of type "WEBP" whose chunks tile its stated size. Its first
// chunk is the image itself, a lossy "VP8 " key frame (start code, first
// partition inside the chunk) or a lossless "VP8L" bitstream (signature byte,
// version 0), or the "VP8X" header of an extended file: then its image, or
// each "ANMF" frame of an animation, must be such a bitstream of the size that
// the header gives, inside the canvas. The compressed data itself is not
// decoded: a picture stands on these sizes.
#include <cstring>

#include "engine/carving/carve_format.h"
#include "engine/carving/riff_form.h"

namespace {

constexpr unsigned kMaxFrames = 1 << 16;

struct Size {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const Size& other) const { return width == other.width && height == other.height; }
};

uint32_t LoadLE24(const uint8_t* p) { return p[0] | p[1] << 8 | static_cast<uint32_t>(p[2]) << 16; }

bool Bitstream(CandidateReader& reader, const RiffChunk& chunk, Size& size) {
  if (std::memcmp(chunk.id, "VP8 ", 4) == 0) {
    const uint8_t* h = chunk.length >= 10 ? reader.View(chunk.data, 10) : nullptr;
    if (h == nullptr) return false;
    const uint32_t tag = LoadLE24(h);
    const bool key = !(tag & 1), shown = (tag >> 4) & 1;
    const uint32_t version = (tag >> 1) & 7, firstPartition = tag >> 5;
    size = {LoadLE16(h + 6) & 0x3FFFu, LoadLE16(h + 8) & 0x3FFFu};
    return key && shown && version <= 3 && firstPartition != 0 && firstPartition <= chunk.length - 10 &&
           std::memcmp(h + 3, "\x9D\x01\x2A", 3) == 0 && size.width != 0 && size.height != 0;
  }
  if (std::memcmp(chunk.id, "VP8L", 4) == 0) {
    const uint8_t* h = chunk.length >= 5 ? reader.View(chunk.data, 5) : nullptr;
    if (h == nullptr || h[0] != 0x2F) return false;
    const uint32_t bits = LoadLE32(h + 1);
    size = {(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
    return bits >> 29 == 0;
  }
  return false;
}

// The one bitstream among the chunks of [pos, end) (alpha and unknown chunks
// may stand beside it), which must be of the size given.
bool Image(CandidateReader& reader, uint64_t pos, uint64_t end, const Size& expected) {
  unsigned bitstreams = 0;
  RiffChunk chunk;
  for (unsigned n = 0; pos < end && n < kMaxFrames; ++n, pos = chunk.next) {
    if (!ReadRiffChunk(reader, pos, end, chunk) || chunk.next > end) return false;
    Size size;
    if (std::memcmp(chunk.id, "VP8", 3) != 0) continue;
    if (!Bitstream(reader, chunk, size) || !(size == expected)) return false;
    ++bitstreams;
  }
  return pos == end && bitstreams == 1;
}

// The frames of an animation: each inside the canvas, its image of its size.
bool Frames(CandidateReader& reader, uint64_t pos, uint64_t end, const Size& canvas) {
  RiffChunk chunk;
  for (unsigned n = 0; pos < end && n < kMaxFrames; ++n, pos = chunk.next) {
    if (!ReadRiffChunk(reader, pos, end, chunk)) return false;
    if (std::memcmp(chunk.id, "ANMF", 4) != 0) continue;
    const uint8_t* f = chunk.length >= 16 ? reader.View(chunk.data, 16) : nullptr;
    if (f == nullptr) return false;
    const uint64_t x = 2 * uint64_t{LoadLE24(f)}, y = 2 * uint64_t{LoadLE24(f + 3)};
    const Size size{LoadLE24(f + 6) + 1, LoadLE24(f + 9) + 1};
    if (x + size.width > canvas.width || y + size.height > canvas.height ||
        !Image(reader, chunk.data + 16, chunk.data + chunk.length, size))
      return false;
  }
  return pos == end;
}

bool Extended(CandidateReader& reader, const RiffForm& form) {
  uint32_t length = 0;
  if (!reader.U32LE(16, length) || length < 10) return false;
  const uint8_t* x = reader.View(20, 10);
  if (x == nullptr) return false;
  const bool animated = x[0] & 0x02;
  const Size canvas{LoadLE24(x + 4) + 1, LoadLE24(x + 7) + 1};
  const uint64_t rest = 20 + length + (length & 1);
  return animated ? Frames(reader, rest, form.end, canvas) : Image(reader, rest, form.end, canvas);
}

bool MeasureWebp(CandidateReader& reader, CarveMatch& match) {
  static const char* const kWanted[] = {"VP8 ", "VP8L", "VP8X"};
  RiffForm form;
  if (!ReadRiffForm(reader, 0, "WEBP", kWanted, 3, form) || form.found == 0) return false;
  RiffChunk first;
  Size size;
  if (!ReadRiffChunk(reader, 12, form.end, first)) return false;
  const bool sound = std::memcmp(first.id, "VP8X", 4) == 0 ? Extended(reader, form) : Bitstream(reader, first, size);
  if (!sound) return false;
  match.size = form.end;
  return true;
}

}  // namespace

extern const CarveFormat kWebpFormat = {"webp", "webp", 0, 4, "RIFF", 1 * kGiB, MeasureWebp, nullptr};
