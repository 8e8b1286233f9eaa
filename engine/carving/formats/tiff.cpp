// TIFF and the raw camera files built on it (DNG, Canon CR2, Nikon NEF, Sony
// ARW): a file of image file directories whose entries point at the data. The
// file ends at the farthest byte that any directory, value or strip reaches; a
// pointer past the region rejects it. The first directory tells a raw file: a
// DNG version tag, or the camera maker's name.
#include "engine/carving/carve_format.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Bounds the distinct directories of one file and, separately, the pointers followed from one
// sub-directory entry.
constexpr unsigned kMaxDirectories = 256;
constexpr unsigned kMaxEntries = 4096;
constexpr uint32_t kMaxArray = 1 << 20;

enum Tag : uint16_t {
  kMake = 271,
  kStripOffsets = 273,
  kStripByteCounts = 279,
  kTileOffsets = 324,
  kTileByteCounts = 325,
  kSubIfds = 330,
  kJpegOffset = 513,
  kJpegLength = 514,
  kExifIfd = 34665,
  kGpsIfd = 34853,
  kInteropIfd = 40965,
  kDngVersion = 50706,
};

// Works through a list of directory offsets, starting with the one in the header. Measure takes an
// offset, Directory reads its entries and adds the next directory and any sub-directories to
// m_pending, and Reach raises m_end for each range found inside the region. What is left in m_end
// when the list runs dry is the file's size.
class TiffWalker {
 public:
  TiffWalker(CandidateReader& reader, bool bigEndian) : m_reader(reader), m_big(bigEndian) {}

  bool Measure(uint64_t& size) {
    uint32_t first = 0;
    if (!U32(4, first)) return false;
    m_pending.push_back(first);
    while (!m_pending.empty()) {
      uint32_t ifd = m_pending.back();
      m_pending.pop_back();
      // Directories may point at each other, so one already read is skipped and a cycle ends. An
      // offset joins m_seen only after Directory returns, which is how Directory recognises the
      // first one: m_seen is still empty.
      if (std::find(m_seen.begin(), m_seen.end(), ifd) != m_seen.end()) continue;
      if (m_seen.size() >= kMaxDirectories || !Directory(ifd)) return false;
      m_seen.push_back(ifd);
    }
    size = m_end;
    // Directories that hold no strips, tiles or JPEG data do not make a file, however well they
    // parse.
    return m_hasImage;
  }

  bool IsDng() const { return m_dng; }
  // Whether the first directory's maker name starts with prefix (at most 5 characters).
  bool MakeIs(const char* prefix) const { return std::strncmp(m_make, prefix, std::strlen(prefix)) == 0; }

 private:
  struct Entry {
    uint16_t tag, type;
    uint32_t count;
    uint64_t valueAt;  // where the values are: in the entry itself or where it points
  };

  bool U16(uint64_t pos, uint16_t& v) { return m_big ? m_reader.U16BE(pos, v) : m_reader.U16LE(pos, v); }
  bool U32(uint64_t pos, uint32_t& v) { return m_big ? m_reader.U32BE(pos, v) : m_reader.U32LE(pos, v); }

  static unsigned TypeSize(uint16_t type) {
    // Bytes per value, indexed by the entry's type code; 0 marks a code without a known size.
    static const unsigned sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < sizeof(sizes) / sizeof(sizes[0]) ? sizes[type] : 0;
  }

  // end is exclusive and counted from the candidate's start, so a range that ends exactly at the
  // region's end still passes.
  bool Reach(uint64_t end) {
    if (end > m_reader.Available()) return false;
    m_end = std::max(m_end, end);
    return true;
  }

  // Reads 16-bit (type 3) or 32-bit (types 4 and 13) values; any other type fails and so rejects
  // the file. The index is not compared with the count here: callers stay below it.
  bool Value(const Entry& e, uint32_t index, uint32_t& value) {
    if (e.type == 3) {
      uint16_t v = 0;
      if (!U16(e.valueAt + 2ull * index, v)) return false;
      value = v;
      return true;
    }
    return e.type == 4 || e.type == 13 ? U32(e.valueAt + 4ull * index, value) : false;
  }

