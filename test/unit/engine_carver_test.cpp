// The carving scanner and the per-format parsers on in-memory images built from
// real files of every format.
#include "engine/carving/carver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/carving/carve_format.h"
#include "test/unit/engine_carving.h"

namespace {

// Formats whose end is marked in the data itself (an end marker, CRCs, a
// directory): cut short and followed by other bytes, they must not be reported
// past the cut. The rest state their size up front.
bool EndIsMarked(const std::string& extension) {
  for (const char* e : {"jpg", "png", "gif", "pdf", "zip", "docx", "xlsx", "pptx", "odt", "mp3", "ogg", "opus", "ogv",
                        "flac", "svg", "mpg", "ts", "mts", "sh"})
    if (extension == e) return true;
  return false;
}

TEST(EngineCarver, EverySampleIsFoundWithItsExactSizeBeforeGarbageOrZeros) {
  for (const CarveSample& sample : CarveSamples()) {
    for (bool zeros : {false, true}) {
      std::vector<uint8_t> image = sample.bytes;
      Append(image, zeros ? std::vector<uint8_t>(4 * kSector) : Garbage(4 * kSector, 7));
      std::vector<CarvedFile> files = Carve(image);
      // ASSERT, because files[0] is read next. A second find, whether in the filler or in a file
      // nested inside the sample, fails the test as well.
      ASSERT_EQ(files.size(), 1u) << sample.name << (zeros ? " + zeros" : " + garbage");
      EXPECT_EQ(files[0].offset, 0u);
      EXPECT_EQ(files[0].size, sample.bytes.size()) << sample.name;
      EXPECT_STREQ(files[0].extension, sample.extension.c_str()) << sample.name;
    }
  }
}

TEST(EngineCarver, FilesSideBySideAreAllFoundAtTheirOffsets) {
  std::vector<uint8_t> image;
  std::vector<std::pair<size_t, const CarveSample*>> placed;
  unsigned seed = 1;
  for (int round = 0; round < 2; ++round) {
    for (const CarveSample& sample : CarveSamples()) {
      placed.push_back({image.size(), &sample});
      Append(image, sample.bytes);
      // Fills up to the next sector start, then adds 0, 1 or 2 whole sectors. At size 1300 with
      // seed 2 this is 236 + 1024 = 1260 bytes, so the next file starts at 2560.
      size_t gap = (kSector - image.size() % kSector) % kSector + (seed % 3) * kSector;
      Append(image, Garbage(gap, seed++));
    }
  }
  std::vector<CarvedFile> files = Carve(image);
  // The comparison by index also requires the finds to come in ascending offset order.
  ASSERT_EQ(files.size(), placed.size());
  for (size_t i = 0; i < placed.size(); ++i) {
    EXPECT_EQ(files[i].offset, placed[i].first) << placed[i].second->name;
    EXPECT_EQ(files[i].size, placed[i].second->bytes.size()) << placed[i].second->name;
  }
}

TEST(EngineCarver, AFileCutShortIsNeverReportedLongerThanWhatIsLeft) {
  for (const CarveSample& sample : CarveSamples()) {
    const size_t cut = sample.bytes.size() / 2;
    std::vector<uint8_t> head(sample.bytes.begin(), sample.bytes.begin() + cut);
    // At the end of the device: nothing can be reported past it.
    for (const CarvedFile& f : Carve(head)) EXPECT_LE(f.offset + f.size, head.size()) << sample.name;
    // Formats that state their size may report it in full once enough bytes follow, so the next
    // check doesn't apply to them.
    if (!EndIsMarked(sample.extension)) continue;
    // Followed by other data: the parser must notice where the file stops.
    for (bool zeros : {false, true}) {
      std::vector<uint8_t> image = head;
      // The filler is as long as the whole sample, so the file's former end lies inside the image:
      // a 10000-byte sample gives 5000 + 10000 bytes. A parser that runs on into foreign data is
      // then not stopped by the end of the device.
      Append(image, zeros ? std::vector<uint8_t>(sample.bytes.size()) : Garbage(sample.bytes.size(), 3));
      for (const CarvedFile& f : Carve(image)) {
        if (f.offset != 0) continue;
        EXPECT_LE(f.size, cut) << sample.name << (zeros ? " + zeros" : " + garbage");
      }
    }
  }
}

TEST(EngineCarver, TruncatedHeadersCostLittleAndReportNothing) {
  for (const CarveSample& sample : CarveSamples()) {
    for (size_t n : {1, 2, 3, 4, 5, 8, 10, 12, 16, 20, 30, 40, 64, 100, 300}) {
      if (n >= sample.bytes.size()) continue;
      std::vector<uint8_t> head(sample.bytes.begin(), sample.bytes.begin() + n);
      EXPECT_TRUE(Carve(head).empty()) << sample.name << " cut at " << n;
    }
  }
}

// A 1 MiB image holding the damaged file at its start and zeros after it.
std::vector<uint8_t> InMebibyte(std::vector<uint8_t> bytes) {
  bytes.resize(std::max<size_t>(bytes.size(), 1 << 20));
  return bytes;
}

TEST(EngineCarver, CorruptLengthsAndPointersAreRejected) {
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
  };
  std::vector<Case> cases;
  {
    std::vector<uint8_t> jpeg = SampleOf("jpg").bytes;
    jpeg.resize(jpeg.size() - 2);  // no end marker
    cases.push_back({"jpeg without its end marker", InMebibyte(jpeg)});
  }
  {
    std::vector<uint8_t> zip = SampleOf("zip").bytes;
    // Without an archive comment, the end record is the last 22 bytes, with the directory's offset
    // 16 bytes into it: in a 1000-byte zip that is at 994.
    PutLE32(zip, zip.size() - 22 + 16, 0xFFFFFF00u);  // directory offset outside the device
    cases.push_back({"zip whose directory points outside", InMebibyte(zip)});
  }
  {
    std::vector<uint8_t> bmp = SampleOf("bmp").bytes;
    PutLE32(bmp, 2, 0xFFFFFFF0u);
    cases.push_back({"bmp of 4 GiB", InMebibyte(bmp)});
  }
  {
    std::vector<uint8_t> wav = SampleOf("wav").bytes;
    PutLE32(wav, 4, 0xFFFFFFF0u);
    cases.push_back({"wav of 4 GiB", InMebibyte(wav)});
  }
  {
    std::vector<uint8_t> png = SampleOf("png").bytes;
    // The 8-byte signature and the IHDR chunk of 25 bytes (length, type, 13 of data, CRC) end at
    // 33. PNG lengths are big-endian, and 0x7FFFFFFF is the largest the format permits, so it is
    // the device's size that rules this one out.
    png[33] = 0x7F, png[34] = 0xFF, png[35] = 0xFF, png[36] = 0xFF;  // the second chunk's length
    cases.push_back({"png chunk of 2 GiB", InMebibyte(png)});
  }
  {
    std::vector<uint8_t> mp4 = SampleOf("mp4").bytes;
    size_t moov = 0;
    // Steps from box to box: each opens with its big-endian size, header included, then its type,
    // so a first box of 32 bytes leads to offset 32. The sample must have moov at the top level,
    // with plain 32-bit sizes before it.
    while (std::memcmp(&mp4[moov + 4], "moov", 4) != 0)
      moov += (mp4[moov] << 24 | mp4[moov + 1] << 16 | mp4[moov + 2] << 8 | mp4[moov + 3]);
    mp4[moov] = 0xFF, mp4[moov + 1] = 0xFF, mp4[moov + 2] = 0xFF, mp4[moov + 3] = 0x00;
    cases.push_back({"mp4 box of 4 GiB", InMebibyte(mp4)});
  }
  {
    std::vector<uint8_t> tiff = SampleOf("tif").bytes;
    PutLE32(tiff, 4, 0xFFFFFF00u);  // first directory outside
    cases.push_back({"tiff directory outside", InMebibyte(tiff)});
  }
  for (const Case& c : cases) {
    std::vector<CarvedFile> files = Carve(c.image);
    for (const CarvedFile& f : files) {
      // A file embedded in the damaged one may still turn up at a later offset, provided that it
      // ends inside the image.
      EXPECT_NE(f.offset, 0u) << c.what;
      EXPECT_LE(f.offset + f.size, c.image.size()) << c.what;
    }
  }
}

