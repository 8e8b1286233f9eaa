// One found file, whichever scan found it. A plain value: every catalog list
// holds its own copy, so flagging one copy changes no other. The two texts are
// shared, immutable buffers (see SharedString).
#pragma once

#include <cstdint>
#include <string>

#include "tavrodisk/catalog/shared_string.h"

struct FileRecord {
  SharedString filename;
  int64_t filesize = 0;
  int64_t filetime = 0;   // seconds since 1970
  uint32_t filetype = 0;  // 1 picture, 16 audio, 256 video, 4096 other
  uint32_t document = 0;
  uint64_t filenumber = 0;
  bool selected = false;
  int64_t imgoffset = 0;
  SharedString filepath;  // shared by every file of one folder
  bool OrphanFile = true;
};
