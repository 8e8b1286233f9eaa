// One found file, whichever scan found it. A plain value; the catalog stores
// each once and keeps its selected flags in its lists (see RecordStore). The
// name is the record's own (most fit in the string itself, with no buffer of
// their own); the folder path is a shared, immutable buffer (see SharedString).
#pragma once

#include <cstdint>
#include <string>

#include "tavrodisk/catalog/shared_string.h"

struct FileRecord {
  std::string filename;
  int64_t filesize = 0;
  int64_t filetime = 0;   // seconds since 1970
  uint32_t filetype = 0;  // 1 picture, 16 audio, 256 video, 4096 other
  uint32_t document = 0;
  uint64_t filenumber = 0;
  int64_t imgoffset = 0;
  SharedString filepath;  // shared by every file of one folder
  bool OrphanFile = true;
};
