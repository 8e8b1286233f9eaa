// The engine's controls from other threads while its deep scan runs (pause,
// resume, stop, the position), and its formatting of volumes by letter.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <thread>

#include "test/unit/engine_disk_images.h"

namespace {

using namespace std::chrono_literals;

int32_t Position(RecoverEngine* engine) {
  int32_t position = -1, count = 0;
  EngineFileList* lists[4] = {};
  engine->GetScanResult(&position, &count, &lists[0], &lists[1], &lists[2], &lists[3]);
  return position;
}

// A deep scan on its own thread over a large empty image, long enough to be
// paused and stopped while it carves.
class RunningScan {
 public:
  RunningScan(RecoverEngine* engine, int32_t diskseq) : m_engine(engine) {
    m_thread = std::thread([this, diskseq] {
      DeepScan(m_engine, diskseq);
      m_done = true;
    });
  }
  ~RunningScan() {
    m_engine->StopScan();
    m_engine->ResumeScan();
    m_thread.join();
  }
  bool WaitDone(std::chrono::milliseconds limit) {
    for (auto end = std::chrono::steady_clock::now() + limit; !m_done && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(5ms);
    return m_done;
  }
  bool Done() const { return m_done; }

 private:
  RecoverEngine* m_engine;
  std::atomic<bool> m_done{false};
  std::thread m_thread;
};

class EngineControl : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_UNLESS_ROOT();
    SKIP_UNLESS_ENGINE(m_engine);
    ASSERT_EQ(Shell("truncate -s 3G '" + (m_scratch / "big.img") + "'"), 0);
    m_loop = std::make_unique<LoopDevice>(m_scratch / "big.img");
    ASSERT_TRUE(m_loop->Attached());
  }
  // Waits until the scan has examined something (the position left 0).
  void WaitCarving() {
    for (int i = 0; i < 2000 && Position(m_engine.get()) == 0; ++i) std::this_thread::sleep_for(1ms);
  }

  EngineInstance m_engine;
  ScratchFolder m_scratch;
  std::unique_ptr<LoopDevice> m_loop;
};

TEST_F(EngineControl, PauseIsAFlagThatHoldsThePosition) {
  RunningScan scan(m_engine.get(), m_loop->Diskseq());
  WaitCarving();
  // The module pauses twice in a row and resumes once.
  m_engine->PauseScan();
  m_engine->PauseScan();
  EXPECT_TRUE(m_engine->IsPaused());
  std::this_thread::sleep_for(100ms);
  const int32_t held = Position(m_engine.get());
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(Position(m_engine.get()), held);
  EXPECT_LT(held, 100);
  EXPECT_FALSE(scan.Done());
  m_engine->ResumeScan();
  EXPECT_FALSE(m_engine->IsPaused());
  EXPECT_TRUE(scan.WaitDone(60s));
  EXPECT_EQ(Position(m_engine.get()), 100);
}

TEST_F(EngineControl, StopEndsTheScanAlsoWhilePaused) {
  RunningScan scan(m_engine.get(), m_loop->Diskseq());
  WaitCarving();
  m_engine->PauseScan();
  std::this_thread::sleep_for(50ms);
  m_engine->StopScan();
  EXPECT_TRUE(scan.WaitDone(2s));
  EXPECT_EQ(Position(m_engine.get()), 100);
  // A new target starts afresh: the stop of the last scan is over.
  m_engine->SetTargetLogicalDisk("-");
  EXPECT_FALSE(m_engine->IsPaused());
}

// --- formatting ---

int32_t g_formatProgress = 0;
void OnFormatProgress(int32_t, int32_t b) { g_formatProgress = b; }

std::string FileSystemOf(const std::string& device) {
  return ShellOutput("blkid -p -o value -s TYPE " + device + " 2>/dev/null");
}

