/*
 * Tables of names and over-long inputs pin down how a counter or the word "partial" is worked into
 * a name. For a file, the part from the last dot on stays at the end and the insertion goes before
 * it; a folder's name is taken whole, dots included. The length checks measure results with
 * NameUnits, not by counting characters.
 */
#include "platform/unique_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::EntryKind;
using platform::FittedName;
using platform::PartialFileName;

TEST(UniqueName, TheCounterGoesBeforeTheLastDotOfAFileName) {
  struct Case {
    std::wstring name;
    unsigned n;
    EntryKind kind;
    std::wstring numbered;
  } cases[] = {
      {L"photo.jpg", 1, EntryKind::kFile, L"photo (1).jpg"},
      {L"photo.jpg", 10, EntryKind::kFile, L"photo (10).jpg"},
      {L"archive.tar.gz", 1, EntryKind::kFile, L"archive.tar (1).gz"},
      {L"README", 1, EntryKind::kFile, L"README (1)"},
      {L"dir.v2", 3, EntryKind::kFolder, L"dir.v2 (3)"},
      // A name whose only dot leads it is all extension, for the module and
      // the engine alike.
      {L".config", 1, EntryKind::kFile, L" (1).config"},
      {L".x", 2, EntryKind::kFile, L" (2).x"},
      {L".hidden.txt", 1, EntryKind::kFile, L".hidden (1).txt"},
      {L".album", 1, EntryKind::kFolder, L".album (1)"},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the streamed name tells which row
  // failed.
  for (const Case& c : cases) EXPECT_EQ(FittedName(c.name, c.n, c.kind), c.numbered) << c.name;
}

TEST(UniqueName, PartialFileNameSaysSoBeforeTheExtension) {
  struct Case {
    std::wstring name, partial;
  } cases[] = {
      {L"photo.jpg", L"photo.partial.jpg"},
      {L"archive.tar.gz", L"archive.tar.partial.gz"},
      {L"README", L"README.partial"},
      {L".config", L".partial.config"},
      {L"f0012345.mp4", L"f0012345.partial.mp4"},
  };
  // With no dot the word goes at the end; with only a leading dot the stem is empty, so ".config"
  // becomes ".partial.config".
  for (const Case& c : cases) EXPECT_EQ(PartialFileName(c.name), c.partial) << c.name;
}

TEST(UniqueName, FittedNameKeepsCounterAndExtensionWithinTheLimit) {
  const std::wstring cjk(255, L'\u5199');  // 765 bytes of UTF-8
  // A count of 0 adds no number, so only ".jpg" has to survive the cut.
  const std::wstring fitted = FittedName(cjk + L".jpg", 0, EntryKind::kFile);
  EXPECT_LE(platform::NameUnits(fitted), platform::kMaxNameUnits);
  EXPECT_EQ(fitted.substr(fitted.size() - 4), L".jpg");
  // The start of the stem must survive, so the cut may not come off the front.
  EXPECT_EQ(fitted.substr(0, 10), cjk.substr(0, 10));
  const std::wstring numbered = FittedName(cjk + L".jpg", 12, EntryKind::kFile);
  EXPECT_LE(platform::NameUnits(numbered), platform::kMaxNameUnits);
  // The nine characters are a space, "(12)" and ".jpg". If the cut took the counter, different
  // counts could give the same name.
  EXPECT_EQ(numbered.substr(numbered.size() - 9), L" (12).jpg");
  const std::wstring folder = FittedName(cjk + L".album", 1, EntryKind::kFolder);
  EXPECT_LE(platform::NameUnits(folder), platform::kMaxNameUnits);
  // A folder has no extension to protect, so the counter comes last, not ".album".
  EXPECT_EQ(folder.substr(folder.size() - 4), L" (1)");
  // Names that fit are only numbered.
  EXPECT_EQ(FittedName(L"my.album", 1, EntryKind::kFolder), L"my.album (1)");
  EXPECT_EQ(FittedName(L"Photos", 0, EntryKind::kFolder), L"Photos");
  EXPECT_EQ(FittedName(L"a.jpg", 2, EntryKind::kFile), L"a (2).jpg");
  EXPECT_EQ(FittedName(L".config", 1, EntryKind::kFile), L" (1).config");
  // An extension that alone is too long is cut too.
  EXPECT_LE(platform::NameUnits(FittedName(L"a." + std::wstring(300, L'x'), 0, EntryKind::kFile)),
            platform::kMaxNameUnits);
}

}  // namespace
