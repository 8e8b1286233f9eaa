// Files in two pieces with other data between them, and candidates that
// overlap: what a card that was filled, emptied in part and filled again holds.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/carving/carve_format.h"
#include "engine/carving/free_space_read.h"
#include "engine/carving/split_search.h"
#include "test/unit/engine_carving.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Pad(Bytes& image, size_t unit = kSector) { image.resize((image.size() + unit - 1) / unit * unit); }

// The bytes that a carved file stands for, its pieces joined.
Bytes Joined(const Bytes& image, const CarvedFile& file) {
  if (file.pieces.empty()) return Bytes(image.begin() + file.offset, image.begin() + file.offset + file.size);
  Bytes out;
  for (const CarvePiece& piece : file.pieces)
    out.insert(out.end(), image.begin() + piece.offset, image.begin() + piece.offset + piece.length);
  return out;
}

// Where the second piece of a file begins in it (0: one piece).
uint64_t SplitOf(const CarvedFile& file) { return file.pieces.empty() ? 0 : file.pieces[0].length; }
uint64_t GapOf(const CarvedFile& file) {
  return file.pieces.size() < 2 ? 0 : file.pieces[1].offset - file.pieces[0].offset - file.pieces[0].length;
}

const CarvedFile* At(const std::vector<CarvedFile>& files, uint64_t offset) {
  for (const CarvedFile& f : files)
    if (f.offset == offset) return &f;
  return nullptr;
}

// The file in pieces cut at the given offsets (multiples of cluster), with the
// gaps' bytes between them; returns where each gap begins.
Bytes InPieces(const Bytes& file, const std::vector<size_t>& cuts, const std::vector<Bytes>& gaps, uint64_t cluster) {
  Bytes image;
  size_t from = 0;
  for (size_t i = 0; i <= cuts.size(); ++i) {
    const size_t to = i < cuts.size() ? cuts[i] : file.size();
    image.insert(image.end(), file.begin() + from, file.begin() + to);
    from = to;
    if (i < cuts.size()) {
      Append(image, gaps[i]);
      Pad(image, cluster);
    }
  }
  Pad(image, cluster);
  Append(image, Bytes(4 * cluster));
  return image;
}

// Other files' clusters: random bytes, a whole verified file, more random bytes.
Bytes OtherFiles(unsigned seed, uint64_t cluster) {
  Bytes gap = Garbage(3 * cluster, seed);
  Append(gap, SampleOf("jpg").bytes);
  Pad(gap, cluster);
  Append(gap, Garbage(2 * cluster, seed + 1));
  return gap;
}

TEST(EngineReassembly, TwoPieceFilesComeBackByteIdentical) {
  struct Case {
    const char* extension;
    uint64_t cluster;
  } cases[] = {{"jpg", 512},   {"jpg", 1024}, {"png", 512}, {"png", 1024}, {"docx", 512}, {"docx", 4096},
               {"xlsx", 2048}, {"zip", 1024}, {"mp3", 512}, {"mp3", 4096}, {"pdf", 512},  {"pdf", 2048}};
  for (const Case& c : cases) {
    const Bytes& file = SampleOf(c.extension).bytes;
    const size_t step = std::max<size_t>(1, file.size() / 5 / c.cluster) * c.cluster;
    for (size_t cut = c.cluster; cut < file.size(); cut += step) {
      const Bytes image = InPieces(file, {cut}, {OtherFiles(static_cast<unsigned>(cut), c.cluster)}, c.cluster);
      const std::vector<CarvedFile> files = Carve(image, c.cluster);
      const CarvedFile* found = At(files, 0);
      ASSERT_NE(found, nullptr) << c.extension << " cut at " << cut << " in clusters of " << c.cluster;
      EXPECT_EQ(SplitOf(*found), cut) << c.extension;
      EXPECT_TRUE(Joined(image, *found) == file) << c.extension << " cut at " << cut;
      EXPECT_STREQ(found->extension, c.extension);
      // The whole file between the pieces is found as well.
      EXPECT_NE(At(files, cut + 3 * c.cluster), nullptr) << c.extension << " cut at " << cut;
    }
  }
}

