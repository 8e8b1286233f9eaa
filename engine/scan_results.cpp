/*
 * Stores each found file in two halves: a fixed-size record in one of four lists, and a
 * RecordSource in a vector guarded by m_sourcesMutex. The filenumber joins them, since filenumber
 * minus m_first is the index into m_sources. Add stores the source before it appends the record,
 * and Find goes back from a number to a copy of the source.
 */
#include "engine/scan_results.h"

#include <cstring>
#include <iostream>

#include "engine/carving/carve_format.h"
#include "platform/file_kinds.h"

namespace {

// Room beyond one record per sector for files that kept their names (a
// directory sector can name many).
constexpr uint64_t kNamedFilesRoom = 1 << 20;

}  // namespace

ScanResults::ScanResults(std::string device, uint64_t deviceSize, int32_t firstNumber)
    : m_device(std::move(device)), m_first(firstNumber) {
  const uint64_t worstCase = deviceSize / kSectorSize + kNamedFilesRoom;
  // One kind may make up the whole device, so each list gets the full worst case as its capacity.
  for (auto& list : m_lists) list = std::make_unique<RecordList>(worstCase);
}

// The indexes must keep the order given at kLists. A filetype that is not picture, video or audio
// lands in the last list.
int ScanResults::ListOf(uint32_t filetype) {
  switch (filetype) {
    case kKindPicture: return 0;
    case kKindVideo: return 1;
    case kKindAudio: return 2;
    default: return 3;
  }
}

bool ScanResults::Add(const std::string& name, int64_t size, int64_t time, RecordSource source) {
  const FileKind kind = KindOfName(LowerExt(name));
  const int list = ListOf(kind.filetype);
  RecordList& records = *m_lists[list];
  // Checked before Claim and the numbering, so a refused file uses up neither a name nor a number.
  if (static_cast<uint64_t>(records.Count()) >= records.Capacity()) {
    if (!m_fullReported[list])
      std::cerr << "engine: list " << list << " is full at " << records.Capacity() << " records; further files of "
                << "its kind are not listed\n";
    m_fullReported[list] = true;
    return false;
  }
  EngineFileRecord record{};
  source.name = m_names.Claim(name);
  // Claim returns at most 23 bytes and the record starts zeroed, so the 24th byte stays the
  // terminating NUL.
  std::memcpy(record.name, source.name.data(), source.name.size());
  record.size = size;
  record.time = time;
  record.filetype = static_cast<int32_t>(kind.filetype);
  record.document = static_cast<int32_t>(kind.document);
  source.filetype = record.filetype;
  source.size = size;
  // Copies handed out by Find and All carry this pointer too, so they depend on this object
  // staying alive.
  source.device = &m_device;
  {
    // Number and push share one lock so that they agree: with m_first 100 and three sources
    // stored, the new one gets 103 and index 3. Append comes afterwards, so whoever sees the
    // record can already find its source.
    MutexLock lock(m_sourcesMutex);
    record.filenumber = m_first + static_cast<int32_t>(m_sources.size());
    m_sources.push_back(std::move(source));
  }
  return records.Append(record);
}

int32_t ScanResults::Count() const {
  // Summed in 64 bits because four 32-bit counts can exceed INT32_MAX; the result is then capped
  // there.
  int64_t total = 0;
  for (const auto& list : m_lists) total += list->Count();
  return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

int32_t ScanResults::NextNumber() const {
  MutexLock lock(m_sourcesMutex);
  return m_first + static_cast<int32_t>(m_sources.size());
}

bool ScanResults::Find(int32_t number, int32_t filetype, RecordSource& source) const {
  MutexLock lock(m_sourcesMutex);
  // The lower bound is tested first, so the difference cast to size_t is not negative. On false,
  // source is left as it was.
  if (number < m_first || static_cast<size_t>(number - m_first) >= m_sources.size()) return false;
  const RecordSource& found = m_sources[static_cast<size_t>(number - m_first)];
  if (found.filetype != filetype) return false;
  source = found;
  return true;
}

std::vector<RecordSource> ScanResults::All() const {
  MutexLock lock(m_sourcesMutex);
  return m_sources;
}