  bool Directory(uint32_t ifd) {
    uint16_t count = 0;
    if (ifd < 8 || !U16(ifd, count) || count == 0 || count > kMaxEntries) return false;
    // A two-byte count, 12 bytes per entry, then the four-byte offset of the next directory: with
    // ifd 8 and 10 entries, the entries end at 130 and the directory at 134.
    const uint64_t entriesEnd = ifd + 2ull + 12ull * count;
    uint32_t next = 0;
    if (!Reach(entriesEnd + 4) || !U32(entriesEnd, next)) return false;
    if (next != 0) m_pending.push_back(next);
    const bool first = m_seen.empty();
    std::vector<Entry> entries;
    for (uint16_t i = 0; i < count; ++i) {
      uint64_t at = ifd + 2ull + 12ull * i;
      Entry e{};
      if (!U16(at, e.tag) || !U16(at + 2, e.type) || !U32(at + 4, e.count)) return false;
      unsigned unit = TypeSize(e.type);
      if (unit == 0) continue;  // readers skip types they do not know
      uint64_t bytes = static_cast<uint64_t>(e.count) * unit;
      e.valueAt = at + 8;
      // Values of up to four bytes sit in the entry itself: two 16-bit values do, three take 6
      // bytes and are pointed to. The product is 64-bit, so a huge count cannot wrap past the
      // range check.
      if (bytes > 4) {
        uint32_t offset = 0;
        if (!U32(at + 8, offset) || !Reach(static_cast<uint64_t>(offset) + bytes)) return false;
        e.valueAt = offset;
      }
      if (first) Identify(e);
      entries.push_back(e);
    }
    return DataExtents(entries);
  }

  void Identify(const Entry& e) {
    if (e.tag == kDngVersion) m_dng = true;
    if (e.tag != kMake || e.type != 2) return;
    // Copies at most five bytes into the zero-filled six-byte array, so the name stays terminated
    // for strncmp.
    const size_t n = std::min<size_t>(sizeof(m_make) - 1, e.count);
    const uint8_t* name = m_reader.View(e.valueAt, n);
    if (name != nullptr) std::memcpy(m_make, name, n);
  }

  const Entry* Find(const std::vector<Entry>& entries, uint16_t tag) {
    for (const Entry& e : entries)
      if (e.tag == tag) return &e;
    return nullptr;
  }

  // Offsets paired with byte counts: strips, tiles, the embedded JPEG.
  bool Pairs(const std::vector<Entry>& entries, uint16_t offsetsTag, uint16_t countsTag) {
    const Entry* offsets = Find(entries, offsetsTag);
    const Entry* counts = Find(entries, countsTag);
    // A directory need not have each kind of data; only a complete pair is checked.
    if (offsets == nullptr || counts == nullptr) return true;
    if (offsets->count != counts->count || offsets->count > kMaxArray) return false;
    m_hasImage = m_hasImage || offsets->count > 0;
    for (uint32_t i = 0; i < offsets->count; ++i) {
      uint32_t offset = 0, length = 0;
      if (!Value(*offsets, i, offset) || !Value(*counts, i, length)) return false;
      if (!Reach(static_cast<uint64_t>(offset) + length)) return false;
    }
    return true;
  }

  bool DataExtents(const std::vector<Entry>& entries) {
    if (!Pairs(entries, kStripOffsets, kStripByteCounts) || !Pairs(entries, kTileOffsets, kTileByteCounts) ||
        !Pairs(entries, kJpegOffset, kJpegLength))
      return false;
    // These offsets are only queued; Directory checks each when its turn comes.
    for (uint16_t tag : {kSubIfds, kExifIfd, kGpsIfd, kInteropIfd}) {
      const Entry* e = Find(entries, tag);
      if (e == nullptr) continue;
      for (uint32_t i = 0; i < e->count && i < kMaxDirectories; ++i) {
        uint32_t offset = 0;
        if (!Value(*e, i, offset)) return false;
        m_pending.push_back(offset);
      }
    }
    return true;
  }

  CandidateReader& m_reader;
  bool m_big;
  uint64_t m_end = 8;
  bool m_hasImage = false;
  bool m_dng = false;
  char m_make[6] = {};
  std::vector<uint32_t> m_pending;
  std::vector<uint32_t> m_seen;
};

bool MeasureTiff(CandidateReader& reader, CarveMatch& match, bool bigEndian) {
  TiffWalker walker(reader, bigEndian);
  if (!walker.Measure(match.size)) return false;
  match.verified = true;  // directories and strips, spread over the file, all agree
  // The DNG tag is tested first, so a DNG whose maker is "NIKON" is still named dng.
  if (walker.IsDng())
    match.extension = "dng";
  else if (!bigEndian && reader.Equals(8, "CR\x02", 3))
    match.extension = "cr2";
  else if (walker.MakeIs("NIKON"))
    match.extension = "nef";
  else if (walker.MakeIs("SONY"))
    match.extension = "arw";
  return true;
}

bool MeasureTiffLE(CandidateReader& reader, CarveMatch& match) { return MeasureTiff(reader, match, false); }
bool MeasureTiffBE(CandidateReader& reader, CarveMatch& match) { return MeasureTiff(reader, match, true); }

}  // namespace

extern const CarveFormat kTiffLEFormat = {"tiff", "tif", 0, 4, "II*\0", 4 * kGiB, MeasureTiffLE, nullptr};
// The length is given apart from the pattern because the NUL inside it would end a C string after
// "MM".
extern const CarveFormat kTiffBEFormat = {"tiff", "tif", 0, 4, "MM\0*", 4 * kGiB, MeasureTiffBE, nullptr};