bool Progressive(const Bytes& jpeg) {
  for (size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC2) return true;
  return false;
}

TEST(EngineReassembly, AFileWithOtherDataInsideIsNotReported) {
  for (const CarveSample& sample : CarveSamples()) {
    if (sample.extension != "jpg" && sample.extension != "png" && sample.extension != "docx" &&
        sample.extension != "pdf")
      continue;
    // Progressive scans are not decoded; the others are, to the last block.
    if (sample.extension == "jpg" && Progressive(sample.bytes)) continue;
    Bytes file = sample.bytes;
    const size_t middle = file.size() / 2 / 64 * 64;
    Bytes other = Garbage(256, 4);
    std::replace(other.begin(), other.end(), uint8_t{0xFF}, uint8_t{0x00});  // no marker to give it away
    std::copy(other.begin(), other.end(), file.begin() + middle);
    Pad(file);
    EXPECT_EQ(At(Carve(file), 0), nullptr) << sample.name << " with other data inside";
  }
}

// The image carved as the given regions (clusters of that size from its
// start): what lies between them stands for blocks of files listed by name.
std::vector<CarvedFile> CarveParts(const Bytes& image, const std::vector<std::pair<size_t, size_t>>& parts,
                                   uint64_t cluster) {
  MemorySource source(image.data(), image.size());
  Collector collector;
  std::vector<CarveRegion> regions;
  for (const auto& [begin, end] : parts) {
    CarveRegion region;
    region.begin = begin, region.end = end, region.cluster = cluster;
    regions.push_back(region);
  }
  CarveRegions(source, regions, collector);
  return collector.files;
}

// The first sample of that extension whose content checks when carved whole
// (movies with sample tables, not those known by their box sizes alone).
const Bytes& CheckedSampleOf(const char* extension) {
  for (const CarveSample& sample : CarveSamples()) {
    if (sample.extension != extension) continue;
    Bytes padded = sample.bytes;
    Pad(padded);
    const std::vector<CarvedFile> files = Carve(padded);
    if (!files.empty() && files[0].offset == 0 && files[0].verified) return sample.bytes;
  }
  ADD_FAILURE() << "no sample " << extension << " that checks";
  static const Bytes none;
  return none;
}

TEST(EngineReassembly, AFileWrittenAroundFoundFilesReadsWholeThroughThem) {
  constexpr uint64_t kCluster = 1024;
  // Between the found files of the first gap, clusters that no file found
  // holds (a folder's, say): left out up to kLeftOutClusters of them.
  for (uint64_t stray : {uint64_t{0}, uint64_t{1}, kLeftOutClusters, kLeftOutClusters + 1}) {
    for (const char* extension : {"jpg", "png", "docx", "mp3", "pdf", "mp4", "mov"}) {
      const Bytes& file = CheckedSampleOf(extension);
      const size_t third = file.size() / 3 / kCluster * kCluster;
      ASSERT_GT(third, 0u) << extension;
      // Between the pieces: whole files that check, then one listed by name
      // (not carved: its bytes are garbage here).
      Bytes other = SampleOf(std::string(extension) == "png" ? "jpg" : "png").bytes;
      Pad(other, kCluster);
      Bytes found = other;
      Append(found, Garbage(stray * kCluster, 5));
      Append(found, other);
      const Bytes listed = Garbage(5 * kCluster, 7);
      const Bytes image = InPieces(file, {third, 2 * third}, {found, listed}, kCluster);
      const size_t listedAt = 2 * third + found.size();
      const std::vector<CarvedFile> files =
          CarveParts(image, {{0, listedAt}, {listedAt + listed.size(), image.size()}}, kCluster);
      const CarvedFile* whole = At(files, 0);
      EXPECT_NE(At(files, third), nullptr) << extension << ": the file between its pieces";
      if (stray > kLeftOutClusters) {
        EXPECT_EQ(whole, nullptr) << extension << " with " << stray << " stray clusters";
        continue;
      }
      ASSERT_NE(whole, nullptr) << extension << " with " << stray << " stray clusters";
      EXPECT_EQ(whole->pieces.size(), 3u) << extension;
      EXPECT_TRUE(Joined(image, *whole) == file) << extension;
      EXPECT_TRUE(whole->verified);
    }
  }
}

