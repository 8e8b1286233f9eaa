// The run's output folder on a real file system: folder chains, free names,
// partial copies, and a tree changed under a run that never leads a write out.
#include "platform/output_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/wide_text.h"
#include "test/unit/output_folder_write.h"

namespace {

namespace fs = std::filesystem;
using platform::NewFile;
using platform::OutputFolder;
using Folders = std::vector<std::wstring>;

// Gives each test a new work folder with two siblings: "out", the root of the run, and "outside",
// which stands for whatever a write must not reach. Folders that a test moves away stay under
// m_work too, so TearDown removes them with the rest.
class OutputFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/output-folder-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_work = pattern;
    fs::create_directory(Root());
    fs::create_directory(Outside());
  }
  // remove_all deletes a symbolic link itself and does not descend into its target.
  void TearDown() override { fs::remove_all(m_work); }

  fs::path Root() const { return m_work / "out"; }
  fs::path Outside() const { return m_work / "outside"; }
  static std::wstring Wide(const fs::path& p) { return platform::Utf8ToUtf32(p.string()); }

  // A file that can't be opened reads as an empty string, so comparing with non-empty text also
  // proves that the file exists.
  static std::string Read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path m_work;
};

TEST_F(OutputFolderTest, MakesTheChainAndNeverOpensATakenName) {
  std::ofstream(Root() / "a.jpg") << "mine";
  // The name ".config" has nothing before its dot, so its first numbered form is " (1).config".
  // With that taken as well, the write below has to go on to " (2).config".
  std::ofstream(Root() / " (1).config") << "mine";
  OutputFolder folder;
  uint32_t code = 0;
  ASSERT_TRUE(folder.Open(Wide(Root()), code));
  EXPECT_EQ(WriteNewFile(folder, {}, L"a.jpg", "1"), Wide(Root() / "a (1).jpg"));
  EXPECT_EQ(WriteNewFile(folder, {}, L"a.jpg", "2"), Wide(Root() / "a (2).jpg"));
  // Made after Open, so the name must be found taken at the time of the write, not from a listing
  // read when the folder was opened.
  std::ofstream(Root() / ".config") << "mine";
  EXPECT_EQ(WriteNewFile(folder, {}, L".config", "3"), Wide(Root() / " (2).config"));
  EXPECT_EQ(WriteNewFile(folder, {L"DCIM", L"Camera"}, L"b.jpg", "4"), Wide(Root() / "DCIM/Camera/b.jpg"));
  EXPECT_EQ(Read(Root() / "a.jpg"), "mine");
  EXPECT_EQ(Read(Root() / "DCIM/Camera/b.jpg"), "4");
}

TEST_F(OutputFolderTest, TheRootsOwnLinkIsFollowedOnce) {
  fs::create_directory_symlink(Root(), m_work / "link");
  OutputFolder folder;
  uint32_t code = 0;
  ASSERT_TRUE(folder.Open(Wide(m_work / "link"), code));
  WriteNewFile(folder, {}, L"a.txt", "x");
  EXPECT_EQ(Read(Root() / "a.txt"), "x");
  std::ofstream(m_work / "file") << "x";
  // Open takes existing folders only: a plain file is refused, and a missing path is refused
  // rather than created.
  EXPECT_FALSE(folder.Open(Wide(m_work / "file"), code));
  EXPECT_FALSE(folder.Open(Wide(m_work / "missing"), code));
}

TEST_F(OutputFolderTest, NamesTakenByLinksOrFilesAreNumberedNeverFollowed) {
  // Every name wanted below is already taken by something unusable: P1 by a link to a folder,
  // Photos by a plain file, victim by a link to a file. Following either link would write into
  // Outside().
  fs::create_directory_symlink(Outside(), Root() / "P1");
  std::ofstream(Root() / "Photos") << "a deleted file named like the folder";
  std::ofstream(Outside() / "victim") << "keep";
  fs::create_symlink(Outside() / "victim", Root() / "victim");
  OutputFolder folder;
  uint32_t code = 0;
  ASSERT_TRUE(folder.Open(Wide(Root()), code));
  EXPECT_EQ(WriteNewFile(folder, {L"P1", L"DCIM"}, L"a.jpg", "1"), Wide(Root() / "P1 (1)/DCIM/a.jpg"));
  EXPECT_EQ(WriteNewFile(folder, {L"Photos"}, L"b.jpg", "2"), Wide(Root() / "Photos (1)/b.jpg"));
  // The same folders lead to the same folder for the rest of the run.
  EXPECT_EQ(WriteNewFile(folder, {L"Photos"}, L"c.jpg", "3"), Wide(Root() / "Photos (1)/c.jpg"));
  // Without an extension the number goes at the very end.
  EXPECT_EQ(WriteNewFile(folder, {}, L"victim", "4"), Wide(Root() / "victim (1)"));
  EXPECT_EQ(Read(Outside() / "victim"), "keep");
  // Still one entry outside, the victim itself, so nothing was created through the links.
  EXPECT_EQ(std::distance(fs::directory_iterator(Outside()), fs::directory_iterator()), 1);
}

