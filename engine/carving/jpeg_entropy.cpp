#include "engine/carving/jpeg_entropy.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

constexpr int kFastBits = kHuffmanFastBits;

bool IsRestart(uint8_t marker) { return marker >= 0xD0 && marker <= 0xD7; }

// The bit reader over entropy-coded bytes: 0xFF 0x00 stands for 0xFF; any other
// marker ends the data, and bits asked for past it are made-up zeros, counted
// so that a block that needs them is caught.
class Bits {
 public:
  // Works on its own copy of the state (kept in registers), given back by State().
  Bits(CandidateReader& reader, const EntropyState& state) : m_reader(reader), m_s(state) {}
  EntropyState& State() { return m_s; }

  // More than 56 bits held; false on a read error.
  bool Fill() { return m_s.count > 32 || Load(); }  // 32: enough for any code and its bits

  // Loads until more than 56 bits are held (made-up ones past a marker).
  bool Load() {
    while (m_s.count <= 56) {
      if (m_s.atMarker) {  // made-up zero bits
        m_s.padding += 8;
        m_s.count += 8;
        continue;
      }
      // Two bytes are looked at: 0xFF and what follows it.
      if (m_s.pos < m_spanPos || m_s.pos + 2 > m_spanPos + m_spanLength) {
        if (!Refill()) return false;
      }
      const uint8_t* p = m_span + (m_s.pos - m_spanPos);
      if (p[0] == 0xFF) {
        if (p[1] != 0x00) {
          m_s.atMarker = true;
          continue;
        }
        m_s.pos += 2;
      } else {
        m_s.pos += 1;
      }
      m_s.bits |= static_cast<uint64_t>(p[0]) << (56 - m_s.count);
      m_s.count += 8;
    }
    return true;
  }
  uint32_t Peek(int n) const { return static_cast<uint32_t>(m_s.bits >> (64 - n)); }
  // False when the bits taken run into made-up ones.
  bool Skip(int n) {
    m_s.bits <<= n;
    m_s.count -= n;
    return m_s.count >= m_s.padding;
  }
  // Real bits left: at an interval's or the scan's end, only a byte's padding.
  int RealBits() const { return m_s.count - m_s.padding; }
  void Reset() { m_s.bits = 0, m_s.count = 0, m_s.padding = 0, m_s.atMarker = false; }

 private:
  // The span from pos on, at least two bytes of it; the last byte of the data
  // (a marker cut off) fails.
  bool Refill() {
    // Through a local: the bit reader's own fields stay out of the reader's
    // reach, so that the compiler may keep them in registers.
    const uint8_t* span = nullptr;
    m_spanLength = m_reader.Span(m_s.pos, span);
    m_span = span;
    m_spanPos = m_s.pos;
    if (m_spanLength >= 2) return true;
    const uint8_t* pair = m_reader.View(m_s.pos, 2);
    if (pair == nullptr) return false;
    m_span = pair;
    m_spanLength = 2;
    return true;
  }

  CandidateReader& m_reader;
  EntropyState m_s;
  const uint8_t* m_span = nullptr;
  uint64_t m_spanPos = 0;
  size_t m_spanLength = 0;
};

// The symbol of a code longer than the fast table holds, from the next 16
// bits: length << 8 | symbol, or 0 for a code that the table does not define.
// Apart from the bit reader, so that its state need not leave the registers.
uint32_t LongCode(uint32_t word, const HuffmanTable& table) {
  for (int length = kFastBits + 1; length <= 16; ++length) {
    const int32_t code = static_cast<int32_t>(word >> (16 - length));
    if (code <= table.maxCode[length])
      return static_cast<uint32_t>(length) << 8 | table.values[table.valueIndex[length] + code - table.minCode[length]];
  }
  return 0;
}

// One Huffman symbol; -1 for a code that the table does not define.
int Decode(Bits& bits, const HuffmanTable& table) {
  uint32_t found = table.fast[bits.Peek(kFastBits)];
  if (found == 0) found = LongCode(bits.Peek(16), table);
  if (found == 0 || !bits.Skip(static_cast<int>(found >> 8))) return -1;
  return static_cast<int>(found & 0xFF);
}

// The value that category bits encode.
int32_t Extend(uint32_t bits, int category) {
  if (category == 0) return 0;
  return bits < (1u << (category - 1)) ? static_cast<int32_t>(bits) - static_cast<int32_t>((1u << category) - 1)
                                       : static_cast<int32_t>(bits);
}

bool DecodeBlock(Bits& bits, const HuffmanTable& dc, const HuffmanTable& ac, const CoefficientLimits& limits,
                 int32_t& prediction) {
  if (!bits.Fill()) return false;
  const int category = Decode(bits, dc);
  if (category < 0 || category > 11) return false;
  prediction += Extend(category > 0 ? bits.Peek(category) : 0, category);
  if (!bits.Skip(category) || prediction > limits.dc || prediction < -limits.dc) return false;
  for (int k = 1; k < 64;) {
    if (!bits.Fill()) return false;
    // Most coefficients take one look-up for their code and value bits.
    const uint16_t fast = ac.fastWithValue[bits.Peek(kFastBits)];
    int rs = fast & 0xFF;
    if (fast == 0) {
      rs = Decode(bits, ac);
      if (rs < 0) return false;
    }
    const int run = rs >> 4, size = rs & 15;
    const int taken = fast != 0 ? fast >> 8 : size;
    if (size == 0) {
      if (fast != 0 && !bits.Skip(taken)) return false;
      if (run != 15) return true;  // end of block
      k += 16;
      continue;
    }
    k += run;
    if (k > 63 || size > limits.categories[k] || !bits.Skip(taken)) return false;
    ++k;
  }
  return true;
}

