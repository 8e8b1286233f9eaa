// JPEG: a chain of marker segments from SOI to EOI. Segments carry their length;
// entropy-coded data after SOS runs to the next marker that is neither a stuffed
// 0xFF00 nor a restart marker. The walk skips the EXIF segment as a whole, so an
// embedded thumbnail's EOI does not end the file.
#include "engine/carving/carve_format.h"

#include <cstring>

namespace {

constexpr unsigned kMaxSegments = 1 << 16;
constexpr unsigned kMaxFill = 1 << 12;

bool IsRestart(uint8_t marker) { return marker >= 0xD0 && marker <= 0xD7; }

// Markers that may stand between segments with a length field after them.
bool IsSegmentMarker(uint8_t marker) {
  return (marker >= 0xC0 && marker <= 0xCF) || (marker >= 0xDA && marker <= 0xEF) || marker == 0xFE;
}

bool IsFrameMarker(uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// From the first byte after an SOS header to the 0xFF that opens the next real
// marker.
bool SkipEntropyData(CandidateReader& reader, uint64_t& pos) {
  for (;;) {
    const uint8_t* data = nullptr;
    size_t n = reader.Span(pos, data);
    if (n == 0) return false;
    const uint8_t* ff = static_cast<const uint8_t*>(std::memchr(data, 0xFF, n));
    if (ff == nullptr) {
      pos += n;
      continue;
    }
    pos += static_cast<uint64_t>(ff - data);
    uint8_t next = 0;
    if (!reader.U8(pos + 1, next)) return false;
    if (next == 0x00 || IsRestart(next)) {
      pos += 2;
      continue;
    }
    return true;
  }
}

bool MeasureJpeg(CandidateReader& reader, CarveMatch& match) {
  uint64_t pos = 2;  // after SOI
  bool frame = false;
  bool scan = false;
  for (unsigned segment = 0; segment < kMaxSegments; ++segment) {
    uint8_t byte = 0;
    if (!reader.U8(pos, byte) || byte != 0xFF) return false;
    uint8_t marker = 0xFF;
    for (unsigned fill = 0; marker == 0xFF; ++fill) {  // fill bytes may precede a marker
      if (fill > kMaxFill || !reader.U8(++pos, marker)) return false;
    }
    ++pos;  // pos is now just after the marker
    if (marker == 0xD9) {
      if (!frame || !scan) return false;
      match.size = pos;
      return true;
    }
    if (IsRestart(marker) || marker == 0x01) continue;
    if (!IsSegmentMarker(marker)) return false;
    uint16_t length = 0;
    if (!reader.U16BE(pos, length) || length < 2) return false;
    pos += length;
    if (IsFrameMarker(marker)) frame = true;
    if (marker == 0xDA) {
      if (!frame) return false;
      scan = true;
      if (!SkipEntropyData(reader, pos)) return false;
    }
  }
  return false;
}

}  // namespace

extern const CarveFormat kJpegFormat = {"jpeg", "jpg", 0, 3, "\xFF\xD8\xFF", 1 * kGiB, MeasureJpeg, nullptr};
