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
constexpr uint8_t kPrivate = 0xBD, kFirstAudio = 0xC0, kLastVideo = 0xEF;
// A packet's header: start code and length, MPEG-1 stuffing, buffer size and
// both time stamps at most.
constexpr size_t kMaxStuffing = 16, kPesHeader = 6 + kMaxStuffing + 2 + 10;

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

// A 33-bit time stamp of five bytes, its prefix (4 bits) and marker bits checked.
bool TimeStamp(const uint8_t* t, uint8_t prefix, uint64_t& time) {
  if ((t[0] >> 4) != prefix || !(t[0] & 1) || !(t[2] & 1) || !(t[4] & 1)) return false;
  time = static_cast<uint64_t>((t[0] >> 1) & 7) << 30 | static_cast<uint64_t>(t[1]) << 22 |
         static_cast<uint64_t>(t[2] >> 1) << 15 | static_cast<uint64_t>(t[3]) << 7 | (t[4] >> 1);
  return true;
}

// The decoding time of the packet at p (n bytes held): 1 and time when it has
// one, 0 when it has none, -1 when its header is broken.
int Mpeg2Time(const uint8_t* p, size_t n, uint64_t& time) {
  if (n < 9 || (p[6] & 0xC0) != 0x80) return -1;
  const unsigned flags = p[7] >> 6;
  if (flags == 0) return 0;
  if (flags == 1 || p[8] < (flags == 3 ? 10 : 5) || n < (flags == 3 ? 19u : 14u)) return -1;
  if (flags == 2) return TimeStamp(p + 9, 2, time) ? 1 : -1;
  return TimeStamp(p + 9, 3, time) && TimeStamp(p + 14, 1, time) ? 1 : -1;
}

int Mpeg1Time(const uint8_t* p, size_t n, uint64_t& time) {
  size_t at = 6;
  while (at < n && p[at] == 0xFF && at < 6 + kMaxStuffing) ++at;
  if (at + 2 <= n && (p[at] & 0xC0) == 0x40) at += 2;  // buffer size
  if (at >= n) return -1;
  if (p[at] == 0x0F) return 0;
  if ((p[at] >> 4) == 2) return at + 5 <= n && TimeStamp(p + at, 2, time) ? 1 : -1;
  if ((p[at] >> 4) == 3) return at + 10 <= n && TimeStamp(p + at, 3, time) && TimeStamp(p + at + 5, 1, time) ? 1 : -1;
  return -1;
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
        if (!InOrder(pos, h[3], length)) return Stopped(pos, match);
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

  // A packet of an audio, video or private stream: its time stamps' marker
  // bits must be set, and each stream's access units come in decoding order,
  // so that their decoding times (DTS, else PTS) rise. A stream whose time goes
  // back is another recording's.
  bool InOrder(uint64_t pos, uint8_t id, uint64_t length) {
    if (id != kPrivate && (id < kFirstAudio || id > kLastVideo)) return true;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(length, kPesHeader));
    const uint8_t* p = m_reader.View(pos, n);
    if (p == nullptr) return false;
    uint64_t time = 0;
    const int found = m_mpeg2 ? Mpeg2Time(p, n, time) : Mpeg1Time(p, n, time);
    if (found <= 0) return found == 0;
    uint64_t& last = m_times[id - kPrivate];
    // 33-bit time stamps wrap after a day; a wrap is no step back.
    if (last != 0 && time <= last && last - time < (uint64_t{1} << 32)) return false;
    last = time;
    return true;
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
  uint64_t m_times[kLastVideo - kPrivate + 1] = {};  // per stream: last decoding time, 0: none yet
};

bool MeasureProgramStream(CandidateReader& reader, CarveMatch& match) { return ProgramStream(reader).Measure(match); }

}  // namespace

extern const CarveFormat kMpegPsFormat = {"mpeg-ps", "mpg", 0, 4, "\0\0\x01\xBA", 64 * kGiB, MeasureProgramStream,
                                          nullptr};
