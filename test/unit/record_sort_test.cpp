/*
 * Checks the sorting of record lists and two small helpers that make catalog keys. Records are
 * moved into a RecordStore and a RecordList refers to them by position, so the store must outlive
 * its lists. SortRecords then reorders the list by a type from 1 to 6: name, time and size, each
 * ascending and then descending. Small lists pin down exact orders, and a large random one is held
 * against the comparators.
 */
#include "tavrodisk/catalog/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <set>

#include "tavrodisk/catalog/catalog_keys.h"

namespace {

std::vector<std::string> Names(const RecordList& list) {
  std::vector<std::string> names;
  for (const FileRecord& record : list) names.push_back(record.filename);
  return names;
}

// The records, stored in order and listed in that order.
RecordList Listed(RecordStore& store, std::vector<FileRecord> records) {
  RecordList list(store);
  for (FileRecord& record : records) {
    uint32_t position = 0;
    // Add reports where the record was stored, and the list needs that position to refer to it.
    EXPECT_TRUE(store.Add(std::move(record), position));
    list.Add(position, false);
  }
  return list;
}

RecordList Named(RecordStore& store, std::initializer_list<const char*> names) {
  std::vector<FileRecord> records;
  for (const char* name : names) {
    FileRecord record;
    record.filename = name;
    records.push_back(record);
  }
  return Listed(store, std::move(records));
}

TEST(RecordSortTest, NamesSortByUnsignedBytesShorterFirst) {
  RecordStore store;
  // "\xC3\xA9" comes last only if bytes compare as unsigned; as signed chars they would be
  // negative and sort before "A". The long names share their first eight bytes, so the ninth
  // decides: "0" (0x30) before "i" (0x69).
  RecordList list = Named(store, {"b", "ab", "a", "\xC3\xA9", "A", "abcdefgh", "abcdefghi", "abcdefgh0"});
  ASSERT_TRUE(SortRecords(list, 1));
  EXPECT_EQ(Names(list),
            (std::vector<std::string>{"A", "a", "ab", "abcdefgh", "abcdefgh0", "abcdefghi", "b", "\xC3\xA9"}));
  ASSERT_TRUE(SortRecords(list, 2));
  EXPECT_EQ(Names(list),
            (std::vector<std::string>{"\xC3\xA9", "b", "abcdefghi", "abcdefgh0", "abcdefgh", "ab", "a", "A"}));
}

TEST(RecordSortTest, TypesOutsideOneToSixLeaveTheList) {
  RecordStore store;
  RecordList list = Named(store, {"b", "a", "c"});
  for (int type : {0, 7, -1}) {
    EXPECT_FALSE(SortRecords(list, type));
    EXPECT_EQ(Names(list), (std::vector<std::string>{"b", "a", "c"}));
  }
}

// Every order agrees with its comparator on a large shuffled list with many
// equal keys, negative values and names sharing long prefixes; no record is
// lost or duplicated.
TEST(RecordSortTest, KeyedSortAgreesWithTheComparators) {
  std::mt19937 random(7);
  std::vector<FileRecord> base;
  for (int i = 0; i < 20000; ++i) {
    FileRecord record;
    // At most 3000 * 2 = 6000 different names for 20000 records, so equal keys are certain.
    record.filename = "IMG_00" + std::to_string(random() % 3000) + (random() % 2 ? ".jpg" : ".JPG");
    record.filetime = static_cast<int64_t>(random() % 500) - 100;
    record.filesize = static_cast<int64_t>(random() % 1000) * (random() % 5 == 0 ? -1 : 1);
    // A unique number per record, used below to find lost or doubled ones.
    record.filenumber = static_cast<uint64_t>(i);
    base.push_back(record);
  }
  // In the order of the sort types, so type t is checked by entry t - 1.
  bool (*const compare[])(const FileRecord&, const FileRecord&) = {CompareNameAsc,  CompareNameDesc, CompareTimeAsc,
                                                                   CompareTimeDesc, CompareSizeAsc,  CompareSizeDesc};
  RecordStore store;
  const RecordList listed = Listed(store, base);
  for (int type = 1; type <= 6; ++type) {
    // A fresh copy, so each type starts from the shuffled order and not from the previous result.
    RecordList list = listed;
    ASSERT_TRUE(SortRecords(list, type));
    // is_sorted accepts equal neighbours in either order, so no stable sort is asked for.
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), compare[type - 1])) << type;
    std::vector<uint64_t> numbers;
    for (const FileRecord& record : list) numbers.push_back(record.filenumber);
    std::sort(numbers.begin(), numbers.end());
    // Sorted, the numbers must equal their indexes; a duplicate or a gap shifts those after it.
    for (size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], i) << type;
  }
}

TEST(CatalogKeysTest, ExtensionKeys) {
  // The key is what follows the last dot, in its original case; no dot, or a dot at the end, gives
  // "".
  const std::pair<const char*, const char*> cases[] = {{"archive.tar.gz", "gz"}, {"README", ""}, {"file.", ""},
                                                       {".jpg", "jpg"},          {"", ""},       {"A.JPG", "JPG"}};
  for (const auto& [name, key] : cases) EXPECT_EQ(ExtensionKey(name), key) << name;
}

TEST(CatalogKeysTest, RandomIdSuffixIsFiveAlphabetCharacters) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string suffix = RandomIdSuffix();
    ASSERT_EQ(suffix.size(), 5u);
    for (char c : suffix) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << suffix;
    seen.insert(suffix);
  }
  // The suffixes are random, so up to nine repeats in 200 are tolerated.
  EXPECT_GT(seen.size(), 190u);
}

}  // namespace
