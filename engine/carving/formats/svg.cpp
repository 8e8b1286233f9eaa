// SVG: XML text whose root element is <svg>, after an optional prolog (XML
// declaration, comments, a document type). The file ends at the tag that closes
// the root (nested <svg> elements counted, comments and CDATA sections skipped)
// and the line break after it. Every byte up to there must be text, so a file
// whose tail was overwritten by binary data is rejected.
#include "engine/carving/carve_format.h"

namespace {

constexpr uint64_t kMaxProlog = 64 * 1024;
constexpr uint64_t kMaxSvg = 64 * kMiB;

bool IsText(uint8_t b) { return b >= 0x20 || b == '\t' || b == '\n' || b == '\r'; }
bool IsSpace(uint8_t b) { return b == ' ' || b == '\t' || b == '\n' || b == '\r'; }

class SvgWalk {
 public:
  explicit SvgWalk(CandidateReader& reader) : m_reader(reader) {}

  bool Measure(CarveMatch& match) {
    uint64_t pos = 0;
    if (!SkipProlog(pos)) return false;
    unsigned depth = 0;
    for (;;) {
      uint8_t c = 0;
      if (pos >= kMaxSvg || !Text(pos, c)) return false;
      if (c != '<') {
        ++pos;
      } else if (m_reader.Equals(pos, "<!--", 4)) {
        if (!SkipPast(pos, "-->", 3)) return false;
      } else if (m_reader.Equals(pos, "<![CDATA[", 9)) {
        if (!SkipPast(pos, "]]>", 3)) return false;
      } else if (Opens(pos)) {
        bool selfClosing = false;
        if (!TagEnd(pos, selfClosing)) return false;
        if (!selfClosing) ++depth;
        if (depth == 0) break;
      } else if (m_reader.Equals(pos, "</svg", 5) && Delimits(pos + 5)) {
        bool selfClosing = false;
        if (!TagEnd(pos, selfClosing)) return false;
        if (--depth == 0) break;
      } else {
        ++pos;
      }
    }
    // The line break that ends the last line, within the sector: a file that
    // follows starts at a sector of its own.
    uint8_t c = 0;
    while (pos % kSectorSize != 0 && m_reader.U8(pos, c) && IsSpace(c)) ++pos;
    match.size = pos;
    return true;
  }

 private:
  bool Text(uint64_t pos, uint8_t& c) { return m_reader.U8(pos, c) && IsText(c); }

  bool Delimits(uint64_t pos) {
    uint8_t c = 0;
    return m_reader.U8(pos, c) && (IsSpace(c) || c == '>' || c == '/');
  }

  bool Opens(uint64_t pos) { return m_reader.Equals(pos, "<svg", 4) && Delimits(pos + 4); }

  // From pos to just after the next pattern, over text only.
  bool SkipPast(uint64_t& pos, const char* pattern, size_t n) {
    for (uint8_t c = 0; Text(pos, c); ++pos)
      if (c == static_cast<uint8_t>(pattern[0]) && m_reader.Equals(pos, pattern, n)) {
        pos += n;
        return true;
      }
    return false;
  }

  // From a tag's "<" to just after its ">", which a quoted attribute value may hold.
  bool TagEnd(uint64_t& pos, bool& selfClosing) {
    uint8_t quote = 0, previous = 0;
    for (uint8_t c = 0; Text(pos, c); ++pos, previous = c) {
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        selfClosing = previous == '/';
        ++pos;
        return true;
      }
    }
    return false;
  }

  // Up to the root element's "<svg".
  bool SkipProlog(uint64_t& pos) {
    while (pos < kMaxProlog) {
      uint8_t c = 0;
      if (!Text(pos, c)) return false;
      if (IsSpace(c)) {
        ++pos;
      } else if (m_reader.Equals(pos, "<?", 2)) {
        if (!SkipPast(pos, "?>", 2)) return false;
      } else if (m_reader.Equals(pos, "<!--", 4)) {
        if (!SkipPast(pos, "-->", 3)) return false;
      } else if (m_reader.Equals(pos, "<!DOCTYPE", 9)) {
        if (!SkipDoctype(pos)) return false;
      } else {
        return Opens(pos);
      }
    }
    return false;
  }

  // A document type, whose internal subset in brackets may hold ">".
  bool SkipDoctype(uint64_t& pos) {
    unsigned brackets = 0;
    for (uint8_t c = 0; pos < kMaxProlog && Text(pos, c); ++pos) {
      if (c == '[') ++brackets;
      if (c == ']' && brackets > 0) --brackets;
      if (c == '>' && brackets == 0) {
        ++pos;
        return true;
      }
    }
    return false;
  }

  CandidateReader& m_reader;
};

bool MeasureSvg(CandidateReader& reader, CarveMatch& match) { return SvgWalk(reader).Measure(match); }

}  // namespace

extern const CarveFormat kSvgXmlFormat = {"svg", "svg", 0, 5, "<?xml", kMaxSvg, MeasureSvg, nullptr};
extern const CarveFormat kSvgFormat = {"svg", "svg", 0, 4, "<svg", kMaxSvg, MeasureSvg, nullptr};
