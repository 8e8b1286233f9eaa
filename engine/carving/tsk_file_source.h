// A file that The Sleuth Kit opened, as a carving source: its bytes as a
// recovery would copy them. Belongs to the thread that opened the file.
#pragma once

#include <tsk/libtsk.h>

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