// A device whose reads fail from some offset on.
class FailingSource : public CarveSource {
 public:
  // The bytes are kept by reference, so the vector must outlive the source.
  FailingSource(const std::vector<uint8_t>& bytes, uint64_t failFrom) : m_bytes(bytes), m_failFrom(failFrom) {}
  size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t length) override {
    ++reads;
    if (offset >= m_failFrom) return 0;
    // Shortens a read that crosses failFrom: 4096 bytes asked for at 8192 with failFrom 10240 give
    // 2048. failFrom must not exceed the number of bytes, or the last difference could wrap.
    size_t n = static_cast<size_t>(std::min<uint64_t>({length, m_failFrom - offset, m_bytes.size() - offset}));
    std::memcpy(buffer, m_bytes.data() + offset, n);
    return n;
  }
  uint64_t Size() const override { return m_bytes.size(); }
  unsigned reads = 0;

 private:
  const std::vector<uint8_t>& m_bytes;
  uint64_t m_failFrom;
};

TEST(EngineCarver, ADeviceThatFailsPartWayEndsWithWhatCouldBeRead) {
  std::vector<uint8_t> image;
  for (const CarveSample& sample : CarveSamples()) {
    Append(image, sample.bytes);
    image.resize((image.size() + kSector - 1) / kSector * kSector);
  }
  const uint64_t failFrom = image.size();
  image.resize(image.size() + (4 << 20));  // unreadable tail
  FailingSource source(image, failFrom);
  Collector collector;
  CarveRegions(source, {{0, image.size()}}, collector);
  EXPECT_EQ(collector.files.size(), CarveSamples().size());
  // The unreadable tail counts as examined, so progress still reaches the end.
  EXPECT_EQ(collector.lastExamined, image.size());
  // The tail of 4 MiB is 8192 sectors, so trying it sector by sector would far exceed this limit.
  EXPECT_LT(source.reads, 200u);
}

