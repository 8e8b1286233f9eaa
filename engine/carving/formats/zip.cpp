// ZIP and the formats built on it (docx, xlsx, pptx, OpenDocument, EPUB): the
// local entries are walked from the start, then the central directory and its
// end record. The end record's own offsets are only compared with what the walk
// found, never followed, so a directory that points elsewhere rejects the file.
// The inner names tell which document a zip is.
#include "engine/carving/carve_format.h"
#include "engine/carving/split_search.h"
#include "engine/carving/zip_entry_check.h"

#include <cstring>

namespace {

constexpr unsigned kMaxEntries = 1 << 20;

struct ZipKind {
  bool contentTypes = false;  // [Content_Types].xml: an Office Open XML package
  const char* office = nullptr;
  const char* mimetype = nullptr;  // from an OpenDocument or EPUB "mimetype" entry
};

bool StartsWith(const uint8_t* name, size_t length, const char* prefix) {
  size_t n = std::strlen(prefix);
  return length >= n && std::memcmp(name, prefix, n) == 0;
}

void ClassifyName(const uint8_t* name, size_t length, ZipKind& kind) {
  if (length == 19 && std::memcmp(name, "[Content_Types].xml", 19) == 0) kind.contentTypes = true;
  if (kind.office != nullptr) return;
  if (StartsWith(name, length, "word/")) kind.office = "docx";
  if (StartsWith(name, length, "xl/")) kind.office = "xlsx";
  if (StartsWith(name, length, "ppt/")) kind.office = "pptx";
}

void ClassifyMimetype(CandidateReader& reader, uint64_t at, uint32_t length, ZipKind& kind) {
  static const struct {
    const char* type;
    const char* extension;
  } kTypes[] = {{"application/vnd.oasis.opendocument.text", "odt"},
                {"application/vnd.oasis.opendocument.spreadsheet", "ods"},
                {"application/vnd.oasis.opendocument.presentation", "odp"},
                {"application/epub+zip", "epub"}};
  for (const auto& t : kTypes)
    if (length == std::strlen(t.type) && reader.Equals(at, t.type, length)) kind.mimetype = t.extension;
}

// Sizes of a local entry, with the ZIP64 extra field where the header defers to it.
bool Zip64Sizes(CandidateReader& reader, uint64_t extra, uint16_t extraLength, uint64_t& compressed) {
  for (uint64_t p = extra; p + 4 <= extra + extraLength;) {
    uint16_t id = 0, size = 0;
    if (!reader.U16LE(p, id) || !reader.U16LE(p + 2, size)) return false;
    if (id == 1) return size >= 16 && reader.U64LE(p + 12, compressed);
    p += 4 + static_cast<uint64_t>(size);
  }
  return false;
}

// The end of an entry whose sizes follow its data (flag bit 3): the first data
// descriptor whose compressed size matches the distance, with or without its
// signature.
bool FindDescriptor(CandidateReader& reader, uint64_t data, uint64_t& next) {
  static const char kPk[] = "PK";
  for (uint64_t pos = data;; ++pos) {
    uint64_t at = 0;
    if (!reader.Find(kPk, 2, pos, reader.Available(), at)) return false;
    pos = at;
    const uint8_t* sig = reader.View(at, 4);
    if (sig == nullptr) return false;
    uint32_t size32 = 0;
    uint64_t size64 = 0;
    if (sig[2] == 7 && sig[3] == 8) {
      if (reader.U32LE(at + 8, size32) && size32 == at - data) return (next = at + 16), true;
      if (reader.U64LE(at + 8, size64) && size64 == at - data) return (next = at + 24), true;
    } else if ((sig[2] == 3 && sig[3] == 4) || (sig[2] == 1 && sig[3] == 2)) {
      if (at >= data + 12 && reader.U32LE(at - 8, size32) && size32 == at - 12 - data) return (next = at), true;
    }
  }
}

// Walks the local entries; pos ends at the first byte after them, last at the
// header of the last one (a file cut short was cut after it).
bool WalkEntries(CandidateReader& reader, uint64_t& pos, uint32_t& entries, ZipKind& kind, uint64_t& last) {
  for (entries = 0; reader.Equals(pos, "PK\x03\x04", 4); ++entries) {
    const uint8_t* h = reader.View(pos, 30);
    last = pos;
    if (h == nullptr || entries >= kMaxEntries) return false;
    const uint16_t flags = LoadLE16(h + 6), method = LoadLE16(h + 8);
    const uint16_t nameLength = LoadLE16(h + 26), extraLength = LoadLE16(h + 28);
    uint64_t compressed = LoadLE32(h + 18);
    const uint64_t name = pos + 30, data = name + nameLength + extraLength;
    const uint8_t* n = reader.View(name, nameLength);
    if (n == nullptr) return false;
    ClassifyName(n, nameLength, kind);
    const bool mimetype = entries == 0 && nameLength == 8 && std::memcmp(n, "mimetype", 8) == 0 && method == 0;
    if (compressed == 0xFFFFFFFFu && !Zip64Sizes(reader, name + nameLength, extraLength, compressed)) return false;
    if (mimetype) ClassifyMimetype(reader, data, static_cast<uint32_t>(compressed), kind);
    if ((flags & 8) && compressed == 0) {
      if (!FindDescriptor(reader, data, pos)) return false;
      continue;
    }
    pos = data + compressed;
    if (flags & 8) pos += reader.Equals(pos, "PK\x07\x08", 4) ? 16 : 12;
  }
  return entries > 0;
}

// Every entry that the central directory lists, checked against its CRC-32:
// kUnchecked when some entry could not be (another method, ZIP64 sizes).
EntryCheck CheckEntries(CandidateReader& reader, uint64_t directory, uint64_t directoryEnd) {
  EntryCheck result = EntryCheck::kMatches;
  for (uint64_t pos = directory; pos < directoryEnd;) {
    const uint8_t* h = reader.View(pos, 46);
    if (h == nullptr) return EntryCheck::kDiffers;
    ZipEntry entry;
    entry.method = LoadLE16(h + 10);
    entry.crc = LoadLE32(h + 16);
    entry.compressed = LoadLE32(h + 20);
    entry.uncompressed = LoadLE32(h + 24);
    const uint64_t local = LoadLE32(h + 42);
    pos += 46ull + LoadLE16(h + 28) + LoadLE16(h + 30) + LoadLE16(h + 32);
    const uint8_t* l = reader.View(local, 30);
    if (l == nullptr || std::memcmp(l, "PK\x03\x04", 4) != 0) return EntryCheck::kDiffers;
    entry.data = local + 30 + LoadLE16(l + 26) + LoadLE16(l + 28);
    EntryCheck check = entry.compressed == 0xFFFFFFFFu || entry.uncompressed == 0xFFFFFFFFu || local == 0xFFFFFFFFu
                           ? EntryCheck::kUnchecked
                           : CheckZipEntry(reader, entry);
    if (check == EntryCheck::kDiffers) return check;
    if (check == EntryCheck::kUnchecked) result = check;
  }
  return result;
}

// The directory and its end record after the local entries at pos; false when
// they do not agree with what the walk found.
bool ReadDirectory(CandidateReader& reader, uint64_t pos, uint32_t entries, uint64_t& directoryEnd, uint64_t& size) {
  const uint64_t directory = pos;
  uint32_t listed = 0;
  for (; reader.Equals(pos, "PK\x01\x02", 4); ++listed) {
    const uint8_t* h = reader.View(pos, 46);
    if (h == nullptr || listed >= kMaxEntries) return false;
    pos += 46ull + LoadLE16(h + 28) + LoadLE16(h + 30) + LoadLE16(h + 32);
  }
  directoryEnd = pos;
  uint64_t zip64Entries = 0, zip64Size = 0, zip64Offset = 0;
  bool zip64 = reader.Equals(pos, "PK\x06\x06", 4);
  if (zip64) {
    uint64_t recordSize = 0;
    if (!reader.U64LE(pos + 4, recordSize) || !reader.U64LE(pos + 32, zip64Entries) ||
        !reader.U64LE(pos + 40, zip64Size) || !reader.U64LE(pos + 48, zip64Offset))
      return false;
    pos += 12 + recordSize;
    if (!reader.Equals(pos, "PK\x06\x07", 4)) return false;
    pos += 20;
  }
  const uint8_t* end = reader.View(pos, 22);
  if (end == nullptr || std::memcmp(end, "PK\x05\x06", 4) != 0) return false;
  uint64_t total = LoadLE16(end + 10), length = LoadLE32(end + 12), offset = LoadLE32(end + 16);
  const uint64_t comment = LoadLE16(end + 20);
  if (zip64) total = zip64Entries, length = zip64Size, offset = zip64Offset;
  if (listed != entries || total != listed || length != directoryEnd - directory || offset != directory) return false;
  if (comment > reader.Available() - pos - 22) return false;
  size = pos + 22 + comment;
  return true;
}

// The structure first (local entries, directory, end record: a few reads),
// then every entry's CRC-32: a document joined at the wrong place fails the
// cheap test, one with other data inside an entry the costly one.
bool MeasureZip(CandidateReader& reader, CarveMatch& match) {
  uint64_t pos = 0, directoryEnd = 0, size = 0;
  uint32_t entries = 0;
  ZipKind kind;
  const bool walked = WalkEntries(reader, pos, entries, kind, match.checkedUntil);
  match.brokenAt = pos;
  if (!walked || !ReadDirectory(reader, pos, entries, directoryEnd, size)) return false;
  const EntryCheck check = CheckEntries(reader, pos, directoryEnd);
  if (check == EntryCheck::kDiffers) {
    match.brokenAt = size;  // whole as a structure, wrong inside
    return false;
  }
  match.size = size;
  match.verified = check == EntryCheck::kMatches;
  match.extension = kind.mimetype != nullptr ? kind.mimetype : kind.contentTypes ? kind.office : nullptr;
  return true;
}

bool ReassembleZip(SplitSearch& search, const CarveMatch& contiguous, CarveMatch& match) {
  return ReassembleBySplit(search, contiguous, match);
}

}  // namespace

extern const CarveFormat kZipFormat = {"zip", "zip", 0, 4, "PK\x03\x04", 4 * kGiB, MeasureZip, ReassembleZip};
