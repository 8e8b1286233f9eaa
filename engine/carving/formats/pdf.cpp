// PDF: from "%PDF-" to the "%%EOF" line that nothing of the document follows.
// An incremental update (or a linearized file's first-page section) puts more
// objects after an "%%EOF"; the file then goes on to the next one.
//
// The content is checked in two ways: every stream whose dictionary states its
// length must be followed by "endstream" there, and a FlateDecode one must
// inflate to its end (zlib's Adler-32 included); the cross-reference section
// that the last "startxref" names must lie where it says, and each object it
// lists must begin at its offset. Other data inside the file (a file written in
// two pieces) breaks one of them: the file is then looked for again with its
// rest found by where the cross-reference section lies (ReassemblePdf).
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/carving/carve_format.h"
#include "engine/carving/inflate_check.h"
#include "engine/carving/split_search.h"

namespace {

constexpr char kEof[] = "%%EOF";
constexpr char kHeader[] = "%PDF-";
constexpr char kStream[] = "stream";
constexpr uint64_t kMaxSize = 1 * kGiB;
constexpr unsigned kMaxUpdates = 1 << 16;
constexpr unsigned kMaxStreams = 1 << 20;
constexpr unsigned kMaxObjects = 1 << 22;
// How far back from "stream" its dictionary is looked for; a longer one is not checked.
constexpr size_t kDictionaryBack = 1024;
// What one stream may inflate to before its check is given up as too costly.
constexpr uint64_t kMaxInflated = 256 * kMiB;

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// Whether the document goes on at pos: an object ("12 0 obj"), a cross-reference
// section, or a comment that is not another file's header.
bool DocumentContinues(CandidateReader& reader, uint64_t pos) {
  const uint8_t* p = nullptr;
  size_t n = reader.Span(pos, p);
  if (n > 64) n = 64;
  size_t i = 0;
  while (i < n && IsSpace(p[i])) ++i;
  if (i + 4 <= n && p[i] == 'x' && p[i + 1] == 'r' && p[i + 2] == 'e' && p[i + 3] == 'f') return true;
  if (i + 4 <= n && p[i] == '%' && !(p[i + 1] == 'P' && p[i + 2] == 'D' && p[i + 3] == 'F')) return true;
  // "<digits> <digits> obj"
  for (int number = 0; number < 2; ++number) {
    size_t digits = i;
    while (i < n && IsDigit(p[i])) ++i;
    if (i == digits) return false;
    size_t spaces = i;
    while (i < n && IsSpace(p[i])) ++i;
    if (i == spaces) return false;
  }
  return i + 3 <= n && p[i] == 'o' && p[i + 1] == 'b' && p[i + 2] == 'j';
}

// A PDF header at a sector start before the end marker: this file was cut short
// and the marker found belongs to the next one.
bool AnotherFileStarts(CandidateReader& reader, uint64_t from, uint64_t to, uint64_t& at) {
  for (; reader.Find(kHeader, 5, from, to, at); from = at + 1)
    if (at % kSectorSize == 0) return true;
  return false;
}

// The last occurrence of word in p[0, n).
const uint8_t* FindLast(const uint8_t* p, size_t n, const char* word) {
  const size_t length = std::strlen(word);
  for (size_t i = n; i >= length; --i)
    if (std::memcmp(p + i - length, word, length) == 0) return p + i - length;
  return nullptr;
}

// The unsigned number after word in p[0, n) (spaces between); false when the
// value is no plain number (an indirect "12 0 R" is not one).
bool NumberAfter(const uint8_t* p, size_t n, const char* word, uint64_t& value) {
  const uint8_t* at = FindLast(p, n, word);
  if (at == nullptr) return false;
  const uint8_t* end = p + n;
  const uint8_t* q = at + std::strlen(word);
  while (q < end && IsSpace(*q)) ++q;
  if (q == end || !IsDigit(*q)) return false;
  for (value = 0; q < end && IsDigit(*q) && value < (1ull << 40); ++q) value = value * 10 + (*q - '0');
  while (q < end && IsSpace(*q)) ++q;
  return !(q < end && IsDigit(*q));  // "12 0 R"
}

// Whether "number gen obj" begins at pos.
bool ObjectAt(CandidateReader& reader, uint64_t pos, uint64_t number) {
  const uint8_t* p = reader.View(pos, 24);
  if (p == nullptr) return false;
  uint64_t value = 0;
  size_t i = 0;
  for (; i < 12 && IsDigit(p[i]); ++i) value = value * 10 + (p[i] - '0');
  if (i == 0 || value != number || p[i] != ' ') return false;
  for (++i; i < 20 && IsDigit(p[i]); ++i) {
  }
  return i < 21 && p[i] == ' ' && std::memcmp(p + i + 1, "obj", 3) == 0;
}

struct XrefEntry {
  uint64_t offset;
  uint64_t number;
};

// The classic cross-reference table at pos ("xref", subsections of 20-byte
// entries), its objects in use. False when none lies there; an xref stream
// ("n 0 obj", its own stream checked with the others) gives no entries.
bool ReadXref(CandidateReader& reader, uint64_t pos, std::vector<XrefEntry>& entries) {
  entries.clear();
  if (!reader.Equals(pos, "xref", 4)) {
    const uint8_t* p = reader.View(pos, 12);
    return p != nullptr && IsDigit(p[0]) && DocumentContinues(reader, pos);
  }
  pos += 4;
  while (entries.size() < kMaxObjects) {
    const uint8_t* line = reader.View(pos, 48);
    if (line == nullptr) return false;
    size_t i = 0;
    while (i < 24 && IsSpace(line[i])) ++i;
    if (std::memcmp(line + i, "trailer", 7) == 0) return true;
    uint64_t first = 0, count = 0;
    for (; i < 48 && IsDigit(line[i]); ++i) first = first * 10 + (line[i] - '0');
    if (i >= 47 || line[i] != ' ') return false;
    for (++i; i < 48 && IsDigit(line[i]); ++i) count = count * 10 + (line[i] - '0');
    while (i < 48 && IsSpace(line[i])) ++i;
    pos += i;
    for (uint64_t k = 0; k < count && entries.size() < kMaxObjects; ++k, pos += 20) {
      const uint8_t* e = reader.View(pos, 20);
      if (e == nullptr || e[10] != ' ' || e[16] != ' ' || (e[17] != 'n' && e[17] != 'f')) return false;
      uint64_t offset = 0;
      for (int d = 0; d < 10; ++d) offset = offset * 10 + (e[d] - '0');
      if (e[17] == 'n') entries.push_back({offset, first + k});
    }
  }
  return false;
}

class PdfWalk {
 public:
  PdfWalk(CandidateReader& reader, CarveMatch& match) : m_reader(reader), m_match(match) {}

