#include "tavrodisk/catalog/filter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <thread>

#include "platform/file_kinds.h"
#include "test/unit/time_zone.h"

namespace {

const SizeLimits kLimits = {524288, 1048576, 536870912, 1073741824};

FileRecord Record(const char* name, uint32_t filetype, uint32_t document, bool orphan) {
  FileRecord record;
  record.filename = name;
  record.filetype = filetype;
  record.document = document;
  record.OrphanFile = orphan;
  return record;
}

TEST(FileFilterTest, TypeClasses) {
  const FileRecord video = Record("a.mp4", kKindVideo, 0, false);
  const FileRecord picture = Record("a.jpg", kKindPicture, 0, false);
  const FileRecord audio = Record("a.mp3", kKindAudio, 0, true);
  const FileRecord doc = Record("a.pdf", kKindOther, 1, false);
  const FileRecord other = Record("a.bin", kKindOther, 0, true);
  const FileRecord strange = Record("a.x", 7, 0, true);
  const FileRecord* all[] = {&video, &picture, &audio, &doc, &other, &strange};
  // expected[class][record]
  const bool expected[9][6] = {{1, 1, 1, 1, 1, 1}, {1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0},
                               {0, 0, 1, 0, 0, 0}, {0, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 1, 0},
                               {1, 1, 0, 1, 0, 0}, {0, 0, 1, 0, 1, 1}, {0, 0, 0, 0, 0, 0}};
  for (int type = 0; type <= 8; ++type)
    for (int r = 0; r < 6; ++r)
      EXPECT_EQ(TypeClassPasses(type, *all[r], ""), expected[type][r]) << "class " << type << " record " << r;
  EXPECT_FALSE(TypeClassPasses(-1, video, ""));
}

TEST(FileFilterTest, SuffixBelongsToClassesOneToThree) {
  const FileRecord mp4 = Record("clip.mp4", kKindVideo, 0, false);
  const FileRecord mov = Record("clip.mov", kKindVideo, 0, false);
  EXPECT_TRUE(TypeClassPasses(1, mp4, ".mp4"));
  EXPECT_FALSE(TypeClassPasses(1, mov, ".mp4"));
  EXPECT_FALSE(TypeClassPasses(1, mp4, ".MP4"));                                // case counts
  EXPECT_FALSE(TypeClassPasses(1, Record("4", kKindVideo, 0, false), ".mp4"));  // name shorter than the suffix
  for (int type : {0, 4, 5, 6, 7}) {
    const FileRecord& any = type == 4   ? Record("x.pdf", kKindOther, 1, false)
                            : type == 5 ? Record("x.bin", kKindOther, 0, false)
                            : type == 7 ? Record("x.bin", kKindOther, 0, true)
                                        : mov;
    EXPECT_TRUE(TypeClassPasses(type, any, ".mp4")) << type;
  }
}

TEST(FileFilterTest, SizeClassBoundaries) {
  struct Case {
    int64_t size;
    int sizeClass;
  };
  const Case cases[] = {{0, 1},         {524287, 1},    {524288, 2},     {1048575, 2},    {1048576, 3},
                        {536870911, 3}, {536870912, 4}, {1073741823, 4}, {1073741824, 5}, {-1, 5}};
  for (const Case& c : cases)
    for (int sizeClass = 0; sizeClass <= 6; ++sizeClass)
      EXPECT_EQ(SizeClassPasses(sizeClass, c.size, kLimits), sizeClass == 0 || sizeClass == c.sizeClass)
          << c.size << " class " << sizeClass;
  EXPECT_FALSE(SizeClassPasses(-1, 10, kLimits));
}

// UTC noon of a date: the tests of the time classes run in UTC (setup below).
int64_t Noon(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  return test_zone::UtcSeconds(tm);
}

class TimeClassTest : public ::testing::Test {
 protected:
  // Each zone's run gets a fresh thread, whose day cache starts empty.
  template <typename Body>
  static void InZone(const char* zone, Body body) {
    std::thread([&] {
      test_zone::Set(zone);
      body();
    }).join();
  }
};

TEST_F(TimeClassTest, ClassesCountLocalDaysBack) {
  InZone(test_zone::kUtc, [] {
    const int64_t now = Noon(2024, 3, 15);
    struct Case {
      int64_t t;
      bool pass[8];  // classes 0..7
    };
    const Case cases[] = {
        {now - 3600, {1, 1, 0, 1, 1, 1, 0, 0}},          // earlier today
        {now + 3600, {1, 1, 0, 1, 1, 1, 0, 0}},          // later today
        {now - 86400, {1, 0, 1, 1, 1, 1, 0, 0}},         // yesterday
        {now - 7 * 86400, {1, 0, 0, 1, 1, 1, 0, 0}},     // 7 days back
        {now - 8 * 86400, {1, 0, 0, 0, 1, 1, 0, 0}},     // 8 days back
        {now - 30 * 86400, {1, 0, 0, 0, 1, 1, 0, 0}},    // 30 days back
        {now - 31 * 86400, {1, 0, 0, 0, 0, 1, 0, 0}},    // 31 days back
        {now + 86400, {1, 0, 0, 0, 0, 0, 0, 0}},         // tomorrow: in none of the recent classes
        {Noon(2024, 12, 1), {1, 0, 0, 0, 0, 0, 0, 0}},   // later this year
        {Noon(2023, 12, 31), {1, 0, 0, 0, 0, 1, 1, 0}},  // last year, 75 days back
        {Noon(2023, 6, 1), {1, 0, 0, 0, 0, 0, 1, 0}},    // last year, long ago
        {Noon(2022, 6, 1), {1, 0, 0, 0, 0, 0, 0, 0}},    // two years back
        {0, {1, 0, 0, 0, 0, 0, 0, 1}},                   // no time
        {-5, {1, 0, 0, 0, 0, 0, 0, 0}},                  // before 1970
        {INT64_MAX, {1, 0, 0, 0, 0, 0, 0, 0}},           // beyond the calendar
    };
    for (const Case& c : cases)
      for (int timeClass = 0; timeClass < 8; ++timeClass)
        EXPECT_EQ(TimeClassPasses(timeClass, c.t, now), c.pass[timeClass]) << c.t << " class " << timeClass;
    for (int outside : {-1, 8, 100}) EXPECT_FALSE(TimeClassPasses(outside, now, now));
  });
}

// Past January 2038 the seconds no longer fit 32 bits: such dates must still
// be classified, wherever the time arrives from.
TEST_F(TimeClassTest, DatesAfter2038AreClassified) {
  InZone(test_zone::kUtc, [] {
    const int64_t now = Noon(2040, 3, 15);
    EXPECT_TRUE(TimeClassPasses(1, now - 3600, now));
    EXPECT_TRUE(TimeClassPasses(2, now - 86400, now));
    EXPECT_TRUE(TimeClassPasses(6, Noon(2039, 7, 1), now));
    EXPECT_TRUE(TimeClassPasses(5, Noon(2040, 1, 1), now));
    int year = 0, yday = 0;
    ASSERT_TRUE(LocalYearAndDay(Noon(2040, 12, 31), year, yday));
    EXPECT_EQ(year, 140);
    EXPECT_EQ(yday, 365);  // a leap year
  });
}

// Whole calendar days back, on the first days of a year as on any other: the
// previous year's last days are yesterday and the last week, and the previous
// year stays "last year".
TEST_F(TimeClassTest, DaysBackCrossTheNewYear) {
  InZone(test_zone::kUtc, [] {
    struct Case {
      int64_t now;
      int daysBack;  // the file's day, whole days before now's (negative: after)
      bool pass[8];  // classes 0..7
    };
    const Case cases[] = {
        {Noon(2025, 1, 1), 0, {1, 1, 0, 1, 1, 1, 0, 0}},
        {Noon(2025, 1, 1), 1, {1, 0, 1, 1, 1, 1, 1, 0}},  // 31 December
        {Noon(2025, 1, 1), 7, {1, 0, 0, 1, 1, 1, 1, 0}},
        {Noon(2025, 1, 1), 8, {1, 0, 0, 0, 1, 1, 1, 0}},
        {Noon(2025, 1, 1), 30, {1, 0, 0, 0, 1, 1, 1, 0}},
        {Noon(2025, 1, 1), 31, {1, 0, 0, 0, 0, 1, 1, 0}},
        {Noon(2025, 1, 1), 90, {1, 0, 0, 0, 0, 1, 1, 0}},
        {Noon(2025, 1, 1), 91, {1, 0, 0, 0, 0, 0, 1, 0}},
        {Noon(2025, 1, 1), -1, {1, 0, 0, 0, 0, 0, 0, 0}},  // 2 January
        {Noon(2025, 1, 3), 2, {1, 0, 0, 1, 1, 1, 0, 0}},   // 1 January
        {Noon(2025, 1, 3), 3, {1, 0, 0, 1, 1, 1, 1, 0}},   // 31 December
        {Noon(2025, 1, 3), 6, {1, 0, 0, 1, 1, 1, 1, 0}},   // 28 December
        {Noon(2024, 3, 1), 1, {1, 0, 1, 1, 1, 1, 0, 0}},   // 29 February
        {Noon(2024, 12, 31), -1, {1, 0, 0, 0, 0, 0, 0, 0}},
        {Noon(2024, 12, 31), 365, {1, 0, 0, 0, 0, 0, 0, 0}},  // 1 January 2024: this year, a leap year
        {Noon(2024, 12, 31), 366, {1, 0, 0, 0, 0, 0, 1, 0}},  // 31 December 2023
    };
    for (const Case& c : cases) {
      const int64_t file = c.now - int64_t{c.daysBack} * 86400;
      for (int timeClass = 0; timeClass < 8; ++timeClass)
        EXPECT_EQ(TimeClassPasses(timeClass, file, c.now), c.pass[timeClass])
            << c.now << " - " << c.daysBack << " days, class " << timeClass;
    }
  });
}

TEST_F(TimeClassTest, LocalTimeZoneDecidesTheDay) {
  // 23:30 UTC is already the next day in UTC+1.
  const int64_t late = Noon(2024, 3, 15) + 11 * 3600 + 1800;
  InZone(test_zone::kUtc, [&] { EXPECT_TRUE(TimeClassPasses(1, late, Noon(2024, 3, 15))); });
  InZone(test_zone::kUtcPlusOne, [&] { EXPECT_TRUE(TimeClassPasses(2, Noon(2024, 3, 15), late)); });
}

// The day cache against the calendar itself, in zones with clock changes (one
// at midnight) and an offset of 45 minutes.
TEST_F(TimeClassTest, DayCacheAgreesWithLocaltime) {
  for (const char* zone : test_zone::ZonesWithOddDays()) {
    InZone(zone, [zone] {
      std::mt19937_64 random(42);
      std::uniform_int_distribution<int64_t> spread(0, int64_t{4102444800});  // 1970 to 2100
      int64_t t = 0;
      for (int i = 0; i < 400000; ++i) {
        // Mostly short steps, so runs stay inside cached days and cross their ends.
        t = i % 100 == 0 ? spread(random) : t + static_cast<int64_t>(random() % 7200);
        std::tm expected{};
        ASSERT_TRUE(test_zone::Local(t, expected));
        int year = 0, yday = 0;
        ASSERT_TRUE(LocalYearAndDay(t, year, yday));
        ASSERT_EQ(year, expected.tm_year) << zone << " t=" << t;
        ASSERT_EQ(yday, expected.tm_yday) << zone << " t=" << t;
      }
    });
  }
}

}  // namespace
