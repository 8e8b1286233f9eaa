// The Linux platform layer: mount table parsing, geometry, the private temporary
// folder, safe file creation, name tests, xdg-open, the registry stand-in, and
// the disk and volume lookups on loop devices that the test attaches itself.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_linux.h"
#include "platform/wide_text.h"

namespace fs = std::filesystem;

namespace {

std::wstring Wide(const fs::path& path) { return platform::Utf8ToUtf32(path.string()); }

// A file that can't be opened gives "", the same as an empty one, since the iterator over a failed
// stream is at its end at once.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream is closed at the end of the statement, so the text is on file before the
// caller goes on. An existing file is truncated.
void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A folder of the test's own, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "platform-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X, so it needs a writable buffer. When it fails,
    // m_path stays empty and the destructor removes nothing.
    if (mkdtemp(&pattern[0]) != nullptr) m_path = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    if (!m_path.empty()) fs::remove_all(m_path, ignored);
  }
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    // The old value is copied before setenv, which may invalidate the pointer that getenv
    // returned. m_had tells a variable that was set to "" from one that was not set, so the
    // destructor restores either state.
    if (const char* old = std::getenv(name)) m_old = old, m_had = true;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (m_had)
      setenv(m_name, m_old.c_str(), 1);
    else
      unsetenv(m_name);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* m_name;
  std::string m_old;
  bool m_had = false;
};

// Runs a command and returns its standard output without trailing line ends and spaces. The exit
// status is dropped: a caller that needs it has the command print it with "echo $?". A pipe that
// can't be opened gives "".
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof(buffer), pipe) != nullptr) out += buffer;
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace

TEST(Mountinfo, DecodesTheKernelsOctalEscapes) {
  // An escape is a backslash and three octal digits for one byte: 040 is 32, a space, and 134 is
  // 92, the backslash itself. 400 would be 256, one more than a byte holds, so that text stays as
  // it is, like the other malformed ones.
  const struct {
    const char* field;
    const char* decoded;
  } cases[] = {
      {"/media/my\\040card", "/media/my card"},
      {"a\\011b\\012c", "a\tb\nc"},
      {"back\\134slash", "back\\slash"},
      {"\\040\\040", "  "},
      {"plain", "plain"},
      {"cut\\04", "cut\\04"},      // too short to be an escape
      {"end\\", "end\\"},          // a lone backslash at the end
      {"not\\089", "not\\089"},    // 8 is no octal digit
      {"high\\400", "high\\400"},  // past one byte
  };
  for (const auto& c : cases) EXPECT_EQ(platform::DecodeMountField(c.field), c.decoded) << c.field;
}

TEST(Mountinfo, RootLosesOneTrailingSlashButSlashStays) {
  EXPECT_EQ(platform::MountDirectoryOfRoot("/media/card/"), "/media/card");
  EXPECT_EQ(platform::MountDirectoryOfRoot("/"), "/");
  EXPECT_EQ(platform::MountDirectoryOfRoot("/media/card"), "/media/card");
  // Only one slash goes, even where two stand at the end.
  EXPECT_EQ(platform::MountDirectoryOfRoot("/media/card//"), "/media/card/");
}

