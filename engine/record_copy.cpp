#include "engine/record_copy.h"

#include <algorithm>
#include <memory>

#include "engine/carving/split_search.h"
#include "platform/platform.h"
#include "platform/tsk_data_length.h"

namespace {

constexpr size_t kCopyChunk = 1 << 20;

// Copies size bytes into out, chunk by chunk through buffer; read(offset, buffer,
// length) returns how many bytes it read, 0 when it could read none. A chunk
// read over a failed device read is not written.
template <typename Read>
bool CopyChunks(int64_t size, FILE* out, char* buffer, const TskReadWatch& reads, Read&& read) {
  for (int64_t done = 0; done < size;) {
    size_t want = static_cast<size_t>(std::min<int64_t>(kCopyChunk, size - done));
    size_t got = read(done, buffer, want);
    if (got == 0 || reads.Failed() || std::fwrite(buffer, 1, got, out) != got) return false;
    done += static_cast<int64_t>(got);
  }
  return true;
}

}  // namespace

TSK_IMG_INFO* RecordCopier::Image(const std::string& device) {
  auto found = m_images.find(device);
  if (found == m_images.end()) {
    found = m_images.emplace(device, OpenTskImage(device)).first;
    if (found->second) m_reads[device].Watch(found->second.get());
  }
  return found->second.get();
}

TSK_FS_INFO* RecordCopier::FileSystem(const std::string& device, int64_t offset) {
  auto key = std::make_pair(device, offset);
  auto found = m_fileSystems.find(key);
  if (found == m_fileSystems.end()) {
    TSK_IMG_INFO* image = Image(device);
    if (image == nullptr) return nullptr;
    found = m_fileSystems.emplace(key, OpenTskFileSystem(image, offset)).first;
  }
  return found->second.get();
}

bool RecordCopier::Copy(const RecordSource& source, FILE* out) {
  if (source.device == nullptr || source.size < 0) return false;
  if (!m_buffer) m_buffer.reset(new char[kCopyChunk]);
  if (Image(*source.device) == nullptr) return false;
  TskReadWatch& reads = m_reads[*source.device];
  reads.Clear();
  bool copied = source.orphan ? CopyOrphan(source, reads, out) : CopyCarved(source, reads, out);
  return copied && std::fflush(out) == 0;
}

bool RecordCopier::CopyOrphan(const RecordSource& source, const TskReadWatch& reads, FILE* out) {
  TSK_FS_INFO* fs = FileSystem(*source.device, source.fsOffset);
  if (fs == nullptr) return false;
  TskFileHandle file(tsk_fs_file_open_meta(fs, nullptr, source.metaAddr));
  if (!file) {
    tsk_error_reset();
    return false;
  }
  // A size past the file's data is a sparse tail: extended, never read.
  const int64_t length = TskDataLength(file.get(), source.size);
  const bool copied =
      CopyChunks(length, out, m_buffer.get(), reads, [&file](int64_t done, char* buffer, size_t want) -> size_t {
        ssize_t got = tsk_fs_file_read(file.get(), done, buffer, want, TSK_FS_FILE_READ_FLAG_NONE);
        if (got > 0) return static_cast<size_t>(got);
        tsk_error_reset();
        return 0;
      });
  return copied && (length >= source.size || platform::ExtendFile(out, source.size));
}

bool RecordCopier::CopyCarved(const RecordSource& source, const TskReadWatch& reads, FILE* out) {
  TSK_IMG_INFO* image = Image(*source.device);
  if (image == nullptr) return false;
  TskImageSource device(image);
  PiecesSource pieces(device, source.pieces.data(), source.pieces.size());
  CarveSource& bytes = source.pieces.empty() ? device : static_cast<CarveSource&>(pieces);
  return CopyChunks(source.size, out, m_buffer.get(), reads, [&](int64_t done, char* buffer, size_t want) {
    return bytes.ReadAt(source.offset + static_cast<uint64_t>(done), reinterpret_cast<uint8_t*>(buffer), want);
  });
}
