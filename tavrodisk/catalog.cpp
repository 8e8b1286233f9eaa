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

// kListCount lists over one store.
template <size_t... I>
std::array<RecordList, sizeof...(I)> ListsOver(const RecordStore& store, std::index_sequence<I...>) {
  return {((void)I, RecordList(store))...};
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

Catalog::Catalog() : m_lists(ListsOver(m_store, std::make_index_sequence<kListCount>())), vecAllFiles_Filter(m_store) {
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

bool Catalog::StoreAndList(FileRecord&& moved, CatalogList source, bool selected, uint32_t& position) {
  if (!m_store.Add(std::move(moved), position)) return false;
  const FileRecord& record = m_store[position];
  const CatalogList kind = KindList(record);
  m_lists[kind].Add(position, selected);
  m_lists[source].Add(position, selected);
  m_lists[kAllList].Add(position, selected);
  m_allTotals.size += static_cast<uint64_t>(record.filesize);
  if (selected) {
    ++m_allTotals.selectedCount;
    m_allTotals.selectedSize += static_cast<uint64_t>(record.filesize);
  }
  const int slot = HistogramSlot(kind);
  if (slot >= 0) m_histograms[slot].Count(record.filename);
  return true;
}

void Catalog::Append(FileRecord record, CatalogList source, bool selected) {
  uint32_t position = 0;
  if (!StoreAndList(std::move(record), source, selected, position)) return;
  MutexLock filter(filterMutex);
  if (!FilterMatch(m_store[position])) return;
  vecAllFiles_Filter.Add(position, selected);
  m_filteredOrder = 0;
}

void Catalog::AppendQuickScan(Batch& batch) {
  MutexLock files(filesMutex);
  // The batch's records take consecutive positions from the first.
  const uint32_t first = static_cast<uint32_t>(m_store.size());
  size_t stored = 0;
  uint32_t position = 0;
  for (FileRecord& record : batch) {
    if (!StoreAndList(std::move(record), kKnownList, false, position)) break;
    ++stored;
  }
  {
    MutexLock filter(filterMutex);
    const size_t before = vecAllFiles_Filter.size();
    for (uint32_t p = first; p < first + stored; ++p)
      if (FilterMatch(m_store[p])) vecAllFiles_Filter.Add(p, false);
    if (vecAllFiles_Filter.size() != before) m_filteredOrder = 0;
  }
  batch.clear();
}

void Catalog::Clear(RecordStore& released) {
  for (RecordList& list : m_lists) list.Clear();
  vecAllFiles_Filter.Clear();
  released = std::move(m_store);
  m_filteredOrder = 0;
  m_allTotals = Totals();
  for (ExtensionCounts& histogram : m_histograms) histogram.Clear();
  m_fileSystemBytes.clear();
}

void Catalog::RebuildFiltered() {
  vecAllFiles_Filter.Clear();
  m_filteredOrder = 0;
  const int32_t type = filter_type;
  if (type < 0 || type >= kListCount) return;
  const RecordList& source = m_lists[type];
  for (size_t i = 0; i < source.size(); ++i)
    if (FilterMatch(source[i])) vecAllFiles_Filter.AddFrom(source, i);
}

bool Catalog::SortFiltered(int32_t sortType) {
  if (sortType < 1 || sortType > 6) return false;
  // A sort breaks ties by position: an ascending sort keeps a list already in
  // its order as it is, and a descending sort of the ascending list reverses it
  // exactly (a descending sort of a descending list reverses its ties).
  const bool ascending = sortType % 2 == 1;
  if (ascending && m_filteredOrder == sortType) return true;
  if (!ascending && m_filteredOrder == sortType - 1)
    vecAllFiles_Filter.Reverse();
  else
    SortRecords(vecAllFiles_Filter, sortType);
  m_filteredOrder = sortType;
  return true;
}

void Catalog::SetFlag(CatalogList which, size_t i, bool selected) {
  RecordList& list = m_lists[which];
  if (which == kAllList && list.Selected(i) != selected) {
    const uint64_t size = static_cast<uint64_t>(list[i].filesize);
    if (selected) {
      ++m_allTotals.selectedCount;
      m_allTotals.selectedSize += size;
    } else {
      --m_allTotals.selectedCount;
      m_allTotals.selectedSize -= size;
    }
  }
  list.SetSelected(i, selected);
}

void Catalog::FlagAll(CatalogList which, bool selected) {
  for (size_t i = 0; i < m_lists[which].size(); ++i) SetFlag(which, i, selected);
}

void Catalog::FlagPassing(CatalogList which, bool selected) {
  for (size_t i = 0; i < m_lists[which].size(); ++i)
    if (FilterMatch(m_lists[which][i])) SetFlag(which, i, selected);
}

void Catalog::FlagPassingFiltered(bool selected) {
  for (size_t i = 0; i < vecAllFiles_Filter.size(); ++i)
    if (FilterMatch(vecAllFiles_Filter[i])) vecAllFiles_Filter.SetSelected(i, selected);
}

void Catalog::FlagPassingCategory(int category, bool selected) {
  if (category < 1 || category > 5) return;
  const CatalogList which = static_cast<CatalogList>(category);
  for (size_t i = 0; i < m_lists[which].size(); ++i)
    if (FilterMatchCategory(m_lists[which][i], category)) SetFlag(which, i, selected);
}

const ExtensionHistogram& Catalog::Histogram(CatalogList which) const {
  static const ExtensionHistogram kNone;
  const int slot = HistogramSlot(which);
  return slot >= 0 ? m_histograms[slot].Histogram() : kNone;
}

uint64_t Catalog::SelectedBytesOfBothSides() const {
  uint64_t bytes = 0;
  const RecordList& known = m_lists[kKnownList];
  for (size_t i = 0; i < known.size(); ++i) {
    if (!known.Selected(i)) continue;
    const FileRecord& record = known[i];
    const auto fileSystem = m_fileSystemBytes.find(record.imgoffset);
    const uint64_t size = static_cast<uint64_t>(record.filesize);
    bytes += fileSystem == m_fileSystemBytes.end() ? size : std::min(size, fileSystem->second);
  }
  // An engine record counts once, whether flagged in the catalog, selected in
  // the map, or both: the engine keys its records by name.
  std::unordered_set<std::string> counted;
  const RecordList& unknown = m_lists[kUnknownList];
  for (size_t i = 0; i < unknown.size(); ++i)
    if (unknown.Selected(i) && counted.insert(unknown[i].filename).second)
      bytes += static_cast<uint64_t>(unknown[i].filesize);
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
