// The record store under the catalog: records stay where they were built while
// appends open new segments, an emptied store starts again from position 0, and
// a reader holding only the filter lock reads the filtered records while the
// scan side appends (run under ThreadSanitizer in CI).
#include "tavrodisk/catalog/record_store.h"

#include <gtest/gtest.h>

#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "tavrodisk/catalog.h"
#include "tavrodisk/catalog/records.h"

namespace {

FileRecord Numbered(uint64_t number) {
  return MakeQuickScanRecord("f" + std::to_string(number) + ".jpg", SharedString("DCIM/"), 10, 0, number, 0);
}

TEST(RecordStoreTest, RecordsStayPutAcrossSegments) {
  RecordStore store;
  // The first and last records of the first three segments, and one far on.
  const uint32_t watched[] = {0, 1023, 1024, 3071, 3072, 7167, 7168, 20000};
  std::vector<const FileRecord*> seen;
  for (uint64_t n = 0; n <= 20000; ++n) {
    uint32_t position = 0;
    ASSERT_TRUE(store.Add(Numbered(n), position));
    ASSERT_EQ(position, n);
    for (uint32_t w : watched)
      if (w == n) seen.push_back(&store[position]);
  }
  EXPECT_EQ(store.size(), 20001u);
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i], &store[watched[i]]) << watched[i];
    EXPECT_EQ(seen[i]->filenumber, watched[i]);
    EXPECT_EQ(seen[i]->filename, "f" + std::to_string(watched[i]) + ".jpg");
  }
}

TEST(RecordStoreTest, AnEmptiedStoreStartsAgain) {
  RecordStore store;
  uint32_t position = 0;
  for (uint64_t n = 0; n < 1500; ++n) ASSERT_TRUE(store.Add(Numbered(n), position));
  RecordStore taken = std::move(store);
  EXPECT_EQ(store.size(), 0u);
  EXPECT_EQ(taken.size(), 1500u);
  EXPECT_EQ(taken[1499].filenumber, 1499u);
  for (RecordStore* emptied : {&store, &taken}) {
    emptied->Clear();
    ASSERT_TRUE(emptied->Add(Numbered(77), position));
    EXPECT_EQ(position, 0u);
    EXPECT_EQ((*emptied)[0].filenumber, 77u);
  }
}

TEST(RecordStoreTest, ListsKeepTheirOwnFlagsAndOrder) {
  RecordStore store;
  RecordList a(store);
  RecordList b(store);
  uint32_t position = 0;
  for (uint64_t n = 0; n < 4; ++n) {
    ASSERT_TRUE(store.Add(Numbered(n), position));
    a.Add(position, n == 2);
    b.AddFrom(a, position);
  }
  b.SetSelected(2, false);
  a.Reorder({3, 1, 2, 0}, false);
  std::vector<uint64_t> order;
  for (const FileRecord& record : a) order.push_back(record.filenumber);
  EXPECT_EQ(order, (std::vector<uint64_t>{3, 1, 2, 0}));
  EXPECT_TRUE(a.Selected(2));
  EXPECT_FALSE(b.Selected(2));
  b.Reorder({3, 1, 2, 0}, true);
  EXPECT_EQ(b[0].filenumber, 0u);
  EXPECT_EQ(b[3].filenumber, 3u);
}

TEST(RecordStoreTest, FilteredRecordsReadWhileTheScanAppends) NO_THREAD_SAFETY_ANALYSIS {
  Catalog catalog;
  constexpr uint64_t kBatches = 40;
  constexpr uint64_t kBatch = 256;
  std::thread scan([&catalog] {
    Catalog::Batch batch;
    for (uint64_t b = 0; b < kBatches; ++b) {
      for (uint64_t n = b * kBatch; n < (b + 1) * kBatch; ++n) batch.push_back(Numbered(n));
      catalog.AppendQuickScan(batch);
    }
  });
  size_t read = 0;
  bool consistent = true;
  while (read < kBatches * kBatch && consistent) {
    {
      MutexLock filter(catalog.filterMutex);
      const RecordList& filtered = catalog.Filtered();
      for (size_t i = 0; i < filtered.size(); ++i)
        consistent = consistent && filtered[i].filename == "f" + std::to_string(filtered[i].filenumber) + ".jpg" &&
                     filtered[i].filenumber == i;
      read = filtered.size();
    }
    // A poller's pause, as the application's: the mutex is not fair, and a
    // reader that takes it back at once starves the appends for minutes under
    // the sanitizers.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  scan.join();
  EXPECT_TRUE(consistent);
  EXPECT_EQ(read, kBatches * kBatch);
}

}  // namespace
