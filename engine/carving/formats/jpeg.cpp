// JPEG: a chain of marker segments from SOI to EOI. Segments carry their length;
// the walk skips the EXIF segment as a whole, so an embedded thumbnail's EOI
// does not end the file. The entropy-coded data of a baseline scan is decoded
// (jpeg_entropy.h), so that a file with other data inside is rejected and a
// file in two pieces can be joined where the decoding says; other scans
// (progressive, arithmetic, without tables) run to the next marker that is
// neither a stuffed 0xFF00 nor a restart marker.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/carving/carve_format.h"
#include "engine/carving/jpeg_entropy.h"
#include "engine/carving/split_search.h"

namespace {

constexpr unsigned kMaxSegments = 1 << 16;
constexpr unsigned kMaxFill = 1 << 12;
// Decoding states kept for reassembly, about this far apart: a trial goes on
// from the last one before its split, so each costs about half of this.
constexpr uint64_t kCheckpointEvery = 512;
// A join is tried in full only after the data behind it decoded this far.
constexpr uint64_t kProbe = 4096;
// Splits tried below the place where the decoding broke.
constexpr unsigned kJpegSplits = 4;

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

struct Frame {
  bool baseline = false;  // Huffman-coded, sequential, 8-bit
  uint32_t width = 0, height = 0;
  unsigned count = 0, hmax = 1, vmax = 1;
  uint8_t id[4] = {}, h[4] = {}, v[4] = {}, quant[4] = {};
};

// Reassembly's hold on one measure: where to go on from in the last scan, where
// to stop, and what the decoding passed on the way.
struct Trace {
  const EntropyState* resume = nullptr;  // go on from here in the scan whose data starts at resumeScan
  uint64_t resumeScan = 0;
  uint64_t stopAt = UINT64_MAX;
  bool reached = false;                              // stopped at stopAt
  std::vector<EntropyState>* checkpoints = nullptr;  // of the last decoded scan
  uint64_t lastScan = 0;                             // where that scan's data starts
  bool skipped = false;                              // a scan was skipped, not decoded
};

class JpegParser {
 public:
  JpegParser(CandidateReader& reader, CarveMatch& match, Trace* trace) : m_r(reader), m_match(match), m_trace(trace) {}

  bool Measure() {
    uint64_t pos = 2;  // after SOI
    bool frame = false, scan = false;
    for (unsigned segment = 0; segment < kMaxSegments; ++segment) {
      uint8_t byte = 0;
      m_match.brokenAt = pos;
      if (!m_r.U8(pos, byte) || byte != 0xFF) return false;
      uint8_t marker = 0xFF;
      for (unsigned fill = 0; marker == 0xFF; ++fill) {  // fill bytes may precede a marker
        if (fill > kMaxFill || !m_r.U8(++pos, marker)) return false;
      }
      ++pos;  // pos is now just after the marker
      if (marker == 0xD9) {
        if (!frame || !scan) return false;
        m_match.size = pos;
        m_match.verified = true;
        return true;
      }
      if (IsRestart(marker) || marker == 0x01) continue;
      if (!IsSegmentMarker(marker)) return false;
      uint16_t length = 0;
      if (!m_r.U16BE(pos, length) || length < 2) return false;
      const uint64_t body = pos + 2, end = pos + length;
      // A segment that makes no sense was cut somewhere before its end.
      m_match.brokenAt = end;
      if (IsFrameMarker(marker)) {
        frame = true;
        if (!ReadFrame(marker, body, end)) return false;
      }
      if (marker == 0xC4 && !ReadTables(body, end)) return false;
      if (marker == 0xDB && !ReadQuantization(body, end)) return false;
      if (marker == 0xDD && !ReadInterval(body)) return false;
      pos = end;
      if (marker == 0xDA) {
        if (!frame) return false;
        scan = true;
        if (!Scan(body, pos)) return false;
      }
    }
    return false;
  }

 private:
  bool ReadFrame(uint8_t marker, uint64_t body, uint64_t end) {
    const uint8_t* f = m_r.View(body, 6);
    if (f == nullptr) return false;
    m_frame = Frame();
    m_frame.height = LoadBE16(f + 1);
    m_frame.width = LoadBE16(f + 3);
    m_frame.count = f[5];
    const uint8_t precision = f[0];  // f is gone after the next view
    if (m_frame.count == 0) return false;
    if (m_frame.count > 4 || body + 6 + 3ull * m_frame.count > end) return true;  // not decoded
    const uint8_t* c = m_r.View(body + 6, 3 * m_frame.count);
    if (c == nullptr) return false;
    for (unsigned i = 0; i < m_frame.count; ++i) {
      m_frame.id[i] = c[3 * i];
      m_frame.h[i] = c[3 * i + 1] >> 4;
      m_frame.v[i] = c[3 * i + 1] & 15;
      m_frame.quant[i] = c[3 * i + 2] & 3;
      if (m_frame.h[i] == 0 || m_frame.h[i] > 4 || m_frame.v[i] == 0 || m_frame.v[i] > 4) return false;
      m_frame.hmax = std::max<unsigned>(m_frame.hmax, m_frame.h[i]);
      m_frame.vmax = std::max<unsigned>(m_frame.vmax, m_frame.v[i]);
    }
    m_frame.baseline = (marker == 0xC0 || marker == 0xC1) && precision == 8 && m_frame.width > 0 && m_frame.height > 0;
    return true;
  }

