#include <sys/mman.h>

#include <cstring>
#include <iostream>

#include "engine/record_list.h"

namespace {

// Below this a reservation is not worth retrying smaller.
constexpr uint64_t kFewestRecords = 4096;

}  // namespace

RecordList::RecordList(uint64_t wanted) {
  m_list.filecount.store(0, std::memory_order_relaxed);
  uint64_t capacity = wanted < INT32_MAX ? wanted : INT32_MAX;
  if (capacity < kFewestRecords) capacity = kFewestRecords;
  for (; capacity >= kFewestRecords; capacity /= 2) {
    size_t bytes = static_cast<size_t>(capacity * sizeof(EngineFileRecord));
    void* room = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED) continue;
    m_list.items = static_cast<EngineFileRecord*>(room);
    m_capacity = capacity;
    m_bytes = bytes;
    return;
  }
  std::cerr << "engine: no room could be reserved for found files; none will be listed\n";
}

RecordList::~RecordList() {
  if (m_list.items != nullptr) munmap(m_list.items, m_bytes);
}

bool RecordList::Append(const EngineFileRecord& record) {
  const int32_t count = m_list.filecount.load(std::memory_order_relaxed);
  if (static_cast<uint64_t>(count) >= m_capacity) return false;
  std::memcpy(&m_list.items[count], &record, sizeof(record));
  m_list.filecount.store(count + 1, std::memory_order_release);
  return true;
}
