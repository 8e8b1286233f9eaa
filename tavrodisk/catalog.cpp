#include "tavrodisk/catalog.h"

#include <algorithm>
#include <ctime>
#include <unordered_set>
#include <utility>

#include "platform/file_kinds.h"
#include "tavrodisk/catalog/catalog_keys.h"
#include "tavrodisk/catalog/sort.h"

namespace {

constexpr int kFileSystemShift = 40;
constexpr uint64_t kMetaAddressMask = (uint64_t{1} << kFileSystemShift) - 1;

// Slot in the histograms of a kind list; -1 for a list without one.
int HistogramSlot(CatalogList which) {
  switch (which) {
    case kVideoList: return 0;
    case kImageList: return 1;
    case kAudioList: return 2;
    default: return -1;
  }
}

}  // namespace

CatalogList KindList(const FileRecord& record) {
  switch (record.filetype) {
    case kKindVideo: return kVideoList;
    case kKindPicture: return kImageList;
    case kKindAudio: return kAudioList;
    default: return record.document == 1 ? kDocumentList : kOtherList;
  }
}

const char* const kKindCounterKeys[kKindCounterCount] = {"countofvideo", "countofaudio", "countofimage", "countofdoc",
                                                         "countofother"};

int KindCounterSlot(uint32_t filetype, uint32_t document) {
  switch (filetype) {
    case kKindVideo: return 0;
    case kKindAudio: return 1;
    case kKindPicture: return 2;
    case kKindOther: return document == 1 ? 3 : 4;
    default: return -1;
  }
}

uint64_t QuickScanFileNumber(uint64_t metaAddress, uint32_t fileSystemOrdinal) {
  return (metaAddress & kMetaAddressMask) + (uint64_t{fileSystemOrdinal} << kFileSystemShift);
}

uint64_t MetaAddressOf(uint64_t fileNumber) { return fileNumber & kMetaAddressMask; }

Catalog::Catalog() {
  map_selectfiles.max_load_factor(1.0f);
  map_selectfiles.rehash(8);
}

void Catalog::StoreFilter(int32_t sort, int32_t time, int32_t type, int32_t size, const std::string* suffix) {
  MutexLock filter(filterMutex);
  filter_sort = sort;
  filter_time = time;
  filter_type = type;
  filter_size = size;
  if (suffix != nullptr) m_filterSuffix = *suffix;
}

bool Catalog::SizeAndTimeMatch(int64_t size, int64_t time, bool timeClassesOnly) const {
  const int32_t timeClass = filter_time;
  if (!SizeClassPasses(filter_size, size, m_sizeBucketLimits)) return false;
  // The engine-record test sets no time condition for a class outside 0 to 7.
  if (timeClassesOnly && (timeClass < 0 || timeClass > 7)) return true;
  if (timeClass == 0) return true;
  // The present moment is read for every record, as a long rebuild may cross midnight.
  return TimeClassPasses(timeClass, time, std::time(nullptr));
}

bool Catalog::FilterMatch(const FileRecord& record) const {
  return TypeClassPasses(filter_type, record, m_filterSuffix) &&
         SizeAndTimeMatch(record.filesize, record.filetime, false);
}

bool Catalog::FilterMatchCategory(const FileRecord& record, int category) const {
  const int32_t type = filter_type;
  bool typePasses = false;
  if (type == 6 || type == 7)
    typePasses = TypeClassPasses(type, record, m_filterSuffix);
  else
    typePasses = category >= 1 && category <= 5 && TypeClassPasses(category, record, m_filterSuffix);
  return typePasses && SizeAndTimeMatch(record.filesize, record.filetime, false);
}

bool Catalog::EngineRecordMatch(const EngineFileRecord* items, int index) const {
  return SizeAndTimeMatch(items[index].size, items[index].time, true);
}

void Catalog::AppendToSourceLists(const FileRecord& record, CatalogList source) {
  const CatalogList kind = KindList(record);
  m_lists[kind].push_back(record);
  m_lists[source].push_back(record);
  m_lists[kAllList].push_back(record);
  m_allTotals.size += static_cast<uint64_t>(record.filesize);
  if (record.selected) {
    ++m_allTotals.selectedCount;
    m_allTotals.selectedSize += static_cast<uint64_t>(record.filesize);
  }
  const int slot = HistogramSlot(kind);
  if (slot >= 0) ++m_histograms[slot][ExtensionKey(record.filename.str())];
}

void Catalog::Append(FileRecord record, CatalogList source) {
  AppendToSourceLists(record, source);
  MutexLock filter(filterMutex);
  if (!FilterMatch(record)) return;
  vecAllFiles_Filter.push_back(std::move(record));
  m_filteredOrder = 0;
}

