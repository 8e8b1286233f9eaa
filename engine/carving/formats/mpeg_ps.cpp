// MPEG program streams (.mpg, .vob): pack headers (MPEG-1 or MPEG-2, marker
// bits checked), system headers and packets, each with its length, up to the
// program end code. Many writers leave that code out; such a stream ends where
// its structure stops, believed only when the packs lie on a grid of at least a
// sector (DVD and most muxers write packs of 2048 bytes) and the stream stops
// on that grid, so that a pack cut off by other data is not taken for the end.
// A pack whose clock goes back, or of the other MPEG's kind, opens another
// recording: the stream ends there.
#include <algorithm>

#include "engine/carving/carve_format.h"

namespace {

constexpr unsigned kMaxPackets = 1 << 26;
constexpr uint8_t kEndCode = 0xB9, kPack = 0xBA, kSystemHeader = 0xBB;

struct Pack {
  bool mpeg2 = false;
  unsigned length = 0;
  uint64_t clock = 0;  // system clock reference, 90 kHz base
};

// The pack header at h (avail bytes there); false when its marker bits are wrong.
bool ReadPack(const uint8_t* h, size_t avail, Pack& pack) {
  if (avail < 12) return false;
  if ((h[4] & 0xC4) == 0x44) {  // MPEG-2
    if (avail < 14 || !(h[6] & 4) || !(h[8] & 4) || !(h[9] & 1) || (h[12] & 3) != 3) return false;
    pack.mpeg2 = true;
    pack.length = 14u + (h[13] & 7);
    pack.clock = static_cast<uint64_t>((h[4] >> 3) & 7) << 30 | static_cast<uint64_t>(h[4] & 3) << 28 |
                 static_cast<uint64_t>(h[5]) << 20 | static_cast<uint64_t>((h[6] >> 3) & 0x1F) << 15 |
                 static_cast<uint64_t>(h[6] & 3) << 13 | static_cast<uint64_t>(h[7]) << 5 | ((h[8] >> 3) & 0x1F);
    return true;
  }
  if ((h[4] & 0xF1) == 0x21) {  // MPEG-1
    if (avail < 12 || !(h[6] & 1) || !(h[8] & 1) || !(h[9] & 0x80) || !(h[11] & 1)) return false;
    pack.length = 12;
    pack.clock = static_cast<uint64_t>((h[4] >> 1) & 7) << 30 | static_cast<uint64_t>(h[5]) << 22 |
                 static_cast<uint64_t>(h[6] >> 1) << 15 | static_cast<uint64_t>(h[7]) << 7 | (h[8] >> 1);
    return true;
  }
  return false;
}

class ProgramStream {
 public:
  explicit ProgramStream(CandidateReader& reader) : m_reader(reader) {}

  bool Measure(CarveMatch& match) {
    uint64_t pos = 0;
    for (unsigned n = 0; n < kMaxPackets && pos < m_reader.Available(); ++n) {
      const size_t avail = static_cast<size_t>(std::min<uint64_t>(14, m_reader.Available() - pos));
      const uint8_t* h = avail >= 4 ? m_reader.View(pos, avail) : nullptr;
      if (h == nullptr || h[0] != 0 || h[1] != 0 || h[2] != 1) return Stopped(pos, match);
      if (h[3] == kEndCode) {
        match.size = pos + 4;
        return m_packs > 1;
      }
      uint64_t length = 0;
      if (h[3] == kPack) {
        Pack pack;
        if (!ReadPack(h, avail, pack)) return Stopped(pos, match);
        // One stream keeps one kind of pack; another kind opens another recording.
        if (m_packs > 0 && (pack.clock < m_clock || pack.mpeg2 != m_mpeg2)) return Stopped(pos, match);
        m_mpeg2 = pack.mpeg2;
        Spacing(pos);
        m_clock = pack.clock;
        length = pack.length;
      } else if (h[3] >= kSystemHeader && n > 0 && avail >= 6) {
        length = 6u + LoadBE16(h + 4);
      } else {
        return Stopped(pos, match);
      }
      if (length > m_reader.Available() - pos) return false;
      pos += length;
    }
    return Stopped(pos, match);
  }

 private:
  // The grid is the greatest common divisor of the packs' offsets.
  void Spacing(uint64_t pos) {
    ++m_packs;
    for (uint64_t a = pos; a != 0;) {
      const uint64_t r = m_spacing % a;
      m_spacing = a;
      a = r;
    }
  }

  // The structure stops at pos without an end code.
  bool Stopped(uint64_t pos, CarveMatch& match) {
    if (m_packs < 2 || m_spacing < kSectorSize || pos % m_spacing != 0) return false;
    match.size = pos;
    return true;
  }

  CandidateReader& m_reader;
  unsigned m_packs = 0;
  bool m_mpeg2 = false;
  uint64_t m_clock = 0;
  uint64_t m_spacing = 0;
};

bool MeasureProgramStream(CandidateReader& reader, CarveMatch& match) { return ProgramStream(reader).Measure(match); }

}  // namespace

extern const CarveFormat kMpegPsFormat = {"mpeg-ps", "mpg", 0, 4, "\0\0\x01\xBA", 64 * kGiB, MeasureProgramStream,
                                          nullptr};
