/*
 * Drives the selection code over small hand-made engine lists and checks its running totals, its
 * map of records by name and the flags left in the lists. MarkEngineRecord is tried one record at
 * a time; SelectEngineRecords runs through Fixture::Select, which keeps count, size and map
 * between calls, so a later call sees what an earlier one left. CountNewEngineRecords is checked
 * apart from these, with its own positions and totals. The expected numbers are sums of the record
 * sizes in Fixture.
 */
#include "tavrodisk/catalog/selection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

EngineFileRecord Record(const char* name, int64_t size, int32_t filetype, int32_t document = 0, bool selected = false) {
  EngineFileRecord record{};
  // The record starts zeroed and the last byte is never copied over, so even a name that is too
  // long stays NUL-terminated.
  std::strncpy(record.name, name, sizeof(record.name) - 1);
  record.size = size;
  record.filetype = filetype;
  record.document = document;
  record.selected = selected ? 1 : 0;
  return record;
}

// An engine list over records that the test owns.
struct List {
  // list.items points into this vector's buffer, so the vector must not grow after construction,
  // and a copied List would still point at the source's records.
  std::vector<EngineFileRecord> records;
  EngineFileList list{};
  explicit List(std::vector<EngineFileRecord> r) : records(std::move(r)) {
    list.items = records.data();
    list.filecount = static_cast<int32_t>(records.size());
  }
};

const EngineRecordTest kAll = [](const EngineFileRecord*, int) { return true; };

// Four engine lists: two pictures, a video, no audio list, and in the other
// list a document and a file of no known kind.
struct Fixture {
  // The five sizes add up differently for each subset the tests select: all give 1337, the
  // pictures 300, all but the video 337.
  List image{{Record("f1.jpg", 100, 1), Record("f2.jpg", 200, 1)}};
  List video{{Record("f3.mp4", 1000, 256)}};
  List other{{Record("f4.pdf", 30, 4096, 1), Record("f5.zip", 7, 4096, 0)}};
  EngineLists Lists() { return {100, 5, &image.list, &video.list, nullptr, &other.list}; }
  int64_t count = 0, size = 0;
  EngineSelectionMap map;
  void Select(int32_t filterType, bool timeOrSize, bool selected, const EngineRecordTest& test = kAll) {
    SelectEngineRecords(Lists(), filterType, timeOrSize, selected, test, count, size, map);
  }
};

}  // namespace

TEST(EngineSelection, MarkKeepsTheTotalsAndTheLastCopyOfAName) {
  int64_t count = 0, size = 0;
  EngineSelectionMap map;
  MarkEngineRecord(Record("a.jpg", 10, 1), count, size, map);  // unselected, count 0: no change
  EXPECT_EQ(count, 0);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(map.size(), 1u);
  MarkEngineRecord(Record("a.jpg", 10, 1, 0, true), count, size, map);
  MarkEngineRecord(Record("b.jpg", 5, 1, 0, true), count, size, map);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(size, 15);
  MarkEngineRecord(Record("b.jpg", 5, 1), count, size, map);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(size, 10);
  // c.jpg was never counted, yet unmarking it takes the count from 1 to 0. The size is then set to
  // 0; plain subtraction would leave 10 - 999 = -989.
  MarkEngineRecord(Record("c.jpg", 999, 1), count, size, map);  // the last one: both totals end at 0
  EXPECT_EQ(count, 0);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(map.size(), 3u);
  EXPECT_EQ(map.at("b.jpg").selected, 0);
}

TEST(EngineSelection, KeyEndsAtTheFirstNulOrTheField) {
  EngineFileRecord record = Record("x.png", 1, 1);
  EXPECT_EQ(EngineRecordKey(record), "x.png");
  // All 24 bytes are filled, leaving no NUL, so the key must stop at the field's end and not read
  // on into size.
  std::memset(record.name, 'n', sizeof(record.name));
  EXPECT_EQ(EngineRecordKey(record), std::string(24, 'n'));
}

