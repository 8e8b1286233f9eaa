// The check of a named file's bytes against what its name says, as the deep
// scan applies it to orphans and the quick scan's recovery to deleted files:
// real samples whole, cut short, with other files' data inside, and under the
// short names that FAT keeps.
#include "engine/carving/content_check.h"

#include <gtest/gtest.h>

#include <cstring>

#include "test/unit/engine_carving.h"

namespace {

using Bytes = std::vector<uint8_t>;

ContentVerdict Check(const std::string& name, const Bytes& bytes) {
  MemorySource source(bytes.data(), bytes.size());
  return CheckContent(source, bytes.size(), name);
}

Bytes Text(const char* text) { return Bytes(text, text + std::strlen(text)); }

// The first half of a sample, then other data up to its size: the file's
// clusters as The Sleuth Kit reads them when its rest lies elsewhere.
Bytes FirstHalfThen(const Bytes& file, const Bytes& other) {
  Bytes bytes(file.begin(), file.begin() + file.size() / 2 / kSector * kSector);
  Append(bytes, other);
  bytes.resize(file.size());
  return bytes;
}

TEST(EngineContentCheck, NamedFilesAreTrustedOnlyWhenTheirBytesAreTheFile) {
  const Bytes& jpg = SampleOf("jpg").bytes;
  const Bytes& xlsx = SampleOf("xlsx").bytes;
  const Bytes& mp3 = SampleOf("mp3").bytes;
  const Bytes& pdf = SampleOf("pdf").bytes;
  // A bitmap whose stated length runs over a whole other file after it.
  Bytes bmpOverJpeg = SampleOf("bmp").bytes;
  bmpOverJpeg.resize((bmpOverJpeg.size() + kSector - 1) / kSector * kSector);
  Append(bmpOverJpeg, jpg);
  PutLE32(bmpOverJpeg, 2, static_cast<uint32_t>(bmpOverJpeg.size()));
  // A recording whose stated length runs over a bitmap, which no content check vouches for either.
  Bytes wavOverBmp = SampleOf("wav").bytes;
  wavOverBmp.resize((wavOverBmp.size() + kSector - 1) / kSector * kSector);
  Append(wavOverBmp, SampleOf("bmp").bytes);
  PutLE32(wavOverBmp, 4, static_cast<uint32_t>(wavOverBmp.size() - 8));
  PutLE32(wavOverBmp, 40, static_cast<uint32_t>(wavOverBmp.size() - 44));
  const Bytes ole = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0, 0, 0, 0, 0, 0, 0, 0};
  const struct {
    const char* name;
    Bytes bytes;
    ContentVerdict verdict;
  } cases[] = {
      {"IMG_0001.JPG", jpg, ContentVerdict::kSound},
      {"IMG_0001.JPG", SampleOf("png").bytes, ContentVerdict::kBroken},
      {"IMG_0001.JPG", FirstHalfThen(jpg, Garbage(jpg.size(), 5)), ContentVerdict::kBroken},
      {"sheet.xlsx", FirstHalfThen(xlsx, jpg), ContentVerdict::kBroken},
      {"tune.mp3", mp3, ContentVerdict::kSound},
      {"tune.mp3", FirstHalfThen(mp3, jpg), ContentVerdict::kBroken},
      {"manual.pdf", pdf, ContentVerdict::kSound},
      {"manual.pdf", FirstHalfThen(pdf, Garbage(pdf.size(), 6)), ContentVerdict::kBroken},
      {"scan.bmp", bmpOverJpeg, ContentVerdict::kBroken},
      {"clip.wav", SampleOf("wav").bytes, ContentVerdict::kSound},
      {"clip.wav", wavOverBmp, ContentVerdict::kBroken},
      // Raw photos are TIFF files; scripts are known by their interpreter line.
      {"IMG_0001.DNG", SampleOf("dng").bytes, ContentVerdict::kSound},
      {"IMG_0001.DNG", FirstHalfThen(SampleOf("dng").bytes, jpg), ContentVerdict::kBroken},
      {"DSC_0001.NEF", SampleOf("nef").bytes, ContentVerdict::kSound},
      {"DSC_0001.NEF", FirstHalfThen(SampleOf("nef").bytes, Garbage(3000, 3)), ContentVerdict::kBroken},
      {"DSC00001.ARW", SampleOf("arw").bytes, ContentVerdict::kSound},
      {"DSC00001.ARW", SampleOf("jpg").bytes, ContentVerdict::kBroken},
      {"tool.py", SampleOf("py").bytes, ContentVerdict::kSound},
      {"tool.py", FirstHalfThen(SampleOf("py").bytes, jpg), ContentVerdict::kBroken},
      {"tool.pl", SampleOf("pl").bytes, ContentVerdict::kSound},
      {"tool.pl", FirstHalfThen(SampleOf("pl").bytes, jpg), ContentVerdict::kBroken},
      {"module.py", Text("import os\nprint(os.name)\n"), ContentVerdict::kUnchecked},
      // Short names: an xlsx checked as one, an old Excel file left alone.
      {"S0120~1.XLS", xlsx, ContentVerdict::kSound},
      {"S0120~1.XLS", FirstHalfThen(xlsx, Garbage(xlsx.size(), 7)), ContentVerdict::kBroken},
      {"BUDGET.XLS", ole, ContentVerdict::kUnchecked},
      {"app.ts", Text("export const answer: number = 42;\n"), ContentVerdict::kUnchecked},
      // Short names whose bytes are neither the carved kind nor the other.
      {"app.ts", Garbage(3000, 9), ContentVerdict::kBroken},
      {"IMAGE_~7.WEB", Garbage(3000, 10), ContentVerdict::kBroken},
      {"DOC_00~3.DOC", Garbage(3000, 11), ContentVerdict::kBroken},
      {"NOTES.DOC", Text("{\\rtf1\\ansi hello}\n"), ContentVerdict::kUnchecked},
      {"MOVIE.FLA", ole, ContentVerdict::kUnchecked},
      {"S0026~1.FLA", SampleOf("flac").bytes, ContentVerdict::kSound},
      {"notes.txt", Garbage(3000, 8), ContentVerdict::kUnchecked},
  };
  for (const auto& c : cases) EXPECT_EQ(Check(c.name, c.bytes), c.verdict) << c.name << " of " << c.bytes.size();
}

