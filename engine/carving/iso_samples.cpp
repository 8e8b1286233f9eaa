/*
 * Checks a movie's sample tables against its media data. For each "trak" box, CheckMovieSamples
 * has LoadTrack read the chunk offsets, chunk runs and sample sizes into a Track, then
 * PlaceSamples walks them to get every sample's position. Each sample must lie inside a media data
 * box, and H.264 or H.265 samples must also split exactly into NAL units. The tracks' results are
 * merged into one verdict, where a single broken track outweighs those that fit.
 */
#include "engine/carving/iso_samples.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Bounds on what one movie may cost: tables larger than this are not held.
constexpr uint64_t kMaxSamples = 1 << 22;
// Boxes past this count in one span are not visited, and the walk ends as if the span did.
constexpr unsigned kMaxChildren = 1 << 12;

// Calls visit(type, payload) for each box in span, until visit returns false.
template <typename Visit>
void EachBox(CandidateReader& reader, const BoxSpan& span, Visit visit) {
  uint64_t pos = span.begin;
  for (unsigned n = 0; n < kMaxChildren && span.end - pos >= 8; ++n) {
    const uint8_t* h = reader.View(pos, 8);
    if (h == nullptr) return;
    char type[4];
    std::memcpy(type, h + 4, 4);
    uint64_t size = LoadBE32(h);
    uint64_t header = 8;
    // A size of 1 means that the real size is in the 8 bytes after the type, and 0 that the box
    // runs to the end of its parent.
    if (size == 1) {
      if (span.end - pos < 16 || !reader.U64BE(pos + 8, size)) return;
      header = 16;
    } else if (size == 0) {
      size = span.end - pos;
    }
    // A size below the header's would let the walk stand still or overlap itself. Comparing with
    // what is left, not adding to pos, keeps a huge 64-bit size from wrapping, and keeps pos
    // within span.end for the subtractions above.
    if (size < header || size > span.end - pos || !visit(type, BoxSpan{pos + header, pos + size})) return;
    pos += size;
  }
}

// Takes the first child of that type; child is left as it was when there is none.
bool Child(CandidateReader& reader, const BoxSpan& parent, const char* type, BoxSpan& child) {
  bool found = false;
  EachBox(reader, parent, [&](const char* t, const BoxSpan& span) {
    found = std::memcmp(t, type, 4) == 0;
    if (found) child = span;
    return !found;
  });
  return found;
}

struct Track {
  unsigned lengthSize = 0;  // bytes of a NAL unit's length; 0: samples not video whose content is checked
  bool hevc = false;
  // When not 0, every sample has this size and sizes stays empty.
  uint32_t constantSize = 0;
  uint64_t sampleCount = 0;
  std::vector<uint32_t> sizes;
  std::vector<uint64_t> chunks;
  std::vector<uint32_t> runFirst, runSamples;  // chunk runs: first chunk (from 1), samples per chunk
};

// kNone leaves the track out of the verdict (tables absent or too large to hold), while kBroken
// counts against the movie.
enum class Load { kNone, kLoaded, kBroken };

// Reads count entries of width bytes from a table's payload after skip bytes.
template <typename T>
bool ReadEntries(CandidateReader& reader, const BoxSpan& box, uint64_t skip, uint64_t count, unsigned width,
                 std::vector<T>& out) {
  // Checked before the resize, so a false count cannot claim more memory than the box could fill.
  // Dividing avoids an overflow: 52 bytes with skip 12 and width 4 hold at most 10 entries.
  if (box.end - box.begin < skip || (box.end - box.begin - skip) / width < count) return false;
  out.resize(static_cast<size_t>(count));
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t at = box.begin + skip + i * width;
    uint64_t value = 0;
    uint32_t narrow = 0;
    if (width == 8 ? !reader.U64BE(at, value) : !reader.U32BE(at, narrow)) return false;
    out[static_cast<size_t>(i)] = static_cast<T>(width == 8 ? value : narrow);
  }
  return true;
}

