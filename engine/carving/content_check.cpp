#include "engine/carving/content_check.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "engine/carving/carve_format.h"

namespace {

// Extensions that files of the carved formats go by beside the formats' own,
// with the formats (by their names in the format table) that such a file is
// written in. Some are shared with kinds that are not carved: FAT's short
// (8.3) names ("XLS" is also an old Excel file, "FLA" a Flash document),
// ".ts" (TypeScript sources too) and the scripts' (a Python module or Perl
// library has no interpreter line). A file with one of those that does not
// open as one of the carved formats is left unchecked when its first bytes
// can be the other kind's; when they cannot, it is neither.
enum Other : unsigned {
  kNone = 0,
  kText = 1,      // any text (RTF and HTML saved as ".doc" or ".xls" too)
  kCompound = 2,  // an OLE compound file (old Office and Flash documents)
  kAnything = 4,  // a short name of an extension not known here
};
struct OtherName {
  const char* extension;
  const char* formats[2];
  unsigned shared;  // Other bits: what else a file of this name may be
};
const OtherName kOtherNames[] = {
    {"jpeg", {"jpeg"}, kNone},
    {"jpe", {"jpeg"}, kNone},
    {"tiff", {"tiff"}, kNone},
    {"cr2", {"tiff"}, kNone},
    {"dng", {"tiff"}, kNone},
    {"nef", {"tiff"}, kNone},
    {"arw", {"tiff"}, kNone},
    {"docx", {"zip"}, kNone},
    {"xlsx", {"zip"}, kNone},
    {"pptx", {"zip"}, kNone},
    {"odt", {"zip"}, kNone},
    {"ods", {"zip"}, kNone},
    {"odp", {"zip"}, kNone},
    {"epub", {"zip"}, kNone},
    {"mp4", {"mp4", "mov"}, kNone},
    {"m4a", {"mp4", "mov"}, kNone},
    {"m4v", {"mp4", "mov"}, kNone},
    {"mov", {"mp4", "mov"}, kNone},
    {"3gp", {"mp4", "mov"}, kNone},
    {"3g2", {"mp4", "mov"}, kNone},
    {"heic", {"mp4"}, kNone},
    {"avif", {"mp4"}, kNone},
    {"oga", {"ogg"}, kNone},
    {"ogv", {"ogg"}, kNone},
    {"opus", {"ogg"}, kNone},
    {"spx", {"ogg"}, kNone},
    {"mpeg", {"mpeg-ps"}, kNone},
    {"vob", {"mpeg-ps"}, kNone},
    {"ts", {"mpeg-ts", "m2ts"}, kText},
    {"mts", {"mpeg-ts", "m2ts"}, kNone},
    {"m2ts", {"mpeg-ts", "m2ts"}, kNone},
    {"xls", {"zip"}, kText | kCompound},
    {"doc", {"zip"}, kText | kCompound},
    {"ppt", {"zip"}, kCompound},
    {"web", {"webp"}, kText},
    {"fla", {"flac", "zip"}, kCompound},
    {"opu", {"ogg"}, kAnything},
    {"m2t", {"mpeg-ts", "m2ts"}, kAnything},
    {"hei", {"mp4"}, kAnything},
    {"py", {"script"}, kText},
    {"pl", {"script"}, kText},
    {"mpe", {"mpeg-ps"}, kAnything},
};

// Whether a file that opens with head (got bytes) can be of a kind in shared.
bool CanBeOther(unsigned shared, const uint8_t* head, size_t got) {
  static const uint8_t kCompoundMagic[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (shared & kAnything) return true;
  if ((shared & kCompound) && got >= sizeof(kCompoundMagic) &&
      std::memcmp(head, kCompoundMagic, sizeof(kCompoundMagic)) == 0)
    return true;
  const auto text = [](uint8_t b) { return b >= 0x20 || b == '\t' || b == '\n' || b == '\r' || b == '\f'; };
  return (shared & kText) && std::all_of(head, head + got, text);
}

const OtherName* OtherNameOf(const std::string& extension) {
  for (const OtherName& other : kOtherNames)
    if (extension == other.extension) return &other;
  return nullptr;
}

// Whether a file with this extension may be written in format.
bool NameFits(const std::string& extension, const CarveFormat& format) {
  if (const OtherName* other = OtherNameOf(extension)) {
    for (const char* name : other->formats)
      if (name != nullptr && std::strcmp(name, format.name) == 0) return true;
    return false;
  }
  return extension == format.extension;
}

std::string ExtensionOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 == name.size()) return std::string();
  std::string extension = name.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

// Bytes after a file's end that the file may still carry: a sector's slack.
constexpr uint64_t kTrailer = 512;

// The file must end where its size says, or a little before when it ends in
// zeros (padding to a sector); a parse that stopped well short of the size
// found the data turn into something else.
bool Fits(CandidateReader& reader, const CarveMatch& match, uint64_t size) {
  if (match.size == 0 || match.size > size) return false;
  if (match.size == size) return true;
  if (size - match.size > kTrailer) return false;
  const uint8_t* tail = reader.View(match.size, static_cast<size_t>(size - match.size));
  return tail != nullptr && std::all_of(tail, tail + (size - match.size), [](uint8_t b) { return b == 0; });
}

// A file that opens on a sector inside: bytes that only a stated length holds
// together are not one file. (A file whose content checked to its end holds no
// other data: what is found inside it, a thumbnail, an image of a document, is
// its own.) The file found may go on past the end, over what follows the named
// file on its medium, as the file that took the named file's later clusters
// does. A stream's own tail (packs or frames on a later sector, ending where
// the file ends) is no other file.
// Sectors are read in blocks; a parser reads further only where a signature is.
constexpr size_t kInnerBlock = 1 << 20;

bool OpensAt(const CarveFormat& format, const uint8_t* sector) {
  return std::memcmp(sector + format.magicOffset, format.magic, format.magicLength) == 0;
}

// Whether the stream that opens at start, which ran past size, ends at size as
// well when it is cut there: the named file's own tail, followed by more of its
// kind on the medium.
bool EndsAt(CarveSource& bytes, const CarveFormat& format, uint64_t start, uint64_t size, const uint8_t* held,
            size_t heldLength, ReaderScratch& scratch) {
  CandidateReader reader(bytes, start, size, held, static_cast<size_t>(std::min<uint64_t>(heldLength, size - start)),
                         scratch);
  CarveMatch match;
  return format.measure(reader, match) && start + match.size == size;
}

bool HoldsAnotherFile(CarveSource& bytes, uint64_t size, const char* extension) {
  const CarveFormatList formats = CarveFormats();
  std::vector<uint8_t> block(kInnerBlock);
  ReaderScratch scratch;
  // The last sector may hold only the start of a sector inside the file: the
  // rest of it, what follows, is read with it.
  const uint64_t sectors = (size + kSectorSize - 1) / kSectorSize * kSectorSize;
  for (uint64_t at = kSectorSize; at < size; at += kInnerBlock) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kInnerBlock, sectors - at));
    const size_t got = bytes.ReadAt(at, block.data(), want);
    for (size_t s = 0; s < got && at + s < size; s += kSectorSize) {
      for (unsigned i = 0; i < formats.count; ++i) {
        const CarveFormat& format = *formats.items[i];
        if (got - s < static_cast<size_t>(format.magicOffset) + format.magicLength ||
            !OpensAt(format, block.data() + s))
          continue;
        const uint64_t start = at + s;
        CandidateReader reader(bytes, start, std::min(bytes.Size(), start + format.maxSize), block.data() + s, got - s,
                               scratch);
        CarveMatch match;
        if (!format.measure(reader, match)) continue;
        const char* found = match.extension != nullptr ? match.extension : format.extension;
        if (std::strcmp(found, extension) != 0 || start + match.size < size) return true;
        return start + match.size > size && !EndsAt(bytes, format, start, size, block.data() + s, got - s, scratch);
      }
    }
    if (got < want && at + got < size) return false;
  }
  return false;
}

