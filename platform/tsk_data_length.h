// How many of a found file's bytes to read from the medium, for the module's
// and the engine's copies: up to the end of the last run of its data attribute
// that is not sparse, when its runs of blocks reach the file's size; what
// follows is a hole, or a size that the medium never held (an inode claiming
// 4 GiB on a 16 MiB card), and the copy gets it as a sparse tail that costs
// nothing. Runs that stop short of the size (a chain cut by a bad-cluster mark
// or led into another folder) leave the rest missing, not empty: all of it is
// to be read, and the read fails where the runs end. This is the run list that
// The Sleuth Kit's file walk follows, read directly, since the walk refuses a
// whole file whose sparse tail reaches past the volume's last block. Resident,
// compressed or otherwise laid out data is read whole. Header only, needing
// nothing but libtsk's headers; any thread, on a file it opened.
#pragma once

#include <tsk/libtsk.h>

#include <algorithm>
#include <cstdint>

inline int64_t TskDataLength(TSK_FS_FILE* file, int64_t filesize) {
  const TSK_FS_ATTR* data = filesize > 0 ? tsk_fs_file_attr_get(file) : nullptr;
  if (data == nullptr) {
    tsk_error_reset();
    return filesize;
  }
  if ((data->flags & TSK_FS_ATTR_NONRES) == 0 || (data->flags & (TSK_FS_ATTR_RES | TSK_FS_ATTR_COMP)) != 0 ||
      data->nrd.skiplen != 0 || file->fs_info == nullptr || file->fs_info->block_size == 0)
    return filesize;
  uint64_t dataEnd = 0;  // in blocks
  uint64_t runsEnd = 0;
  for (const TSK_FS_ATTR_RUN* run = data->nrd.run; run != nullptr; run = run->next) {
    // Offsets and lengths come from the medium: a sum that wraps reads everything.
    if (run->len > UINT64_MAX - run->offset) return filesize;
    runsEnd = std::max<uint64_t>(runsEnd, run->offset + run->len);
    if ((run->flags & TSK_FS_ATTR_RUN_FLAG_SPARSE) == 0) dataEnd = std::max<uint64_t>(dataEnd, run->offset + run->len);
  }
  const uint64_t blockSize = file->fs_info->block_size;
  const uint64_t sizeInBlocks = (static_cast<uint64_t>(filesize) + blockSize - 1) / blockSize;
  if (runsEnd < sizeInBlocks || dataEnd >= sizeInBlocks) return filesize;
  return static_cast<int64_t>(dataEnd * blockSize);
}