TEST_F(OutputFolderTest, AFolderSwappedForALinkDuringTheRunLeadsNowhereOutside) {
  OutputFolder folder;
  uint32_t code = 0;
  ASSERT_TRUE(folder.Open(Wide(Root()), code));
  // These writes make the run use both folders before they are swapped, which is what the later
  // writes depend on.
  WriteNewFile(folder, {L"DCIM"}, L"first.jpg", "1");
  WriteNewFile(folder, {L"DCIM", L"Camera"}, L"deep.jpg", "1");
  // Between two files of the run, the folders are moved away and links to the
  // outside put in their place, the root's own included.
  fs::rename(Root() / "DCIM", m_work / "moved");
  fs::create_directory_symlink(Outside(), Root() / "DCIM");
  WriteNewFile(folder, {L"DCIM"}, L"second.jpg", "2");
  WriteNewFile(folder, {L"DCIM", L"Camera"}, L"deep2.jpg", "2");
  fs::rename(Root(), m_work / "moved-root");
  fs::create_directory_symlink(Outside(), Root());
  WriteNewFile(folder, {}, L"third.jpg", "3");
  EXPECT_TRUE(fs::is_empty(Outside()));
  // The later files land in the moved folders, so the run holds on to the directories themselves;
  // looking the paths up again would have gone through the links.
  EXPECT_EQ(Read(m_work / "moved/second.jpg"), "2");
  EXPECT_EQ(Read(m_work / "moved/Camera/deep2.jpg"), "2");
  EXPECT_EQ(Read(m_work / "moved-root/third.jpg"), "3");
}

TEST_F(OutputFolderTest, NamesTooLongAreShortenedKeepingTheExtension) {
  OutputFolder folder;
  uint32_t code = 0;
  ASSERT_TRUE(folder.Open(Wide(Root()), code));
  // Each of these characters takes 3 bytes in UTF-8, so the name is 765 bytes against the usual
  // Linux limit of 255 for one name. With ".jpg" kept, 251 bytes remain, room for at most 83 of
  // them.
  const std::wstring cjk(255, L'\u5199');
  const std::wstring made = WriteNewFile(folder, {cjk}, cjk + L".jpg", "x");
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(made.substr(made.size() - 4), L".jpg");
  EXPECT_EQ(Read(platform::Utf32ToUtf8(made)), "x");
  // The shortened name is taken by now, so the number needs room within the same limit.
  EXPECT_FALSE(WriteNewFile(folder, {cjk}, cjk + L".jpg", "y").empty()) << "the shortened name numbered";
}

TEST_F(OutputFolderTest, RenameFileNeverReplaces) {
  std::ofstream(Root() / "a.partial.jpg") << "mine";
  OutputFolder folder;
  uint32_t code = 0;
  ASSERT_TRUE(folder.Open(Wide(Root()), code));
  NewFile made;
  // The new file comes back open, and closing it is left to the caller.
  ASSERT_TRUE(folder.CreateNewFile({L"x"}, L"a.jpg", made, code));
  std::fclose(made.file);
  // Put there after a.jpg was created, so the target name is taken only by the time of the rename.
  // A plain POSIX rename would silently replace this file.
  std::ofstream(Root() / "x/a.partial.jpg") << "mine";
  ASSERT_TRUE(folder.RenameFile({L"x"}, made, L"a.partial.jpg"));
  // RenameFile writes the name it really got back into made, and the path with it. The number goes
  // before the last dot, so "a.partial" counts as the stem.
  EXPECT_EQ(made.name, L"a.partial (1).jpg");
  EXPECT_EQ(made.path, Wide(Root() / "x/a.partial (1).jpg"));
  EXPECT_EQ(Read(Root() / "x/a.partial.jpg"), "mine");
  EXPECT_FALSE(fs::exists(Root() / "x/a.jpg"));
}

}  // namespace
