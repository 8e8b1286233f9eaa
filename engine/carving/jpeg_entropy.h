// The entropy-coded data of a baseline JPEG scan, decoded as far as it takes to
// check it: every Huffman code defined, no block of more than 64 coefficients,
// no coefficient larger than its quantizer allows for 8-bit samples, every
// restart marker in sequence after exactly its interval, and the scan ending
// after exactly the MCUs that the frame needs, with no more than the last
// byte's padding left. Data of another file read in the middle of a scan
// fails this within a few blocks, which is what finds the place where a file
// was cut and shows that a join is right. Coefficients are not kept. Pure; one
// thread per decoder.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/carving/candidate_reader.h"

constexpr int kHuffmanFastBits = 10;

struct HuffmanTable {
  bool defined = false;
  // By the next kHuffmanFastBits bits: length << 8 | symbol, 0 for a longer code.
  uint16_t fast[1 << kHuffmanFastBits] = {};
  // Of an AC table: the same for a coefficient's code and the bits of its
  // value together (length of both << 8 | symbol), 0 when they take more bits.
  uint16_t fastWithValue[1 << kHuffmanFastBits] = {};
  int32_t maxCode[18] = {};  // by code length, -1 when none
  int32_t valueIndex[17] = {};
  int32_t minCode[17] = {};
  uint8_t values[256] = {};
};

// counts: the 16 code-length counts of a DHT table, values their symbols;
// coefficients: an AC table (whose symbols tell how many value bits follow).
bool BuildHuffmanTable(const uint8_t* counts, const uint8_t* values, unsigned valueCount, HuffmanTable& table,
                       bool coefficients);

// The largest magnitudes that 8-bit samples give each coefficient under a
// quantization table (in zigzag order, as DQT stores it).
struct CoefficientLimits {
  CoefficientLimits() {
    for (uint8_t& c : categories) c = 10;
  }
  int32_t dc = 2047;
  uint8_t categories[64];  // bits of the largest AC magnitude, by zigzag index
};
void LimitsOf(const uint16_t* quant, CoefficientLimits& limits);

struct JpegScanLayout {
  unsigned components = 0;  // in the scan
  unsigned blocks[4] = {};  // blocks of each scan component in one MCU
  const HuffmanTable* dc[4] = {};
  const HuffmanTable* ac[4] = {};
  CoefficientLimits limits[4];
  uint64_t mcus = 0;             // MCUs of the scan
  uint32_t restartInterval = 0;  // MCUs between restart markers, 0 for none
};

// Where decoding stands: enough to go on from there through another view of
// the bytes, provided the bytes before pos are the same.
struct EntropyState {
  uint64_t pos = 0;   // next byte to load
  uint64_t bits = 0;  // loaded bits, most significant first
  int count = 0;      // bits held in bits
  int padding = 0;    // of them, zeros made up past a marker
  bool atMarker = false;
  int32_t dc[4] = {};    // DC predictions of the scan's components
  uint64_t mcu = 0;      // MCUs decoded
  unsigned restart = 0;  // number of the next restart marker, 0-7
};

enum class EntropyResult {
  kEnded,    // all MCUs decoded; state.pos is at the marker after the scan
  kReached,  // stopped at an MCU boundary at or past the stop position
  kBroken,   // state.pos is about where the data stopped making sense
};

// States that a decoding keeps at most (twice as many at times).
constexpr size_t kKeptCheckpoints = 1024;

// Decodes from state until the scan ends, or until an MCU boundary at or past
// stopAt. checkpoints (may be null) receives states at MCU boundaries about
// every checkpointEvery bytes, and after every restart marker; of the earlier
// ones, it keeps at least the last kKeptCheckpoints.
EntropyResult DecodeEntropy(CandidateReader& reader, const JpegScanLayout& layout, EntropyState& state, uint64_t stopAt,
                            std::vector<EntropyState>* checkpoints, uint64_t checkpointEvery);
