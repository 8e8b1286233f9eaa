#include "platform/log_line.h"
#include "tavrodisk/quick_scan_copy.h"

#include <algorithm>
#include <iostream>

#include "platform/platform.h"
#include "platform/tsk_data_length.h"
#include "platform/tsk_open.h"

bool QuickScanSource::Open(const CopyTarget& target) {
  m_isClickLogicalDisk = target.logicaldisk != "-";
  const std::string destdisk = TargetDevice(target);
  LogLine() << "isClickLogicalDisk = " << m_isClickLogicalDisk << std::endl;
  LogLine() << "destdisk = " << destdisk << std::endl;
  m_fileSystems.clear();
  m_reads.Stop();
  m_img.reset(tsk_img_open_utf8_sing(destdisk.c_str(), TSK_IMG_TYPE_DETECT, 0));
  if (!m_img) {
    LogLine() << "failed to tsk_img_open_utf8_sing\n";
    tsk_error_reset();
    return false;
  }
  // Identified after the open, so that what was opened is what was checked;
  // the records' addresses mean nothing on any other disk.
  if (!ScannedDiskStands(destdisk, target.scanned)) {
    m_img.reset();
    return false;
  }
  m_reads.Watch(m_img.get());
  return true;
}

TSK_FS_INFO* QuickScanSource::FileSystem(int64_t imgoffset) {
  const int64_t offset = m_isClickLogicalDisk ? 0 : imgoffset;
  auto found = m_fileSystems.find(offset);
  if (found != m_fileSystems.end()) return found->second.get();
  TskFsHandle fs = m_img ? OpenTskFileSystemAt(m_img.get(), offset) : TskFsHandle();
  if (!fs) {
    LogLine() << "failed to tsk_fs_open_img\n";
    tsk_error_reset();
    return nullptr;
  }
  return m_fileSystems.emplace(offset, std::move(fs)).first->second.get();
}

TskFileHandle QuickScanSource::OpenFile(TSK_FS_INFO* fs, uint64_t filenumber) {
  TskFileHandle file(tsk_fs_file_open_meta(fs, nullptr, static_cast<TSK_INUM_T>(filenumber)));
  if (!file) {
    LogLine() << "failed to tsk_fs_file_open_meta\n";
    tsk_error_reset();
  }
  return file;
}

namespace {

CopyEnd CopyBytes(QuickScanSource& source, TSK_FS_FILE* file, int64_t length, FILE* out, std::vector<char>& buffer,
                  const std::atomic<bool>& stop) {
  // Chunks go straight to the file: a stdio buffer would only add a copy, a
  // second write and a size query for every small file.
  std::setvbuf(out, nullptr, _IONBF, 0);
  int64_t offset = 0;
  while (offset < length) {
    if (stop) return CopyEnd::Stopped;
    // The Sleuth Kit clips a read at the file's own size; the clip to length
    // keeps the copy at the recorded size if the two ever differ.
    const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(buffer.size()), length - offset));
    const ssize_t got = tsk_fs_file_read(file, offset, buffer.data(), want, TSK_FS_FILE_READ_FLAG_NONE);
    if (got <= 0 || source.Reads().Failed()) {
      std::fprintf(stderr, "Error reading file\n");
      tsk_error_reset();
      return CopyEnd::ReadError;
    }
    if (std::fwrite(buffer.data(), 1, static_cast<size_t>(got), out) != static_cast<size_t>(got))
      return CopyEnd::WriteError;
    offset += got;
  }
  return CopyEnd::Complete;
}

}  // namespace

CopyEnd CopyFileContent(QuickScanSource& source, TSK_FS_FILE* file, int64_t filesize, FILE* out,
                        std::vector<char>& buffer, const std::atomic<bool>& stop) {
  // A size that the runs holding data do not reach (a sparse tail, or a size
  // field the medium cannot hold) is copied up to their end and then extended
  // without writing: the copy keeps its length at no cost.
  const int64_t length = TskDataLength(file, filesize);
  source.Reads().Clear();
  const CopyEnd end = CopyBytes(source, file, length, out, buffer, stop);
  if (end != CopyEnd::Complete || length >= filesize) return end;
  return platform::ExtendFile(out, filesize) ? CopyEnd::Complete : CopyEnd::WriteError;
}
