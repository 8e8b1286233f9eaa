// One of the engine's four found-file lists, as the module reads it: a single
// array whose records never move. Its room is reserved up front for the
// device's worst case (address space only; pages are committed as records
// fill them, platform/reserved_memory.h), so that appending never reallocates
// under a reader. One thread (the scan thread) appends; any thread reads
// records below filecount, which is published with release order after each
// record is complete.
#pragma once

#include <cstdint>

#include "engine/recover_engine.h"
#include "platform/reserved_memory.h"

class RecordList {
 public:
  // Room for up to wanted records, or as many as the address space allows.
  explicit RecordList(uint64_t wanted);
  RecordList(const RecordList&) = delete;
  RecordList& operator=(const RecordList&) = delete;

  EngineFileList* List() { return &m_list; }
  // False when the list is full, or no memory could be had for the record:
  // the record is not added.
  bool Append(const EngineFileRecord& record);
  int32_t Count() const { return m_list.filecount.load(std::memory_order_acquire); }
  uint64_t Capacity() const { return m_capacity; }

 private:
  EngineFileList m_list{};
  platform::ReservedMemory m_room;
  uint64_t m_capacity = 0;
};