TEST(Mountinfo, FindsTheVisibleMountOfADirectory) {
  // After the mount point come the options and any number of optional fields, such as "shared:5
  // master:2"; the lone "-" ends them, and the type and source follow it. Of the eight lines, two
  // can't be parsed, which leaves six entries.
  const std::string text =
      "32 2 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
      "60 32 7:3 / /media/my\\040card rw,nosuid shared:5 master:2 - ext4 /dev/loop3 rw\n"
      "61 32 0:52 / /media/card2 rw - fuseblk /dev/loop4 rw,user_id=0\n"
      "62 32 7:5 / /media/stack rw - ext4 /dev/loop5 rw\n"
      "63 62 7:6 / /media/stack rw - ext4 /dev/loop6 rw\n"
      "garbage line\n"
      "64 32 0:53 / /media/short rw -\n"
      "65 32 0:54 / /media/odd rw - fuse /dev/we\\040ird\\134name rw";  // no final line end
  const std::vector<platform::MountEntry> mounts = platform::ParseMountTable(text);
  platform::MountEntry entry;
  ASSERT_TRUE(platform::FindMount(mounts, "/media/my card", entry));
  EXPECT_EQ(entry.major, 7u);
  EXPECT_EQ(entry.minor, 3u);
  EXPECT_EQ(entry.fsType, "ext4");
  EXPECT_EQ(entry.source, "/dev/loop3");
  EXPECT_EQ(entry.mountPoint, "/media/my card");

  ASSERT_TRUE(platform::FindMount(mounts, "/", entry));
  EXPECT_EQ(entry.source, "/dev/vda");

  // Mounts 62 and 63 share one directory, so the search has to prefer the last match in table
  // order.
  ASSERT_TRUE(platform::FindMount(mounts, "/media/stack", entry));
  EXPECT_EQ(entry.source, "/dev/loop6") << "the later mount hides the earlier one";

  ASSERT_TRUE(platform::FindMount(mounts, "/media/odd", entry));
  EXPECT_EQ(entry.source, "/dev/we ird\\name");

  // The table has "/media/card2" but no "/media/card"; the comparison must cover the whole mount
  // point.
  EXPECT_FALSE(platform::FindMount(mounts, "/media/card", entry)) << "a prefix of another mount point is no mount";
  EXPECT_FALSE(platform::FindMount(mounts, "/media/my\\040card", entry)) << "the escaped form is not the directory";
  EXPECT_FALSE(platform::FindMount(mounts, "/media/short", entry)) << "a line without source is skipped";
  EXPECT_EQ(mounts.size(), 6u) << "the garbage line and the short one are left out";
  EXPECT_TRUE(platform::ParseMountTable("").empty());
}

TEST(Mountinfo, ParsesOneLine) {
  platform::MountEntry mount;
  ASSERT_TRUE(platform::ParseMountLine(
      "36 35 98:0 /mnt1 /mnt/my\\040card rw,noatime master:1 shared:7 - ext3 /dev/root rw,errors=continue", mount));
  EXPECT_EQ(mount.major, 98u);
  EXPECT_EQ(mount.minor, 0u);
  EXPECT_EQ(mount.mountPoint, "/mnt/my card");
  EXPECT_EQ(mount.fsType, "ext3");
  EXPECT_EQ(mount.source, "/dev/root");
  // 1048575 is 2^20 - 1, the largest minor number that the kernel's 20 bits can hold.
  ASSERT_TRUE(platform::ParseMountLine("32 2 259:1048575 / / rw - btrfs /dev/nvme0n1p2 rw", mount));
  EXPECT_EQ(mount.minor, 1048575u);
  // A mount made with an empty source: the super options must not take its place.
  ASSERT_TRUE(platform::ParseMountLine("40 32 0:41 / /mnt/t rw,relatime shared:9 - tmpfs  rw,size=1024k", mount));
  EXPECT_EQ(mount.fsType, "tmpfs");
  // The two blanks after "tmpfs" enclose an empty field. A parser that skips runs of blanks would
  // return "rw,size=1024k" here.
  EXPECT_EQ(mount.source, "");
  EXPECT_FALSE(platform::ParseMountLine("", mount));
  EXPECT_FALSE(platform::ParseMountLine("36 35 98:0 /mnt1 /mnt rw shared:7 ext3 /dev/root rw", mount));  // no "-"
  EXPECT_FALSE(platform::ParseMountLine("36 35 98 /mnt1 /mnt rw - ext3 /dev/root rw", mount));
  EXPECT_FALSE(platform::ParseMountLine("36 35 98:x /mnt1 /mnt rw - ext3 /dev/root rw", mount));
  // 4294967296 is 2^32, one past the range of a 32-bit number; cut to 32 bits it would pass as
  // minor 0.
  EXPECT_FALSE(platform::ParseMountLine("36 35 98:4294967296 /mnt1 /mnt rw - ext3 /dev/root rw", mount));
  EXPECT_FALSE(platform::ParseMountLine("36 35 98:0 /mnt1 /mnt rw -", mount));
}

