// FLAC: "fLaC", metadata blocks from STREAMINFO on, then audio frames. Frames
// carry no length; each ends with a CRC-16 over the whole frame, and the next
// opens with a header whose own CRC-8 and frame (or sample) number check. The
// file ends with the frame that completes the sample count of STREAMINFO, so a
// stream of unknown length, or one that breaks off before that, is rejected.
// Nothing follows the last frame to confirm a CRC match, so its subframes are
// walked to their last bit and the CRC must match exactly there.
#include <algorithm>

#include "engine/carving/carve_format.h"
#include "engine/carving/msb_crc.h"

namespace {

constexpr unsigned kMaxMetadataBlocks = 1 << 12;
constexpr uint64_t kMaxFrameBytes = 16 * kMiB;  // when STREAMINFO states no maximum
constexpr unsigned kLongestHeader = 16;

struct StreamInfo {
  uint32_t maxBlock = 0, maxFrame = 0;
  unsigned bitsPerSample = 0;
  uint64_t totalSamples = 0;
};

struct FrameHeader {
  bool variable = false;
  unsigned channels = 0, sideChannel = 0;  // sideChannel: 1 + the channel that carries one more bit, or 0
  unsigned bitsPerSample = 0;
  uint64_t number = 0;  // frame number, or first sample's number in a variable-blocksize stream
  uint32_t samples = 0;
  unsigned length = 0;
};

// The "UTF-8" coded number at h[at], up to 36 bits in at most seven bytes.
bool CodedNumber(const uint8_t* h, unsigned n, unsigned& at, uint64_t& value) {
  const uint8_t first = h[at++];
  unsigned more = 0;
  while (more < 7 && (first & (0x80 >> more))) ++more;
  if (more == 1 || more == 8) return false;
  if (more == 0) return value = first, true;
  value = first & (0x7F >> more);
  for (unsigned i = 1; i < more; ++i, ++at) {
    if (at >= n || (h[at] & 0xC0) != 0x80) return false;
    value = value << 6 | (h[at] & 0x3F);
  }
  return true;
}

bool ParseFrameHeader(CandidateReader& reader, uint64_t pos, const StreamInfo& info, FrameHeader& f) {
  if (pos >= reader.Available()) return false;
  const unsigned n = static_cast<unsigned>(std::min<uint64_t>(kLongestHeader, reader.Available() - pos));
  const uint8_t* h = reader.View(pos, n);
  if (h == nullptr || n < 6 || h[0] != 0xFF || (h[1] & 0xFE) != 0xF8) return false;
  const unsigned sizeCode = h[2] >> 4, rateCode = h[2] & 15, channels = h[3] >> 4, depthCode = (h[3] >> 1) & 7;
  if (sizeCode == 0 || rateCode == 15 || channels > 10 || depthCode == 3 || (h[3] & 1)) return false;
  static const unsigned kDepths[8] = {0, 8, 12, 0, 16, 20, 24, 32};
  f.bitsPerSample = depthCode == 0 ? info.bitsPerSample : kDepths[depthCode];
  f.channels = channels <= 7 ? channels + 1 : 2;
  f.sideChannel = channels == 8 || channels == 10 ? 2 : channels == 9 ? 1 : 0;
  f.variable = h[1] & 1;
  unsigned at = 4;
  if (!CodedNumber(h, n, at, f.number)) return false;
  const unsigned extraSize = sizeCode == 6 ? 1 : sizeCode == 7 ? 2 : 0;
  const unsigned extraRate = rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0;
  if (at + extraSize + extraRate + 1 > n) return false;
  if (sizeCode == 1)
    f.samples = 192;
  else if (sizeCode <= 5)
    f.samples = 576u << (sizeCode - 2);
  else if (sizeCode == 6)
    f.samples = h[at] + 1u;
  else if (sizeCode == 7)
    f.samples = LoadBE16(h + at) + 1u;
  else
    f.samples = 256u << (sizeCode - 8);
  at += extraSize + extraRate;
  if (info.maxBlock != 0 && f.samples > info.maxBlock) return false;
  if (FlacCrc8().Update(0, h, at) != h[at]) return false;
  f.length = at + 1;
  return true;
}

// After the metadata blocks; false when they do not check out.
bool ReadMetadata(CandidateReader& reader, StreamInfo& info, uint64_t& pos) {
  pos = 4;
  for (unsigned i = 0; i < kMaxMetadataBlocks; ++i) {
    const uint8_t* h = reader.View(pos, 4);
    if (h == nullptr) return false;
    const unsigned type = h[0] & 0x7F;
    const uint32_t length = static_cast<uint32_t>(h[1]) << 16 | static_cast<uint32_t>(h[2]) << 8 | h[3];
    if ((i == 0) != (type == 0) || type > 6 || (type == 0 && length != 34)) return false;
    if (type == 0) {
      const uint8_t* s = reader.View(pos + 4, 34);
      if (s == nullptr) return false;
      info.maxBlock = LoadBE16(s + 2);
      info.maxFrame = static_cast<uint32_t>(s[7]) << 16 | static_cast<uint32_t>(s[8]) << 8 | s[9];
      info.bitsPerSample = ((s[12] & 1u) << 4 | s[13] >> 4) + 1;
      info.totalSamples = static_cast<uint64_t>(s[13] & 0x0F) << 32 | LoadBE32(s + 14);
    }
    pos += 4 + static_cast<uint64_t>(length);
    if (h[0] & 0x80) return pos <= reader.Available();
  }
  return false;
}

// Bits of the candidate from a byte position on, most significant first.
class BitReader {
 public:
  BitReader(CandidateReader& reader, uint64_t pos, uint64_t limit)
      : m_reader(reader), m_at(pos * 8), m_end(limit * 8) {}
  bool Skip(uint64_t bits) {
    if (bits > m_end - m_at) return false;
    m_at += bits;
    return true;
  }
  bool Read(unsigned bits, uint32_t& value) {
    value = 0;
    for (unsigned i = 0; i < bits; ++i) {
      uint8_t byte = 0;
      if (!Byte(byte)) return false;
      value = value << 1 | ((byte >> (7 - (m_at & 7))) & 1);
      ++m_at;
    }
    return true;
  }
  // Zero bits up to and including the next one bit.
  bool Unary(uint64_t& zeros) {
    zeros = 0;
    for (uint8_t byte = 0; Byte(byte);) {
      byte = static_cast<uint8_t>(byte << (m_at & 7));
      if (byte == 0) {
        const uint64_t step = 8 - (m_at & 7);
        zeros += step;
        m_at += step;
        continue;
      }
      const unsigned lead = static_cast<unsigned>(__builtin_clz(static_cast<unsigned>(byte)) - 24);
      zeros += lead;
      m_at += lead + 1;
      return true;
    }
    return false;
  }
  uint64_t ByteEnd() const { return (m_at + 7) / 8; }

