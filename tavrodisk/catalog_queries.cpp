// Catalog queries: the summary of the catalog (GetFileInfo), a page of the
// filtered list (GetFiles), the incremental feed of quick-scan records
// (GetProgressAndNewFiles) and the engine's fixed feed object.
//
// All run on the JavaScript thread while the scan thread and the engine poll
// append. Each holds the catalog lock of what it reads: filesMutex for the
// file lists and their totals, filterMutex (inside it, where both are held) for
// vecAllFiles_Filter and the filter suffix. The summary reads totals that the
// catalog keeps as records come and go, so it costs the same at any size.
#include <iostream>
#include <string>

#include "platform/log_line.h"
#include "tavrodisk/disk_addon.h"
#include "tavrodisk/catalog/catalog_keys.h"

namespace {

Napi::Number Num(Napi::Env env, double value) { return Napi::Number::New(env, value); }
Napi::Number Unsigned(Napi::Env env, uint64_t value) { return Napi::Number::New(env, static_cast<double>(value)); }
Napi::Number Signed(Napi::Env env, int64_t value) { return Napi::Number::New(env, static_cast<double>(value)); }

// Seconds to milliseconds in 64-bit arithmetic that wraps rather than
// overflowing into undefined behaviour.
int64_t Milliseconds(int64_t seconds) { return static_cast<int64_t>(static_cast<uint64_t>(seconds) * uint64_t{1000}); }

// The ten keys of a file object, in their order, made once per call: a page or
// a batch builds many objects with the same keys.
struct FileKeys {
  explicit FileKeys(Napi::Env env)
      : filename(Napi::String::New(env, "filename")),
        filepath(Napi::String::New(env, "filepath")),
        filesize(Napi::String::New(env, "filesize")),
        filetime(Napi::String::New(env, "filetime")),
        filetype(Napi::String::New(env, "filetype")),
        filenumber(Napi::String::New(env, "filenumber")),
        document(Napi::String::New(env, "document")),
        selected(Napi::String::New(env, "selected")),
        orphanFile(Napi::String::New(env, "OrphanFile")),
        uniqueid(Napi::String::New(env, "uniqueid")) {}
  Napi::String filename, filepath, filesize, filetime, filetype, filenumber, document, selected, orphanFile, uniqueid;
};

Napi::Object FileObject(Napi::Env env, const FileKeys& k, const FileRecord& record, bool selected,
                        const std::string& filepath, const std::string& uniqueid) {
  Napi::Object file = Napi::Object::New(env);
  file.Set(k.filename, Napi::String::New(env, record.filename));
  file.Set(k.filepath, Napi::String::New(env, filepath));
  file.Set(k.filesize, Signed(env, record.filesize));
  file.Set(k.filetime, Signed(env, Milliseconds(record.filetime)));
  file.Set(k.filetype, Num(env, record.filetype));
  file.Set(k.filenumber, Unsigned(env, record.filenumber));
  file.Set(k.document, Num(env, record.document));
  file.Set(k.selected, Napi::Boolean::New(env, selected));
  file.Set(k.orphanFile, Napi::Boolean::New(env, record.OrphanFile));
  file.Set(k.uniqueid, Napi::String::New(env, uniqueid));
  return file;
}

std::string StableId(const FileRecord& record) { return record.filename + std::to_string(record.filenumber); }

// A histogram as an array of {name, num}, in the map's order.
Napi::Array HistogramArray(Napi::Env env, const ExtensionHistogram& histogram) {
  Napi::Array array = Napi::Array::New(env);
  uint32_t index = 0;
  for (const auto& [extension, count] : histogram) {
    Napi::Object entry = Napi::Object::New(env);
    entry.Set("name", Napi::String::New(env, extension));
    entry.Set("num", Num(env, count));
    array.Set(index++, entry);
  }
  return array;
}

// The feed object that has nothing to hand out: the engine's fixed answer and
// the fallback of a feed that could not take its lock.
Napi::Object EmptyFeed(Napi::Env env, int32_t progress) {
  Napi::Object result = Napi::Object::New(env);
  result.Set("progress", Num(env, progress));
  result.Set("count", Num(env, 0));
  result.Set("totalsize", Num(env, 0));
  result.Set("files", Napi::Array::New(env));
  for (const char* key : kKindCounterKeys) result.Set(key, Num(env, 0));
  for (const char* key : {"countofselected", "sizeofselected"}) result.Set(key, Num(env, 0));
  return result;
}

}  // namespace

Napi::Value DiskAddon::GetFileInfo(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  Napi::Object result = Napi::Object::New(env);
  result.Set("rapid_scan", Num(env, rapid_scan));
  result.Set("deep_scan", Num(env, deep_scan));
  result.Set("progress", Num(env, m_engineProgress));
  MutexLock files(m_catalog.filesMutex);
  const Catalog::Totals& totals = m_catalog.AllFilesTotals();
  result.Set("count", Unsigned(env, m_catalog.List(kAllList).size()));
  result.Set("sizeofdisk", Unsigned(env, static_cast<uint64_t>(m_diskSize)));
  m_catalog.sizeofselected = static_cast<int64_t>(totals.selectedSize);
  result.Set("totalsize", Unsigned(env, totals.size));
  result.Set("countofvideo", Unsigned(env, m_catalog.List(kVideoList).size()));
  result.Set("countofaudio", Unsigned(env, m_catalog.List(kAudioList).size()));
  result.Set("countofimage", Unsigned(env, m_catalog.List(kImageList).size()));
  result.Set("countofdoc", Unsigned(env, m_catalog.List(kDocumentList).size()));
  result.Set("countofother", Unsigned(env, m_catalog.List(kOtherList).size()));
  result.Set("countofknown", Unsigned(env, m_catalog.List(kKnownList).size()));
  result.Set("countofunknown", Unsigned(env, m_catalog.List(kUnknownList).size()));
  {
    MutexLock filter(m_catalog.filterMutex);
    result.Set("countoffilter", Unsigned(env, m_catalog.Filtered().size()));
  }
  Napi::Object histograms = Napi::Object::New(env);
  histograms.Set("1", HistogramArray(env, m_catalog.Histogram(kVideoList)));
  histograms.Set("2", HistogramArray(env, m_catalog.Histogram(kImageList)));
  histograms.Set("3", HistogramArray(env, m_catalog.Histogram(kAudioList)));
  result.Set("result", histograms);
  result.Set("countofselected", Unsigned(env, totals.selectedCount));
  result.Set("sizeofselected", Unsigned(env, totals.selectedSize));
  return result;
}