TEST(Mountinfo, MountRootHasOneTrailingSlash) {
  EXPECT_EQ(platform::MountRoot("/media/card"), "/media/card/");
  // "/" already ends in its slash; appending one blindly would give "//".
  EXPECT_EQ(platform::MountRoot("/"), "/");
}

// The sector size falls back until it divides the size. 41472 is 10.125 sectors of 4096 bytes but
// exactly 81 of 512, so 512 is used; 40960 is ten sectors of 4096 and keeps them. 1001 is no
// multiple of 512 and is counted in single bytes. A logical size of 0 counts as 512.
TEST(Geometry, WithoutDeviceGeometryTheProductIsTheExactSize) {
  const struct {
    uint64_t size;
    uint32_t logical;
    uint32_t bytesPerSector;
  } cases[] = {
      {1048576, 512, 512}, {41472, 4096, 512}, {40960, 4096, 4096}, {1001, 512, 1}, {0, 512, 512}, {6144, 0, 512},
  };
  for (const auto& c : cases) {
    const platform::DiskGeometry g = platform::GeometryFromSize(c.size, c.logical);
    EXPECT_EQ(g.bytesPerSector, c.bytesPerSector) << c.size;
    // Starting with a uint64_t makes the whole product 64 bits wide.
    EXPECT_EQ(static_cast<uint64_t>(g.cylinders) * g.tracksPerCylinder * g.sectorsPerTrack * g.bytesPerSector, c.size);
  }
}

TEST(Geometry, HeadsAndSectorsCountWholeCylinders) {
  // 255 heads, 63 sectors: 8225280 bytes a cylinder; a 64 GB disk has more
  // cylinders than HDIO_GETGEO's 16-bit field can hold.
  const uint64_t size = 64000000000ull;
  const platform::DiskGeometry g = platform::GeometryFromHeads(size, 512, 255, 63);
  // 64000000000 / 8225280 is about 7780.9; the part of a cylinder left over is not counted, so the
  // product of the four fields is below the disk's size.
  EXPECT_EQ(g.cylinders, 7780);
  EXPECT_EQ(g.tracksPerCylinder, 255u);
  EXPECT_EQ(g.sectorsPerTrack, 63u);
  EXPECT_EQ(g.bytesPerSector, 512u);
}

TEST(TempFolder, OnePrivateFolderPerProcess) {
  ScratchDir base;
  ASSERT_FALSE(base.path().empty());
  // Set before the threads start and restored after they are joined, because setenv must not run
  // while another thread reads the environment. The added slash checks that a TMPDIR ending in one
  // works too.
  ScopedEnv tmpdir("TMPDIR", base.path().string() + "/");
  std::vector<std::wstring> seen(8);
  std::vector<std::thread> threads;
  // Each thread writes only its own element, and the vector is not resized meanwhile, so the
  // results need no lock.
  for (auto& result : seen) threads.emplace_back([&result] { result = platform::TempFolder(); });
  for (auto& thread : threads) thread.join();
  const std::wstring folder = seen[0];
  for (const auto& result : seen) EXPECT_EQ(result, folder) << "every caller gets the one folder";
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), L'/');
  const fs::path path = platform::Utf32ToUtf8(folder);
  // The path ends in a slash, so the first parent_path() only strips that; the second one steps up
  // to the containing folder.
  EXPECT_EQ(path.parent_path().parent_path(), base.path()) << "made under $TMPDIR";
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(platform::TempFolder(), folder);
}