TEST(EngineSelection, EverythingWithoutAFilterStartsAfresh) {
  Fixture f;
  f.count = 42;  // stale totals are replaced, not added to
  f.size = 4242;
  f.Select(0, false, true);
  EXPECT_EQ(f.count, 5);
  EXPECT_EQ(f.size, 1337);
  EXPECT_EQ(f.map.size(), 5u);
  f.Select(0, false, false);
  EXPECT_EQ(f.count, 0);
  EXPECT_EQ(f.size, 0);
  EXPECT_EQ(f.map.size(), 5u);
  for (const auto& entry : f.map) EXPECT_EQ(entry.second.selected, 0) << entry.first;
  // Deselecting clears the flags in the engine's own records too, not just in the copies held by
  // the map.
  for (const EngineFileRecord& r : f.image.records) EXPECT_EQ(r.selected, 0);
}

TEST(EngineSelection, WithAFilterARecordAlreadyFlaggedIsNotCountedAgain) {
  Fixture f;
  auto small = [](const EngineFileRecord* items, int i) { return items[i].size < 500; };
  f.Select(0, true, true, small);
  EXPECT_EQ(f.count, 4);
  EXPECT_EQ(f.size, 337);
  // The four small records are flagged by now, so they are skipped; counting them again would give
  // 8 and 674.
  f.Select(0, true, true, small);  // the same request again
  EXPECT_EQ(f.count, 4);
  EXPECT_EQ(f.size, 337);
  EXPECT_EQ(f.video.records[0].selected, 0);
  // With a filter the totals carry on from the last call: the 200-byte picture leaves, 4 - 1 = 3
  // and 337 - 200 = 137.
  f.Select(0, true, false, [](const EngineFileRecord* items, int i) { return items[i].size == 200; });
  EXPECT_EQ(f.count, 3);
  EXPECT_EQ(f.size, 137);
}

TEST(EngineSelection, EachKindTakesItsListAndTheOtherListSplitsByDocument) {
  struct Case {
    int32_t filterType;
    int64_t count, size;
  } cases[] = {{1, 1, 1000}, {2, 2, 300}, {3, 0, 0}, {4, 1, 30}, {5, 1, 7}, {6, 0, 0}, {7, 0, 0}, {-1, 0, 0}};
  for (const Case& c : cases) {
    // A fresh fixture for each case, so that the map size reflects this filter alone.
    Fixture f;
    f.Select(c.filterType, false, true);
    EXPECT_EQ(f.count, c.count) << c.filterType;
    EXPECT_EQ(f.size, c.size) << c.filterType;
    EXPECT_EQ(f.map.size(), static_cast<size_t>(c.count)) << c.filterType;
  }
}

TEST(EngineSelection, CountingTakesOnlyRecordsPastThePositions) {
  Fixture f;
  int32_t image = 1, video = 0, audio = 7, other = 0;
  int32_t* const positions[4] = {&image, &video, &audio, &other};
  uint32_t kinds[5] = {};
  int64_t total = 0;
  CountNewEngineRecords(f.Lists(), positions, kinds, total);
  EXPECT_EQ(total, 200 + 1000 + 30 + 7);
  // Slot 1 is the audio one, as the only kind with no record here; the order differs from
  // positions, where audio comes third.
  EXPECT_EQ(std::vector<uint32_t>(kinds, kinds + 5), (std::vector<uint32_t>{1, 0, 1, 1, 1}));
  EXPECT_EQ(image, 2);
  EXPECT_EQ(audio, 7);  // no audio list: its position stays
  uint32_t again[5] = {};
  // The first call moved the positions to the ends of their lists, so nothing is new and total,
  // which is added to and not reset, stays at 1237.
  CountNewEngineRecords(f.Lists(), positions, again, total);
  EXPECT_EQ(total, 1237);
  EXPECT_EQ(std::vector<uint32_t>(again, again + 5), std::vector<uint32_t>(5, 0));
}
