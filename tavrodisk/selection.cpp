// Selection: the selected flag of the catalog's records (each list keeps its
// own flag of a record, so each list is searched and flagged by itself), the
// selected byte of the engine's own records with map_selectfiles and the
// totals, and the counts reported while the user picks.
//
// Locks: every walk holds the catalog's filesMutex, and its filterMutex inside
// it wherever vecAllFiles_Filter is touched or a filter predicate reads the
// suffix.
#include <cstdio>
#include <iostream>

#include "platform/log_line.h"
#include "tavrodisk/disk_addon.h"
#include "tavrodisk/catalog/selection.h"
#include "platform/file_kinds.h"

namespace {

// The engine's lists as they stand, logged; all empty without an engine.
EngineLists ReadScanResult(RecoverEngine* engine) {
  EngineLists lists;
  if (engine != nullptr)
    engine->GetScanResult(&lists.position, &lists.count, &lists.image, &lists.video, &lists.audio, &lists.other);
  char text[64] = {};
  std::snprintf(text, sizeof(text), "Pos:%d,File Cnt:%d\n", lists.position, lists.count);
  LogLine() << text << std::endl;
  return lists;
}

// What both GetInfoWhenSelect methods report after "progress".
struct SelectInfo {
  int64_t count = 0;
  int64_t totalSize = 0;
  uint32_t kinds[kKindCounterCount] = {};  // in the order of kKindCounterKeys
  int64_t selectedCount = 0;
  int64_t selectedSize = 0;

  void TakeTotals(int64_t total, int64_t count, int64_t size) {
    totalSize = total;
    selectedCount = count;
    selectedSize = size;
  }
};

Napi::Object SelectInfoObject(Napi::Env env, int32_t progress, const SelectInfo& counts) {
  Napi::Object result = Napi::Object::New(env);
  result.Set("progress", Napi::Number::New(env, progress));
  // The totals leave as unsigned values, as the catalog reports them.
  auto set = [&](const char* key, uint64_t value) {
    result.Set(key, Napi::Number::New(env, static_cast<double>(value)));
  };
  result.Set("count", Napi::Number::New(env, static_cast<double>(counts.count)));
  set("totalsize", static_cast<uint64_t>(counts.totalSize));
  for (int k = 0; k < kKindCounterCount; ++k) set(kKindCounterKeys[k], counts.kinds[k]);
  set("countofselected", static_cast<uint64_t>(counts.selectedCount));
  set("sizeofselected", static_cast<uint64_t>(counts.selectedSize));
  return result;
}

}  // namespace

Napi::Value DiskAddon::SelectAllFile(const Napi::CallbackInfo& info) {
  LogLine() << "SelectAllFile() call \n";
  if (RecoverEngine* engine = Engine()) engine->SelectFiles(nullptr, -1);
  return Napi::String::New(info.Env(), "world");
}

void DiskAddon::SelectSingle(bool engineSide, int32_t filetype, int64_t filenumber, bool selected) {
  const uint64_t number = static_cast<uint64_t>(filenumber);
  const uint32_t type = static_cast<uint32_t>(filetype);
  // The side decides too: an engine record's number can equal a quick-scan one.
  auto byNumber = [number, engineSide](const FileRecord& r) {
    return r.filenumber == number && r.OrphanFile == engineSide;
  };
  auto byNumberAndType = [&byNumber, type](const FileRecord& r) { return byNumber(r) && r.filetype == type; };
  MutexLock files(m_catalog.filesMutex);
  auto flagFirst = [&](CatalogList list) NO_THREAD_SAFETY_ANALYSIS {
    if (engineSide)
      m_catalog.FlagFirst(list, selected, byNumberAndType);
    else
      m_catalog.FlagFirst(list, selected, byNumber);
  };
  flagFirst(engineSide ? kUnknownList : kKnownList);
  flagFirst(kAllList);
  const int32_t typeClass = m_catalog.filter_type;
  if (typeClass == 0) {
    // No kind filter: the list follows the file's own kind; a file of the other
    // kind may stand in either of its two lists.
    if (type == kKindVideo) flagFirst(kVideoList);
    if (type == kKindAudio) flagFirst(kAudioList);
    if (type == kKindPicture) flagFirst(kImageList);
    if (type == kKindOther) {
      flagFirst(kOtherList);
      flagFirst(kDocumentList);
    }
  } else if (typeClass >= 1 && typeClass <= 5) {
    flagFirst(static_cast<CatalogList>(typeClass));
  }
  MutexLock filter(m_catalog.filterMutex);
  m_catalog.FlagFirstFiltered(selected, byNumberAndType);
}