TEST(Files, ALinkIsRemovedItselfNeverItsTarget) {
  ScratchDir dir;
  const fs::path target = dir.path() / "target";
  WriteFile(target, "keep me");
  fs::create_symlink(target, dir.path() / "link");
  EXPECT_TRUE(platform::RemoveFile(Wide(dir.path() / "link")));
  // is_symlink looks at the entry itself, without following it to the target.
  EXPECT_FALSE(fs::is_symlink(dir.path() / "link"));
  EXPECT_EQ(ReadFile(target), "keep me");
  EXPECT_FALSE(platform::RemoveFile(Wide(dir.path() / "missing")));
  // A directory is refused and stays where it is.
  EXPECT_FALSE(platform::RemoveFile(Wide(dir.path())));
  EXPECT_TRUE(fs::is_directory(dir.path()));
}

TEST(ShellOpen, PassesThePathAsOneArgumentAndLeavesNoZombie) {
  ScratchDir dir;
  const fs::path record = dir.path() / "argument";
  const fs::path fake = dir.path() / "xdg-open";
  // The fake opener records its argument count and first argument. It writes to a ".part" file and
  // renames that within the folder, so the record appears only when complete and the wait below
  // can't read half of it.
  WriteFile(fake, "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + record.string() + ".part'\nmv '" + record.string() +
                      ".part' '" + record.string() + "'\n");
  fs::permissions(fake, fs::perms::owner_all);
  // The scratch folder comes first so that the fake is found before any real xdg-open; the other
  // two folders are there for mv.
  ScopedEnv path("PATH", dir.path().string() + ":/usr/bin:/bin");
  // The name holds a blank, a semicolon, a command substitution and both kinds of quotes. Were it
  // to go through a shell, it would be split or would create "pwned" in the working directory.
  const std::string opened = dir.path().string() + "/a b;$(touch pwned)'\".jpg";
  platform::ShellOpen(platform::Utf8ToUtf32(opened));
  // The opener is a process of its own, so its record is polled for, up to 500 times 10 ms, about
  // five seconds.
  for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ReadFile(record), "1|" + opened);
  EXPECT_FALSE(fs::exists("pwned"));
  // The layer collects its child itself: soon no child of this process is left,
  // running or a zombie. WNOWAIT looks without collecting anything.
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    siginfo_t info{};
    // waitid fails with ECHILD only when the process has no child at all. With WNOHANG it returns
    // 0 while a child still runs, and a zombie is reported as found, so both keep the loop going.
    gone = waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

TEST(ShellOpen, MissingOpenerIsIgnored) {
  ScratchDir dir;
  // PATH holds only an empty folder, so no opener can be found. The test passes when both calls
  // return.
  ScopedEnv path("PATH", dir.path().string());
  platform::ShellOpen(L"/nonexistent.jpg");
  platform::ShellOpen(L"");
}

// Models the registry as a folder tree: the key is a folder below m_root and the value a file in
// it. Read points the layer at that tree through the environment for the length of one call.
// m_root is made anew for each test, so no key exists until a test creates it.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(m_root.path().empty()); }
  fs::path Key() const { return m_root.path() / "5d1e7c90-3b2f-5a64-8c0d-2e9f41b6a7c3"; }
  void StoreValue(const std::string& data) {
    fs::create_directories(Key());
    WriteFile(Key() / "InstallerLanguage", data);
  }
  platform::RegistryStatus Read(std::wstring& value, int32_t& code) {
    ScopedEnv root("TAVRODISK_REGISTRY_ROOT", m_root.path().string());
    return platform::ReadInstallerLanguage(value, code);
  }

  ScratchDir m_root;
};

