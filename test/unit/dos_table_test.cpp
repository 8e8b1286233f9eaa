// The DOS table reader against The Sleuth Kit's own reading of the same image
// files, written at test time: long extended chains (of 5,000 records, looping,
// linking past the end, with entries at 2^32-1 sectors, several partitions to
// a record), the largest table sfdisk makes, and which of them the scans take
// from the reader instead of the library (platform/tsk_open.h).
#include "platform/dos_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/tsk_open.h"
#include "test/unit/engine_disk_images.h"

namespace {

constexpr uint64_t kSector = 512;
constexpr uint32_t kChainStart = 2048;
constexpr uint32_t kStride = 128;

struct DosEntry {
  uint8_t type = 0;
  uint32_t start = 0;
  uint32_t sectors = 0;
};

// A sparse image file whose boot records the test writes.
class TableImage {
 public:
  TableImage(std::string path, uint64_t sectors) : m_path(std::move(path)) {
    std::ofstream(m_path, std::ios::binary | std::ios::trunc).close();
    EXPECT_EQ(truncate(m_path.c_str(), static_cast<off_t>(sectors * kSector)), 0);
  }
  const std::string& Path() const { return m_path; }

  void Record(uint64_t sector, const std::vector<DosEntry>& entries, bool signature = true) {
    unsigned char bytes[kSector] = {};
    for (size_t i = 0; i < entries.size(); ++i) {
      unsigned char* at = bytes + 446 + 16 * i;
      at[4] = entries[i].type;
      for (int b = 0; b < 4; ++b) {
        at[8 + b] = static_cast<unsigned char>(entries[i].start >> (8 * b));
        at[12 + b] = static_cast<unsigned char>(entries[i].sectors >> (8 * b));
      }
    }
    bytes[510] = signature ? 0x55 : 0;
    bytes[511] = signature ? 0xaa : 0;
    std::fstream file(m_path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(sector * kSector));
    file.write(reinterpret_cast<const char*>(bytes), sizeof(bytes));
  }

  // An MBR whose one extended partition at kChainStart holds `count` records
  // kStride sectors apart, each with a logical partition of the kStride - 1
  // sectors after it and a link (of linkType) to the next.
  void Chain(uint32_t count, uint8_t linkType = 0x05) {
    Record(0, {{linkType, kChainStart, count * kStride}});
    for (uint32_t i = 0; i < count; ++i) {
      std::vector<DosEntry> entries{{0x83, 1, kStride - 1}};
      if (i + 1 < count) entries.push_back({linkType, (i + 1) * kStride, kStride});
      Record(ChainRecord(i), entries);
    }
  }
  static uint64_t ChainRecord(uint32_t i) { return kChainStart + uint64_t{i} * kStride; }

