#include "tavrodisk/catalog/filter.h"

#include <limits>

#include "platform/platform.h"
#include "platform/file_kinds.h"

bool SuffixHolds(const std::string& name, const std::string& suffix) {
  return suffix.empty() ||
         (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0);
}

bool TypeClassPasses(int32_t typeClass, const FileRecord& record, const std::string& suffix) {
  switch (typeClass) {
    case 0: return true;
    case 1: return record.filetype == kKindVideo && SuffixHolds(record.filename, suffix);
    case 2: return record.filetype == kKindPicture && SuffixHolds(record.filename, suffix);
    case 3: return record.filetype == kKindAudio && SuffixHolds(record.filename, suffix);
    case 4: return record.filetype == kKindOther && record.document == 1;
    case 5: return record.filetype == kKindOther && record.document == 0;
    case 6: return !record.OrphanFile;
    case 7: return record.OrphanFile;
    default: return false;
  }
}

bool SizeClassPasses(int32_t sizeClass, int64_t size, const SizeLimits& limits) {
  // Unsigned: a negative size counts as larger than every limit.
  const uint64_t s = static_cast<uint64_t>(size);
  const auto limit = [&limits](int i) { return static_cast<uint64_t>(limits[i]); };
  switch (sizeClass) {
    case 0: return true;
    case 1: return s < limit(0);
    case 2: return s >= limit(0) && s < limit(1);
    case 3: return s >= limit(1) && s < limit(2);
    case 4: return s >= limit(2) && s < limit(3);
    case 5: return s >= limit(3);
    default: return false;
  }
}

namespace {

// A run of times [lo, hi) that all fall on one local calendar day.
struct DaySpan {
  int64_t lo = 0;
  int64_t hi = 0;
  int year = 0;
  int yday = 0;
};

bool BreakDown(int64_t t, std::tm& out, long& utcOffset) {
  if (t < std::numeric_limits<std::time_t>::min() || t > std::numeric_limits<std::time_t>::max()) return false;
  return platform::LocalCalendarTime(t, out, utcOffset);
}

bool SameDayAndOffset(int64_t t, const std::tm& day, long dayOffset) {
  std::tm other{};
  long offset = 0;
  return BreakDown(t, other, offset) && other.tm_year == day.tm_year && other.tm_yday == day.tm_yday &&
         offset == dayOffset;
}

// The whole local day of t when the zone's offset is the same at both of its
// ends (no clock change that day); else t alone, which is always right.
bool SpanOf(int64_t t, DaySpan& span) {
  std::tm day{};
  long offset = 0;
  if (!BreakDown(t, day, offset)) return false;
  span.year = day.tm_year;
  span.yday = day.tm_yday;
  span.lo = t;
  span.hi = t + 1;
  if (t > std::numeric_limits<int64_t>::max() - 86400 || t < std::numeric_limits<int64_t>::min() + 86400) return true;
  const int64_t lo = t - (day.tm_hour * 3600 + day.tm_min * 60 + day.tm_sec);
  if (SameDayAndOffset(lo, day, offset) && SameDayAndOffset(lo + 86399, day, offset)) {
    span.lo = lo;
    span.hi = lo + 86400;
  }
  return true;
}

}  // namespace

bool LocalYearAndDay(int64_t t, int& year, int& yday) {
  // A few slots per thread: the catalog's files cluster on few days, and the
  // present moment takes one slot of its own.
  constexpr int64_t kSlots = 16;
  thread_local DaySpan cache[kSlots];
  DaySpan& slot = cache[static_cast<uint64_t>(t / 86400) % kSlots];
  if (!(slot.lo <= t && t < slot.hi) && !SpanOf(t, slot)) {
    slot = DaySpan{};
    return false;
  }
  year = slot.year;
  yday = slot.yday;
  return true;
}

namespace {

// Days from 1 January of year 1 to the local day given by its year (since
// 1900) and day of the year, in the Gregorian calendar: two days' numbers
// differ by the whole calendar days between them, across years too.
int64_t CalendarDayNumber(int year, int yday) {
  const int64_t before = int64_t{year} + 1900 - 1;  // whole years before this one
  return before * 365 + before / 4 - before / 100 + before / 400 + yday;
}

}  // namespace

bool TimeClassPasses(int32_t timeClass, int64_t fileTime, std::time_t now) {
  if (timeClass == 0) return true;
  if (timeClass == 7) return fileTime == 0;
  if (timeClass < 1 || timeClass > 7 || fileTime <= 0) return false;
  int fileYear = 0, fileDay = 0, nowYear = 0, nowDay = 0;
  if (!LocalYearAndDay(fileTime, fileYear, fileDay) || !LocalYearAndDay(now, nowYear, nowDay)) return false;
  if (timeClass == 6) return fileYear == nowYear - 1;
  // A file dated after today is in none of the recent classes.
  const int64_t daysBack = CalendarDayNumber(nowYear, nowDay) - CalendarDayNumber(fileYear, fileDay);
  if (daysBack < 0) return false;
  switch (timeClass) {
    case 1: return daysBack == 0;
    case 2: return daysBack == 1;
    case 3: return daysBack <= 7;
    case 4: return daysBack <= 30;
    default: return daysBack <= 90;
  }
}