TEST_F(Registry, MissingKeyAndMissingValueGiveCode2) {
  std::wstring value = L"2052";
  int32_t code = 0;
  EXPECT_EQ(Read(value, code), platform::RegistryStatus::OpenFailed);
  EXPECT_EQ(code, 2);
  // With the key there but no value in it, the status changes from OpenFailed to ReadFailed, while
  // the code stays 2 and the caller's value stays untouched.
  fs::create_directories(Key());
  EXPECT_EQ(Read(value, code), platform::RegistryStatus::ReadFailed);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(value, L"2052");
}

TEST_F(Registry, ValuesAsStored) {
  // A value ends at its first line end or NUL, and an empty one leaves the default. 512 bytes are
  // accepted and 513 are refused with 234, ERROR_MORE_DATA on Windows. The literal with the NUL is
  // split because "\033" would be read as one octal escape, and its length is given because the
  // constructor would otherwise stop at the NUL.
  const struct {
    std::string data;
    platform::RegistryStatus status;
    int32_t code;
    std::wstring value;
  } cases[] = {
      {"1033", platform::RegistryStatus::Ok, 0, L"1033"},
      {"1033\n", platform::RegistryStatus::Ok, 0, L"1033"},
      {"1033\r\n", platform::RegistryStatus::Ok, 0, L"1033"},
      {"", platform::RegistryStatus::Ok, 0, L"2052"},  // no data: the default stays
      {"\n", platform::RegistryStatus::Ok, 0, L"2052"},
      {std::string("10\0"
                   "33",
                   5),
       platform::RegistryStatus::Ok, 0, L"10"},
      {"\xE4\xB8\xAD", platform::RegistryStatus::Ok, 0, L"\u4E2D"},
      {std::string(512, '7'), platform::RegistryStatus::Ok, 0, std::wstring(512, L'7')},
      {std::string(513, '7'), platform::RegistryStatus::ReadFailed, 234, L"2052"},
      {std::string(100000, '7'), platform::RegistryStatus::ReadFailed, 234, L"2052"},
  };
  for (const auto& c : cases) {
    StoreValue(c.data);
    std::wstring value = L"2052";
    int32_t code = -1;
    EXPECT_EQ(Read(value, code), c.status) << c.data.size();
    // The code is compared for failures only; the 0 in the Ok rows is not checked.
    if (c.status != platform::RegistryStatus::Ok) {
      EXPECT_EQ(code, c.code);
    }
    EXPECT_EQ(value, c.value) << c.data.size();
  }
}

TEST(Paths, ExistenceAndFreeSpace) {
  ScratchDir dir;
  EXPECT_TRUE(platform::PathExists(Wide(dir.path())));
  EXPECT_FALSE(platform::PathExists(Wide(dir.path() / "missing")));
  // Starting at 1 shows that a failed call sets both numbers to 0 and doesn't just leave them
  // alone.
  uint64_t available = 1, total = 1;
  EXPECT_FALSE(platform::FreeDiskSpace(Wide(dir.path() / "missing"), available, total));
  EXPECT_EQ(available, 0u);
  EXPECT_EQ(total, 0u);
  ASSERT_TRUE(platform::FreeDiskSpace(Wide(dir.path()), available, total));
  EXPECT_GT(total, 0u);
  EXPECT_LE(available, total);
}

TEST(Disks, UnknownDiskNumber) {
  EXPECT_EQ(platform::PhysicalDiskDevice(-1), "");
  platform::DiskGeometry geometry;
  uint32_t code = 0;
  EXPECT_EQ(platform::GetDiskGeometry(-1, geometry, code), platform::GeometryStatus::OpenFailed);
  EXPECT_EQ(code, 2u);
  EXPECT_EQ(platform::VolumeDevice("/no/such/mount/"), "");
}

