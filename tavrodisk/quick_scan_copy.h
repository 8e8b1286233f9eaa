// Reading a quick-scan file back through The Sleuth Kit and copying it into an
// open output file: the image of the target (stage A), the file system and the
// file by its metadata address (stage B), the chunked copy (stage C). Recovery
// and preview use it. Each user owns its QuickScanSource on its own thread, so
// no Sleuth Kit handle is shared with the scan or with another worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/tsk_handles.h"

// The device that the records are read back from, as it stood when the work
// was asked for, so that a new target set meanwhile on the JavaScript thread
// never changes a running copy: the target, or the whole disk when the scan's
// retry walked it.
struct CopyTarget {
  std::string logicaldisk;  // a volume root, or "-" for the whole physical disk
  int32_t physicaldisk = -1;
};

// The device that target names: the volume's, or the whole disk's for "-".
std::string TargetDevice(const CopyTarget& target);

class QuickScanSource {
 public:
  QuickScanSource() = default;
  ~QuickScanSource();
  QuickScanSource(const QuickScanSource&) = delete;
  QuickScanSource& operator=(const QuickScanSource&) = delete;

  // Stage A: opens the target's device as a raw image, logging
  // "isClickLogicalDisk = " and "destdisk = ". False, after
  // "failed to tsk_img_open_utf8_sing\n", when the device does not open.
  // The source is used on the thread that opened it, and on that thread one
  // source at a time.
  bool Open(const CopyTarget& target);

  // Stage B, the file system of a record: at offset 0 for a volume target (the
  // volume's device holds only that file system) and at the record's imgoffset
  // for a disk. Opening one costs milliseconds, so each stays open for the
  // source's life and later records of the same offset reuse it. Null, after
  // "failed to tsk_fs_open_img\n", when none opens there.
  TSK_FS_INFO* FileSystem(int64_t imgoffset);

  // Stage B, the file by its metadata address (never by name). Null, after
  // "failed to tsk_fs_file_open_meta\n", when that address no longer opens.
  static TskFileHandle OpenFile(TSK_FS_INFO* fs, uint64_t filenumber);

  // Whether a read of the device failed since the last ClearReadFailure. The
  // Sleuth Kit answers some failed reads with zeros and success, so a copy
  // cannot tell from its own reads that what it got is not on the medium.
  bool ReadFailed() const { return m_watch.failed || m_watch.unanswered; }
  void ClearReadFailure() { m_watch.failed = m_watch.unanswered = false; }

  // What the device reads of the open image did (see ReadFailed). The Sleuth
  // Kit reads a 64 KiB block for its cache and, when that fails, the bytes
  // asked for from the same offset: only a failure that such a second read
  // does not make good counts.
  struct ReadWatch {
    TSK_IMG_INFO* img = nullptr;
    ssize_t (*read)(TSK_IMG_INFO*, TSK_OFF_T, char*, size_t) = nullptr;  // The Sleuth Kit's own
    bool failed = false;
    bool unanswered = false;  // the last failed read, at failedAt, was not read again whole
    TSK_OFF_T failedAt = 0;
  };

 private:
  ReadWatch m_watch;
  TskImgHandle m_img;
  bool m_isClickLogicalDisk = false;
  std::map<int64_t, TskFsHandle> m_fileSystems;
};

// How a stage C copy ended.
enum class CopyEnd {
  Complete,    // every byte up to the file's size was written
  Stopped,     // the stop flag was seen before a chunk
  ReadError,   // "Error reading file\n" on standard error; what was read is written
  WriteError,  // the output refused bytes (full, read-only, gone)
};

// Stage C: copies the first filesize bytes of file into out in chunks of
// buffer.size(), testing stop before each chunk. Reads never reach past
// filesize, nor past the end of the last run that The Sleuth Kit's file walk
// reports as holding data when all its runs are raw data: the rest is added as
// a sparse tail, so a size the medium cannot hold costs nothing. A size of 0 or
// less writes nothing.
// A read of the device that failed under The Sleuth Kit's answer ends the copy
// as a read error, whatever bytes it was handed.
CopyEnd CopyFileContent(QuickScanSource& source, TSK_FS_FILE* file, int64_t filesize, FILE* out,
                        std::vector<char>& buffer, const std::atomic<bool>& stop);

