// Where a found file's bytes are, and the copy of them into an open file. A
// copier keeps the images and file systems it opened for the files that follow;
// it belongs to one thread (a recovery or a preview).
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/carving/carver.h"
#include "engine/tsk_image.h"
#include "platform/tsk_read_watch.h"

struct RecordSource {
  std::string name;  // the record's name
  int32_t filetype = 0;
  int64_t size = 0;
  const std::string* device = nullptr;  // the scan's device, owned by its results
  bool orphan = false;
  int64_t fsOffset = 0;            // orphan: its file system on the device
  uint64_t metaAddr = 0;           // orphan: its metadata address there
  uint64_t offset = 0;             // carved: its first byte on the device
  std::vector<CarvePiece> pieces;  // carved in more than one piece: where each lies
};

class RecordCopier {
 public:
  // Copies every byte of the file into out; false on a read or write error
  // (what was written stays), a device read that The Sleuth Kit answered with
  // zeros included.
  bool Copy(const RecordSource& source, FILE* out);

 private:
  TSK_IMG_INFO* Image(const std::string& device);
  TSK_FS_INFO* FileSystem(const std::string& device, int64_t offset);
  bool CopyOrphan(const RecordSource& source, const TskReadWatch& reads, FILE* out);
  bool CopyCarved(const RecordSource& source, const TskReadWatch& reads, FILE* out);

  std::unique_ptr<char[]> m_buffer;  // one chunk, kept for the files that follow
  std::map<std::string, TskImgHandle> m_images;
  // The device reads under each image; after m_images, so that each image gets
  // its reads back before it closes.
  std::map<std::string, TskReadWatch> m_reads;
  std::map<std::pair<std::string, int64_t>, TskFsHandle> m_fileSystems;
};
