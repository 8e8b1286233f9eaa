#include "engine/record_list.h"

#include <cstring>
#include <iostream>

namespace {

// Below this a reservation is not worth retrying smaller.
constexpr uint64_t kFewestRecords = 4096;
// A 32-bit process has 2 GiB of address space for everything: the four lists
// together take at most half of it, whatever the disk's worst case.
constexpr uint64_t kMostBytes = sizeof(void*) == 4 ? (uint64_t{256} << 20) : UINT64_MAX;

}  // namespace

RecordList::RecordList(uint64_t wanted) {
  m_list.filecount.store(0, std::memory_order_relaxed);
  uint64_t capacity = wanted < INT32_MAX ? wanted : INT32_MAX;
  if (capacity > kMostBytes / sizeof(EngineFileRecord)) capacity = kMostBytes / sizeof(EngineFileRecord);
  if (capacity < kFewestRecords) capacity = kFewestRecords;
  // Where the address space has no room that large, the reservation halves
  // until it fits.
  for (; capacity >= kFewestRecords; capacity /= 2) {
    const uint64_t bytes = capacity * sizeof(EngineFileRecord);
    if (bytes > SIZE_MAX || !m_room.Reserve(static_cast<size_t>(bytes))) continue;
    m_list.items = static_cast<EngineFileRecord*>(m_room.Base());
    m_capacity = capacity;
    return;
  }
  std::cerr << "engine: no room could be reserved for found files; none will be listed\n";
}

bool RecordList::Append(const EngineFileRecord& record) {
  const int32_t count = m_list.filecount.load(std::memory_order_relaxed);
  if (static_cast<uint64_t>(count) >= m_capacity) return false;
  if (!m_room.Commit((static_cast<size_t>(count) + 1) * sizeof(EngineFileRecord))) return false;
  std::memcpy(&m_list.items[count], &record, sizeof(record));
  m_list.filecount.store(count + 1, std::memory_order_release);
  return true;
}
