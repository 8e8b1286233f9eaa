// The catalog object: the totals and histograms it keeps as records come, are
// flagged and go agree with a recount over its lists; records land in their
// kind lists; the quick-scan numbers stay apart across file systems; the room
// check counts each selected record once.
#include "tavrodisk/catalog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_kinds.h"
#include "tavrodisk/catalog/catalog_keys.h"
#include "tavrodisk/catalog/records.h"
#include "tavrodisk/catalog/sort.h"

namespace {

FileRecord Quick(const std::string& name, int64_t size, uint64_t number) {
  return MakeQuickScanRecord(name, SharedString("DCIM/"), size, 1'600'000'000, number, 0);
}

FileRecord Engine(const char* name, int64_t size, int32_t filetype, int32_t number) {
  EngineFileRecord source{};
  std::snprintf(source.name, sizeof(source.name), "%s", name);
  source.size = size;
  source.filetype = filetype;
  source.filenumber = number;
  return MakeEngineFileRecord(source);
}

// What GetFileInfo reported before the catalog kept its totals: a walk.
Catalog::Totals Recount(const RecordList& all) {
  Catalog::Totals totals;
  for (size_t i = 0; i < all.size(); ++i) {
    totals.size += static_cast<uint64_t>(all[i].filesize);
    if (!all.Selected(i)) continue;
    ++totals.selectedCount;
    totals.selectedSize += static_cast<uint64_t>(all[i].filesize);
  }
  return totals;
}

ExtensionHistogram CountExtensions(const RecordList& list) {
  ExtensionHistogram histogram;
  for (const FileRecord& record : list) ++histogram[ExtensionKey(record.filename)];
  return histogram;
}

void ExpectTotalsMatchRecount(Catalog& c) NO_THREAD_SAFETY_ANALYSIS {
  const Catalog::Totals kept = c.AllFilesTotals();
  const Catalog::Totals walked = Recount(c.List(kAllList));
  EXPECT_EQ(kept.size, walked.size);
  EXPECT_EQ(kept.selectedCount, walked.selectedCount);
  EXPECT_EQ(kept.selectedSize, walked.selectedSize);
  for (CatalogList list : {kVideoList, kImageList, kAudioList})
    EXPECT_EQ(c.Histogram(list), CountExtensions(c.List(list))) << "list " << list;
}

class CatalogTest : public ::testing::Test {
 protected:
  void Fill() NO_THREAD_SAFETY_ANALYSIS {
    std::vector<FileRecord> batch = {Quick("a.JPG", 100, 5), Quick("b.mov", 200, 6), Quick("c.pdf", 300, 7),
                                     Quick("d.bin", 400, 8), Quick("e.mp3", 500, 9), Quick("f.jpg", 600, 10)};
    c.AppendQuickScan(batch);
    MutexLock files(c.filesMutex);
    c.Append(Engine("f0000001.jpg", 1000, kKindPicture, 1), kUnknownList, true);
    c.Append(Engine("f0000002.docx", 2000, kKindOther, 2), kUnknownList, false);
    c.Append(Engine("IMG.JPG", 50, kKindPicture, 3), kUnknownList, false);
  }
  Catalog c;
};

TEST_F(CatalogTest, RecordsLandInTheirKindLists) NO_THREAD_SAFETY_ANALYSIS {
  Fill();
  MutexLock files(c.filesMutex);
  EXPECT_EQ(c.List(kAllList).size(), 9u);
  EXPECT_EQ(c.List(kKnownList).size(), 6u);
  EXPECT_EQ(c.List(kUnknownList).size(), 3u);
  EXPECT_EQ(c.List(kImageList).size(), 4u);
  // Quick-scan names carry a lowered extension, engine names keep theirs.
  const ExtensionHistogram pictures = {{"jpg", 3}, {"JPG", 1}};
  EXPECT_EQ(c.Histogram(kImageList), pictures);
  EXPECT_EQ(c.List(kVideoList).size(), 1u);
  EXPECT_EQ(c.List(kAudioList).size(), 1u);
  // The engine's record of the other kind keeps its document flag (0 here).
  EXPECT_EQ(c.List(kOtherList).size(), 2u);
  EXPECT_EQ(c.List(kDocumentList).size(), 1u);
  MutexLock filter(c.filterMutex);
  EXPECT_EQ(c.Filtered().size(), 9u);
}

TEST_F(CatalogTest, KeptTotalsFollowAppendsFlagsAndClear) NO_THREAD_SAFETY_ANALYSIS {
  Fill();
  MutexLock files(c.filesMutex);
  ExpectTotalsMatchRecount(c);
  c.FlagFirst(kAllList, true, [](const FileRecord& r) { return r.filenumber == 7; });
  c.FlagFirst(kAllList, true, [](const FileRecord& r) { return r.filenumber == 7; });  // already set
  ExpectTotalsMatchRecount(c);
  EXPECT_EQ(c.AllFilesTotals().selectedCount, 2u);
  c.FlagAll(kAllList, false);
  ExpectTotalsMatchRecount(c);
  EXPECT_EQ(c.AllFilesTotals().selectedCount, 0u);
  {
    MutexLock filter(c.filterMutex);
    c.FlagPassing(kAllList, true);
    c.FlagPassingCategory(2, false);  // flags the picture list's entries only
  }
  ExpectTotalsMatchRecount(c);
  // One record, two lists, two flags.
  EXPECT_FALSE(c.List(kImageList).Selected(0));
  EXPECT_EQ(c.List(kImageList)[0].filenumber, 5u);
  EXPECT_TRUE(c.List(kAllList).Selected(0));
  EXPECT_EQ(c.AllFilesTotals().selectedSize, 100u + 200 + 300 + 400 + 500 + 600 + 1000 + 2000 + 50);
  RecordStore released;
  {
    MutexLock filter(c.filterMutex);
    c.Clear(released);
    EXPECT_TRUE(c.Filtered().empty());
  }
  for (int list = 0; list < kListCount; ++list) EXPECT_TRUE(c.List(static_cast<CatalogList>(list)).empty());
  ExpectTotalsMatchRecount(c);
  EXPECT_EQ(c.AllFilesTotals().size, 0u);
  EXPECT_EQ(released.size(), 9u);
  // The emptied catalog takes a new scan from its start.
  c.Append(Quick("g.png", 70, 11), kKnownList, false);
  EXPECT_EQ(c.List(kImageList).size(), 1u);
  EXPECT_EQ(c.List(kImageList)[0].filename, "g.png");
}

TEST_F(CatalogTest, RoomCheckCountsBothSidesOnce) NO_THREAD_SAFETY_ANALYSIS {
  Fill();
  MutexLock files(c.filesMutex);
  // The engine record selected at import, and the same record in the engine's map.
  EngineFileRecord mapped{};
  std::snprintf(mapped.name, sizeof(mapped.name), "%s", "f0000001.jpg");
  mapped.size = 1000;
  mapped.selected = 1;
  c.map_selectfiles["f0000001.jpg"] = mapped;
  EngineFileRecord other = mapped;
  std::snprintf(other.name, sizeof(other.name), "%s", "f0000003.avi");
  other.size = 3000;
  c.map_selectfiles["f0000003.avi"] = other;
  other.selected = 0;
  c.map_selectfiles["f0000004.avi"] = other;  // in the map, not selected
  c.FlagFirst(kKnownList, true, [](const FileRecord& r) { return r.filenumber == 5; });
  EXPECT_EQ(c.SelectedBytesOfBothSides(), 100u + 1000 + 3000);
}

TEST(QuickScanNumbers, StayApartAcrossFileSystems) {
  EXPECT_EQ(QuickScanFileNumber(1234, 0), 1234u);  // one file system: plain addresses
  const uint64_t second = QuickScanFileNumber(1234, 1);
  EXPECT_NE(second, 1234u);
  EXPECT_EQ(MetaAddressOf(second), 1234u);
  // 8,192 file systems stay within JavaScript's safe integers (2^53 - 1).
  const uint64_t last = QuickScanFileNumber((uint64_t{1} << 40) - 1, 8191);
  EXPECT_LE(last, (uint64_t{1} << 53) - 1);
  EXPECT_EQ(MetaAddressOf(last), (uint64_t{1} << 40) - 1);
}

}  // namespace

namespace {

// A sort that the catalog skips or turns into a reverse leaves the filtered
// list exactly as sorting it again would, equal names included.
TEST_F(CatalogTest, RepeatedAndReversedSortsMatchAFreshSort) NO_THREAD_SAFETY_ANALYSIS {
  std::vector<FileRecord> batch;
  for (uint64_t n = 0; n < 300; ++n) batch.push_back(Quick("IMG_" + std::to_string(n % 37) + ".jpg", 7, n));
  c.AppendQuickScan(batch);
  MutexLock filter(c.filterMutex);
  for (int type : {1, 2, 2, 1, 1, 4, 3, 4, 6, 5, 2, 7}) {
    RecordList expected = c.Filtered();
    const bool sorted = SortRecords(expected, type);
    EXPECT_EQ(c.SortFiltered(type), sorted) << type;
    std::vector<uint64_t> got, want;
    for (const FileRecord& r : c.Filtered()) got.push_back(r.filenumber);
    for (const FileRecord& r : expected) want.push_back(r.filenumber);
    EXPECT_EQ(got, want) << "sort type " << type;
  }
}

}  // namespace