  bool Measure() {
    const uint8_t* header = m_reader.View(0, 8);
    if (header == nullptr || !IsDigit(header[5]) || header[6] != '.' || !IsDigit(header[7])) return false;
    const uint64_t limit = std::min(m_reader.Available(), kMaxSize);
    uint64_t pos = 8;
    for (unsigned update = 0; update < kMaxUpdates; ++update) {
      uint64_t at = 0, other = 0;
      // No end before the region's: the rest may lie further on.
      if (!m_reader.Find(kEof, 5, pos, limit, at)) return limit == m_reader.Available() && Broken(limit);
      if (AnotherFileStarts(m_reader, pos, at, other)) return Broken(other);
      if (!StreamsHold(pos, at)) return false;
      pos = at + 5;
      uint8_t c = 0;
      if (m_reader.U8(pos, c) && c == '\r') ++pos;
      if (m_reader.U8(pos, c) && c == '\n') ++pos;
      if (!DocumentContinues(m_reader, pos)) return XrefHolds(at) && Found(pos);
    }
    return false;
  }

  // Where the last "startxref" before the end marker at eof says the
  // cross-reference section lies; false when it states none.
  static bool StatedXref(CandidateReader& reader, uint64_t eof, uint64_t& xref) {
    const size_t back = static_cast<size_t>(std::min<uint64_t>(eof, 64));
    const uint8_t* p = reader.View(eof - back, back);
    return p != nullptr && NumberAfter(p, back, "startxref", xref) && xref > 0 && xref < eof;
  }

