// One system-disk rule for the drive list and the engine's disk list: a disk
// that holds "/", "/usr" or the user's home is a system disk in both, however
// the home is reached, told by the file system the path truly lies on. Real
// loop devices with a mounted file system; needs root.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <regex>
#include <set>

#include "drives/drive_record.h"
#include "platform/block_devices_linux.h"
#include "test/unit/engine_disk_images.h"

namespace {

// $HOME for the test's lifetime.
class HomeAs {
 public:
  explicit HomeAs(const std::string& home) {
    if (const char* old = getenv("HOME")) m_old = old, m_had = true;
    setenv("HOME", home.c_str(), 1);
  }
  ~HomeAs() {
    if (m_had)
      setenv("HOME", m_old.c_str(), 1);
    else
      unsetenv("HOME");
  }

 private:
  std::string m_old;
  bool m_had = false;
};

bool EngineSaysSystem(RecoverEngine* engine, const std::string& device) {
  return std::regex_search(engine->GetDiskListInfo(),
                           std::regex("\"device\":\"" + device + "\",\"size\":[0-9]+,\"system\":true"));
}

bool DriveListSaysSystem(const std::string& device) {
  for (const DriveRecord& drive : EnumerateDiskDrives())
    if (drive.device == device) return drive.isSystem;
  ADD_FAILURE() << device << " is not in the drive list";
  return false;
}

uint64_t DeviceNumber(const std::string& device) {
  struct stat st {};
  return stat(device.c_str(), &st) == 0 ? st.st_rdev : 0;
}

// Where the two lists once disagreed: a home reached through a link (only the
// drive list resolved it), and a home on a FUSE file system, whose mount shows
// an anonymous device number (only the drive list looked at its source).
TEST(SystemDisks, AHomeOnALoopDeviceMakesItASystemDiskInBothLists) {
  SKIP_UNLESS_ROOT();
  EngineInstance engine;
  SKIP_UNLESS_ENGINE(engine);
  struct Case {
    const char* name;
    const char* makeFileSystem;  // on the image
    const char* mount;           // device, then directory
    bool throughLink;
  } cases[] = {{"ext4, home through a link", "mkfs.ext4 -q", "mount", true},
               {"ntfs-3g", "mkfs.ntfs -q -Q -F", "ntfs-3g", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    const std::string image = scratch / "home.img";
    ASSERT_EQ(Shell("truncate -s 16M '" + image + "' && " + c.makeFileSystem + " '" + image + "' >/dev/null 2>&1"), 0);
    LoopDevice loop(image);
    ASSERT_TRUE(loop.Attached());
    const std::string dir = scratch / "mnt";
    ASSERT_EQ(Shell("mkdir '" + dir + "'"), 0);
    EXPECT_FALSE(EngineSaysSystem(engine.get(), loop.Device()));
    EXPECT_FALSE(DriveListSaysSystem(loop.Device()));

    Mounted mounted(std::string(c.mount) + " " + loop.Device() + " '" + dir + "'", dir);
    ASSERT_TRUE(mounted.Ok());
    ASSERT_EQ(Shell("mkdir '" + dir + "/home'"), 0);
    std::string home = dir + "/home";
    if (c.throughLink) {
      home = scratch / "home-link";
      ASSERT_EQ(Shell("ln -s '" + dir + "/home' '" + home + "'"), 0);
    }
    HomeAs as(home);
    EXPECT_EQ(platform::SystemDisks(platform::ReadMountTable()).count(DeviceNumber(loop.Device())), 1u);
    EXPECT_TRUE(EngineSaysSystem(engine.get(), loop.Device())) << engine->GetDiskListInfo();
    EXPECT_TRUE(DriveListSaysSystem(loop.Device()));
    // A system disk's volume gets no letter, so the engine never formats it.
    EXPECT_FALSE(std::regex_search(engine->GetDiskListInfo(),
                                   std::regex("\"device\":\"" + loop.Device() + "\",[^}]*\"letter\":\"[A-Z]\"")));
  }
}

// A mount hidden under a later mount on a folder above it holds nothing that a
// path reaches: the home lies on the disk mounted last, not on the one whose
// mount directory is the longest prefix of the path.
TEST(SystemDisks, AHomeOverAHiddenMountIsOnTheDiskMountedOverIt) {
  SKIP_UNLESS_ROOT();
  EngineInstance engine;
  SKIP_UNLESS_ENGINE(engine);
  ScratchFolder scratch;
  const std::string hidden = scratch / "hidden.img", over = scratch / "over.img", tree = scratch / "tree";
  ASSERT_EQ(Shell("mkdir -p '" + tree + "/x/home' '" + (scratch / "mnt/x") + "' && truncate -s 16M '" + hidden + "' '" +
                  over + "' && mkfs.ext4 -q '" + hidden + "' && mkfs.ext4 -q -d '" + tree + "' '" + over + "'"),
            0);
  LoopDevice hiddenLoop(hidden), overLoop(over);
  ASSERT_TRUE(hiddenLoop.Attached() && overLoop.Attached());
  const std::string dir = scratch / "mnt";
  Mounted below("mount " + hiddenLoop.Device() + " '" + dir + "/x'", dir + "/x");
  ASSERT_TRUE(below.Ok());
  Mounted above("mount " + overLoop.Device() + " '" + dir + "'", dir);
  ASSERT_TRUE(above.Ok());
  HomeAs as(dir + "/x/home");
  const std::set<uint64_t> system = platform::SystemDisks(platform::ReadMountTable());
  EXPECT_EQ(system.count(DeviceNumber(overLoop.Device())), 1u);
  EXPECT_EQ(system.count(DeviceNumber(hiddenLoop.Device())), 0u);
  EXPECT_TRUE(EngineSaysSystem(engine.get(), overLoop.Device()));
  EXPECT_FALSE(EngineSaysSystem(engine.get(), hiddenLoop.Device()));
  EXPECT_TRUE(DriveListSaysSystem(overLoop.Device()));
  EXPECT_FALSE(DriveListSaysSystem(hiddenLoop.Device()));
}

TEST(SystemDisks, SystemPathsAreResolvedAndTakeTheAccountsHomeWithoutHOME) {
  ScratchFolder scratch;
  ASSERT_EQ(Shell("mkdir '" + (scratch / "real") + "' && ln -s real '" + (scratch / "link") + "'"), 0);
  {
    HomeAs as(scratch / "link");
    const std::vector<std::string> paths = platform::SystemPaths();
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0], "/");
    EXPECT_EQ(paths[2], scratch / "real");
  }
  HomeAs as("");
  unsetenv("HOME");
  const std::vector<std::string> paths = platform::SystemPaths();
  ASSERT_EQ(paths.size(), 3u);  // the account's home from the password database
  EXPECT_EQ(paths[2][0], '/');
}

}  // namespace