// The nth sample of a kind (the kinds come in several codings, in the order
// that the sample writer lists them).
const Bytes& NthOf(const char* extension, unsigned n) {
  for (const CarveSample& s : CarveSamples())
    if (s.extension == extension && n-- == 0) return s.bytes;
  return SampleOf(extension).bytes;
}

// The named file's first half (or its sectors up to keep), then another file
// that goes on past the named file's end: its clusters as The Sleuth Kit reads
// them, and after them what follows on the medium, as the deep scan and the
// recovery hand it to the check.
ContentVerdict CheckOver(const std::string& name, const Bytes& file, const Bytes& other, size_t keep = 0) {
  Bytes medium(file.begin(), file.begin() + (keep != 0 ? keep : file.size() / 2) / kSector * kSector);
  EXPECT_GT(medium.size() + other.size(), file.size()) << name;
  Append(medium, other);
  Append(medium, Garbage(4 * kSector, 12));
  MemorySource source(medium.data(), medium.size());
  return CheckContent(source, file.size(), name);
}

// The named file whole, with another file after it on the medium.
ContentVerdict CheckFollowed(const std::string& name, const Bytes& file, const Bytes& other) {
  Bytes medium = file;
  medium.resize((file.size() + kSector - 1) / kSector * kSector);
  Append(medium, other);
  MemorySource source(medium.data(), medium.size());
  return CheckContent(source, file.size(), name);
}

TEST(EngineContentCheck, AFileThatOpensInsideAndRunsPastTheEndShowsTheBytesAreNotTheNamedFile) {
  const Bytes& docx = SampleOf("docx").bytes;
  const Bytes& webp = NthOf("webp", 1);  // lossless: long enough to hold a sector or two
  const Bytes& mpeg1 = NthOf("mpg", 0);
  const Bytes& mpeg2 = NthOf("mpg", 1);
  const struct {
    const char* name;
    const Bytes& file;
    const Bytes& other;
  } cases[] = {
      {"scan.bmp", SampleOf("bmp").bytes, docx},
      {"clip.wav", SampleOf("wav").bytes, docx},
      {"MVI_0001.MP4", SampleOf("mp4").bytes, docx},
      {"MVI_0001.MOV", SampleOf("mov").bytes, docx},
      {"IMG_0001.WEBP", webp, docx},
      {"MVI_0001.MPG", mpeg1, mpeg2},
      {"MVI_0001.MPG", mpeg2, mpeg1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckOver(c.name, c.file, c.other), ContentVerdict::kBroken) << c.name << " of " << c.file.size();
    EXPECT_EQ(CheckFollowed(c.name, c.file, c.other), ContentVerdict::kSound) << c.name << " of " << c.file.size();
  }
  // Another file opening in the named file's last sector, which the named file
  // fills only in part.
  const Bytes& bmp = SampleOf("bmp").bytes;
  ASSERT_NE(bmp.size() % kSector, 0u);
  EXPECT_EQ(CheckOver("scan.bmp", bmp, docx, bmp.size()), ContentVerdict::kBroken);
  // A recording followed by more packs of its kind is still itself.
  EXPECT_EQ(CheckFollowed("MVI_0001.MPG", mpeg2, mpeg2), ContentVerdict::kSound);
}

}  // namespace
