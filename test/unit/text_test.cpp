/*
 * Pins the conversions between UTF-8, wide and ANSI text, including invalid input and the NUL that
 * only the ANSI result is shown to carry.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

TEST(Text, Utf8ToWideKeepsEveryCharacter) {
  EXPECT_EQ(Utf8ToWide(""), L"");
  EXPECT_EQ(Utf8ToWide("/media/card/"), L"/media/card/");
  const std::wstring wide = Utf8ToWide("E:\\");
  ASSERT_EQ(wide.size(), 3u);
  EXPECT_EQ(wide[2], L'\\');
  // One character beyond the BMP: a surrogate pair where wchar_t has 16 bits.
  EXPECT_EQ(Utf8ToWide("\xC3\xA9t\xC3\xA9 \xF0\x9F\x93\xB7"), L"\u00E9t\u00E9 \U0001F4F7");
}

TEST(Text, Utf8ToWideReplacesInvalidBytes) {
  // The literal is split because b is a hex digit and would otherwise be read as part of the \xFF
  // escape.
  EXPECT_EQ(Utf8ToWide("a\xFF"
                       "b"),
            L"a\uFFFDb");
  EXPECT_EQ(Utf8ToWide("\xC3"), L"\uFFFD");            // cut short
  EXPECT_EQ(Utf8ToWide("\xC0\xAF"), L"\uFFFD\uFFFD");  // overlong
}

// The NUL counts in size(), so "abc" gives 4.
TEST(Text, WideToAnsiKeepsTheTerminatingNul) {
  const std::string abc = WideToAnsi(L"abc");
  ASSERT_EQ(abc.size(), 4u);
  EXPECT_EQ(abc.back(), '\0');
  EXPECT_EQ(abc.substr(0, 3), "abc");
  EXPECT_EQ(WideToAnsi(L""), std::string(1, '\0'));
}

TEST(Text, RoundTrip) {
  const std::string text = "DCIM/100CANON/\xE5\x86\x99\xE7\x9C\x9F.JPG";
  EXPECT_EQ(WideToUtf8(Utf8ToWide(text)), text);
}
