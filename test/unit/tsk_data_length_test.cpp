// How much of a found file the copies read from the medium, on images made by
// the file-system tools: a size beyond the data is a sparse tail, runs cut
// short on the medium are read to their failure, plain files are read whole.
#include "platform/tsk_data_length.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/tsk_handles.h"
#include "test/unit/engine_disk_images.h"

namespace {

// The length TskDataLength gives the file at path of the image's file system,
// with its size as the file system records it; -1 when it does not open.
int64_t DataLengthOf(const std::string& image, const char* path, int64_t* size) {
  TskImgHandle img(tsk_img_open_utf8_sing(image.c_str(), TSK_IMG_TYPE_DETECT, 0));
  TskFsHandle fs(img ? tsk_fs_open_img(img.get(), 0, TSK_FS_TYPE_DETECT) : nullptr);
  TskFileHandle file(fs ? tsk_fs_file_open(fs.get(), nullptr, path) : nullptr);
  if (!file || file->meta == nullptr) return -1;
  *size = file->meta->size;
  return TskDataLength(file.get(), file->meta->size);
}

TEST(TskDataLength, ASizeBeyondTheDataIsATailAndPlainFilesAreWhole) {
  ScratchFolder work;
  const std::string dir = work.Path();
  const std::string image = dir + "/ext4.img";
  ASSERT_EQ(Shell("mkdir '" + dir + "/src' && head -c 8192 /dev/urandom > '" + dir + "/src/claims.bin' && " +
                  "head -c 100000 /dev/urandom > '" + dir + "/src/plain.jpg' && truncate -s 16M '" + image +
                  "' && mkfs.ext4 -q -d '" + dir + "/src' '" + image + "' && debugfs -w -R " +
                  "'sif /claims.bin size 4294967296' '" + image + "' 2>/dev/null"),
            0);
  int64_t size = 0;
  EXPECT_EQ(DataLengthOf(image, "/claims.bin", &size), 8192);
  EXPECT_EQ(size, int64_t{4294967296});
  EXPECT_EQ(DataLengthOf(image, "/plain.jpg", &size), 100000);
}

TEST(TskDataLength, AChainLedIntoTheRootFolderIsReadWholeToFailWhereItEnds) {
  ScratchFolder work;
  const std::string dir = work.Path();
  const std::string image = dir + "/fat.img";
  // One-sector clusters: the file's clusters 3 to 42 follow the root's 2; the
  // tables start at sector 32, and the entry of cluster 10 is led to 2.
  ASSERT_EQ(Shell("head -c 20000 /dev/urandom > '" + dir + "/f.bin' && truncate -s 64M '" + image +
                  "' && mkfs.vfat -F 32 -s 1 '" + image + "' > /dev/null && MTOOLS_SKIP_CHECK=1 mcopy -i '" + image +
                  "' '" + dir + "/f.bin' ::f.bin"),
            0);
  const std::string layout = ShellOutput("fsstat '" + image + "' | grep -E '^\\* FAT [01]:' | cut -d' ' -f4");
  std::vector<long> fats;
  for (size_t at = 0; at < layout.size();) {
    const size_t end = layout.find('\n', at);
    fats.push_back(std::stol(layout.substr(at, end - at)));
    at = end == std::string::npos ? layout.size() : end + 1;
  }
  ASSERT_EQ(fats.size(), 2u);
  for (long fat : fats)
    ASSERT_EQ(Shell("printf '\\002\\000\\000\\000' | dd of='" + image +
                    "' bs=1 seek=" + std::to_string(fat * 512 + 40) + " conv=notrunc status=none"),
              0);
  int64_t size = 0;
  EXPECT_EQ(DataLengthOf(image, "/f.bin", &size), 20000);
}

}  // namespace