 private:
  std::string m_path;
};

uint64_t ChainSectors(uint32_t count) { return kChainStart + uint64_t{count} * kStride + 2048; }

// An image file of `sectors` sectors in a folder of its own, its boot records
// written by write, opened as the scans open a device.
struct TableDisk {
  TableDisk(uint64_t sectors, void (*write)(TableImage&)) : file(scratch / "table.img", sectors) {
    write(file);
    image.reset(tsk_img_open_utf8_sing(file.Path().c_str(), TSK_IMG_TYPE_RAW, 0));
  }
  ScratchFolder scratch;
  TableImage file;
  TskImgHandle image;
};

using Listing = std::vector<std::pair<uint64_t, uint64_t>>;  // start and length, in sectors

// The Sleuth Kit's allocated partitions, in its walk's order; false when it
// refuses the table.
bool TskListing(TSK_IMG_INFO* image, Listing& listing) {
  TskVsHandle vs(tsk_vs_open(image, 0, TSK_VS_TYPE_DOS));
  if (!vs) return false;
  for (const TSK_VS_PART_INFO* part = vs->part_list; part != nullptr; part = part->next)
    if ((part->flags & TSK_VS_PART_FLAG_ALLOC) != 0) listing.emplace_back(part->start, part->len);
  return true;
}

struct Reading {
  bool dos = false;
  platform::DosTable table;
  Listing listing;
  bool longChain = false;
  std::vector<platform::PartitionEntry> places;  // what the scans take from it
};

Reading Read(TSK_IMG_INFO* image, size_t maxRecords = platform::kMaxExtendedRecords) {
  Reading reading;
  const auto collect = [&reading](const platform::DosPartition& part) {
    reading.listing.emplace_back(part.start, part.sectors);
    return true;
  };
  reading.dos = platform::ReadDosTable(TskRecordReader(image), kSector, collect, reading.table, maxRecords);
  reading.longChain = HasLongExtendedChain(image);
  if (reading.longChain)
    WalkDosPartitions(image, [&reading](const platform::PartitionEntry& place) {
      reading.places.push_back(place);
      return true;
    });
  return reading;
}

// The library's order: by start, partitions of one start as the table lists them.
template <typename T, typename Start>
std::vector<T> ByStart(std::vector<T> items, Start start) {
  std::stable_sort(items.begin(), items.end(), [&start](const T& a, const T& b) { return start(a) < start(b); });
  return items;
}

// A chain of 200 whose tenth record's partition starts 2^32 + 100 sectors in,
// where 32-bit sums would wrap to sector 100, inside the device, and whose last
// record holds a partition of 2^32-1 sectors and one that starts 2^32-1
// sectors after it.
void WriteTwoTo32Entries(TableImage& t) {
  t.Chain(200);
  const uint32_t wrapping = static_cast<uint32_t>((1ull << 32) + 100 - TableImage::ChainRecord(10));
  t.Record(TableImage::ChainRecord(10), {{0x83, wrapping, kStride - 1}, {0x05, 11 * kStride, kStride}});
  t.Record(TableImage::ChainRecord(199), {{0x83, 1, 0xffffffffu}, {0x83, 0xffffffffu, 1}});
}

struct Case {
  const char* what;
  uint64_t sectors;
  void (*write)(TableImage&);
  size_t records;       // extended boot records read
  bool longChain;       // read by the reader in the scans
  bool forward = true;  // the table lists its partitions in the order of their starts
};

const Case kCases[] = {
    {"5,000 records", ChainSectors(5000), [](TableImage& t) { t.Chain(5000); }, 5000, true},
    {"links of type 0x0f", ChainSectors(200), [](TableImage& t) { t.Chain(200, 0x0f); }, 200, true},
    {"links of type 0x85", ChainSectors(200), [](TableImage& t) { t.Chain(200, 0x85); }, 200, true},
    {"the last record links back to the first", ChainSectors(200),
     [](TableImage& t) {
       t.Chain(200);
       t.Record(TableImage::ChainRecord(199), {{0x83, 1, kStride - 1}, {0x05, 0, kStride}});
     },
     200, true},
    {"a record links back into the middle", ChainSectors(200),
     [](TableImage& t) {
       t.Chain(200);
       t.Record(TableImage::ChainRecord(199), {{0x83, 1, kStride - 1}, {0x05, 150 * kStride, kStride}});
     },
     200, true},
    {"the last record links past the end", ChainSectors(200),
     [](TableImage& t) {
       t.Chain(200);
       t.Record(TableImage::ChainRecord(199), {{0x83, 1, kStride - 1}, {0x05, 1u << 30, kStride}});
     },
     200, true},
    {"a record without its signature ends the chain", ChainSectors(300),
     [](TableImage& t) {
       t.Chain(300);
       t.Record(TableImage::ChainRecord(250), {{0x83, 1, kStride - 1}, {0x05, 251 * kStride, kStride}}, false);
     },
     250, true},
    {"entries of 2^32-1 sectors: past the end from a record, and cut at the end", ChainSectors(200),
     WriteTwoTo32Entries, 200, true, false},
    {"records with several partitions, out of order, ties and a second link", ChainSectors(200),
     [](TableImage& t) {
       t.Chain(200);
       t.Record(TableImage::ChainRecord(3), {{0x05, 4 * kStride, kStride}, {0x82, kStride + 1, 50}});
       t.Record(TableImage::ChainRecord(5), {{0x83, 1, 60}, {0x07, 64, 60}, {0x05, 6 * kStride, kStride}, {0, 9, 3}});
       t.Record(TableImage::ChainRecord(7), {{0x83, 1, 100}, {0x05, 8 * kStride, kStride}, {0x05, 9 * kStride, 1}});
       t.Record(TableImage::ChainRecord(8), {{0x83, 1, 0}, {0x05, 9 * kStride, 0}, {0x0c, 300 * kStride, 5}});
     },
     // Record 8 links nowhere (an empty link): records 9 to 199 are reached
     // through record 7's second link.
     200, true, false},
    {"a short chain stays the library's", ChainSectors(kLongExtendedChain),
     [](TableImage& t) { t.Chain(kLongExtendedChain); }, kLongExtendedChain, false},
    {"a GPT disk's protective entry leaves the table to the library", ChainSectors(200),
     [](TableImage& t) {
       t.Chain(200);
       t.Record(0, {{0xee, 1, 2047}, {0x05, kChainStart, 200 * kStride}});
     },
     200, false},
};

TEST(DosTable, ListsWhatTheSleuthKitListsForLongChains) {
  for (const Case& c : kCases) {
    const TableDisk disk(c.sectors, c.write);
    ASSERT_TRUE(disk.image) << c.what;
    const Reading reading = Read(disk.image.get());
    Listing tsk;
    ASSERT_TRUE(TskListing(disk.image.get(), tsk)) << c.what;
    ASSERT_TRUE(reading.dos) << c.what;
    const auto start = [](const std::pair<uint64_t, uint64_t>& part) { return part.first; };
    EXPECT_EQ(ByStart(reading.listing, start), tsk) << c.what;
    if (c.forward) {
      EXPECT_EQ(reading.listing, tsk) << c.what;
    }
    EXPECT_EQ(reading.table.extendedRecords, c.records) << c.what;
    EXPECT_FALSE(reading.table.cut) << c.what;
    EXPECT_EQ(reading.longChain, c.longChain) << c.what;
    if (!reading.longChain) continue;
    // The scans' places are the library's partitions, each cut to the device.
    std::vector<platform::PartitionEntry> expected;
    for (const auto& [start, length] : tsk) {
      platform::PartitionEntry range;
      if (platform::PartitionInside(start, length, kSector, c.sectors * kSector, range)) expected.push_back(range);
    }
    const std::vector<platform::PartitionEntry> places =
        ByStart(reading.places, [](const platform::PartitionEntry& place) { return place.offset; });
    ASSERT_EQ(places.size(), expected.size()) << c.what;
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(places[i].offset, expected[i].offset) << c.what << " #" << i;
      EXPECT_EQ(places[i].length, expected[i].length) << c.what << " #" << i;
    }
  }
}

