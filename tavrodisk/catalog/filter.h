// The classes of the file filter: type, size and time. Pure functions of their
// arguments and of the local time zone; any thread may call them.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>

#include "tavrodisk/file_record.h"

// Bounds of the size classes: 512 KiB, 1 MiB, 512 MiB, 1 GiB.
using SizeLimits = std::array<int64_t, 4>;

// The suffix condition of type classes 1 to 3: an empty suffix always holds.
bool SuffixHolds(const std::string& name, const std::string& suffix);

// Type classes 0 to 7 (0 all, 1 video, 2 picture, 3 audio, 4 documents, 5 other
// files, 6 quick-scan files, 7 engine files); any other class passes nothing.
bool TypeClassPasses(int32_t typeClass, const FileRecord& record, const std::string& suffix);

// Size classes 0 to 5 on the size taken as unsigned; any other passes nothing.
bool SizeClassPasses(int32_t sizeClass, int64_t size, const SizeLimits& limits);

// Time classes 0 to 7 against the present moment `now`, both broken down into
// local calendar time: classes 1 to 5 count whole calendar days back from now's
// day (today, yesterday, the last 7, 30 or 90 days), a later day being in none;
// class 6 is the previous calendar year. Any other class passes nothing. Classes 1 to 6 need a time above 0 that the
// calendar can hold; class 7 takes exactly the time 0.
bool TimeClassPasses(int32_t timeClass, int64_t fileTime, std::time_t now);

// Local year (since 1900) and day of the year (0 = 1 January) of a time; false
// when the time cannot be broken down. Cached per thread by local day, so a run
// over many files of few days costs few calendar conversions.
bool LocalYearAndDay(int64_t t, int& year, int& yday);