bool DecodeMcu(Bits& bits, const JpegScanLayout& layout, EntropyState& state) {
  for (unsigned c = 0; c < layout.components; ++c)
    for (unsigned b = 0; b < layout.blocks[c]; ++b)
      if (!DecodeBlock(bits, *layout.dc[c], *layout.ac[c], layout.limits[c], state.dc[c])) return false;
  return true;
}

// Keeps a state, and the last kKeptCheckpoints of those before it: what a
// reassembly needs lies near where the decoding broke, and a long file's
// states would cost memory in proportion to it.
void Checkpoint(std::vector<EntropyState>& checkpoints, const EntropyState& state) {
  if (checkpoints.size() >= 2 * kKeptCheckpoints)
    checkpoints.erase(checkpoints.begin(), checkpoints.end() - kKeptCheckpoints);
  checkpoints.push_back(state);
}

int BitLength(uint32_t value) {
  int n = 0;
  for (; value != 0; value >>= 1) ++n;
  return n;
}

// After the last MCU of an interval or of the scan: the data must reach a
// marker with no more than a byte's padding left over. marker receives the
// marker's code.
bool EndOfData(CandidateReader& reader, Bits& bits, uint8_t& marker) {
  return bits.Load() && bits.State().atMarker && bits.RealBits() < 8 && reader.U8(bits.State().pos + 1, marker);
}

}  // namespace

bool BuildHuffmanTable(const uint8_t* counts, const uint8_t* values, unsigned valueCount, HuffmanTable& table,
                       bool coefficients) {
  // Only what the codes do not fill is cleared: reassembly builds the tables
  // again for every trial.
  table.defined = false;
  std::fill(std::begin(table.fast), std::end(table.fast), uint16_t{0});
  std::fill(std::begin(table.fastWithValue), std::end(table.fastWithValue), uint16_t{0});
  int32_t code = 0;
  int32_t index = 0;
  for (int length = 1; length <= 16; ++length) {
    const int32_t n = counts[length - 1];
    table.valueIndex[length] = index;
    table.minCode[length] = code;
    table.maxCode[length] = n > 0 ? code + n - 1 : -1;
    for (int32_t i = 0; i < n; ++i, ++code, ++index) {
      if (static_cast<unsigned>(index) >= valueCount || code >= (1 << length)) return false;
      if (length > kFastBits) continue;
      const int shift = kFastBits - length;
      std::fill_n(table.fast + (code << shift), 1 << shift, static_cast<uint16_t>(length << 8 | values[index]));
      const int withValue = length + (values[index] & 15);
      if (coefficients && withValue <= kFastBits)
        std::fill_n(table.fastWithValue + (code << shift), 1 << shift,
                    static_cast<uint16_t>(withValue << 8 | values[index]));
    }
    code <<= 1;
  }
  table.maxCode[17] = INT32_MAX;
  std::copy(values, values + valueCount, table.values);
  table.defined = static_cast<unsigned>(index) == valueCount && index > 0;
  return table.defined;
}

void LimitsOf(const uint16_t* quant, CoefficientLimits& limits) {
  // A DC coefficient of 8-bit samples lies within 1024, an AC one (of the
  // orthonormal transform) within about 930: 1024 bounds both, plus one for
  // rounding.
  for (int k = 0; k < 64; ++k) {
    const uint32_t most = 1024 / std::max<uint16_t>(quant[k], 1) + 1;
    if (k == 0) limits.dc = static_cast<int32_t>(most);
    limits.categories[k] = static_cast<uint8_t>(std::min(BitLength(most), 10));
  }
}

EntropyResult DecodeEntropy(CandidateReader& reader, const JpegScanLayout& layout, EntropyState& state, uint64_t stopAt,
                            std::vector<EntropyState>* checkpoints, uint64_t checkpointEvery) {
  Bits bits(reader, state);
  EntropyState& s = bits.State();
  auto done = [&](EntropyResult result) {
    state = s;
    return result;
  };
  uint64_t nextCheckpoint = s.pos + checkpointEvery;
  while (s.mcu < layout.mcus) {
    if (s.pos >= stopAt) return done(EntropyResult::kReached);
    if (checkpoints != nullptr && s.pos >= nextCheckpoint && s.padding == 0) {
      Checkpoint(*checkpoints, s);
      nextCheckpoint = s.pos + checkpointEvery;
    }
    if (!DecodeMcu(bits, layout, s)) return done(EntropyResult::kBroken);
    ++s.mcu;
    const bool intervalEnds = layout.restartInterval != 0 && s.mcu % layout.restartInterval == 0;
    if (!intervalEnds || s.mcu == layout.mcus) continue;
    uint8_t marker = 0;
    if (!EndOfData(reader, bits, marker) || marker != 0xD0 + s.restart) return done(EntropyResult::kBroken);
    s.restart = (s.restart + 1) & 7;
    s.pos += 2;
    bits.Reset();
    for (int32_t& prediction : s.dc) prediction = 0;
    if (checkpoints != nullptr) Checkpoint(*checkpoints, s);
  }
  uint8_t marker = 0;
  if (!EndOfData(reader, bits, marker) || IsRestart(marker) || marker == 0x00) return done(EntropyResult::kBroken);
  return done(EntropyResult::kEnded);
}
