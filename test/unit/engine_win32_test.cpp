// The engine DLL as the module loads it on Windows: its disk list, and the
// formats that it must refuse. Wine lists no physical disks and has no
// format.com, so a format that goes ahead runs only on Windows; what runs here
// is every refusal, which must come before any tool is started.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/recover_engine.h"

namespace {

std::vector<std::pair<int32_t, int32_t>> g_progress;

void OnProgress(int32_t a, int32_t b) { g_progress.emplace_back(a, b); }

class EngineWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    // The DLL's own folder holds libtsk.dll, which it imports; that folder is
    // searched only for a path with backslashes.
    std::string path = TAVRODISK_ENGINE_LIBRARY;
    for (char& c : path)
      if (c == '/') c = '\\';
    m_library = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(m_library, nullptr) << GetLastError();
    // Through void*: FARPROC's own type is no function of ours.
    auto get =
        reinterpret_cast<RecoverEngine* (*)()>(reinterpret_cast<void*>(GetProcAddress(m_library, "getInstance")));
    ASSERT_NE(get, nullptr);
    m_engine = get();
    ASSERT_NE(m_engine, nullptr);
  }
  void TearDown() override {
    if (m_engine != nullptr) m_engine->Release();
    if (m_library != nullptr) FreeLibrary(m_library);
  }

  HMODULE m_library = nullptr;
  RecoverEngine* m_engine = nullptr;
};

TEST_F(EngineWin32, DiskListIsJsonOfTheDisksFound) {
  const std::string list = m_engine->GetDiskListInfo();
  EXPECT_EQ(list.rfind("{\"disks\":[", 0), 0u) << list;
  EXPECT_EQ(list.substr(list.size() - 2), "]}") << list;
}

TEST_F(EngineWin32, FormatsOfNoVolumeOfOursAreRefusedBeforeAnyTool) {
  m_engine->GetDiskListInfo();
  wchar_t windows[MAX_PATH + 1] = {};
  ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  char absent = 0;
  const DWORD present = GetLogicalDrives();
  for (int bit = 25; bit >= 3 && absent == 0; --bit)
    if ((present & (DWORD{1} << bit)) == 0) absent = static_cast<char>('A' + bit);
  ASSERT_NE(absent, 0);
  // The system's own volume, a letter that no volume has, the same in lower
  // case, what is no letter at all, and a character past ASCII whose low byte
  // is the system's letter.
  const uint32_t codes[] = {static_cast<uint32_t>(windows[0]),
                            static_cast<uint32_t>(absent),
                            static_cast<uint32_t>(absent - 'A' + 'a'),
                            0u,
                            static_cast<uint32_t>(':'),
                            0x100u + static_cast<uint32_t>(windows[0])};
  for (uint32_t code : codes) {
    for (int32_t fileSystem : {0, 1, 2, 3}) {
      g_progress.clear();
      m_engine->FormatVolume(code, fileSystem, OnProgress);
      ASSERT_EQ(g_progress.size(), 1u) << code;
      EXPECT_EQ(g_progress[0], std::make_pair(4, -1)) << code;
    }
  }
  m_engine->FormatVolume(static_cast<uint32_t>(absent), 1, nullptr);  // no callback: nothing to call
}

}  // namespace
