// MPEG transport streams: .ts files of 188-byte packets, and the .mts/.m2ts
// files of camcorders and Blu-ray whose packets carry a 4-byte arrival time
// before each (192 bytes). Nothing marks the end: the stream ends at the first
// packet that is not one (no sync byte, an error or scrambling flag, a
// continuity counter that jumps), so a file is reported as its whole packets
// up to where other data begins. Both open with a table packet (PAT or SDT:
// payload start, PID below 32).
#include <cstring>

#include "engine/carving/carve_format.h"

namespace {

constexpr unsigned kMinPackets = 16;
constexpr unsigned kPids = 8192;

class TransportStream {
 public:
  TransportStream(CandidateReader& reader, unsigned stride, unsigned head)
      : m_reader(reader), m_stride(stride), m_head(head) {
    std::memset(m_counter, 0xFF, sizeof(m_counter));
  }

  bool Measure(CarveMatch& match) {
    uint64_t pos = 0, packets = 0;
    while (m_reader.Available() - pos >= m_stride && Packet(pos + m_head, packets == 0)) {
      pos += m_stride;
      ++packets;
    }
    if (packets < kMinPackets) return false;
    match.size = pos;
    return true;
  }

 private:
  bool Packet(uint64_t at, bool first) {
    const uint8_t* p = m_reader.View(at, 6);
    if (p == nullptr || p[0] != 0x47 || (p[1] & 0x80) || (p[3] & 0xC0)) return false;
    const unsigned pid = (p[1] & 0x1Fu) << 8 | p[2];
    const unsigned control = (p[3] >> 4) & 3, counter = p[3] & 15;
    if (control == 0 || (first && (!(p[1] & 0x40) || pid >= 32))) return false;
    const bool payload = control & 1;
    const bool discontinuity = (control & 2) && p[4] > 0 && (p[5] & 0x80);
    if (pid == 0x1FFF || !payload) return true;  // null packets and bare adaptation fields count nothing
    const uint8_t last = m_counter[pid];
    m_counter[pid] = static_cast<uint8_t>(counter);
    // Anything but the next value is a break: the first packets of the next
    // recording, or of another file after a fragment of this one.
    return last == 0xFF || discontinuity || counter == ((last + 1u) & 15);
  }

  CandidateReader& m_reader;
  const unsigned m_stride, m_head;
  uint8_t m_counter[kPids];
};

bool MeasureTs(CandidateReader& reader, CarveMatch& match) { return TransportStream(reader, 188, 0).Measure(match); }
bool MeasureM2ts(CandidateReader& reader, CarveMatch& match) { return TransportStream(reader, 192, 4).Measure(match); }

}  // namespace

extern const CarveFormat kMpegTsFormat = {"mpeg-ts", "ts", 0, 2, "\x47\x40", 64 * kGiB, MeasureTs, nullptr};
extern const CarveFormat kM2tsFormat = {"m2ts", "mts", 4, 2, "\x47\x40", 64 * kGiB, MeasureM2ts, nullptr};