 private:
  bool Found(uint64_t end) {
    m_match.size = end;
    m_match.verified = true;
    return true;
  }

  // The structure breaks at or before pos: a split lies between the content
  // checked so far and there.
  bool Broken(uint64_t pos) {
    m_match.brokenAt = std::max<uint64_t>(pos, 1);
    m_match.checkedUntil = std::min(m_checked, pos);
    return false;
  }

  // Every stream between from and to whose dictionary gives its length.
  bool StreamsHold(uint64_t from, uint64_t to) {
    for (unsigned n = 0; n < kMaxStreams; ++n) {
      uint64_t at = 0;
      if (!m_reader.Find(kStream, 6, from, to, at)) return true;
      from = at + 6;
      if (at < 3 || m_reader.Equals(at - 3, "end", 3)) continue;
      const size_t back = static_cast<size_t>(std::min<uint64_t>(at, kDictionaryBack));
      const uint8_t* p = m_reader.View(at - back, back);
      // The keyword follows its dictionary's ">>"; the word elsewhere (in a
      // stream whose length is not given) is no stream's start.
      size_t before = back;
      while (p != nullptr && before > 0 && IsSpace(p[before - 1])) --before;
      if (p == nullptr || before < 2 || p[before - 1] != '>' || p[before - 2] != '>') continue;
      const uint8_t* object = FindLast(p, back, "obj");
      uint64_t length = 0;
      if (object == nullptr || !NumberAfter(object, static_cast<size_t>(p + back - object), "/Length", length))
        continue;
      const bool flate = FirstFilterIsFlate(object, static_cast<size_t>(p + back - object));
      uint64_t data = at + 6;
      if (m_reader.Equals(data, "\r\n", 2))
        data += 2;
      else if (m_reader.Equals(data, "\n", 1))
        data += 1;
      const uint64_t end = data + length;
      if (!EndstreamAt(end) || end > to) return Broken(std::min(end + 11, to));
      if (flate && !InflateRange(m_reader, data, length, true, kMaxInflated, [](const uint8_t*, size_t) {}))
        return Broken(end + 11);
      m_checked = end;
      from = end;
    }
    return true;
  }

  bool EndstreamAt(uint64_t pos) {
    const uint8_t* p = m_reader.View(pos, 11);
    if (p == nullptr) return false;
    size_t i = 0;
    while (i < 2 && (p[i] == '\r' || p[i] == '\n')) ++i;
    return std::memcmp(p + i, "endstream", 9) == 0;
  }

  static bool FirstFilterIsFlate(const uint8_t* p, size_t n) {
    const uint8_t* at = FindLast(p, n, "/Filter");
    if (at == nullptr) return false;
    const uint8_t* end = p + n;
    const uint8_t* q = at + 7;
    while (q < end && (IsSpace(*q) || *q == '[')) ++q;
    return end - q >= 12 && std::memcmp(q, "/FlateDecode", 12) == 0;
  }

  // The cross-reference section of the file ending at the marker at eof.
  bool XrefHolds(uint64_t eof) {
    uint64_t xref = 0;
    std::vector<XrefEntry> entries;
    if (!StatedXref(m_reader, eof, xref)) return true;  // nothing stated, nothing to check
    if (!ReadXref(m_reader, xref, entries)) return Broken(xref + 1);
    std::sort(entries.begin(), entries.end(),
              [](const XrefEntry& a, const XrefEntry& b) { return a.offset < b.offset; });
    for (const XrefEntry& e : entries) {
      if (!ObjectAt(m_reader, e.offset, e.number)) return Broken(e.offset + 1);
      m_checked = std::max(m_checked, e.offset);
    }
    return true;
  }