namespace {

struct SingleArgs {
  int32_t filetype;
  int64_t filenumber;
  bool selected;
};

SingleArgs ReadSingleArgs(const Napi::CallbackInfo& info) {
  SingleArgs args{info[0].As<Napi::Number>().Int32Value(), info[1].As<Napi::Number>().Int64Value(),
                  info[2].As<Napi::Boolean>().Value()};
  LogLine() << "filetype=" << args.filetype << " filenum=" << args.filenumber << " bSelected=" << args.selected
            << std::endl;
  return args;
}

}  // namespace

Napi::Value DiskAddon::SelectSingleFile(const Napi::CallbackInfo& info) {
  LogLine() << "SelectSingleFile_TSK() call \n";
  const SingleArgs args = ReadSingleArgs(info);
  SelectSingle(false, args.filetype, args.filenumber, args.selected);
  return Napi::String::New(info.Env(), "world");
}

Napi::Value DiskAddon::SelectSingleFile_QX(const Napi::CallbackInfo& info) {
  LogLine() << "SelectSingleFile_QX() call \n";
  const SingleArgs args = ReadSingleArgs(info);
  SelectSingle(true, args.filetype, args.filenumber, args.selected);
  return Napi::String::New(info.Env(), "world");
}

void DiskAddon::SelectChildAllIn(CatalogList first, bool check) {
  MutexLock files(m_catalog.filesMutex);
  MutexLock filter(m_catalog.filterMutex);
  m_catalog.FlagPassing(first, check);
  m_catalog.FlagPassing(kAllList, check);
  m_catalog.FlagPassingFiltered(check);
  for (int category = 1; category <= 5; ++category) m_catalog.FlagPassingCategory(category, check);
}

Napi::Value DiskAddon::SelectChildAll(const Napi::CallbackInfo& info) {
  LogLine() << "SelectChildAll() call \n";
  const int32_t type = info[0].As<Napi::Number>().Int32Value();
  const bool check = info[1].As<Napi::Boolean>().Value();
  LogLine() << "type=" << type << "\n";
  LogLine() << "bCheck=" << check << "\n";
  if (type == 0) SelectChildAllIn(kKnownList, check);    // SelectChildAllKnown
  if (type == 1) SelectChildAllIn(kUnknownList, check);  // SelectChildAllUnknown
  return Napi::String::New(info.Env(), "world");
}

Napi::Value DiskAddon::SelectWholeFile(const Napi::CallbackInfo& info) {
  LogLine() << "SelectWholeFile_TSK() call \n";
  const bool selected = info[0].As<Napi::Boolean>().Value();
  LogLine() << "bSelected=" << selected << "\n";
  MutexLock files(m_catalog.filesMutex);
  MutexLock filter(m_catalog.filterMutex);
  const int32_t type = m_catalog.filter_type;
  if (type == 0 && m_catalog.filter_time == 0 && m_catalog.filter_size == 0) {
    for (CatalogList list :
         {kAllList, kKnownList, kUnknownList, kVideoList, kImageList, kAudioList, kDocumentList, kOtherList})
      m_catalog.FlagAll(list, selected);
  } else if (type >= 1 && type <= 5) {
    m_catalog.FlagPassing(static_cast<CatalogList>(type), selected);
  }
  for (CatalogList list : {kUnknownList, kKnownList, kAllList}) m_catalog.FlagPassing(list, selected);
  m_catalog.FlagPassingFiltered(selected);
  return Napi::String::New(info.Env(), "world");
}

