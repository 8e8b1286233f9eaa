// The Linux drive list on real loop devices that the test attaches itself: a
// partitioned image as one disk, one of its partitions as a disk of its own with
// a mounted ext4 file system. Needs root; skips otherwise.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "drives/drive_record.h"

namespace {

// Runs a command line of the test's own making (paths from mkdtemp); its
// standard output without the last line break. ok is false on a failed command.
std::string RunCommand(const std::string& command, bool& ok) {
  std::string output;
  // The redirection puts the tool's complaints into the output, so a failed step can report them.
  // In a pipeline it covers the last command, whose exit status the shell also returns.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  ok = pipe != nullptr;
  if (pipe == nullptr) return output;
  char buffer[512];
  for (size_t n; (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0;) output.append(buffer, n);
  const int status = pclose(pipe);
  ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

std::string MustRun(const std::string& command) {
  bool ok = false;
  const std::string output = RunCommand(command, ok);
  // EXPECT rather than ASSERT, since ASSERT returns without a value and this function returns a
  // string. The caller goes on after a failure, so it has to look at HasFailure() before relying
  // on the result.
  EXPECT_TRUE(ok) << command << ": " << output;
  return output;
}

// The result points into the caller's vector, so that vector must outlive it and a temporary list
// won't do. Null means the device isn't listed.
const DriveRecord* FindDrive(const std::vector<DriveRecord>& drives, const std::string& device) {
  for (const DriveRecord& drive : drives)
    if (drive.device == device) return &drive;
  return nullptr;
}

int32_t DiskSeq(const std::string& device) {
  std::ifstream file("/sys/block/" + device.substr(device.rfind('/') + 1) + "/diskseq");
  int64_t seq = -1;
  file >> seq;
  return static_cast<int32_t>(seq);
}

class LoopDrives : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to attach loop devices";
    char dir[] = "/tmp/drives-enum-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    m_dir = dir;
  }

  // Runs after a skip too, where the empty m_dir shows there is nothing to undo. The file system
  // is unmounted first, as it keeps its loop device busy and rm -rf would otherwise descend into
  // it. Failures are ignored so that the later steps still run.
  void TearDown() override {
    if (m_dir.empty()) return;
    bool ok = false;
    if (!m_mountDir.empty()) RunCommand("umount " + m_mountDir, ok);
    for (const std::string& device : m_devices) RunCommand("losetup -d " + device, ok);
    RunCommand("rm -rf " + m_dir, ok);
  }

  // An image of 16 MiB with one partition of 8 MiB at 1 MiB.
  std::string MakeImage(const std::string& name, const std::string& label) {
    const std::string image = m_dir + "/" + name;
    MustRun("truncate -s 16M " + image);
    // With 512-byte sectors, 2048 * 512 puts the partition at 1048576 and 16384 * 512 makes it
    // 8388608 bytes long. The test that attaches the partition by itself repeats both numbers.
    MustRun("printf 'label: " + label + "\\nstart=2048, size=16384, type=L\\n' | sfdisk -q " + image);
    return image;
  }

  std::string Attach(const std::string& options) {
    const std::string device = MustRun("losetup -f --show " + options);
    // After a failure the output is an error text, which must not end up in a losetup -d command.
    if (device.compare(0, 9, "/dev/loop") == 0) m_devices.push_back(device);
    return device;
  }

  // The device must be one that Attach recorded, because erasing the end iterator is undefined.
  // Forgetting it here keeps TearDown from detaching a loop device that someone else may have
  // taken since.
  void Detach(const std::string& device) {
    MustRun("losetup -d " + device);
    m_devices.erase(std::find(m_devices.begin(), m_devices.end(), device));
  }

  std::string m_dir;
  std::string m_mountDir;
  std::vector<std::string> m_devices;
};

TEST_F(LoopDrives, PartitionedImageIsAVirtualDiskWithItsTableAndSizes) {
  const std::string gptImage = MakeImage("gpt.img", "gpt");
  const std::string mbrImage = MakeImage("mbr.img", "dos");
  const std::string gptDevice = Attach(gptImage);
  // An MBR lies in the first 512 bytes whatever the sector size, so the table is still found at
  // 4096. A GPT header sits in the second sector and would have moved.
  const std::string mbrDevice = Attach("--sector-size 4096 " + mbrImage);
  ASSERT_FALSE(HasFailure());

  const std::vector<DriveRecord> drives = EnumerateDiskDrives();
  const DriveRecord* gpt = FindDrive(drives, gptDevice);
  ASSERT_NE(gpt, nullptr) << gptDevice << " not listed";
  EXPECT_EQ(gpt->deviceNumber, DiskSeq(gptDevice));
  EXPECT_EQ(gpt->physicalDrivePath, gptDevice);
  EXPECT_EQ(gpt->devicePath, "/sys/devices/virtual/block/" + gptDevice.substr(5));
  EXPECT_EQ(gpt->description, gptImage);
  EXPECT_EQ(gpt->enumerator, "ROOT");
  EXPECT_EQ(gpt->busType, "FILEBACKEDVIRTUAL");
  EXPECT_EQ(gpt->diskSize, 16u << 20);
  EXPECT_EQ(gpt->sectorSize, 512u);
  EXPECT_EQ(gpt->logicalSectorSize, 512u);
  EXPECT_EQ(gpt->partitionTableType, "gpt");
  EXPECT_TRUE(gpt->mountpoints.empty());
  EXPECT_TRUE(gpt->isVirtual);
  EXPECT_FALSE(gpt->isRemovable);
  EXPECT_FALSE(gpt->isSystem);
  EXPECT_FALSE(gpt->isReadOnly);
  EXPECT_TRUE(gpt->errorText.empty());

  const DriveRecord* mbr = FindDrive(drives, mbrDevice);
  ASSERT_NE(mbr, nullptr) << mbrDevice << " not listed";
  EXPECT_EQ(mbr->logicalSectorSize, 4096u);
  EXPECT_EQ(mbr->diskSize, 16u << 20);
  EXPECT_EQ(mbr->partitionTableType, "mbr");
  EXPECT_NE(mbr->deviceNumber, gpt->deviceNumber);

  Detach(gptDevice);
  Detach(mbrDevice);
  const std::vector<DriveRecord> after = EnumerateDiskDrives();
  // gpt and mbr still point into drives, which outlives the detaching. The comparison goes by
  // device number, because a path such as /dev/loop7 can be given to a new disk.
  for (const DriveRecord& drive : after) {
    EXPECT_NE(drive.deviceNumber, gpt->deviceNumber);
    EXPECT_NE(drive.deviceNumber, mbr->deviceNumber);
  }
}

TEST_F(LoopDrives, PartitionAsItsOwnDiskShowsItsMountDirectory) {
  const std::string image = MakeImage("part.img", "dos");
  const std::string whole = Attach("-r " + image);
  const std::string partition = Attach("-o 1048576 --sizelimit 8388608 " + image);
  ASSERT_FALSE(HasFailure());
  MustRun("mkfs.ext4 -q -F " + partition);
  // The space checks that the directory comes back as it is, since the kernel's mount table writes
  // a space as \040.
  const std::string mountDir = m_dir + "/mnt point";
  MustRun("mkdir '" + mountDir + "'");
  MustRun("mount " + partition + " '" + mountDir + "'");
  ASSERT_FALSE(HasFailure());
  m_mountDir = "'" + mountDir + "'";

  const std::vector<DriveRecord> drives = EnumerateDiskDrives();
  const DriveRecord* part = FindDrive(drives, partition);
  ASSERT_NE(part, nullptr) << partition << " not listed";
  EXPECT_EQ(part->mountpoints, std::vector<std::string>{mountDir + "/"});
  EXPECT_EQ(part->diskSize, 8u << 20);
  EXPECT_EQ(part->partitionTableType, "");  // a file system, no table
  EXPECT_FALSE(part->isSystem);
  const DriveRecord* disk = FindDrive(drives, whole);
  ASSERT_NE(disk, nullptr) << whole << " not listed";
  EXPECT_TRUE(disk->isReadOnly);
  EXPECT_TRUE(disk->mountpoints.empty());

  // A disk that holds the user's home is a system disk, even a loop device.
  MustRun("mkdir '" + mountDir + "/home'");
  const char* home = getenv("HOME");
  // setenv may invalidate the pointer from getenv, so the text is copied; afterwards home serves
  // only to tell an unset variable from an empty one.
  const std::string savedHome = home ? home : "";
  setenv("HOME", (mountDir + "/home").c_str(), 1);
  const std::vector<DriveRecord> withHome = EnumerateDiskDrives();
  // Put back before the next ASSERT, which could leave the test at once and pass the changed HOME
  // on to later tests.
  if (home != nullptr)
    setenv("HOME", savedHome.c_str(), 1);
  else
    unsetenv("HOME");
  part = FindDrive(withHome, partition);
  ASSERT_NE(part, nullptr);
  EXPECT_TRUE(part->isSystem);
  disk = FindDrive(withHome, whole);
  ASSERT_NE(disk, nullptr);
  EXPECT_FALSE(disk->isSystem);
}

TEST(Drives, TheDiskHoldingTheRootIsASystemDisk) {
  // Wherever "/" lies on a listed disk, that disk carries "/" and is a system disk.
  for (const DriveRecord& drive : EnumerateDiskDrives()) {
    // A disk without mount points passes, and so does a machine whose "/" is on no listed disk,
    // such as a container.
    for (const std::string& root : drive.mountpoints) {
      EXPECT_EQ(root.back(), '/') << root;
      if (root == "/") {
        EXPECT_TRUE(drive.isSystem) << drive.device;
      }
    }
    EXPECT_GT(drive.diskSize, 0u) << drive.device;
    EXPECT_TRUE(std::is_sorted(drive.mountpoints.begin(), drive.mountpoints.end())) << drive.device;
  }
}

}  // namespace
