// Selection: the selected flag of the catalog's records (each list holds its
// own copy of a record, so each list is searched and flagged by itself), the
// selected byte of the engine's own records with map_selectfiles and the
// totals, and the counts reported while the user picks.
//
// Locks: every walk holds m_filesMutex, and m_filterMutex inside it wherever
// vecAllFiles_Filter is touched or a filter predicate reads the suffix.
#include <cstdio>
#include <iostream>

#include "platform/log_line.h"
#include "tavrodisk/disk_addon.h"
#include "tavrodisk/catalog/selection.h"
#include "platform/file_kinds.h"

namespace {

using RecordList = std::vector<FileRecord>;

template <class Match>
void FlagFirst(RecordList& list, bool selected, Match match) {
  for (FileRecord& record : list)
    if (match(record)) {
      record.selected = selected;
      return;
    }
}

template <class Match>
void FlagAll(RecordList& list, bool selected, Match match) {
  for (FileRecord& record : list)
    if (match(record)) record.selected = selected;
}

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
  uint32_t kinds[5] = {};  // video, audio, picture, document, other
  int64_t selectedCount = 0;
  int64_t selectedSize = 0;

  void TakeTotals(int64_t total, int64_t count, int64_t size) {
    totalSize = total;
    selectedCount = count;
    selectedSize = size;
  }
};

// Slot in SelectInfo::kinds of a file of that kind; -1 for an unknown kind.
int KindSlot(uint32_t filetype, uint32_t document) {
  switch (filetype) {
    case kKindVideo: return 0;
    case kKindAudio: return 1;
    case kKindPicture: return 2;
    case kKindOther: return document == 1 ? 3 : 4;
    default: return -1;
  }
}

