// Ogg (Vorbis, Opus, Speex, FLAC, Theora): a chain of pages, each with its own
// CRC. The file opens with the first pages of its logical streams and ends with
// the page that ends the last of them, so checked pages give the exact end; a
// page of another file, or a damaged one, before that rejects the candidate. A
// chained file (streams one after another) goes on when the next stream opens
// right after the last page, not at a sector start where a new file could begin.
#include <cstring>

#include "engine/carving/carve_format.h"
#include "engine/carving/msb_crc.h"

namespace {

constexpr unsigned kMaxPages = 1 << 24;
constexpr unsigned kMaxStreams = 16;
constexpr uint8_t kFirstPage = 0x02, kLastPage = 0x04;

struct Stream {
  uint32_t serial = 0;
  uint32_t nextSequence = 0;
  bool open = false;
};

struct Page {
  uint8_t flags = 0;
  uint32_t serial = 0, sequence = 0;
  uint64_t bodyAt = 0, size = 0;
};

// The page at pos, its CRC checked.
bool ReadPage(CandidateReader& reader, uint64_t pos, Page& page) {
  const uint8_t* h = reader.View(pos, 27);
  if (h == nullptr || std::memcmp(h, "OggS", 4) != 0 || h[4] != 0 || (h[5] & ~7u) != 0) return false;
  page.flags = h[5];
  page.serial = LoadLE32(h + 14);
  page.sequence = LoadLE32(h + 18);
  const uint32_t stored = LoadLE32(h + 22);
  const unsigned segments = h[26];
  const uint8_t* table = reader.View(pos + 27, segments);
  if (table == nullptr) return false;
  uint64_t body = 0;
  for (unsigned i = 0; i < segments; ++i) body += table[i];
  page.bodyAt = pos + 27 + segments;
  page.size = 27 + segments + body;
  const uint8_t* p = reader.View(pos, static_cast<size_t>(page.size));
  if (p == nullptr) return false;
  static const uint8_t kZeros[4] = {};
  const MsbCrc& crc = OggPageCrc();
  uint32_t c = crc.Update(0, p, 22);
  c = crc.Update(c, kZeros, 4);
  c = crc.Update(c, p + 26, static_cast<size_t>(page.size - 26));
  return c == stored;
}

class OggWalk {
 public:
  explicit OggWalk(CandidateReader& reader) : m_reader(reader) {}

  bool Measure(CarveMatch& match) {
    uint64_t pos = 0;
    bool opening = true;  // first pages of the streams may still come
    for (unsigned n = 0; n < kMaxPages; ++n) {
      Page page;
      if (!ReadPage(m_reader, pos, page)) return false;
      if (page.flags & kFirstPage) {
        if (!opening || !Open(page)) return false;
      } else {
        opening = false;
      }
      Stream* s = Find(page.serial);
      if (s == nullptr || !s->open || page.sequence != s->nextSequence) return false;
      ++s->nextSequence;
      if (page.flags & kLastPage) s->open = false;
      pos += page.size;
      if (OpenCount() > 0) continue;
      // Every stream has ended: the file ends here unless a chained stream follows.
      Page next;
      if (pos % kSectorSize == 0 || !ReadPage(m_reader, pos, next) || !(next.flags & kFirstPage)) {
        match.size = pos;
        match.extension = m_video ? "ogv" : m_codec;
        match.verified = true;
        return true;
      }
      m_count = 0;
      opening = true;
    }
    return false;
  }

 private:
  bool Open(const Page& page) {
    if (Find(page.serial) != nullptr || m_count == kMaxStreams) return false;
    m_streams[m_count++] = Stream{page.serial, page.sequence, true};
    Identify(page);
    return true;
  }

  // The codec from the identification header that opens the stream.
  void Identify(const Page& page) {
    if (m_reader.Equals(page.bodyAt, "\x80theora", 7)) m_video = true;
    if (m_codec != nullptr) return;
    if (m_reader.Equals(page.bodyAt, "OpusHead", 8)) m_codec = "opus";
    if (m_reader.Equals(page.bodyAt, "Speex   ", 8)) m_codec = "spx";
    if (m_reader.Equals(page.bodyAt, "\x01vorbis", 7)) m_codec = "ogg";
  }

  Stream* Find(uint32_t serial) {
    for (unsigned i = 0; i < m_count; ++i)
      if (m_streams[i].serial == serial) return &m_streams[i];
    return nullptr;
  }

  unsigned OpenCount() const {
    unsigned open = 0;
    for (unsigned i = 0; i < m_count; ++i) open += m_streams[i].open ? 1 : 0;
    return open;
  }

  CandidateReader& m_reader;
  Stream m_streams[kMaxStreams];
  unsigned m_count = 0;
  const char* m_codec = nullptr;
  bool m_video = false;
};

bool MeasureOgg(CandidateReader& reader, CarveMatch& match) { return OggWalk(reader).Measure(match); }

}  // namespace

extern const CarveFormat kOggFormat = {"ogg", "ogg", 0, 4, "OggS", 16 * kGiB, MeasureOgg, nullptr};