// The NAL length size of the track's one sample description, when it is H.264
// or H.265 video; 0 otherwise.
void ReadCoding(CandidateReader& reader, const BoxSpan& stsd, Track& track) {
  uint32_t entries = 0;
  if (!reader.U32BE(stsd.begin + 4, entries) || entries != 1) return;
  BoxSpan entry;
  bool avc = false;
  EachBox(reader, BoxSpan{stsd.begin + 8, stsd.end}, [&](const char* type, const BoxSpan& span) {
    avc = std::memcmp(type, "avc1", 4) == 0 || std::memcmp(type, "avc3", 4) == 0;
    track.hevc = std::memcmp(type, "hvc1", 4) == 0 || std::memcmp(type, "hev1", 4) == 0;
    entry = span;
    // Stops after the first entry, the only one that the count allows.
    return false;
  });
  // A visual sample entry: 8 bytes of every entry, 70 of the picture, then boxes.
  constexpr uint64_t kVisualFields = 78;
  BoxSpan config;
  if ((!avc && !track.hevc) || entry.end - entry.begin < kVisualFields ||
      !Child(reader, BoxSpan{entry.begin + kVisualFields, entry.end}, avc ? "avcC" : "hvcC", config))
    return;
  uint8_t packed = 0;
  if (!reader.U8(config.begin + (avc ? 4 : 21), packed)) return;
  // The low two bits hold the length size less one: 0xFF gives 4. A size of 3 is not accepted and
  // leaves lengthSize at 0, so the samples are then only placed, not parsed.
  const unsigned size = (packed & 3u) + 1;
  if (size != 3) track.lengthSize = size;
}

Load LoadTrack(CandidateReader& reader, const BoxSpan& trak, Track& track) {
  BoxSpan mdia, minf, stbl, stsd, stsz, stsc, stco;
  if (!Child(reader, trak, "mdia", mdia) || !Child(reader, mdia, "minf", minf) || !Child(reader, minf, "stbl", stbl))
    return Load::kNone;
  const bool wide = Child(reader, stbl, "co64", stco);
  if (!Child(reader, stbl, "stsz", stsz) || !Child(reader, stbl, "stsc", stsc) ||
      (!wide && !Child(reader, stbl, "stco", stco)))
    return Load::kNone;
  uint32_t constant = 0, samples = 0, runs = 0, chunks = 0;
  if (!reader.U32BE(stsz.begin + 4, constant) || !reader.U32BE(stsz.begin + 8, samples) ||
      !reader.U32BE(stsc.begin + 4, runs) || !reader.U32BE(stco.begin + 4, chunks))
    return Load::kBroken;
  // This must precede the ReadEntries calls, which allocate by these counts.
  if (samples > kMaxSamples || chunks > kMaxSamples || runs > kMaxSamples) return Load::kNone;
  track.constantSize = constant;
  track.sampleCount = samples;
  std::vector<uint32_t> triples;
  // Each chunk run is three numbers: first chunk, samples per chunk and a description index, which
  // is not used.
  if ((constant == 0 && !ReadEntries(reader, stsz, 12, samples, 4, track.sizes)) ||
      !ReadEntries(reader, stco, 8, chunks, wide ? 8 : 4, track.chunks) ||
      !ReadEntries(reader, stsc, 8, uint64_t{runs} * 3, 4, triples))
    return Load::kBroken;
  for (uint32_t i = 0; i < runs; ++i) {
    const uint32_t first = triples[3 * i];
    // First chunks count from 1 and must rise strictly, since PlaceSamples moves through the runs
    // in one direction only.
    if (first == 0 || (i > 0 && first <= track.runFirst.back())) return Load::kBroken;
    track.runFirst.push_back(first);
    track.runSamples.push_back(triples[3 * i + 1]);
  }
  if (Child(reader, stbl, "stsd", stsd)) ReadCoding(reader, stsd, track);
  return Load::kLoaded;
}

// The whole sample must lie in a single media data box and before fileEnd. The start is compared
// first, so the subtractions cannot wrap.
bool InMediaData(const MovieBoxes& boxes, uint64_t fileEnd, uint64_t pos, uint64_t size) {
  if (pos > fileEnd || size > fileEnd - pos) return false;
  for (unsigned i = 0; i < boxes.mdatCount; ++i)
    if (pos >= boxes.mdat[i].begin && pos <= boxes.mdat[i].end && size <= boxes.mdat[i].end - pos) return true;
  return false;
}