Napi::Object SelectInfoObject(Napi::Env env, int32_t progress, const SelectInfo& counts) {
  Napi::Object result = Napi::Object::New(env);
  result.Set("progress", Napi::Number::New(env, progress));
  // The totals leave as unsigned values, as the catalog reports them.
  auto set = [&](const char* key, uint64_t value) { result.Set(key, Napi::Number::New(env, static_cast<double>(value))); };
  result.Set("count", Napi::Number::New(env, static_cast<double>(counts.count)));
  set("totalsize", static_cast<uint64_t>(counts.totalSize));
  const char* keys[] = {"countofvideo", "countofaudio", "countofimage", "countofdoc", "countofother"};
  for (int k = 0; k < 5; ++k) set(keys[k], counts.kinds[k]);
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
  auto byNumber = [number](const FileRecord& r) { return r.filenumber == number; };
  auto byNumberAndType = [number, type](const FileRecord& r) { return r.filenumber == number && r.filetype == type; };
  auto flagFirst = [&](RecordList& list) {
    if (engineSide)
      FlagFirst(list, selected, byNumberAndType);
    else
      FlagFirst(list, selected, byNumber);
  };
  std::lock_guard<std::mutex> files(m_filesMutex);
  flagFirst(engineSide ? vecUnknownFiles : vecKnownFiles);
  flagFirst(vecAllFiles);
  switch (filter_type) {
    case 0:
      // No kind filter: the list follows the file's own kind.
      if (type == kKindVideo) flagFirst(vecVideo);
      if (type == kKindAudio) flagFirst(vecAudio);
      if (type == kKindPicture) flagFirst(vecImage);
      if (type == kKindOther) {
        flagFirst(vecOther);
        flagFirst(vecDocument);
      }
      break;
    case 1: flagFirst(vecVideo); break;
    case 2: flagFirst(vecImage); break;
    case 3: flagFirst(vecAudio); break;
    case 4: flagFirst(vecDocument); break;
    case 5: flagFirst(vecOther); break;
    default: break;
  }
  std::lock_guard<std::mutex> filter(m_filterMutex);
  FlagFirst(vecAllFiles_Filter, selected, byNumberAndType);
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

void DiskAddon::SelectChildAllIn(RecordList& first, bool check) {
  auto passes = [this](const FileRecord& r) { return FilterMatch(r); };
  std::lock_guard<std::mutex> files(m_filesMutex);
  std::lock_guard<std::mutex> filter(m_filterMutex);
  FlagAll(first, check, passes);
  FlagAll(vecAllFiles, check, passes);
  FlagAll(vecAllFiles_Filter, check, passes);
  RecordList* kinds[] = {&vecVideo, &vecImage, &vecAudio, &vecDocument, &vecOther};
  for (int category = 1; category <= 5; ++category)
    FlagAll(*kinds[category - 1], check,
            [this, category](const FileRecord& r) { return FilterMatchCategory(r, category); });
}

Napi::Value DiskAddon::SelectChildAll(const Napi::CallbackInfo& info) {
  LogLine() << "SelectChildAll() call \n";
  const int32_t type = info[0].As<Napi::Number>().Int32Value();
  const bool check = info[1].As<Napi::Boolean>().Value();
  LogLine() << "type=" << type << "\n";
  LogLine() << "bCheck=" << check << "\n";
  if (type == 0) SelectChildAllIn(vecKnownFiles, check);  // SelectChildAllKnown
  if (type == 1) SelectChildAllIn(vecUnknownFiles, check);  // SelectChildAllUnknown
  return Napi::String::New(info.Env(), "world");
}

Napi::Value DiskAddon::SelectWholeFile(const Napi::CallbackInfo& info) {
  LogLine() << "SelectWholeFile_TSK() call \n";
  const bool selected = info[0].As<Napi::Boolean>().Value();
  LogLine() << "bSelected=" << selected << "\n";
  auto passes = [this](const FileRecord& r) { return FilterMatch(r); };
  std::lock_guard<std::mutex> files(m_filesMutex);
  std::lock_guard<std::mutex> filter(m_filterMutex);
  const int32_t type = filter_type;
  if (type == 0 && filter_time == 0 && filter_size == 0) {
    for (RecordList* list : {&vecAllFiles, &vecKnownFiles, &vecUnknownFiles, &vecVideo, &vecImage, &vecAudio,
                             &vecDocument, &vecOther})
      FlagAll(*list, selected, [](const FileRecord&) { return true; });
  } else if (type >= 1 && type <= 5) {
    RecordList* kinds[] = {&vecVideo, &vecImage, &vecAudio, &vecDocument, &vecOther};
    FlagAll(*kinds[type - 1], selected, passes);
  }
  for (RecordList* list : {&vecUnknownFiles, &vecKnownFiles, &vecAllFiles, &vecAllFiles_Filter})
    FlagAll(*list, selected, passes);
  return Napi::String::New(info.Env(), "world");
}

Napi::Value DiskAddon::SelectWholeFile_QX(const Napi::CallbackInfo& info) {
  LogLine() << "SelectAllFile() call \n";
  const bool selected = info[0].As<Napi::Boolean>().Value();
  LogLine() << "bSelected=" << selected << "\n";
  LogLine() << "GetProgressAndNewFiles() call \n";
  const EngineLists lists = ReadScanResult(Engine());
  std::lock_guard<std::mutex> files(m_filesMutex);
  SelectEngineRecords(lists, filter_type, filter_time != 0 || filter_size != 0, selected,
                      [this](const EngineFileRecord* items, int index) { return EngineRecordMatch(items, index); },
                      countofselected, sizeofselected, map_selectfiles);
  // Back to the start: the next GetInfoWhenSelect_QX counts every record as new.
  RestartEngineFeed();
  return Napi::String::New(info.Env(), "world");
}

Napi::Value DiskAddon::GetInfoWhenSelect(const Napi::CallbackInfo& info) {
  LogLine() << "GetInfoWhenSelect_TSK() call \n";
  SelectInfo counts;
  {
    std::lock_guard<std::mutex> files(m_filesMutex);
    m_totalSize = countofselected = sizeofselected = 0;
    for (const FileRecord& record : vecKnownFiles) {
      m_totalSize += record.filesize;
      const int slot = KindSlot(record.filetype, record.document);
      if (slot >= 0) ++counts.kinds[slot];
      if (record.selected) {
        countofselected += 1;
        sizeofselected += record.filesize;
      }
    }
    counts.count = static_cast<uint32_t>(vecKnownFiles.size());
    counts.TakeTotals(m_totalSize, countofselected, sizeofselected);
  }
  return SelectInfoObject(info.Env(), m_progress, counts);
}

Napi::Value DiskAddon::GetInfoWhenSelect_QX(const Napi::CallbackInfo& info) {
  LogLine() << "GetInfoWhenSelect() call \n";
  const EngineLists lists = ReadScanResult(Engine());
  SelectInfo counts;
  {
    std::lock_guard<std::mutex> files(m_filesMutex);
    pFileImage = lists.image;
    pFileVideo = lists.video;
    pFileAudio = lists.audio;
    pFileOther = lists.other;
    if (RecordCount(pFileImage) >= 0) {
      LogLine() << "preCountOfImage=" << preCountOfImage << std::endl;
      LogLine() << "pFileImage->filecount=" << RecordCount(pFileImage) << std::endl;
    }
    int32_t* const positions[4] = {&preCountOfImage, &preCountOfVideo, &preCountOfAudio, &preCountOfOther};
    CountNewEngineRecords(lists, positions, counts.kinds, m_totalSize);
    counts.count = static_cast<int32_t>(static_cast<uint32_t>(lists.count) - m_lastEngineCount);
    m_lastEngineCount = static_cast<uint32_t>(lists.count);
    counts.TakeTotals(m_totalSize, countofselected, sizeofselected);
  }
  return SelectInfoObject(info.Env(), lists.position, counts);
}

Napi::Value DiskAddon::GetSelectState(const Napi::CallbackInfo& info) {
  LogLine() << "GetSelectState() call bIsSelectingAllFile=" << bIsSelectingAllFile << "\n";
  return Napi::Boolean::New(info.Env(), bIsSelectingAllFile);
}