TEST(DosTable, EntriesOfTwoTo32SectorsNeitherWrapNorPassTheEnd) {
  const uint64_t sectors = ChainSectors(200);
  const TableDisk disk(sectors, WriteTwoTo32Entries);
  ASSERT_TRUE(disk.image);
  const Reading reading = Read(disk.image.get());
  const uint64_t deviceBytes = sectors * kSector;
  bool cutAtEnd = false;
  for (const platform::PartitionEntry& place : reading.places) {
    EXPECT_NE(place.offset, 100 * kSector) << "a start wrapped at 2^32 sectors";
    EXPECT_LE(place.offset + place.length, deviceBytes);
    cutAtEnd |=
        place.offset == (TableImage::ChainRecord(199) + 1) * kSector && place.offset + place.length == deviceBytes;
  }
  EXPECT_TRUE(cutAtEnd);
  EXPECT_EQ(reading.places.size(), 199u);  // one logical partition of each record but the tenth
}

TEST(DosTable, StopsAtItsBoundOfRecords) {
  const TableDisk disk(ChainSectors(300), [](TableImage& t) { t.Chain(300); });
  ASSERT_TRUE(disk.image);
  const Reading reading = Read(disk.image.get(), 200);
  EXPECT_TRUE(reading.table.cut);
  EXPECT_EQ(reading.table.extendedRecords, 200u);
  ASSERT_EQ(reading.listing.size(), 200u);
  EXPECT_EQ(reading.listing.back().first, TableImage::ChainRecord(199) + 1);
}

TEST(DosTable, AVisitorEndsTheReading) {
  const TableDisk disk(ChainSectors(300), [](TableImage& t) { t.Chain(300); });
  ASSERT_TRUE(disk.image);
  size_t handed = 0;
  WalkDosPartitions(disk.image.get(), [&handed](const platform::PartitionEntry&) { return ++handed < 10; });
  EXPECT_EQ(handed, 10u);
  platform::DosTable table;
  size_t seen = 0;
  platform::ReadDosTable(
      TskRecordReader(disk.image.get()), kSector, [&seen](const platform::DosPartition&) { return ++seen < 10; },
      table);
  EXPECT_EQ(table.extendedRecords, 10u);  // the record of the tenth partition, no further
}

TEST(DosTable, NoTableWithoutTheBootSignature) {
  const TableDisk disk(ChainSectors(200), [](TableImage& t) {
    t.Chain(200);
    t.Record(0, {{0x05, kChainStart, 200 * kStride}}, false);
  });
  ASSERT_TRUE(disk.image);
  const Reading reading = Read(disk.image.get());
  EXPECT_FALSE(reading.dos);
  EXPECT_FALSE(reading.longChain);
}

TEST(DosTable, TheLargestTableOfSfdiskStaysTheLibrarysAndReadsTheSame) {
  ScratchFolder scratch;
  const std::string path = scratch / "sfdisk.img";
  std::string script = "label: dos\\nstart=2048, size=2048, type=83\\ntype=5\\n";
  for (int i = 0; i < 56; ++i) script += "size=1024, type=" + std::string(i % 2 == 0 ? "83" : "7") + "\\n";
  ASSERT_EQ(Shell("truncate -s 160M '" + path + "' && printf '" + script + "' | sfdisk -q '" + path + "' >/dev/null"),
            0);
  TskImgHandle image(tsk_img_open_utf8_sing(path.c_str(), TSK_IMG_TYPE_RAW, 0));
  ASSERT_TRUE(image);
  const Reading reading = Read(image.get());
  Listing tsk;
  ASSERT_TRUE(TskListing(image.get(), tsk));
  EXPECT_EQ(tsk.size(), 57u);
  EXPECT_EQ(reading.listing, tsk);
  EXPECT_EQ(reading.table.extendedRecords, 56u);
  EXPECT_FALSE(reading.longChain);
}

}  // namespace