namespace {

// A loop device over an image file of the test's own, detached when it goes.
class LoopDevice {
 public:
  LoopDevice(const fs::path& image, uint64_t size, const std::string& options) {
    WriteFile(image, "");
    fs::resize_file(image, size);
    // "-f --show" takes the first free device and prints its name. Errors are discarded, so a
    // failed attach leaves m_device empty, which the tests check before going on.
    m_device = Shell("losetup -f --show " + options + " '" + image.string() + "' 2>/dev/null");
  }
  ~LoopDevice() {
    if (!m_device.empty()) Shell("losetup -d " + m_device);
  }
  const std::string& device() const { return m_device; }
  // The kernel's sequence number of the disk, read from sysfs; the layer takes it as the disk
  // number. A missing entry reads as "" and gives 0.
  int32_t diskseq() const {
    return std::atoi(ReadFile("/sys/block/" + fs::path(m_device).filename().string() + "/diskseq").c_str());
  }

 private:
  std::string m_device;
};

// Unmounts what the test mounted.
struct MountGuard {
  fs::path dir;
  ~MountGuard() {
    if (!dir.empty()) Shell("umount '" + dir.string() + "'");
  }
};

// True when the process has root's effective user id; the tests that attach devices skip
// themselves when it is false.
bool NeedRoot() { return geteuid() == 0; }

}  // namespace

TEST(Disks, LoopDeviceGeometryAndDevice) {
  if (!NeedRoot()) GTEST_SKIP() << "needs root to attach loop devices";
  ScratchDir dir;
  // 41472 bytes with 4096-byte sectors: not a whole number of sectors.
  const struct {
    uint64_t size;
    const char* options;
    uint32_t bytesPerSector;
  } cases[] = {{1048576, "", 512}, {41472, "-b 4096", 512}, {40960, "-b 4096", 4096}};
  for (const auto& c : cases) {
    // Made inside the loop, so each device is detached before the next one is attached, and the
    // last before the folder with the images goes.
    LoopDevice loop(dir.path() / ("disk" + std::to_string(c.size) + ".img"), c.size, c.options);
    ASSERT_FALSE(loop.device().empty()) << "losetup failed";
    EXPECT_EQ(platform::PhysicalDiskDevice(loop.diskseq()), loop.device());
    platform::DiskGeometry g;
    uint32_t code = 0;
    ASSERT_EQ(platform::GetDiskGeometry(loop.diskseq(), g, code), platform::GeometryStatus::Ok) << code;
    EXPECT_EQ(g.bytesPerSector, c.bytesPerSector);
    EXPECT_EQ(static_cast<uint64_t>(g.cylinders) * g.tracksPerCylinder * g.sectorsPerTrack * g.bytesPerSector, c.size);
  }
}

TEST(Disks, VolumeDeviceOfAMountedLoopDevice) {
  if (!NeedRoot()) GTEST_SKIP() << "needs root to attach and mount loop devices";
  if (Shell("command -v mkfs.ext4").empty()) GTEST_SKIP() << "mkfs.ext4 missing";
  ScratchDir dir;
  LoopDevice loop(dir.path() / "volume.img", 8 << 20, "");
  ASSERT_FALSE(loop.device().empty()) << "losetup failed";
  ASSERT_EQ(Shell("mkfs.ext4 -q -F " + loop.device() + " >/dev/null 2>&1; echo $?"), "0");
  // The blank and the backslash stand in the mount table as \040 and \134, so the lookup succeeds
  // only if the escapes are decoded.
  const fs::path mountDir = dir.path() / "my card\\x";
  fs::create_directory(mountDir);
  // Declared last so that it is destroyed first: unmount, then detach, then remove the folder. In
  // another order the detach would meet a mounted device and the removal would reach into the
  // volume.
  MountGuard guard;
  ASSERT_EQ(Shell("mount " + loop.device() + " '" + mountDir.string() + "' 2>/dev/null; echo $?"), "0");
  guard.dir = mountDir;
  EXPECT_EQ(platform::VolumeDevice(mountDir.string() + "/"), loop.device());
  EXPECT_EQ(platform::VolumeDevice(dir.path().string() + "/"), "") << "the folder holding the mount is no mount";
}
