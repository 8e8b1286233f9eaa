// Where the catalog keeps its records: each found file once, in a RecordStore,
// and the catalog's lists as RecordLists of positions in that store, each
// position with the list's own selected flag (flagging a file in one list
// changes no other list).
//
// The store grows in segments that never move: segment k holds 1024 * 2^k
// records, so a record stays where it was built while more are appended, no
// append copies an earlier record, and a store of n records has touched little
// more than n records' room. A store holds at most kMaxRecords records.
//
// Threads: one writer at a time appends (the catalog holds its filesMutex).
// A reader may read any record whose position it learned after the record was
// appended, through a lock that the writer also held, while appends go on: an
// append writes only its new record and, when it opens a segment, that
// segment's slot. A RecordList is guarded by its owner's lock like any value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "tavrodisk/file_record.h"

class RecordStore {
 public:
  static constexpr uint32_t kMaxRecords = (uint32_t{1} << 31) - 1;

  RecordStore() = default;
  RecordStore(RecordStore&& other) noexcept;
  RecordStore& operator=(RecordStore&& other) noexcept;
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;
  ~RecordStore() { Clear(); }

  // Moves the record into the store; its position, or false with the store
  // unchanged once it holds kMaxRecords.
  bool Add(FileRecord&& record, uint32_t& position);
  const FileRecord& operator[](uint32_t position) const {
    const Place place = PlaceOf(position);
    return m_segments[place.segment][place.offset];
  }
  size_t size() const { return m_size; }
  // Destroys every record and gives the segments back.
  void Clear();

 private:
  static constexpr int kFirstSegmentBits = 10;
  static constexpr int kSegmentCount = 32 - kFirstSegmentBits;
  struct Place {
    int segment;
    uint32_t offset;
  };
  static Place PlaceOf(uint32_t position) {
    // Segment k starts at 1024 * (2^k - 1): position + 1024 has its highest bit at 10 + k.
    const uint64_t shifted = uint64_t{position} + (uint64_t{1} << kFirstSegmentBits);
    const int top = 63 - __builtin_clzll(shifted);
    return Place{top - kFirstSegmentBits, static_cast<uint32_t>(shifted - (uint64_t{1} << top))};
  }
  static size_t SegmentRecords(int segment) { return size_t{1} << (kFirstSegmentBits + segment); }

  std::array<FileRecord*, kSegmentCount> m_segments{};
  size_t m_size = 0;
};

class RecordList {
 public:
  explicit RecordList(const RecordStore& store) : m_store(&store) {}

  size_t size() const { return m_entries.size(); }
  bool empty() const { return m_entries.empty(); }
  const FileRecord& operator[](size_t i) const { return (*m_store)[m_entries[i] >> 1]; }
  bool Selected(size_t i) const { return (m_entries[i] & 1) != 0; }
  void SetSelected(size_t i, bool selected) { m_entries[i] = (m_entries[i] & ~uint32_t{1}) | (selected ? 1 : 0); }

  // Lists the store's record at position, with its flag.
  void Add(uint32_t position, bool selected) { m_entries.push_back(position << 1 | (selected ? 1 : 0)); }
  // Lists entry i of another list over the same store, flag and all.
  void AddFrom(const RecordList& other, size_t i) { m_entries.push_back(other.m_entries[i]); }
  void Clear() { m_entries = {}; }
  void Reverse();
  // Puts the entries in a new order: order[i] is the index of the entry that
  // goes to i (or, reversed, to size - 1 - i). order holds each index once.
  void Reorder(const std::vector<uint32_t>& order, bool reversed);

  // The records in list order.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = FileRecord;
    using difference_type = std::ptrdiff_t;
    using pointer = const FileRecord*;
    using reference = const FileRecord&;
    const_iterator(const RecordList& list, size_t i) : m_list(&list), m_i(i) {}
    reference operator*() const { return (*m_list)[m_i]; }
    pointer operator->() const { return &(*m_list)[m_i]; }
    const_iterator& operator++() {
      ++m_i;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return m_i == other.m_i; }
    bool operator!=(const const_iterator& other) const { return m_i != other.m_i; }

   private:
    const RecordList* m_list;
    size_t m_i;
  };
  const_iterator begin() const { return const_iterator(*this, 0); }
  const_iterator end() const { return const_iterator(*this, m_entries.size()); }

 private:
  const RecordStore* m_store;
  std::vector<uint32_t> m_entries;  // position << 1 | selected
};
