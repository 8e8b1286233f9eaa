// A file that The Sleuth Kit opened, as a carving source: its bytes as a
// recovery would copy them, and then, for the content check, what follows the
// file on its medium. Belongs to the thread that opened the file.
#pragma once

#include <tsk/libtsk.h>

#include <algorithm>

#include "engine/carving/carve_source.h"

class TskFileSource final : public CarveSource {
 public:
  TskFileSource(TSK_FS_FILE* file, uint64_t size) : m_file(file), m_size(size) {}
  size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t length) override {
    if (offset >= m_size) return 0;
    if (length > m_size - offset) length = static_cast<size_t>(m_size - offset);
    const ssize_t got = tsk_fs_file_read(m_file, static_cast<TSK_OFF_T>(offset), reinterpret_cast<char*>(buffer),
                                         length, TSK_FS_FILE_READ_FLAG_NONE);
    if (got > 0) return static_cast<size_t>(got);
    tsk_error_reset();
    return 0;
  }
  uint64_t Size() const override { return m_size; }

 private:
  TSK_FS_FILE* m_file;
  uint64_t m_size;
};

// The file's size bytes, then up to follow bytes of the image that come after
// the place its last byte was read from: where a file that The Sleuth Kit read
// from clusters other files took goes on. A file without blocks (resident) has
// nothing after it.
class TskFileAndAfter final : public CarveSource {
 public:
  TskFileAndAfter(TSK_FS_FILE* file, uint64_t size, uint64_t follow) : m_file(file, size), m_size(size) {
    TSK_FS_INFO* fs = file->fs_info;
    Last last;
    const auto flags =
        static_cast<TSK_FS_FILE_WALK_FLAG_ENUM>(TSK_FS_FILE_WALK_FLAG_AONLY | TSK_FS_FILE_WALK_FLAG_NOSPARSE);
    if (size == 0 || tsk_fs_file_walk(file, flags, &Last::Note, &last) != 0 || !last.found) {
      tsk_error_reset();
      return;
    }
    m_image = fs->img_info;
    m_after = static_cast<uint64_t>(fs->offset) + last.addr * fs->block_size + (size - last.offset);
    const uint64_t imageSize = static_cast<uint64_t>(m_image->size);
    m_follow = m_after < imageSize ? std::min(follow, imageSize - m_after) : 0;
  }
  size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t length) override {
    if (offset < m_size) return m_file.ReadAt(offset, buffer, length);
    if (offset >= Size()) return 0;
    if (length > Size() - offset) length = static_cast<size_t>(Size() - offset);
    const ssize_t got = tsk_img_read(m_image, static_cast<TSK_OFF_T>(m_after + (offset - m_size)),
                                     reinterpret_cast<char*>(buffer), length);
    if (got > 0) return static_cast<size_t>(got);
    tsk_error_reset();
    return 0;
  }
  uint64_t Size() const override { return m_size + m_follow; }

 private:
  struct Last {
    bool found = false;
    uint64_t offset = 0;  // in the file
    uint64_t addr = 0;    // block on the file system
    static TSK_WALK_RET_ENUM Note(TSK_FS_FILE*, TSK_OFF_T offset, TSK_DADDR_T addr, char*, size_t,
                                  TSK_FS_BLOCK_FLAG_ENUM flags, void* context) {
      Last& last = *static_cast<Last*>(context);
      if (flags & (TSK_FS_BLOCK_FLAG_SPARSE | TSK_FS_BLOCK_FLAG_RES)) return TSK_WALK_CONT;
      last = {true, static_cast<uint64_t>(offset), static_cast<uint64_t>(addr)};
      return TSK_WALK_CONT;
    }
  };

  TskFileSource m_file;
  uint64_t m_size;
  TSK_IMG_INFO* m_image = nullptr;
  uint64_t m_after = 0;  // on the image
  uint64_t m_follow = 0;
};