  bool ReadTables(uint64_t pos, uint64_t end) {
    while (pos < end) {
      const uint8_t* h = m_r.View(pos, 17);
      if (h == nullptr || (h[0] >> 4) > 1 || (h[0] & 15) > 3) return false;
      // The header is copied out: the next view may move the window it lies in.
      const uint8_t tableClass = h[0] >> 4, id = h[0] & 15;
      uint8_t counts[16];
      std::memcpy(counts, h + 1, 16);
      unsigned total = 0;
      for (uint8_t count : counts) total += count;
      const uint8_t* values = m_r.View(pos + 17, total);
      if (total > 256 || values == nullptr || pos + 17 + total > end) return false;
      HuffmanTable& table = tableClass == 0 ? m_dc[id] : m_ac[id];
      if (!BuildHuffmanTable(counts, values, total, table, tableClass == 1)) return false;
      pos += 17 + total;
    }
    return true;
  }

  bool ReadQuantization(uint64_t pos, uint64_t end) {
    while (pos < end) {
      uint8_t pq = 0;
      if (!m_r.U8(pos, pq) || (pq >> 4) > 1 || (pq & 15) > 3) return false;
      const unsigned size = (pq >> 4) ? 2 : 1;
      const uint8_t* q = m_r.View(pos + 1, 64 * size);
      if (q == nullptr || pos + 1 + 64 * size > end) return false;
      uint16_t values[64];
      for (int k = 0; k < 64; ++k) values[k] = size == 2 ? LoadBE16(q + 2 * k) : q[k];
      LimitsOf(values, m_limits[pq & 15]);
      m_quantDefined[pq & 15] = true;
      pos += 1 + 64 * size;
    }
    return true;
  }

  bool ReadInterval(uint64_t body) {
    uint16_t interval = 0;
    if (!m_r.U16BE(body, interval)) return false;
    m_interval = interval;
    return true;
  }

