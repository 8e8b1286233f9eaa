// PDF: from "%PDF-" to the "%%EOF" line that nothing of the document follows.
// An incremental update (or a linearized file's first-page section) puts more
// objects after an "%%EOF"; the file then goes on to the next one.
#include "engine/carving/carve_format.h"

namespace {

constexpr char kEof[] = "%%EOF";
constexpr char kHeader[] = "%PDF-";
constexpr uint64_t kMaxSize = 1 * kGiB;
constexpr unsigned kMaxUpdates = 1 << 16;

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
bool AnotherFileStarts(CandidateReader& reader, uint64_t from, uint64_t to) {
  for (uint64_t at = 0; reader.Find(kHeader, 5, from, to, at); from = at + 1)
    if (at % kSectorSize == 0) return true;
  return false;
}

bool MeasurePdf(CandidateReader& reader, CarveMatch& match) {
  const uint8_t* header = reader.View(0, 8);
  if (header == nullptr || !IsDigit(header[5]) || header[6] != '.' || !IsDigit(header[7])) return false;
  const uint64_t limit = reader.Available() < kMaxSize ? reader.Available() : kMaxSize;
  uint64_t pos = 8;
  for (unsigned update = 0; update < kMaxUpdates; ++update) {
    uint64_t at = 0;
    if (!reader.Find(kEof, 5, pos, limit, at) || AnotherFileStarts(reader, pos, at)) return false;
    pos = at + 5;
    uint8_t c = 0;
    if (reader.U8(pos, c) && c == '\r') ++pos;
    if (reader.U8(pos, c) && c == '\n') ++pos;
    if (!DocumentContinues(reader, pos)) {
      match.size = pos;
      match.verified = true;
      return true;
    }
  }
  return false;
}

}  // namespace

extern const CarveFormat kPdfFormat = {"pdf", "pdf", 0, 5, "%PDF-", kMaxSize, MeasurePdf, nullptr};