// A sample of H.264/H.265 video: NAL units, each after its length, filling it.
bool NalChain(CandidateReader& reader, uint64_t pos, uint64_t size, const Track& track) {
  const unsigned header = track.hevc ? 2 : 1;
  const uint64_t end = pos + size;
  while (pos < end) {
    // Room for the length field and the NAL header is needed before either is read. With 4-byte
    // lengths, a 20-byte H.264 sample holding one unit states 16, and 4 + 16 lands exactly on its
    // end.
    if (end - pos < track.lengthSize + header) return false;
    const uint8_t* p = reader.View(pos, track.lengthSize + header);
    if (p == nullptr) return false;
    uint64_t length = 0;
    for (unsigned i = 0; i < track.lengthSize; ++i) length = length << 8 | p[i];
    const uint8_t* nal = p + track.lengthSize;
    // forbidden_zero_bit, and (H.265) a temporal id present
    if (length < header || length > end - pos - track.lengthSize || (nal[0] & 0x80) || (track.hevc && !(nal[1] & 7)))
      return false;
    pos += track.lengthSize + length;
  }
  return true;
}

// Walks the track's samples in chunk order; false at the first that fails.
bool PlaceSamples(CandidateReader& reader, const Track& track, const MovieBoxes& boxes, uint64_t fileEnd,
                  SamplesResult& failed) {
  uint64_t sample = 0;
  size_t run = 0;
  // A run holds until the next one's first chunk. With runs starting at chunks 1 and 3, of 5 and 2
  // samples, indexes 0 and 1 take 5 samples each and index 2 takes 2.
  for (size_t chunk = 0; chunk < track.chunks.size(); ++chunk) {
    while (run + 1 < track.runFirst.size() && track.runFirst[run + 1] <= chunk + 1) ++run;
    if (track.runFirst.empty() || track.runFirst[run] > chunk + 1) return false;
    uint64_t pos = track.chunks[chunk];
    for (uint32_t k = 0; k < track.runSamples[run]; ++k, ++sample) {
      // More samples in the chunks than the size table counts; this also keeps the index into
      // sizes in range.
      if (sample >= track.sampleCount) return false;
      const uint64_t size = track.constantSize != 0 ? track.constantSize : track.sizes[static_cast<size_t>(sample)];
      if (!InMediaData(boxes, fileEnd, pos, size) || (track.lengthSize != 0 && !NalChain(reader, pos, size, track))) {
        // At least 1, because 0 stands for a failure with no known position, as when the tables
        // contradict each other.
        failed.brokenAt = std::max<uint64_t>(pos, 1);
        return false;
      }
      if (track.lengthSize != 0 && pos + size <= failed.brokenAt) failed.checkedUntil = pos + size;
      pos += size;
    }
  }
  // Samples left without a chunk are a failure too.
  return sample == track.sampleCount;
}

}  // namespace

SamplesResult CheckMovieSamples(CandidateReader& reader, const MovieBoxes& boxes, uint64_t fileEnd) {
  SamplesResult result;
  bool fit = false, checked = false, broken = false;
  EachBox(reader, boxes.moov, [&](const char* type, const BoxSpan& trak) {
    if (std::memcmp(type, "trak", 4) != 0) return true;
    Track track;
    const Load load = LoadTrack(reader, trak, track);
    // With tooManyMdat set, a track with samples is not judged, since a sample outside the listed
    // boxes would prove nothing.
    if (load == Load::kNone || (boxes.tooManyMdat && track.sampleCount > 0)) return true;
    SamplesResult failed;
    // Marks that no position has been set; it is turned into 0 below if the track fails without
    // one.
    failed.brokenAt = UINT64_MAX;
    if (load == Load::kBroken || !PlaceSamples(reader, track, boxes, fileEnd, failed)) {
      // The earliest failure of all tracks is where the file stops being itself.
      if (failed.brokenAt == UINT64_MAX) failed.brokenAt = 0;
      if (!broken || failed.brokenAt < result.brokenAt) result = failed;
      broken = true;
      return true;
    }
    fit = true;
    // Only a track whose NAL units were really walked raises the verdict from kFit to kChecked.
    checked = checked || (track.lengthSize != 0 && track.sampleCount > 0);
    return true;
  });
  if (broken) {
    result.verdict = SamplesVerdict::kBroken;
    // Chunks need not be in file order, so a sample that passed may lie beyond the break; its end
    // then says nothing about the bytes before it.
    if (result.checkedUntil > result.brokenAt) result.checkedUntil = 0;
  } else {
    result.verdict = checked ? SamplesVerdict::kChecked : fit ? SamplesVerdict::kFit : SamplesVerdict::kUnchecked;
  }
  return result;
}