// The file as it lies on a medium: its bytes, then the zeros of its last
// sector's slack. A parser that ends a file only where other bytes begin (text)
// finds its end there, as carving would.
class WithSlack final : public CarveSource {
 public:
  WithSlack(CarveSource& file, uint64_t size) : m_file(file), m_size(size) {}
  size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t length) override {
    if (offset >= Size()) return 0;
    length = static_cast<size_t>(std::min<uint64_t>(length, Size() - offset));
    const size_t got = offset < m_size ? m_file.ReadAt(offset, buffer, std::min<uint64_t>(length, m_size - offset)) : 0;
    if (offset + got < m_size) return got;
    std::fill(buffer + got, buffer + length, uint8_t{0});
    return length;
  }
  uint64_t Size() const override { return m_size + kSectorSize; }

 private:
  CarveSource& m_file;
  uint64_t m_size;
};

}  // namespace

bool IsCheckedName(const std::string& name) {
  const std::string extension = ExtensionOf(name);
  if (extension.empty()) return false;
  const CarveFormatList formats = CarveFormats();
  for (unsigned i = 0; i < formats.count; ++i)
    if (NameFits(extension, *formats.items[i])) return true;
  return false;
}

ContentVerdict CheckContent(CarveSource& bytes, uint64_t size, const std::string& name) {
  const std::string extension = ExtensionOf(name);
  if (!IsCheckedName(name)) return ContentVerdict::kUnchecked;
  uint8_t head[64] = {};
  const size_t got = bytes.ReadAt(0, head, static_cast<size_t>(std::min<uint64_t>(sizeof(head), size)));
  const CarveFormatList formats = CarveFormats();
  ReaderScratch scratch;
  bool opens = false;  // as any carved format
  for (unsigned i = 0; i < formats.count; ++i) {
    const CarveFormat& format = *formats.items[i];
    if (got < static_cast<size_t>(format.magicOffset) + format.magicLength ||
        std::memcmp(head + format.magicOffset, format.magic, format.magicLength) != 0)
      continue;
    opens = true;
    if (!NameFits(extension, format)) continue;
    WithSlack slack(bytes, size);
    CandidateReader reader(slack, 0, slack.Size(), nullptr, 0, scratch);
    CarveMatch match;
    if (!format.measure(reader, match) || !Fits(reader, match, size)) continue;
    const char* found = match.extension != nullptr ? match.extension : format.extension;
    return !match.verified && HoldsAnotherFile(bytes, match.size, found) ? ContentVerdict::kBroken
                                                                         : ContentVerdict::kSound;
  }
  const OtherName* other = OtherNameOf(extension);
  return opens || other == nullptr || !CanBeOther(other->shared, head, got) ? ContentVerdict::kBroken
                                                                            : ContentVerdict::kUnchecked;
}
