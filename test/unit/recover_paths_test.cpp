/*
 * Checks how a recorded path and a chosen root become a destination folder, a list of folder names
 * and a single file name. Tables pair each input with its exact result. For paths that try to
 * climb, a checker written here also walks the finished folder, so staying below the root does not
 * rest on the expected strings alone.
 */
#include "tavrodisk/catalog/recover_paths.h"

#include <gtest/gtest.h>

namespace {

// True when folder is root followed by nothing that climbs out of it.
bool StaysInside(const std::wstring& root, const std::wstring& folder) {
  // The caller's root has to end in a slash: with "/out" this prefix test would also accept
  // "/outside/".
  if (folder.compare(0, root.size(), root) != 0) return false;
  const std::wstring rest = folder.substr(root.size());
  size_t start = 0;
  // A trailing slash puts start at rest.size(), so "etc/" ends after one part, while "a//b" yields
  // an empty part and is refused.
  while (start < rest.size()) {
    size_t end = rest.find(L'/', start);
    if (end == std::wstring::npos) end = rest.size();
    const std::wstring part = rest.substr(start, end - start);
    if (part.empty() || part == L"." || part == L".." || part.find(L'\\') != std::wstring::npos ||
        part.find(L'\0') != std::wstring::npos)
      return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

TEST(RecoverPaths, DestinationFolderKeepsTheWalksChain) {
  struct Case {
    std::wstring root, recordPath, folder;
  } cases[] = {
      {L"/out", L"", L"/out/"},
      {L"/out/", L"", L"/out/"},
      {L"/out", L"DCIM/Camera/", L"/out/DCIM/Camera/"},
      {L"/out", L"DCIM/Camera", L"/out/DCIM/Camera/"},
      {L"/out", L"a.b/c", L"/out/a.b/c/"},
  };
  for (const Case& c : cases) EXPECT_EQ(DestinationFolder(c.root, L'/', c.recordPath), c.folder) << c.recordPath;
  EXPECT_EQ(DestinationFolder(L"D:\\Saved", L'\\', L"DCIM/Camera/"), L"D:\\Saved\\DCIM\\Camera\\");
}

// Dot parts are dropped, not resolved: "a/../../b" keeps a and gives "/out/a/b/". Three dots are
// an ordinary name.
TEST(RecoverPaths, DestinationFolderNeverLeavesTheRoot) {
  // Built from a count, because a plain literal would end at the NUL and give an empty string.
  const std::wstring nul(1, L'\0');
  struct Case {
    std::wstring recordPath, folder;
  } cases[] = {
      {L"../../etc/", L"/out/etc/"},
      {L"a/../../b", L"/out/a/b/"},
      {L"/etc/cron.d/", L"/out/etc/cron.d/"},
      {L"\\Windows\\System32\\", L"/out/Windows/System32/"},
      {L"C:\\Users\\x", L"/out/C:/Users/x/"},
      {L"a//b/./c\\\\d", L"/out/a/b/c/d/"},
      {L"..", L"/out/"},
      {L"...", L"/out/.../"},
      {L"a" + nul + L"b/", L"/out/a_b/"},
      {L"/", L"/out/"},
  };
  for (const Case& c : cases) {
    const std::wstring folder = DestinationFolder(L"/out", L'/', c.recordPath);
    EXPECT_EQ(folder, c.folder);
    EXPECT_TRUE(StaysInside(L"/out/", folder));
  }
}

TEST(RecoverPaths, SafeComponentMakesOneHarmlessName) {
  EXPECT_EQ(SafeComponent(L"photo.jpg"), L"photo.jpg");
  EXPECT_EQ(SafeComponent(L"../x"), L".._x");
  EXPECT_EQ(SafeComponent(L"a\\b/c"), L"a_b_c");
  // One component must still name something, so dots gain an underscore here where the folder
  // rules drop them.
  EXPECT_EQ(SafeComponent(L".."), L"_..");
  EXPECT_EQ(SafeComponent(L"."), L"_.");
  EXPECT_EQ(SafeComponent(L""), L"_");
  EXPECT_EQ(SafeComponent(std::wstring(L"a\0b", 3)), L"a_b");
  EXPECT_EQ(SafeComponent(L".hidden"), L".hidden");
}

TEST(RecoverPaths, DestinationComponentsAreTheFoldersBelowTheRoot) {
  using Parts = std::vector<std::wstring>;
  EXPECT_EQ(DestinationComponents(L"DCIM/Camera/"), (Parts{L"DCIM", L"Camera"}));
  EXPECT_EQ(DestinationComponents(L"/../a\\b/./c/.."), (Parts{L"a", L"b", L"c"}));
  EXPECT_EQ(DestinationComponents(std::wstring(L"x\0y/", 4)), (Parts{L"x_y"}));
  EXPECT_EQ(DestinationComponents(L""), Parts{});
  EXPECT_EQ(DestinationComponents(L"///"), Parts{});
}
