// bare_walk DEVICE: opens DEVICE as a raw image, walks its volume system (or the
// file system at offset 0 when it has none) and every allocated partition's
// file system, with the flags of the quick scan, doing nothing per entry but
// counting it. Prints the entry count and the elapsed seconds, the open
// included, as "entries=N seconds=S".
#include <chrono>
#include <cstdio>

#include "platform/tsk_handles.h"

namespace {

constexpr TSK_FS_DIR_WALK_FLAG_ENUM kWalkFlags =
    static_cast<TSK_FS_DIR_WALK_FLAG_ENUM>(TSK_FS_DIR_WALK_FLAG_ALLOC | TSK_FS_DIR_WALK_FLAG_UNALLOC |
                                           TSK_FS_DIR_WALK_FLAG_RECURSE | TSK_FS_DIR_WALK_FLAG_NOORPHAN);

TSK_WALK_RET_ENUM CountEntry(TSK_FS_FILE*, const char*, void* ctx) {
  ++*static_cast<unsigned long long*>(ctx);
  return TSK_WALK_CONT;
}

void WalkFs(TSK_IMG_INFO* img, TSK_OFF_T offset, unsigned long long& entries) {
  TskFsHandle fs(tsk_fs_open_img(img, offset, TSK_FS_TYPE_DETECT));
  if (!fs) {
    tsk_error_reset();
    return;
  }
  if (tsk_fs_dir_walk(fs.get(), fs->root_inum, kWalkFlags, CountEntry, &entries) != 0) tsk_error_reset();
}

TSK_WALK_RET_ENUM WalkPart(TSK_VS_INFO* vs, const TSK_VS_PART_INFO* part, void* ctx) {
  WalkFs(vs->img_info, static_cast<TSK_OFF_T>(part->start * vs->block_size), *static_cast<unsigned long long*>(ctx));
  return TSK_WALK_CONT;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_walk DEVICE\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  TskImgHandle img(tsk_img_open_utf8_sing(argv[1], TSK_IMG_TYPE_DETECT, 0));
  if (!img) {
    tsk_error_print(stderr);
    return 1;
  }
  unsigned long long entries = 0;
  TskVsHandle vs(tsk_vs_open(img.get(), 0, TSK_VS_TYPE_DETECT));
  if (vs) {
    tsk_vs_part_walk(vs.get(), 0, vs->part_count - 1, TSK_VS_PART_FLAG_ALLOC, WalkPart, &entries);
  } else {
    tsk_error_reset();
    WalkFs(img.get(), 0, entries);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("entries=%llu seconds=%.6f\n", entries, seconds);
  return 0;
}