// The letter that the engine's disk list gives the volume on device, or 0.
char LetterOf(RecoverEngine* engine, const std::string& device) {
  const std::string list = engine->GetDiskListInfo();
  std::smatch m;
  std::regex volume("\\{\"device\":\"" + device +
                    "\",\"root\":\"[^\"]*\",\"filesystem\":\"[^\"]*\",\"letter\":\"([A-Z]?)\"\\}");
  if (!std::regex_search(list, m, volume) || m[1].length() == 0) return 0;
  return m[1].str()[0];
}

TEST(EngineFormat, TheLetteredVolumeGetsAnEmptyFileSystemOfTheAskedType) {
  SKIP_UNLESS_ROOT();
  EngineInstance engine;
  SKIP_UNLESS_ENGINE(engine);
  ScratchFolder scratch;
  ASSERT_TRUE(MakeExt4Image(scratch / "vol.img", "64M"));
  LoopDevice loop(scratch / "vol.img");
  ASSERT_TRUE(loop.Attached());
  const char letter = LetterOf(engine.get(), loop.Device());
  ASSERT_NE(letter, 0) << engine->GetDiskListInfo();
  // Mounted volumes are unmounted first.
  const std::string mount = scratch / "mnt";
  Shell("mkdir '" + mount + "'");
  const bool mounted = Shell("mount " + loop.Device() + " '" + mount + "' 2>/dev/null") == 0;
  struct Case {
    int32_t code;
    const char* type;
  } cases[] = {{1, "vfat"}, {2, "exfat"}, {0, "ntfs"}, {3, "vfat"}};
  for (const Case& c : cases) {
    g_formatProgress = 0;
    engine->FormatVolume(static_cast<uint32_t>(letter), c.code, OnFormatProgress);
    EXPECT_EQ(g_formatProgress, 100) << c.type;
    EXPECT_EQ(FileSystemOf(loop.Device()), c.type);
    EXPECT_EQ(ShellOutput("fls -r -F -u " + loop.Device() + " 2>/dev/null | grep -v '\\$' | grep -cv '^$'"), "0");
  }
  EXPECT_EQ(ShellOutput("blkid -p -o value -s VERSION " + loop.Device()), "FAT16");
  if (mounted) {
    EXPECT_NE(Shell("mountpoint -q '" + mount + "'"), 0);
  }
  umount2(mount.c_str(), MNT_DETACH);
}

TEST(EngineFormat, ALetterThatNamesNoVolumeFormatsNothing) {
  SKIP_UNLESS_ROOT();
  EngineInstance engine;
  SKIP_UNLESS_ENGINE(engine);
  ScratchFolder scratch;
  ASSERT_TRUE(MakeExt4Image(scratch / "vol.img", "16M"));
  LoopDevice loop(scratch / "vol.img");
  ASSERT_TRUE(loop.Attached());
  const std::string list = engine->GetDiskListInfo();
  // System disks get no letters.
  EXPECT_EQ(std::regex_search(list, std::regex("\"system\":true,\"volumes\":\\[[^\\]]*\"letter\":\"[A-Z]\"")), false);
  // A letter that the list does not hand out, and one that is not a letter.
  for (uint32_t code : {static_cast<uint32_t>('B'), 0u, 0x263Au}) {
    g_formatProgress = 0;
    engine->FormatVolume(code, 1, OnFormatProgress);
    EXPECT_EQ(g_formatProgress, -1);
  }
  // The letter of a device that went away names nothing any more.
  const char letter = LetterOf(engine.get(), loop.Device());
  ASSERT_NE(letter, 0);
  {
    LoopDevice other(scratch / "vol.img");  // the same image under another device
    loop.Detach();
    g_formatProgress = 0;
    engine->FormatVolume(static_cast<uint32_t>(letter), 1, OnFormatProgress);
    EXPECT_EQ(g_formatProgress, -1);
    EXPECT_EQ(FileSystemOf(other.Device()), "ext4");
  }
}

}  // namespace