TEST(EngineCarver, ContinueFalseStopsAndRegionsAreHonoured) {
  std::vector<uint8_t> image;
  for (int i = 0; i < 4; ++i) {
    Append(image, SampleOf("png").bytes);
    image.resize((i + 1) * kCarveChunk);
  }
  MemorySource source(image.data(), image.size());
  Collector stopped;
  // Continue() answers examined < stopAfter, so a report of exactly one chunk already stops the
  // scan.
  stopped.stopAfter = kCarveChunk;
  CarveRegions(source, {{0, image.size()}}, stopped);
  EXPECT_EQ(stopped.files.size(), 1u);

  // Only the second and fourth chunks are carved; the fourth region ends inside its PNG.
  Collector some;
  const uint64_t cutPng = 3 * kCarveChunk + SampleOf("png").bytes.size() - 1;
  CarveRegions(source, {{kCarveChunk, 2 * kCarveChunk}, {3 * kCarveChunk, cutPng}}, some);
  ASSERT_EQ(some.files.size(), 1u);
  EXPECT_EQ(some.files[0].offset, kCarveChunk);
  // Examined bytes add up over the regions, and the skipped chunk between them doesn't count.
  EXPECT_EQ(some.lastExamined, kCarveChunk + (cutPng - 3 * kCarveChunk));
}

TEST(EngineCandidateReader, FindAgreesWithABruteForceSearchInAnyOrder) {
  static const char kPattern[] = "%%EOF";
  std::vector<uint8_t> bytes = Garbage(3 << 20, 11);
  std::mt19937 rng(5);
  for (int i = 0; i < 40; ++i) std::memcpy(&bytes[rng() % (bytes.size() - 5)], kPattern, 5);
  MemorySource source(bytes.data(), bytes.size());
  // One scratch serves the readers of all queries in turn, so anything left from an earlier query
  // that misled a later one would show up here.
  ReaderScratch scratch;
  for (int query = 0; query < 300; ++query) {
    uint64_t start = rng() % (bytes.size() / 2);
    CandidateReader reader(source, start, bytes.size(), nullptr, 0, scratch);
    uint64_t pos = rng() % 100000, end = pos + rng() % (2 << 20);
    uint64_t found = 0;
    bool hit = reader.Find(kPattern, 5, pos, end, found);
    // Reader positions count from start, and a hit must lie wholly before end. With start 1500000
    // and end 2000000 the sum passes the 3145728 bytes of the image and is cut to that.
    auto first = std::search(bytes.begin() + start + pos, bytes.begin() + std::min<uint64_t>(start + end, bytes.size()),
                             kPattern, kPattern + 5);
    bool expected = first != bytes.begin() + std::min<uint64_t>(start + end, bytes.size());
    ASSERT_EQ(hit, expected) << query;
    if (hit) {
      ASSERT_EQ(start + found, static_cast<uint64_t>(first - bytes.begin())) << query;
    }
  }
}

}  // namespace