 private:
  bool Byte(uint8_t& byte) { return m_at < m_end && m_reader.U8(m_at / 8, byte); }

  CandidateReader& m_reader;
  uint64_t m_at, m_end;
};

// A fixed or LPC subframe's residual: Rice-coded partitions.
bool SkipResidual(BitReader& bits, uint32_t samples, unsigned order) {
  uint32_t method = 0, partitionOrder = 0;
  if (!bits.Read(2, method) || method > 1 || !bits.Read(4, partitionOrder)) return false;
  const unsigned paramBits = method == 0 ? 4 : 5, escape = (1u << paramBits) - 1;
  const uint32_t perPartition = samples >> partitionOrder;
  if ((perPartition << partitionOrder) != samples || perPartition < order) return false;
  for (uint32_t p = 0; p < (1u << partitionOrder); ++p) {
    const uint32_t count = p == 0 ? perPartition - order : perPartition;
    uint32_t param = 0;
    if (!bits.Read(paramBits, param)) return false;
    if (param == escape) {
      uint32_t raw = 0;
      if (!bits.Read(5, raw) || !bits.Skip(static_cast<uint64_t>(raw) * count)) return false;
      continue;
    }
    for (uint32_t i = 0; i < count; ++i) {
      uint64_t quotient = 0;
      if (!bits.Unary(quotient) || !bits.Skip(param)) return false;
    }
  }
  return true;
}

bool SkipSubframe(BitReader& bits, uint32_t samples, unsigned depth) {
  uint32_t zero = 0, type = 0, wasted = 0;
  if (!bits.Read(1, zero) || zero != 0 || !bits.Read(6, type) || !bits.Read(1, wasted)) return false;
  if (wasted) {
    uint64_t k = 0;
    if (!bits.Unary(k) || k + 1 >= depth) return false;
    depth -= static_cast<unsigned>(k + 1);
  }
  if (type == 0) return bits.Skip(depth);
  if (type == 1) return bits.Skip(static_cast<uint64_t>(samples) * depth);
  if (type >= 8 && type <= 12) return bits.Skip((type - 8ull) * depth) && SkipResidual(bits, samples, type - 8);
  if (type < 32) return false;
  const unsigned order = type - 31;
  uint32_t precision = 0, shift = 0;
  if (!bits.Skip(static_cast<uint64_t>(order) * depth) || !bits.Read(4, precision) || precision == 15 ||
      !bits.Read(5, shift) || !bits.Skip(static_cast<uint64_t>(order) * (precision + 1)))
    return false;
  return SkipResidual(bits, samples, order);
}

// The end of the frame at pos from its structure, confirmed by its CRC-16.
bool WalkedFrameEnd(CandidateReader& reader, uint64_t pos, const FrameHeader& f, uint64_t limit, uint64_t& end) {
  if (f.bitsPerSample == 0) return false;
  BitReader bits(reader, pos + f.length, limit);
  for (unsigned c = 0; c < f.channels; ++c)
    if (!SkipSubframe(bits, f.samples, f.bitsPerSample + (f.sideChannel == c + 1 ? 1 : 0))) return false;
  end = bits.ByteEnd() + 2;
  if (end > limit) return false;
  uint32_t crc = 0;
  for (uint64_t q = pos; q < end;) {
    const uint8_t* data = nullptr;
    size_t n = reader.Span(q, data);
    if (n == 0) return false;
    n = static_cast<size_t>(std::min<uint64_t>(n, end - q));
    crc = FlacCrc16().Update(crc, data, n);
    q += n;
  }
  return crc == 0;
}

// Where the frame at pos ends: the first point after its header where the
// CRC-16 over the frame checks and that is followed by the expected next frame;
// the last frame's end comes from its structure.
bool FrameEnd(CandidateReader& reader, uint64_t pos, const FrameHeader& f, const StreamInfo& info, bool last,
              uint64_t nextNumber, uint64_t& end) {
  const uint64_t limit = std::min(reader.Available(), pos + (info.maxFrame != 0 ? info.maxFrame : kMaxFrameBytes));
  if (last) return WalkedFrameEnd(reader, pos, f, limit, end);
  const uint8_t* h = reader.View(pos, f.length);
  if (h == nullptr) return false;
  uint32_t crc = FlacCrc16().Update(0, h, f.length);
  uint64_t q = pos + f.length;
  while (q < limit) {
    const uint8_t* data = nullptr;
    size_t n = reader.Span(q, data);
    if (n == 0) return false;
    n = static_cast<size_t>(std::min<uint64_t>(n, limit - q));
    size_t i = 0;
    while (i < n) {
      crc = FlacCrc16().Update(crc, data[i++]);
      if (crc == 0 && q + i >= pos + f.length + 2) break;
    }
    q += i;
    if (crc != 0 || q < pos + f.length + 2) continue;
    FrameHeader next;
    if (ParseFrameHeader(reader, q, info, next) && next.variable == f.variable && next.number == nextNumber) {
      end = q;
      return true;
    }
  }
  return false;
}

bool MeasureFlac(CandidateReader& reader, CarveMatch& match) {
  StreamInfo info;
  uint64_t pos = 0;
  if (!ReadMetadata(reader, info, pos) || info.totalSamples == 0) return false;
  uint64_t samples = 0, frames = 0;
  while (samples < info.totalSamples) {
    FrameHeader f;
    if (!ParseFrameHeader(reader, pos, info, f) || f.number != (f.variable ? samples : frames)) return false;
    samples += f.samples;
    ++frames;
    if (samples > info.totalSamples) return false;
    const bool last = samples == info.totalSamples;
    if (!FrameEnd(reader, pos, f, info, last, f.variable ? samples : frames, pos)) return false;
  }
  match.size = pos;
  match.verified = true;
  return true;
}

}  // namespace

extern const CarveFormat kFlacFormat = {"flac", "flac", 0, 4, "fLaC", 4 * kGiB, MeasureFlac, nullptr};