  static uint64_t Ceil(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

  // The layout of a baseline scan whose tables are all there; false when it
  // cannot be decoded (the data is then only skipped).
  bool Layout(uint64_t body, JpegScanLayout& layout) {
    const uint8_t* s = m_r.View(body, 1);
    if (s == nullptr || !m_frame.baseline || s[0] == 0 || s[0] > 4) return false;
    const unsigned n = s[0];
    const uint8_t* c = m_r.View(body + 1, 2 * n + 3);
    if (c == nullptr || c[2 * n] != 0 || c[2 * n + 1] != 63 || c[2 * n + 2] != 0) return false;
    layout.components = n;
    layout.restartInterval = m_interval;
    for (unsigned i = 0; i < n; ++i) {
      unsigned k = 0;
      while (k < m_frame.count && m_frame.id[k] != c[2 * i]) ++k;
      const unsigned td = c[2 * i + 1] >> 4, ta = c[2 * i + 1] & 15;
      if (k == m_frame.count || td > 3 || ta > 3 || !m_dc[td].defined || !m_ac[ta].defined) return false;
      layout.dc[i] = &m_dc[td];
      layout.ac[i] = &m_ac[ta];
      layout.blocks[i] = n == 1 ? 1 : m_frame.h[k] * m_frame.v[k];
      if (m_quantDefined[m_frame.quant[k]]) layout.limits[i] = m_limits[m_frame.quant[k]];
      if (n == 1)
        layout.mcus = Ceil(Ceil(uint64_t{m_frame.width} * m_frame.h[k], m_frame.hmax), 8) *
                      Ceil(Ceil(uint64_t{m_frame.height} * m_frame.v[k], m_frame.vmax), 8);
    }
    if (n > 1) layout.mcus = Ceil(m_frame.width, 8 * m_frame.hmax) * Ceil(m_frame.height, 8 * m_frame.vmax);
    return true;
  }

  // The scan whose header is at body and whose data starts at pos; pos ends at
  // the marker after it.
  bool Scan(uint64_t body, uint64_t& pos) {
    JpegScanLayout layout;
    if (!Layout(body, layout)) {
      if (m_trace != nullptr) m_trace->skipped = true;
      return SkipEntropyData(m_r, pos);
    }
    EntropyState state;
    state.pos = pos;
    std::vector<EntropyState>* checkpoints = nullptr;
    uint64_t stopAt = UINT64_MAX;
    if (m_trace != nullptr) {
      if (m_trace->resume != nullptr && m_trace->resumeScan == pos) state = *m_trace->resume;
      stopAt = m_trace->stopAt;
      checkpoints = m_trace->checkpoints;
      if (checkpoints != nullptr) checkpoints->clear();
      m_trace->lastScan = pos;
    }
    switch (DecodeEntropy(m_r, layout, state, stopAt, checkpoints, kCheckpointEvery)) {
      case EntropyResult::kEnded: pos = state.pos; return true;
      case EntropyResult::kReached: m_trace->reached = true; return false;
      case EntropyResult::kBroken: break;
    }
    m_match.brokenAt = state.pos;
    return false;
  }

  CandidateReader& m_r;
  CarveMatch& m_match;
  Trace* m_trace;
  Frame m_frame;
  HuffmanTable m_dc[4], m_ac[4];
  CoefficientLimits m_limits[4];
  bool m_quantDefined[4] = {};
  uint32_t m_interval = 0;
};

bool MeasureJpeg(CandidateReader& reader, CarveMatch& match) { return JpegParser(reader, match, nullptr).Measure(); }

// Entropy-coded data may hold no 0xFF but as 0xFF00, a restart marker or the
// end: most other data shows that in its first bytes. A run of zeros decodes
// without error for long, but is the free space of a card, not a file.
bool MayContinueEntropyData(CarveSource& device, uint64_t pos) {
  uint8_t head[1024];
  const size_t n = device.ReadAt(pos, head, sizeof(head));
  if (n < 64) return false;
  bool zeros = true;
  for (size_t i = 0; i < 64; ++i) zeros = zeros && head[i] == 0;
  if (zeros) return false;
  for (size_t i = 0; i + 1 < n; ++i)
    if (head[i] == 0xFF && head[i + 1] != 0x00 && !IsRestart(head[i + 1]) && head[i + 1] != 0xD9 && head[i + 1] != 0xFF)
      return false;
  return true;
}

// The last checkpoint that lies wholly before the split.
const EntropyState* CheckpointBefore(const std::vector<EntropyState>& checkpoints, uint64_t split) {
  const EntropyState* found = nullptr;
  for (const EntropyState& c : checkpoints)
    if (c.pos <= split) found = &c;
  return found;
}

// The decoding of the contiguous bytes tells where they stop being the file;
// each free cluster after that is tried as the rest, going on from a decoding
// state kept before the split, first for a short stretch, then to the end.
bool ReassembleJpeg(SplitSearch& search, const CarveMatch&, CarveMatch& match) {
  std::vector<EntropyState> checkpoints;
  Trace first;
  first.checkpoints = &checkpoints;
  CarveMatch contiguous;
  if (search.Run(0, 0, [&](CandidateReader& r) { return JpegParser(r, contiguous, &first).Measure(); })) return false;
  // Only markers would check a join in data that is not decoded (a
  // progressive scan): too little to tell the file's rest from another's.
  if (first.skipped) return false;
  // Cut among the segments before the scan: the segment chain shows the join,
  // and the scan is decoded from its start.
  if (first.lastScan == 0 || contiguous.brokenAt <= first.lastScan) return ReassembleBySplit(search, contiguous, match);
  const uint64_t start = search.Start();
  const ClusterMap::Area* area = search.Clusters().AreaOf(start);
  if (area == nullptr) return false;
  EntropyState scanStart;
  scanStart.pos = first.lastScan;
  // The decoder looks two bytes ahead: data that ran out at the split shows
  // as broken just before it.
  const uint64_t latest = ClusterAtOrBefore(*area, std::min(start + contiguous.brokenAt + 2, area->end));
  if (latest <= start + first.lastScan) return false;
  std::vector<uint64_t> splits = SplitsBelow(*area, start, latest, start + first.lastScan, kJpegSplits - 1);
  splits.insert(splits.begin(), latest);
  for (uint64_t rest : search.Clusters().FreeClusters(latest + area->cluster, kMaxContinuations)) {
    if (!MayContinueEntropyData(search.Device(), rest)) continue;
    const uint64_t gap = rest - latest;
    for (uint64_t s : splits) {
      const uint64_t split = s - start;
      const EntropyState* from = CheckpointBefore(checkpoints, split);
      Trace trace;
      trace.resume = from != nullptr ? from : &scanStart;
      trace.resumeScan = first.lastScan;
      trace.stopAt = split + kProbe;
      CarveMatch probe;
      const bool ended =
          search.Run(split, gap, [&](CandidateReader& r) { return JpegParser(r, probe, &trace).Measure(); });
      if (!ended && !trace.reached) continue;
      trace.stopAt = UINT64_MAX;
      CarveMatch whole;
      if (search.Run(split, gap, [&](CandidateReader& r) { return JpegParser(r, whole, &trace).Measure(); }) &&
          search.Accept(split, gap, whole))
        return match = whole, true;
    }
  }
  return false;
}

}  // namespace

extern const CarveFormat kJpegFormat = {"jpeg", "jpg", 0, 3, "\xFF\xD8\xFF", 1 * kGiB, MeasureJpeg, ReassembleJpeg};