TEST(EngineReassembly, ThreePiecesOrAJoinThatDoesNotCheckAreNotReported) {
  for (const char* extension : {"jpg", "png", "docx", "mp3", "pdf"}) {
    const Bytes& file = SampleOf(extension).bytes;
    const size_t third = file.size() / 3 / kSector * kSector;
    const Bytes three = InPieces(file, {third, 2 * third}, {Garbage(5 * kSector, 1), Garbage(7 * kSector, 2)}, kSector);
    EXPECT_EQ(At(Carve(three), 0), nullptr) << extension << " in three pieces";
    // The second piece gone (overwritten): no join checks.
    Bytes lost(file.begin(), file.begin() + third);
    Append(lost, Garbage(file.size(), 3));
    Pad(lost);
    EXPECT_EQ(At(Carve(lost), 0), nullptr) << extension << " without its rest";
  }
}

// A header whose stated length runs over the files after it, its own content
// gone: it hides none of them.
Bytes LyingHeader(const char* extension, uint32_t span) {
  Bytes h(kSector);
  auto le32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  if (std::string(extension) == "bmp") {
    // 24-bit pixels that fill the span exactly.
    const uint32_t width = 1024, stride = width * 3, height = (span - 54) / stride;
    h[0] = 'B', h[1] = 'M';
    le32(2, 54 + stride * height), le32(10, 54), le32(14, 40), le32(18, width), le32(22, height);
    h[26] = 1, h[28] = 24;
  } else if (std::string(extension) == "mp4") {
    // A movie whose header boxes come first ("ftyp", "moov") and whose "mdat" runs to the span's end.
    auto be32 = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) h[at + i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
    };
    be32(0, 24), std::memcpy(&h[4], "ftypisom\0\0\0\0isommp41", 20);
    be32(24, 8), std::memcpy(&h[28], "moov", 4);
    be32(32, span - 32), std::memcpy(&h[36], "mdat", 4);
  } else {
    std::memcpy(&h[0], "RIFF", 4), std::memcpy(&h[8], "WAVEfmt ", 8);
    le32(4, span - 8), le32(16, 16);
    h[20] = 1, h[22] = 1, le32(24, 22050), le32(28, 44100), h[32] = 2, h[34] = 16;
    std::memcpy(&h[36], "data", 4), le32(40, span - 44);
  }
  return h;
}

TEST(EngineReassembly, ALyingLengthHidesNoFileInsideIt) {
  for (const char* extension : {"bmp", "wav", "mp4"}) {
    Bytes inside;
    std::vector<size_t> offsets;
    for (const char* e : {"jpg", "png", "pdf", "docx", "mp3", "gif"}) {
      Append(inside, Garbage(kSector, static_cast<unsigned>(inside.size())));
      offsets.push_back(kSector + inside.size());
      Append(inside, SampleOf(e).bytes);
      Pad(inside);
    }
    Bytes image = LyingHeader(extension, static_cast<uint32_t>(kSector + inside.size() + 8 * kSector));
    Append(image, inside);
    Append(image, Garbage(16 * kSector, 9));
    const std::vector<CarvedFile> files = Carve(image);
    for (size_t at : offsets) EXPECT_NE(At(files, at), nullptr) << extension << ": file at " << at << " hidden";
    EXPECT_EQ(At(files, 0), nullptr) << extension << " reported over verified files";
  }
}

