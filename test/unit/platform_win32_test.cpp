// The Windows side of the platform seam, run under wine: registry reads, the
// temporary folder, exclusive creates, free space and local time. Files are made
// in a folder of the test's own under the temporary folder; the registry value is
// the product's key in the test's own wine prefix, removed afterwards.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/reserved_memory.h"

namespace {

// Relative to HKEY_LOCAL_MACHINE. The registry fixture deletes this key before and after each
// test.
const wchar_t kKey[] = L"Software\\5d1e7c90-3b2f-5a64-8c0d-2e9f41b6a7c3";

class Folder {
 public:
  Folder() {
    const std::wstring temp = platform::TempFolder();
    // CreateDirectoryW fails when the name exists, so a folder left by an earlier run with the
    // same process id is passed over and the next number is tried.
    for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
      std::wstring candidate =
          temp + L"platform-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(attempt);
      if (CreateDirectoryW(candidate.c_str(), nullptr)) m_path = candidate + L"\\";
    }
  }
  ~Folder() {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((m_path + L"*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
      // "." and ".." need no filter, since DeleteFileW refuses directories. For the same reason a
      // subfolder would stay, and RemoveDirectoryW would then fail: tests should put only plain
      // files here.
      do DeleteFileW((m_path + entry.cFileName).c_str());
      while (FindNextFileW(search, &entry));
      FindClose(search);
    }
    RemoveDirectoryW(m_path.c_str());
  }
  const std::wstring& path() const { return m_path; }

 private:
  std::wstring m_path;
};

void WriteAll(const std::wstring& path, const std::string& bytes) {
  FILE* file = _wfopen(path.c_str(), L"wb");
  // A failed ASSERT returns from this helper only; the calling test goes on with the failure
  // recorded.
  ASSERT_NE(file, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

TEST(Win32Paths, DeviceNamesAndSeparator) {
  EXPECT_EQ(platform::PathSeparator(), L'\\');
  EXPECT_EQ(platform::PhysicalDiskDevice(3), "\\\\.\\PHYSICALDRIVE3");
  // The root's trailing backslash is dropped, because "\\.\E:" names the volume device while
  // "\\.\E:\" would name its root folder.
  EXPECT_EQ(platform::VolumeDevice("E:\\"), "\\\\.\\E:");
}

TEST(Win32Files, TempFolderIsAFolderWithItsSeparator) {
  const std::wstring temp = platform::TempFolder();
  ASSERT_FALSE(temp.empty());
  // Callers such as Folder append a name directly, so the separator has to be there.
  EXPECT_EQ(temp.back(), L'\\');
  EXPECT_EQ(platform::CheckWritableFolder(temp), platform::FolderUse::kWritable);
}

TEST(Win32Files, ExistenceAndRemoval) {
  Folder folder;
  const std::wstring file = folder.path() + L"a.txt";
  EXPECT_FALSE(platform::PathExists(file));
  WriteAll(file, "x");
  EXPECT_TRUE(platform::PathExists(file));
  EXPECT_TRUE(platform::RemoveFile(file));
  // The second removal finds nothing and must say so.
  EXPECT_FALSE(platform::RemoveFile(file));
  EXPECT_FALSE(platform::PathExists(file));
}

// Reserved room costs memory only as far as it was committed.
TEST(Win32Memory, ReservedRoomIsCommittedInSteps) {
  platform::ReservedMemory memory;
  // Reserves 256 MiB of address space, of which only 4096 bytes are then asked to be committed.
  ASSERT_TRUE(memory.Reserve(size_t{256} << 20));
  ASSERT_TRUE(memory.Commit(4096));
  MEMORY_BASIC_INFORMATION used{}, beyond{};
  ASSERT_NE(VirtualQuery(memory.Base(), &used, sizeof(used)), 0u);
  EXPECT_EQ(used.State, static_cast<DWORD>(MEM_COMMIT));
  // RegionSize is the run of pages in the same state from the base on. The 16 MiB bound lets
  // Commit round up to a larger step, yet fails if the whole range was committed.
  EXPECT_LT(used.RegionSize, size_t{16} << 20);
  // Looks 128 MiB in, halfway through the range, where the pages must still be only reserved.
  ASSERT_NE(VirtualQuery(static_cast<char*>(memory.Base()) + (size_t{128} << 20), &beyond, sizeof(beyond)), 0u);
  EXPECT_EQ(beyond.State, static_cast<DWORD>(MEM_RESERVE));
}

TEST(Win32Files, FreeSpaceOfTheTemporaryVolume) {
  uint64_t available = 1, total = 1;
  ASSERT_TRUE(platform::FreeDiskSpace(platform::TempFolder(), available, total));
  EXPECT_GT(total, 0u);
  EXPECT_LE(available, total);
  Folder folder;
  // The numbers still hold the results of the successful call, so the zeros below show that a
  // failure resets them.
  EXPECT_FALSE(platform::FreeDiskSpace(folder.path() + L"missing\\", available, total));
  EXPECT_EQ(available, 0u);
  EXPECT_EQ(total, 0u);
}

TEST(Win32Time, LocalTimeBeyond2038) {
  // The sign in TZ is reversed: "XXX-1" is one hour east of UTC, without daylight saving time.
  // _tzset makes the C runtime read it again.
  _putenv_s("TZ", "XXX-1");
  _tzset();
  std::tm local{};
  long offset = 0;
  // The time is above 2147483647, the last second that a signed 32-bit count can hold. tm_year
  // counts from 1900, so 2040 is 140; 12:00 UTC becomes 13:00, and the offset is in seconds,
  // positive to the east.
  ASSERT_TRUE(platform::LocalCalendarTime(int64_t{2221300800}, local, offset));  // 2040-05-22 12:00 UTC
  EXPECT_EQ(local.tm_year, 140);
  EXPECT_EQ(local.tm_hour, 13);
  EXPECT_EQ(offset, 3600);
}

class Win32Registry : public ::testing::Test {
 protected:
  // Clears what an interrupted run may have left. The result is ignored, as the key is normally
  // missing.
  void SetUp() override { RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKey); }
  void TearDown() override { RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKey); }

  // Stores the value's bytes as they are, terminator or not.
  static void Store(const std::wstring& data, bool withTerminator) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and counts NULs inside the text. With the terminator, "1033" takes (4 +
    // 1) * 2 = 10 bytes; without it, 8, although c_str() has one in memory.
    const DWORD bytes = static_cast<DWORD>((data.size() + (withTerminator ? 1 : 0)) * sizeof(wchar_t));
    EXPECT_EQ(RegSetValueExW(key, L"InstallerLanguage", 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), bytes),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
};

TEST_F(Win32Registry, MissingKeyAndMissingValueKeepTheDefault) {
  std::wstring value = L"2052";
  int32_t code = 0;
  EXPECT_EQ(platform::ReadInstallerLanguage(value, code), platform::RegistryStatus::OpenFailed);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(value, L"2052");

  // Creates the key without a value, so that opening succeeds and only the read fails.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(platform::ReadInstallerLanguage(value, code), platform::RegistryStatus::ReadFailed);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(value, L"2052");
}

TEST_F(Win32Registry, ValuesAsStored) {
  struct Case {
    std::wstring stored;
    bool terminated;
    platform::RegistryStatus status;
    int32_t code;
    std::wstring value;  // starting from the default "2052"
  };
  // 255 characters are 510 bytes, which leaves room for one terminator. 256 characters with their
  // terminator take 514 bytes and no longer fit.
  const std::wstring nearlyFull(255, L'7');  // one character short of the 512-byte buffer
  const Case cases[] = {
      {L"1033", true, platform::RegistryStatus::Ok, 0, L"1033"},
      {L"10", false, platform::RegistryStatus::Ok, 0, L"10"},  // never "1052"
      {L"", false, platform::RegistryStatus::Ok, 0, L"2052"},  // no data: the default stays
      {std::wstring(L"12\0"
                    L"99",
                    5),
       true, platform::RegistryStatus::Ok, 0, L"12"},
      {nearlyFull, false, platform::RegistryStatus::Ok, 0, nearlyFull},
      {std::wstring(256, L'7'), true, platform::RegistryStatus::ReadFailed, ERROR_MORE_DATA, L"2052"},
      {std::wstring(300, L'8'), true, platform::RegistryStatus::ReadFailed, ERROR_MORE_DATA, L"2052"},
  };
  for (const Case& c : cases) {
    // Each case overwrites the value of the one before; RegCreateKeyExW opens the key when it
    // exists.
    Store(c.stored, c.terminated);
    std::wstring value = L"2052";
    int32_t code = -1;
    EXPECT_EQ(platform::ReadInstallerLanguage(value, code), c.status) << c.stored.size();
    if (c.status != platform::RegistryStatus::Ok) {
      EXPECT_EQ(code, c.code) << c.stored.size();
    }
    EXPECT_EQ(value, c.value) << c.stored.size();
  }
}

}  // namespace
