#include "platform/unique_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::LeadingDot;
using platform::NumberedName;

TEST(UniqueName, NumberedNameGoesBeforeTheLastDotOfTheName) {
  struct Case {
    std::wstring path;
    unsigned n;
    std::wstring name;
  } cases[] = {
      {L"/o/photo.jpg", 1, L"/o/photo (1).jpg"},
      {L"/o/photo.jpg", 2, L"/o/photo (2).jpg"},
      {L"/o/archive.tar.gz", 1, L"/o/archive.tar (1).gz"},
      {L"/o/README", 1, L"/o/README (1)"},
      {L"/o/dir.v2/notes", 3, L"/o/dir.v2/notes (3)"},
      {L"D:\\o.d\\x", 1, L"D:\\o.d\\x (1)"},
      {L"D:\\o\\x.txt", 10, L"D:\\o\\x (10).txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberedName(c.path, c.n, LeadingDot::kStartsExtension), c.name);
    EXPECT_EQ(NumberedName(c.path, c.n, LeadingDot::kPartOfStem), c.name);
  }
}

TEST(UniqueName, ALeadingDotIsExtensionOrStemAsAsked) {
  struct Case {
    std::wstring path;
    std::wstring asExtension;
    std::wstring asStem;
  } cases[] = {
      {L"/o/.config", L"/o/ (1).config", L"/o/.config (1)"},
      {L".config", L" (1).config", L".config (1)"},
      {L"D:\\o\\.x", L"D:\\o\\ (1).x", L"D:\\o\\.x (1)"},
      {L"/o/.hidden.txt", L"/o/.hidden (1).txt", L"/o/.hidden (1).txt"},  // not its only dot
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberedName(c.path, 1, LeadingDot::kStartsExtension), c.asExtension);
    EXPECT_EQ(NumberedName(c.path, 1, LeadingDot::kPartOfStem), c.asStem);
  }
}

}  // namespace