TEST(EngineReassembly, AnUnverifiedFileStandsWhenNothingInsideItChecks) {
  const Bytes& wav = SampleOf("wav").bytes;
  Bytes image = wav;
  Pad(image);
  Append(image, SampleOf("png").bytes);
  Pad(image);
  const std::vector<CarvedFile> files = Carve(image);
  ASSERT_NE(At(files, 0), nullptr);
  EXPECT_EQ(At(files, 0)->size, wav.size());
  EXPECT_FALSE(At(files, 0)->verified);
  EXPECT_NE(At(files, (wav.size() + kSector - 1) / kSector * kSector), nullptr);
}

// A file of an ext2 file system with 1 KiB blocks: 12 blocks, its indirect
// block (the numbers of the blocks after it, or zeros once deletion cleared
// them), the rest.
Bytes WithIndirectBlock(const Bytes& file, bool cleared) {
  constexpr size_t kBlock = 1024;
  Bytes image(file.begin(), file.begin() + 12 * kBlock);
  Bytes indirect(kBlock);
  const size_t rest = (file.size() - 12 * kBlock + kBlock - 1) / kBlock;
  for (size_t i = 0; i < rest && !cleared; ++i) PutLE32(indirect, 4 * i, static_cast<uint32_t>(13 + i));
  Append(image, indirect);
  image.insert(image.end(), file.begin() + 12 * kBlock, file.end());
  Pad(image, kBlock);
  Append(image, Bytes(4 * kBlock));
  return image;
}

TEST(EngineReassembly, AnExt2IndirectBlockIsLeftOutOfTheFile) {
  // A document whose entries check, and a bitmap known only by its stated length.
  Bytes bmp = LyingHeader("bmp", 40 * 1024);
  bmp.resize(LoadLE32(&bmp[2]));
  for (size_t i = kSector; i < bmp.size(); ++i) bmp[i] = static_cast<uint8_t>(i * 7);
  const Bytes& docx = SampleOf("docx").bytes;
  for (const Bytes* file : {&docx, static_cast<const Bytes*>(&bmp)}) {
    ASSERT_GT(file->size(), 13u * 1024);
    const Bytes image = WithIndirectBlock(*file, false);
    const std::vector<CarvedFile> files = Carve(image, 1024, true);
    const CarvedFile* found = At(files, 0);
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(SplitOf(*found), 12u * 1024);
    ASSERT_EQ(GapOf(*found), 1024u);
    EXPECT_TRUE(Joined(image, *found) == *file);
    // Where file systems keep no block maps, a file that only its stated
    // length holds together is not taken apart.
    const std::vector<CarvedFile> plain = Carve(image, 1024, false);
    if (file == &bmp) {
      EXPECT_TRUE(At(plain, 0) != nullptr && SplitOf(*At(plain, 0)) == 0);
    }
  }
}

TEST(EngineReassembly, AClearedIndirectBlockIsLeftOutOnlyWhereTheContentChecks) {
  const std::vector<CarvedFile> docx = Carve(WithIndirectBlock(SampleOf("docx").bytes, true), 1024, true);
  ASSERT_NE(At(docx, 0), nullptr);
  EXPECT_EQ(SplitOf(*At(docx, 0)), 12u * 1024);
  // A bitmap with a black stripe: nothing tells its zeros from a cleared block.
  Bytes bmp = LyingHeader("bmp", 40 * 1024);
  bmp.resize(LoadLE32(&bmp[2]));
  const std::vector<CarvedFile> plain = Carve(WithIndirectBlock(bmp, true), 1024, true);
  ASSERT_NE(At(plain, 0), nullptr);
  EXPECT_EQ(SplitOf(*At(plain, 0)), 0u);
}

