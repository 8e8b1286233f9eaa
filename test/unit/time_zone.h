// The time-zone and calendar calls that the filter tests need, for the C runtime
// of each platform: POSIX on Linux, the Microsoft runtime on Windows, whose TZ
// variable takes "NAME<offset>[DST]" only (daylight time by the runtime's own
// rules) where POSIX takes rules and "<+01>"-style names. Tests only; the zone
// is the process's, so callers run one zone at a time.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace test_zone {

#if defined(_WIN32)

inline void Set(const char* zone) {
  _putenv_s("TZ", zone);
  _tzset();
}
inline int64_t UtcSeconds(std::tm tm) { return _mkgmtime64(&tm); }
inline bool Local(int64_t t, std::tm& out) {
  const __time64_t value = t;
  return _localtime64_s(&out, &value) == 0;
}
constexpr const char* kUtc = "UTC0";
constexpr const char* kUtcPlusOne = "XXX-1";
// With clock changes, an offset of 45 minutes, a zone east of UTC with summer time.
inline std::vector<const char*> ZonesWithOddDays() { return {"CET-1CEST", "XXX3YYY", "XXX-5:45", "XXX-10:30YYY"}; }

#else

inline void Set(const char* zone) {
  setenv("TZ", zone, 1);
  tzset();
}
inline int64_t UtcSeconds(std::tm tm) { return static_cast<int64_t>(timegm(&tm)); }
inline bool Local(int64_t t, std::tm& out) {
  const std::time_t value = static_cast<std::time_t>(t);
  return localtime_r(&value, &out) != nullptr;
}
constexpr const char* kUtc = "UTC0";
constexpr const char* kUtcPlusOne = "<+01>-1";
// With clock changes (one at midnight) and an offset of 45 minutes.
inline std::vector<const char*> ZonesWithOddDays() {
  return {"CET-1CEST,M3.5.0,M10.5.0/3", "<-03>3<-02>,M3.5.0/0,M10.5.0/0", "<+0545>-5:45",
          "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0"};
}

#endif

}  // namespace test_zone