Napi::Value DiskAddon::GetFiles(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  const int32_t pagecount = info[0].As<Napi::Number>().Int32Value();
  const int32_t pageindex = info[1].As<Napi::Number>().Int32Value();
  LogLine() << "GetFiles filter_type=" << m_catalog.filter_type << std::endl;
  LogLine() << "GetFiles pagecount=" << pagecount << std::endl;
  LogLine() << "GetFiles pageindex=" << pageindex << std::endl;
  // 64-bit page arithmetic: the products of any two 32-bit arguments fit.
  const int64_t start = (int64_t{pageindex} - 1) * pagecount;
  const int64_t end = int64_t{pageindex} * pagecount;
  LogLine() << "GetFiles startindex=" << start << std::endl;
  Napi::Object result = Napi::Object::New(env);
  Napi::Array files = Napi::Array::New(env);
  DisplayPrefixes prefixes;
  {
    MutexLock files(m_catalog.filesMutex);
    prefixes = m_catalog.source.prefixes;
  }
  const FileKeys keys(env);
  size_t count = 0;
  {
    MutexLock filter(m_catalog.filterMutex);
    const RecordList& filtered = m_catalog.Filtered();
    count = filtered.size();
    uint32_t next = 0;
    for (int64_t i = start; i >= 0 && i < end && static_cast<uint64_t>(i) < count; ++i) {
      const size_t at = static_cast<size_t>(i);
      const FileRecord& record = filtered[at];
      const std::string& stored = record.filepath.str();
      const std::string path = record.OrphanFile ? stored : prefixes.For(record.imgoffset) + stored;
      files.Set(next++,
                FileObject(env, keys, record, filtered.Selected(at), path, StableId(record) + RandomIdSuffix()));
    }
  }
  result.Set("files", files);
  result.Set("localdisk", Napi::String::New(env, m_logicaldisk));
  result.Set("countoffilter", Unsigned(env, count));
  return result;
}

Napi::Value DiskAddon::GetProgressAndNewFiles(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  LogLine() << "GetProgressAndNewFiles_TSK() call \n";
  MutexLock files(m_catalog.filesMutex);
  Napi::Object result = Napi::Object::New(env);
  const int32_t progress = m_progress;
  result.Set("progress", Num(env, progress));
  result.Set("first_progress", Num(env, progress));
  Napi::Array batchFiles = Napi::Array::New(env);
  // In the order of kKindCounterKeys, as m_tskCategoryTotals.
  uint32_t counts[kKindCounterCount] = {};
  uint32_t batch = 0;
  const FileKeys fileKeys(env);
  {
    // FilterMatch reads the suffix.
    MutexLock filter(m_catalog.filterMutex);
    const RecordList& known = m_catalog.List(kKnownList);
    uint32_t next = 0;
    for (size_t i = m_catalog.m_tskNextIndex; i < known.size(); ++i) {
      const FileRecord& record = known[i];
      if (m_catalog.FilterMatch(record))
        batchFiles.Set(next++,
                       FileObject(env, fileKeys, record, known.Selected(i), record.filepath.str(), StableId(record)));
      ++batch;
      m_catalog.m_totalSize += record.filesize;
      const int slot = KindCounterSlot(record.filetype, record.document);
      if (slot >= 0) ++counts[slot];
    }
  }
  m_catalog.m_tskNextIndex += batch;
  result.Set("count", Num(env, batch));
  result.Set("totalsize", Unsigned(env, static_cast<uint64_t>(m_catalog.m_totalSize)));
  result.Set("files", batchFiles);
  for (int k = 0; k < kKindCounterCount; ++k) result.Set(kKindCounterKeys[k], Num(env, counts[k]));
  result.Set("countofselected", Unsigned(env, static_cast<uint64_t>(m_catalog.countofselected)));
  result.Set("sizeofselected", Unsigned(env, static_cast<uint64_t>(m_catalog.sizeofselected)));
  m_catalog.count_of_known = batch;
  result.Set("count_of_known", Num(env, m_catalog.count_of_known));
  result.Set("count_of_unknown", Num(env, m_catalog.count_of_unknown));
  for (int k = 0; k < 5; ++k) m_catalog.m_tskCategoryTotals[k] += static_cast<int32_t>(counts[k]);
  const char* labels[5] = {
      "count_of_video_TSK=", "count_of_audio_TSK=", "count_of_image_TSK=", "count_of_doc_TSK=", "count_of_other_TSK="};
  for (int k = 0; k < 5; ++k) LogLine() << labels[k] << static_cast<uint32_t>(m_catalog.m_tskCategoryTotals[k]) << "\n";
  return result;
}

Napi::Value DiskAddon::GetProgressAndNewFiles_QX(const Napi::CallbackInfo& info) {
  return EmptyFeed(info.Env(), m_engineProgress);
}
