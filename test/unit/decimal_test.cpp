// The one decimal reader that sysfs, udev and mount-table texts go through.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/decimal.h"

namespace {

struct DecimalCase {
  const char* text;
  uint64_t limit;
  bool ok;
  uint64_t value;
};

TEST(Decimal, WholeTextMustBeDigitsWithinTheLimit) {
  const DecimalCase cases[] = {
      {"0", UINT64_MAX, true, 0},
      {"4096", UINT32_MAX, true, 4096},
      {"007", UINT32_MAX, true, 7},
      {"2147483647", INT32_MAX, true, INT32_MAX},
      {"2147483648", INT32_MAX, false, 0},
      {"18446744073709551615", UINT64_MAX, true, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, false, 0},  // one past: no wrap to 0
      {"99999999999999999999999", UINT64_MAX / 512, false, 0},
      {"", UINT64_MAX, false, 0},
      {"12abc", UINT64_MAX, false, 0},  // a number followed by text is no number
      {"12a", UINT32_MAX, false, 0},
      {"12\n", UINT64_MAX, false, 0},  // the caller takes the line end off
      {" 12", UINT64_MAX, false, 0},
      {"12 ", UINT64_MAX, false, 0},
      {"+12", UINT64_MAX, false, 0},
      {"-1", UINT64_MAX, false, 0},
      {"0x10", UINT64_MAX, false, 0},
      {"1", 0, false, 0},
  };
  for (const DecimalCase& c : cases) {
    uint64_t value = 12345;
    EXPECT_EQ(platform::ParseDecimal(c.text, c.limit, value), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
  }
}

TEST(Decimal, StopsAtTheViewsEnd) {
  // A view into a longer text reads only its own characters.
  const std::string line = "259:7 rest";
  uint64_t major = 0, minor = 0;
  EXPECT_TRUE(platform::ParseDecimal(std::string_view(line).substr(0, 3), UINT32_MAX, major));
  EXPECT_TRUE(platform::ParseDecimal(std::string_view(line).substr(4, 1), UINT32_MAX, minor));
  EXPECT_EQ(major, 259u);
  EXPECT_EQ(minor, 7u);
}

}  // namespace
