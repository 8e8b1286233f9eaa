#include "tavrodisk/catalog/record_store.h"

#include <algorithm>
#include <new>
#include <utility>

RecordStore::RecordStore(RecordStore&& other) noexcept
    : m_segments(std::exchange(other.m_segments, {})), m_size(std::exchange(other.m_size, 0)) {}

RecordStore& RecordStore::operator=(RecordStore&& other) noexcept {
  if (this != &other) {
    Clear();
    m_segments = std::exchange(other.m_segments, {});
    m_size = std::exchange(other.m_size, 0);
  }
  return *this;
}

bool RecordStore::Add(FileRecord&& record, uint32_t& position) {
  if (m_size >= kMaxRecords) return false;
  position = static_cast<uint32_t>(m_size);
  const Place place = PlaceOf(position);
  // Raw room: a segment's records are built one by one as they come, so the
  // pages of its unused tail are never touched.
  FileRecord*& segment = m_segments[place.segment];
  if (segment == nullptr)
    segment = static_cast<FileRecord*>(::operator new(SegmentRecords(place.segment) * sizeof(FileRecord)));
  new (segment + place.offset) FileRecord(std::move(record));
  ++m_size;
  return true;
}

void RecordStore::Clear() {
  size_t left = m_size;
  for (int k = 0; k < kSegmentCount && m_segments[k] != nullptr; ++k) {
    const size_t built = std::min(left, SegmentRecords(k));
    for (size_t i = 0; i < built; ++i) m_segments[k][i].~FileRecord();
    left -= built;
    ::operator delete(m_segments[k]);
    m_segments[k] = nullptr;
  }
  m_size = 0;
}

void RecordList::Reverse() { std::reverse(m_entries.begin(), m_entries.end()); }

void RecordList::Reorder(const std::vector<uint32_t>& order, bool reversed) {
  std::vector<uint32_t> entries(order.size());
  for (size_t i = 0; i < order.size(); ++i) entries[reversed ? order.size() - 1 - i : i] = m_entries[order[i]];
  m_entries = std::move(entries);
}