Napi::Value DiskAddon::SelectWholeFile_QX(const Napi::CallbackInfo& info) {
  LogLine() << "SelectAllFile() call \n";
  const bool selected = info[0].As<Napi::Boolean>().Value();
  LogLine() << "bSelected=" << selected << "\n";
  LogLine() << "GetProgressAndNewFiles() call \n";
  const EngineLists lists = ReadScanResult(Engine());
  Catalog& catalog = m_catalog;
  MutexLock files(catalog.filesMutex);
  SelectEngineRecords(
      lists, catalog.filter_type, catalog.filter_time != 0 || catalog.filter_size != 0, selected,
      [&catalog](const EngineFileRecord* items, int index) { return catalog.EngineRecordMatch(items, index); },
      catalog.countofselected, catalog.sizeofselected, catalog.map_selectfiles);
  // Back to the start: the next GetInfoWhenSelect_QX counts every record as new.
  catalog.RestartEngineFeed();
  return Napi::String::New(info.Env(), "world");
}

Napi::Value DiskAddon::GetInfoWhenSelect(const Napi::CallbackInfo& info) {
  LogLine() << "GetInfoWhenSelect_TSK() call \n";
  SelectInfo counts;
  {
    Catalog& c = m_catalog;
    MutexLock files(c.filesMutex);
    c.m_totalSize = c.countofselected = c.sizeofselected = 0;
    const RecordList& known = c.List(kKnownList);
    for (size_t i = 0; i < known.size(); ++i) {
      const FileRecord& record = known[i];
      c.m_totalSize += record.filesize;
      const int slot = KindCounterSlot(record.filetype, record.document);
      if (slot >= 0) ++counts.kinds[slot];
      if (known.Selected(i)) {
        c.countofselected += 1;
        c.sizeofselected += record.filesize;
      }
    }
    counts.count = static_cast<uint32_t>(known.size());
    counts.TakeTotals(c.m_totalSize, c.countofselected, c.sizeofselected);
  }
  return SelectInfoObject(info.Env(), m_progress, counts);
}

Napi::Value DiskAddon::GetInfoWhenSelect_QX(const Napi::CallbackInfo& info) {
  LogLine() << "GetInfoWhenSelect() call \n";
  const EngineLists lists = ReadScanResult(Engine());
  SelectInfo counts;
  {
    Catalog& c = m_catalog;
    MutexLock files(c.filesMutex);
    c.pFileImage = lists.image;
    c.pFileVideo = lists.video;
    c.pFileAudio = lists.audio;
    c.pFileOther = lists.other;
    if (RecordCount(c.pFileImage) >= 0) {
      LogLine() << "preCountOfImage=" << c.preCountOfImage << std::endl;
      LogLine() << "pFileImage->filecount=" << RecordCount(c.pFileImage) << std::endl;
    }
    int32_t* const positions[4] = {&c.preCountOfImage, &c.preCountOfVideo, &c.preCountOfAudio, &c.preCountOfOther};
    CountNewEngineRecords(lists, positions, counts.kinds, c.m_totalSize);
    counts.count = static_cast<int32_t>(static_cast<uint32_t>(lists.count) - c.m_lastEngineCount);
    c.m_lastEngineCount = static_cast<uint32_t>(lists.count);
    counts.TakeTotals(c.m_totalSize, c.countofselected, c.sizeofselected);
  }
  return SelectInfoObject(info.Env(), lists.position, counts);
}

Napi::Value DiskAddon::GetSelectState(const Napi::CallbackInfo& info) {
  LogLine() << "GetSelectState() call bIsSelectingAllFile=" << bIsSelectingAllFile << "\n";
  return Napi::Boolean::New(info.Env(), bIsSelectingAllFile);
}