void Catalog::AppendQuickScan(RecordList& batch) {
  MutexLock files(filesMutex);
  for (const FileRecord& record : batch) AppendToSourceLists(record, kKnownList);
  {
    MutexLock filter(filterMutex);
    const size_t before = vecAllFiles_Filter.size();
    for (FileRecord& record : batch)
      if (FilterMatch(record)) vecAllFiles_Filter.push_back(std::move(record));
    if (vecAllFiles_Filter.size() != before) m_filteredOrder = 0;
  }
  batch.clear();
}

void Catalog::Clear(std::vector<RecordList>& released) {
  for (RecordList& list : m_lists) released.emplace_back(std::exchange(list, RecordList()));
  released.emplace_back(std::exchange(vecAllFiles_Filter, RecordList()));
  m_filteredOrder = 0;
  m_allTotals = Totals();
  for (ExtensionHistogram& histogram : m_histograms) histogram.clear();
  m_fileSystemBytes.clear();
}

void Catalog::RebuildFiltered() {
  vecAllFiles_Filter.clear();
  m_filteredOrder = 0;
  const int32_t type = filter_type;
  if (type < 0 || type >= kListCount) return;
  for (const FileRecord& record : m_lists[type])
    if (FilterMatch(record)) vecAllFiles_Filter.push_back(record);
}

bool Catalog::SortFiltered(int32_t sortType) {
  if (sortType < 1 || sortType > 6) return false;
  // A sort breaks ties by position: an ascending sort keeps a list already in
  // its order as it is, and a descending sort of the ascending list reverses it
  // exactly (a descending sort of a descending list reverses its ties).
  const bool ascending = sortType % 2 == 1;
  if (ascending && m_filteredOrder == sortType) return true;
  if (!ascending && m_filteredOrder == sortType - 1)
    std::reverse(vecAllFiles_Filter.begin(), vecAllFiles_Filter.end());
  else
    SortRecords(vecAllFiles_Filter, sortType);
  m_filteredOrder = sortType;
  return true;
}

void Catalog::SetFlag(CatalogList which, FileRecord& record, bool selected) {
  if (which == kAllList && record.selected != selected) {
    const uint64_t size = static_cast<uint64_t>(record.filesize);
    if (selected) {
      ++m_allTotals.selectedCount;
      m_allTotals.selectedSize += size;
    } else {
      --m_allTotals.selectedCount;
      m_allTotals.selectedSize -= size;
    }
  }
  record.selected = selected;
}

void Catalog::FlagAll(CatalogList which, bool selected) {
  for (FileRecord& record : m_lists[which]) SetFlag(which, record, selected);
}

void Catalog::FlagPassing(CatalogList which, bool selected) {
  for (FileRecord& record : m_lists[which])
    if (FilterMatch(record)) SetFlag(which, record, selected);
}

void Catalog::FlagPassingFiltered(bool selected) {
  for (FileRecord& record : vecAllFiles_Filter)
    if (FilterMatch(record)) record.selected = selected;
}

void Catalog::FlagPassingCategory(int category, bool selected) {
  if (category < 1 || category > 5) return;
  const CatalogList which = static_cast<CatalogList>(category);
  for (FileRecord& record : m_lists[which])
    if (FilterMatchCategory(record, category)) SetFlag(which, record, selected);
}

const ExtensionHistogram& Catalog::Histogram(CatalogList which) const {
  static const ExtensionHistogram kNone;
  const int slot = HistogramSlot(which);
  return slot >= 0 ? m_histograms[slot] : kNone;
}

uint64_t Catalog::SelectedBytesOfBothSides() const {
  uint64_t bytes = 0;
  for (const FileRecord& record : m_lists[kKnownList]) {
    if (!record.selected) continue;
    const auto fileSystem = m_fileSystemBytes.find(record.imgoffset);
    const uint64_t size = static_cast<uint64_t>(record.filesize);
    bytes += fileSystem == m_fileSystemBytes.end() ? size : std::min(size, fileSystem->second);
  }
  // An engine record counts once, whether flagged in the catalog, selected in
  // the map, or both: the engine keys its records by name.
  std::unordered_set<std::string> counted;
  for (const FileRecord& record : m_lists[kUnknownList])
    if (record.selected && counted.insert(record.filename.str()).second)
      bytes += static_cast<uint64_t>(record.filesize);
  for (const auto& [name, record] : map_selectfiles)
    if (record.selected != 0 && counted.insert(name).second) bytes += static_cast<uint64_t>(record.size);
  return bytes;
}

void Catalog::RestartEngineFeed() {
  m_lastEngineCount = 0;
  m_totalSize = 0;
  preCountOfImage = preCountOfVideo = preCountOfAudio = preCountOfOther = 0;
  pFileImage = pFileVideo = pFileAudio = pFileOther = nullptr;
}
