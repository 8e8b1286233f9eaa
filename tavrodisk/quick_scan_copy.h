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
#include "platform/tsk_read_watch.h"
#include "tavrodisk/scanned_disk.h"

class QuickScanSource {
 public:
  // Stage A: opens the target's device as a raw image, logging
  // "isClickLogicalDisk = " and "destdisk = ". False, after
  // "failed to tsk_img_open_utf8_sing\n", when the device does not open, and,
  // after its own line, when another disk than the scanned one stands there.
  // The source is used on the thread that opened it.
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

  // The device reads under the image, for a copy to tell whether its bytes
  // came from the medium.
  TskReadWatch& Reads() { return m_reads; }

 private:
  TskImgHandle m_img;
  TskReadWatch m_reads;  // after m_img: gives the image back its reads before it closes
  bool m_isClickLogicalDisk = false;
  std::map<int64_t, TskFsHandle> m_fileSystems;
};

// How a stage C copy ended.
enum class CopyEnd {
  Complete,    // every byte up to the file's size was written
  Stopped,     // the stop flag was seen before a chunk
  ReadError,   // "Error reading file\n" on standard error; what was read is written
  WriteError,  // the output refused bytes (full, read-only, gone)
  // Every byte was written, but they are not what the file's name says: a
  // deleted file read over clusters that other files took.
  Damaged,
};

// Stage C: copies the first filesize bytes of file, one of source's, into out
// in chunks of buffer.size(), testing stop before each chunk. Reads never reach
// past filesize, nor past the end of the file's last run of blocks that holds
// data when its runs reach its size: the rest is added as a sparse tail, so a
// size the medium cannot hold costs nothing. A device read that failed under
// The Sleuth Kit's answer ends the copy as a read error, whatever bytes it was
// handed. A size of 0 or less writes nothing.
CopyEnd CopyFileContent(QuickScanSource& source, TSK_FS_FILE* file, int64_t filesize, FILE* out,
                        std::vector<char>& buffer, const std::atomic<bool>& stop);
