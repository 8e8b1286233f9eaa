// The Windows side of OutputFolder, run under wine: the folder chain below a
// run's folder given as a drive path or as a "\\?\" path (the chain starts
// below the folder given, never at "\\?" or a share's server), and the
// exclusive create against files that are there already. A share's folder
// takes the same road as the "\\?\" one; wine serves no shares, so that form
// runs only on Windows.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/output_folder.h"
#include "platform/platform.h"
#include "test/unit/output_folder_write.h"
#include "test/unit/read_file_win32.h"

namespace {

using platform::NewFile;
using platform::OutputFolder;

void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        RemoveTree(folder + L"\\" + name);
      else
        DeleteFileW((folder + L"\\" + name).c_str());
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  RemoveDirectoryW(folder.c_str());
}

class OutputFolderWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::wstring temp = platform::TempFolder();
    ASSERT_FALSE(temp.empty());
    m_root = temp + L"output-folder-test-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(m_root.c_str(), nullptr));
  }
  void TearDown() override { RemoveTree(m_root); }

  std::wstring m_root;  // "C:\users\...\Temp\output-folder-test-N", no trailing separator
};

TEST_F(OutputFolderWin32, ChainsBelowDriveAndLongPathFolders) {
  struct Case {
    std::wstring root;
    const wchar_t* sub;
  } cases[] = {
      {m_root, L"plain"},
      {m_root + L"\\", L"separator"},
      {L"\\\\?\\" + m_root, L"long"},
      {L"\\\\?\\" + m_root + L"\\", L"long-separator"},
  };
  for (const Case& c : cases) {
    OutputFolder folder;
    uint32_t code = 0;
    ASSERT_TRUE(folder.Open(c.root, code)) << code;
    const std::wstring path = WriteNewFile(folder, {c.sub, L"DCIM", L"100CANON"}, L"IMG_0001.JPG", "photo");
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(ReadAll(m_root + L"\\" + c.sub + L"\\DCIM\\100CANON\\IMG_0001.JPG"), "photo");
    EXPECT_EQ(ReadAll(path), "photo");
  }
}

TEST_F(OutputFolderWin32, NeverOpensAFileThatIsThere) {
  const std::wstring mine = m_root + L"\\a.jpg";
  FILE* file = _wfopen(mine.c_str(), L"wb");
  ASSERT_NE(file, nullptr);
  std::fputs("mine", file);
  std::fclose(file);
  OutputFolder folder;
  uint32_t code = 0;
  ASSERT_TRUE(folder.Open(m_root, code));
  const std::wstring path = WriteNewFile(folder, {}, L"a.jpg", "found");
  ASSERT_FALSE(path.empty());
  EXPECT_NE(path, mine);
  EXPECT_EQ(ReadAll(mine), "mine");
  EXPECT_EQ(ReadAll(path), "found");
  // A folder of that name is no file to write into either.
  ASSERT_TRUE(CreateDirectoryW((m_root + L"\\b.jpg").c_str(), nullptr));
  const std::wstring other = WriteNewFile(folder, {}, L"b.jpg", "found");
  EXPECT_FALSE(other.empty());
  EXPECT_NE(other.substr(other.size() - 6), L"\\b.jpg");
}

TEST_F(OutputFolderWin32, RootThatIsNoFolderIsRefused) {
  OutputFolder folder;
  uint32_t code = 0;
  EXPECT_FALSE(folder.Open(m_root + L"\\missing", code));
  EXPECT_NE(code, 0u);
  NewFile made;
  EXPECT_FALSE(folder.CreateNewFile({}, L"x.jpg", made, code));
}

}  // namespace
