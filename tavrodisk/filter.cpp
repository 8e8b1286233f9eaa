// The file filter and the sort of the filtered list: the JavaScript methods
// SetFilter, SetFilter_QX and SortFiles, the rebuild of vecAllFiles_Filter and
// the three predicates that the scan, the import, the feed and the selection
// apply to records.
//
// The four filter numbers are atomics written under m_filterMutex together with
// the suffix, so a reader that holds m_filterMutex sees one consistent setting;
// the suffix is read only under that lock.
#include <ctime>
#include <iostream>

#include "platform/log_line.h"
#include "tavrodisk/disk_addon.h"
#include "tavrodisk/catalog/filter.h"
#include "tavrodisk/catalog/sort.h"

bool DiskAddon::SizeAndTimeMatch(int64_t size, int64_t time, bool timeClassesOnly) {
  const int32_t timeClass = filter_time;
  if (!SizeClassPasses(filter_size, size, m_sizeBucketLimits)) return false;
  // The engine-record test sets no time condition for a class outside 0 to 7.
  if (timeClassesOnly && (timeClass < 0 || timeClass > 7)) return true;
  // The present moment is read for every record, as a long rebuild may cross midnight.
  return TimeClassPasses(timeClass, time, std::time(nullptr));
}

bool DiskAddon::FilterMatch(const FileRecord& record) {
  return TypeClassPasses(filter_type, record, m_filterSuffix) &&
         SizeAndTimeMatch(record.filesize, record.filetime, false);
}

bool DiskAddon::FilterMatchCategory(const FileRecord& record, int category) {
  const int32_t type = filter_type;
  bool typePasses = false;
  if (type == 6 || type == 7)
    typePasses = TypeClassPasses(type, record, m_filterSuffix);
  else
    typePasses = category >= 1 && category <= 5 && TypeClassPasses(category, record, m_filterSuffix);
  return typePasses && SizeAndTimeMatch(record.filesize, record.filetime, false);
}

bool DiskAddon::EngineRecordMatch(const EngineFileRecord* items, int index) {
  return SizeAndTimeMatch(items[index].size, items[index].time, true);
}

void DiskAddon::StoreFilterSettings(const Napi::CallbackInfo& info, bool withSuffix) {
  const int32_t sort = info[0].As<Napi::Number>().Int32Value();
  const int32_t time = info[1].As<Napi::Number>().Int32Value();
  const int32_t type = info[2].As<Napi::Number>().Int32Value();
  const int32_t size = info[3].As<Napi::Number>().Int32Value();
  const std::string suffix = withSuffix ? info[4].As<Napi::String>().Utf8Value() : std::string();
  {
    std::lock_guard<std::mutex> filter(m_filterMutex);
    filter_sort = sort;
    filter_time = time;
    filter_type = type;
    filter_size = size;
    if (withSuffix) m_filterSuffix = suffix;
  }
  LogLine() << "filter_sort=" << sort << " filter_time=" << time << " filter_type=" << type
            << " filter_size=" << size << "\n";
}

Napi::Value DiskAddon::SetFilter(const Napi::CallbackInfo& info) {
  LogLine() << "SetFilter_TSK() call \n";
  StoreFilterSettings(info, true);
  SetFilter_New();
  LogLine() << "End SetFilter_TSK() call \n";
  return Napi::String::New(info.Env(), "world");
}

Napi::Value DiskAddon::SetFilter_QX(const Napi::CallbackInfo& info) {
  LogLine() << "SetFilter_QX() call \n";
  StoreFilterSettings(info, false);
  // The first reset after an engine phase began is swallowed by the guard.
  std::lock_guard<std::mutex> files(m_filesMutex);
  if (m_filterResetGuard) {
    m_filterResetGuard = false;
  } else {
    RestartEngineFeed();
    m_tskNextIndex = 0;
  }
  return Napi::String::New(info.Env(), "world");
}

void DiskAddon::RestartEngineFeed() {
  m_lastEngineCount = 0;
  m_totalSize = 0;
  preCountOfImage = preCountOfVideo = preCountOfAudio = preCountOfOther = 0;
  pFileImage = pFileVideo = pFileAudio = pFileOther = nullptr;
}

void DiskAddon::SetFilter_New() {
  LogLine() << "SetFilter_New() call \n";
  std::lock_guard<std::mutex> files(m_filesMutex);
  std::lock_guard<std::mutex> filter(m_filterMutex);
  vecAllFiles_Filter.clear();
  const std::vector<FileRecord>* sources[] = {&vecAllFiles, &vecVideo,    &vecImage,     &vecAudio,
                                              &vecDocument, &vecOther,    &vecKnownFiles, &vecUnknownFiles};
  const int32_t type = filter_type;
  if (type >= 0 && type <= 7)
    for (const FileRecord& record : *sources[type])
      if (FilterMatch(record)) vecAllFiles_Filter.push_back(record);
  LogLine() << "End SetFilter_New() call vecAllFiles_Filter.size=" << vecAllFiles_Filter.size() << "\n";
}

Napi::Value DiskAddon::SortFiles(const Napi::CallbackInfo& info) {
  const int32_t sortType = info[0].As<Napi::Number>().Int32Value();
  {
    std::lock_guard<std::mutex> filter(m_filterMutex);
    SortRecords(vecAllFiles_Filter, sortType);
  }
  return Napi::String::New(info.Env(), "SortFiles");
}