  CandidateReader& m_reader;
  CarveMatch& m_match;
  uint64_t m_checked = 0;  // how far the content checked
};

bool MeasurePdf(CandidateReader& reader, CarveMatch& match) { return PdfWalk(reader, match).Measure(); }

// Where the objects that a cross-reference section lists lie decides the split:
// those up to some object begin where they are stated, the rest gap bytes
// further on. The split lies after the last of the first and no later than the
// first of the others; none, or more than one, in that range that makes the
// whole file check, and the gap is not the file's. device reads the device as
// it lies from the candidate's start.
bool SplitByObjects(SplitSearch& search, CandidateReader& device, const ClusterMap::Area& area, uint64_t stated,
                    uint64_t gap, std::vector<XrefEntry>& entries, CarveMatch& match) {
  const uint64_t start = search.Start();
  std::sort(entries.begin(), entries.end(), [](const XrefEntry& a, const XrefEntry& b) { return a.offset < b.offset; });
  size_t first = 0;
  while (first < entries.size() && ObjectAt(device, entries[first].offset, entries[first].number)) ++first;
  for (size_t i = first; i < entries.size(); ++i)
    if (!ObjectAt(device, entries[i].offset + gap, entries[i].number)) return false;
  const uint64_t lower = start + (first > 0 ? entries[first - 1].offset + 1 : 8);
  const uint64_t upper = start + (first < entries.size() ? entries[first].offset : stated);
  unsigned found = 0;
  for (uint64_t s : SplitsBelow(area, start, ClusterAtOrBefore(area, upper) + area.cluster, lower, kMaxSplits)) {
    CarveMatch trial;
    if (search.Try(s - start, gap, trial) && found++ == 0) match = trial;
  }
  return found == 1;
}

// The first end marker after from that no verified file holds, and the
// cross-reference offset that it states.
bool StatedAfter(SplitSearch& search, CandidateReader& device, uint64_t from, uint64_t& stated) {
  const uint64_t limit = std::min(device.Available(), kMaxSize);
  for (uint64_t eof = 0; device.Find(kEof, 5, from, limit, eof); from = eof + 5)
    if (!search.Clusters().Claimed(search.Start() + eof)) return PdfWalk::StatedXref(device, eof, stated);
  return false;
}

// The rest of a PDF in two pieces holds its cross-reference section, which
// lies gap bytes after where "startxref" says: the gaps (whole numbers of
// clusters, as both pieces start on one) to the free clusters after that place
// where an "xref" keyword or an object lies are tried in turn.
bool ReassemblePdf(SplitSearch& search, const CarveMatch& contiguous, CarveMatch& match) {
  const uint64_t start = search.Start();
  const ClusterMap::Area* area = search.Clusters().AreaOf(start);
  if (area == nullptr || contiguous.brokenAt == 0) return false;
  return search.RunOnDevice([&](CandidateReader& device) {
    uint64_t stated = 0;
    if (!StatedAfter(search, device, contiguous.brokenAt, stated)) return false;
    const uint64_t within = (start + stated - area->origin) % area->cluster;
    for (uint64_t cluster : search.Clusters().FreeClusters(start + stated + 1, kMaxContinuations)) {
      if (cluster + within <= start + stated) continue;
      const uint64_t gap = cluster + within - (start + stated);
      std::vector<XrefEntry> entries;
      if (ReadXref(device, stated + gap, entries) && SplitByObjects(search, device, *area, stated, gap, entries, match))
        return true;
    }
    return false;
  });
}

}  // namespace

extern const CarveFormat kPdfFormat = {"pdf", "pdf", 0, 5, "%PDF-", kMaxSize, MeasurePdf, ReassemblePdf};
