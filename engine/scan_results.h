// What one deep scan found: the four record lists that the module reads, and
// for each record where its bytes are. The scan thread adds; recovery, preview
// and the module read from other threads. Results stay alive as long as the
// engine does, so the lists that the module was handed never go away under it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/record_names.h"
#include "engine/record_copy.h"
#include "engine/record_list.h"
#include "platform/mutex.h"

class ScanResults {
 public:
  static constexpr int kLists = 4;  // pictures, videos, audio, other: the order of GetScanResult

  // firstNumber: the filenumber of the first record; the rest follow one by one.
  ScanResults(std::string device, uint64_t deviceSize, int32_t firstNumber);

  // Scan thread. Names the record uniquely, numbers it and publishes it; false
  // when its list is full. The kind and the document flag follow from the
  // name's extension, by the table that the quick scan uses too, so a file has
  // one kind whichever scan finds it.
  bool Add(const std::string& name, int64_t size, int64_t time, RecordSource source);

  EngineFileList* List(int index) { return m_lists[index]->List(); }
  int32_t Count() const;
  int32_t NextNumber() const;

  // Any thread: the source of the record with that number and kind.
  bool Find(int32_t number, int32_t filetype, RecordSource& source) const;
  std::vector<RecordSource> All() const;

 private:
  static int ListOf(uint32_t filetype);

  const std::string m_device;
  const int32_t m_first;
  std::unique_ptr<RecordList> m_lists[kLists];
  RecordNameBook m_names;
  bool m_fullReported[kLists] = {};
  mutable Mutex m_sourcesMutex;
  std::vector<RecordSource> m_sources GUARDED_BY(m_sourcesMutex);  // index: filenumber - m_first
};
