// Whether a folder lies on the disk that a recovery reads, for the ways a
// folder's bytes can end up on that disk without being on one of its
// partitions: an image file on the disk attached and mounted, and a loop
// device over the very block device. Real loop devices and ext4 mounts; needs
// root.
#include "platform/same_disk.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
