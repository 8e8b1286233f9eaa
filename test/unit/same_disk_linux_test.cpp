// Whether a folder lies on the disk that a recovery reads, for the ways a
// folder's bytes can end up on that disk without being on one of its
// partitions: an image file on the disk attached and mounted, and a loop
// device over the very block device; and where a partition lies on its disk,
// as the disk's identity and its mounts tell it. Real loop devices, partitions
// made by addpart and ext4 mounts; needs root.
#include "platform/same_disk.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/disk_layout.h"
#include "platform/platform.h"
#include "platform/wide_text.h"
#include "test/unit/engine_disk_images.h"

namespace {

bool OnDisk(const std::string& folder, const std::string& device) {
  return platform::FolderOnDisk(platform::Utf8ToUtf32(folder), device);
}

TEST(SameDisk, AFolderInsideAnImageFileOnTheDiskIsOnTheDisk) {
  SKIP_UNLESS_ROOT();
  ScratchFolder scratch;
  const std::string outer = scratch / "outer", inner = scratch / "inner", other = scratch / "other";
  ASSERT_TRUE(MakeExt4Image(scratch / "disk.img", "64M") && MakeExt4Image(scratch / "other.img", "16M"));
  ASSERT_EQ(Shell("mkdir '" + outer + "' '" + inner + "' '" + other + "'"), 0);
  LoopDevice disk(scratch / "disk.img");
  ASSERT_TRUE(disk.Attached());
  Mounted outerMount("mount " + disk.Device() + " '" + outer + "'", outer);
  ASSERT_TRUE(outerMount.Ok());
  ASSERT_TRUE(MakeExt4Image(outer + "/inner.img", "16M"));
  LoopDevice nested(outer + "/inner.img");
  ASSERT_TRUE(nested.Attached());
  Mounted innerMount("mount " + nested.Device() + " '" + inner + "'", inner);
  ASSERT_TRUE(innerMount.Ok());
  LoopDevice overNested(nested.Device());  // a loop device whose backing is a block device
  ASSERT_TRUE(overNested.Attached());
  LoopDevice otherDisk(scratch / "other.img");
  ASSERT_TRUE(otherDisk.Attached());
  Mounted otherMount("mount " + otherDisk.Device() + " '" + other + "'", other);
  ASSERT_TRUE(otherMount.Ok());

  const struct {
    const char* what;
    std::string folder, device;
    bool onDisk;
  } cases[] = {
      {"the disk's own file system", outer, disk.Device(), true},
      {"an image file on the disk, attached and mounted", inner, disk.Device(), true},
      {"a loop device over the block device that holds the folder", inner, overNested.Device(), true},
      {"beside the disk's image file", scratch.Path(), disk.Device(), false},
      {"the outer file system, for the image inside it", outer, nested.Device(), false},
      {"another image's file system", other, disk.Device(), false},
      {"no such folder", scratch / "missing", disk.Device(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(OnDisk(c.folder, c.device), c.onDisk) << c.what;
}

TEST(SameDisk, APartitionIsItsDiskFromItsStart) {
  SKIP_UNLESS_ROOT();
  ScratchFolder scratch;
  ASSERT_EQ(Shell("truncate -s 32M '" + scratch / "disk.img" + "'"), 0);
  LoopDevice disk(scratch / "disk.img");
  ASSERT_TRUE(disk.Attached());
  // 8 MiB from 4 MiB, in 512-byte sectors; the loop device's detach removes it.
  ASSERT_EQ(Shell("addpart " + disk.Device() + " 1 8192 16384"), 0);
  const std::string partition = disk.Device() + "p1";
  ASSERT_EQ(Shell("mkfs.ext4 -q " + partition + " && mkdir '" + scratch / "mnt" + "'"), 0);
  Mounted mounted("mount " + partition + " '" + scratch / "mnt" + "'", scratch / "mnt");
  ASSERT_TRUE(mounted.Ok());

  platform::DiskIdentity whole, part;
  ASSERT_TRUE(platform::IdentifyDevice(disk.Device(), whole));
  ASSERT_TRUE(platform::IdentifyDevice(partition, part));
  EXPECT_EQ(whole.disk, "diskseq:" + std::to_string(disk.Diskseq()));
  EXPECT_EQ(whole.offset, 0u);
  EXPECT_EQ(part.disk, whole.disk);
  EXPECT_EQ(part.offset, 4u << 20);
  const std::vector<platform::MountedVolume> volumes = platform::MountedVolumesOfDisk(disk.Diskseq());
  ASSERT_EQ(volumes.size(), 1u);
  EXPECT_EQ(volumes[0].offset, 4u << 20);
  EXPECT_EQ(volumes[0].root, scratch / "mnt/");
  EXPECT_TRUE(OnDisk(scratch / "mnt", disk.Device()));
  EXPECT_TRUE(OnDisk(scratch / "mnt", partition));
}

}  // namespace