TEST(EnginePiecesSource, PiecesReadOneAfterTheOtherFromTheFirstOn) {
  Bytes device(100);
  for (size_t i = 0; i < device.size(); ++i) device[i] = static_cast<uint8_t>(i);
  MemorySource bytes(device.data(), device.size());
  const CarvePiece pieces[] = {{10, 5}, {40, 3}, {70, 0}};  // the last runs on to the device's end
  PiecesSource view(bytes, pieces, 3);
  EXPECT_EQ(view.Size(), 10u + 5 + 3 + 30);
  struct Case {
    uint64_t at;
    size_t length;
    Bytes expected;
  } cases[] = {
      {10, 10, {10, 11, 12, 13, 14, 40, 41, 42, 70, 71}},  // across both joins
      {8, 9, {8, 9, 10, 11, 12, 13, 14, 40, 41}},          // from before the file: as the device lies, then the file
      {16, 4, {41, 42, 70, 71}},
      {46, 10, {98, 99}},  // cut at the device's end
  };
  for (const Case& c : cases) {
    Bytes got(c.length);
    got.resize(view.ReadAt(c.at, got.data(), got.size()));
    EXPECT_EQ(got, c.expected) << "at " << c.at;
  }
}

TEST(EngineClusterMap, FreeClustersSkipClaimsAndKeepToTheGrid) {
  ClusterMap map;
  map.AddArea({1000, 1000 + 64 * 4096, 1000, 4096, false});
  map.Claim(1000 + 2 * 4096, 1000 + 5 * 4096 - 100);
  const std::vector<uint64_t> free = map.FreeClusters(1001, 4);
  EXPECT_EQ(free, (std::vector<uint64_t>{1000 + 4096, 1000 + 5 * 4096, 1000 + 6 * 4096, 1000 + 7 * 4096}));
  EXPECT_TRUE(map.Claimed(1000 + 3 * 4096));
  EXPECT_FALSE(map.Claimed(1000 + 5 * 4096 - 100));
  EXPECT_TRUE(map.FreeClusters(1000 + 64 * 4096, 4).empty());
  // On into the next area, past what lies between.
  map.AddArea({1000 + 100 * 4096, 1000 + 102 * 4096, 1000, 4096, false});
  EXPECT_EQ(map.FreeClusters(1000 + 63 * 4096, 4),
            (std::vector<uint64_t>{1000 + 63 * 4096, 1000 + 100 * 4096, 1000 + 101 * 4096}));
}

TEST(EngineClusterMap, FreeRunsPassOverClaimsAndListedBlocksOnTheGrid) {
  constexpr uint64_t kC = 4096;
  ClusterMap map;
  map.AddArea({0, 20 * kC, 0, kC, false});
  map.AddArea({30 * kC + 512, 40 * kC, 0, kC, false});  // after a listed file, its last cluster's slack first
  map.Claim(5 * kC, 8 * kC - 100);                      // a verified file ending inside its last cluster
  map.Claim(12 * kC, 12 * kC + 10);
  map.Claim(13 * kC, 14 * kC);
  map.Claim(35 * kC, 36 * kC);
  struct Case {
    uint64_t from;
    unsigned count;
    std::vector<std::pair<uint64_t, uint64_t>> runs;  // offset, length
  } cases[] = {
      {kC + 100,
       8,
       {{kC + 100, 4 * kC - 100}, {8 * kC, 4 * kC}, {14 * kC, 6 * kC}, {31 * kC, 4 * kC}, {36 * kC, 4 * kC}}},
      {kC + 100, 2, {{kC + 100, 4 * kC - 100}, {8 * kC, 4 * kC}}},
      {37 * kC, 8, {{37 * kC, 3 * kC}}},
      {6 * kC, 8, {}},   // inside a claim
      {25 * kC, 8, {}},  // between areas
  };
  for (const Case& c : cases) {
    std::vector<std::pair<uint64_t, uint64_t>> runs;
    for (const CarvePiece& piece : map.FreeRuns(c.from, c.count)) runs.emplace_back(piece.offset, piece.length);
    EXPECT_EQ(runs, c.runs) << "from " << c.from << ", " << c.count << " pieces";
  }
}

}  // namespace
