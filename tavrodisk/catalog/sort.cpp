#include "tavrodisk/catalog/sort.h"

#include <algorithm>
#include <cstring>
#include <utility>

bool CompareNameAsc(const FileRecord& a, const FileRecord& b) {
  // std::string compares char as unsigned bytes; on a common prefix the shorter first.
  return a.filename < b.filename;
}
bool CompareNameDesc(const FileRecord& a, const FileRecord& b) { return CompareNameAsc(b, a); }
bool CompareTimeAsc(const FileRecord& a, const FileRecord& b) { return a.filetime < b.filetime; }
bool CompareTimeDesc(const FileRecord& a, const FileRecord& b) { return b.filetime < a.filetime; }
bool CompareSizeAsc(const FileRecord& a, const FileRecord& b) { return a.filesize < b.filesize; }
bool CompareSizeDesc(const FileRecord& a, const FileRecord& b) { return b.filesize < a.filesize; }

namespace {

// The sort works on 16-byte keys instead of the records: a key holds what
// decides most comparisons (a time, a size, or eight bytes of a name), so the
// sort rarely reaches into the records' shared texts, whose scattered buffers
// would make every comparison a cache miss.
struct SortKey {
  uint64_t key;
  size_t index;
};

uint64_t SignedKey(int64_t value) { return static_cast<uint64_t>(value) ^ (uint64_t{1} << 63); }

constexpr size_t kChunk = 8;

// Eight bytes of a name from offset `from`, in big-endian order and zero-padded:
// orders like the bytes themselves, a name that ends before one with the same
// bytes so far.
uint64_t NameChunk(const std::string& name, size_t from) {
  unsigned char bytes[kChunk] = {};
  if (from < name.size()) std::memcpy(bytes, name.data() + from, std::min(name.size() - from, kChunk));
  uint64_t key = 0;
  for (unsigned char byte : bytes) key = (key << 8) | byte;
  return key;
}

bool KeyThenIndex(const SortKey& a, const SortKey& b) { return a.key != b.key ? a.key < b.key : a.index < b.index; }

// Sorts keys[lo, hi), whose names share their first `depth` bytes, by name
// ascending, equal names by index: by the next eight bytes of each name, then
// each run of equal bytes by the eight after them. Names sharing long prefixes
// (IMG_0001234.jpg) thus cost a few passes over small runs, never a comparison
// of whole texts.
void SortNameRange(std::vector<SortKey>& keys, size_t lo, size_t hi, size_t depth, const RecordList& list) {
  for (size_t i = lo; i < hi; ++i) keys[i].key = NameChunk(list[keys[i].index].filename, depth);
  std::sort(keys.begin() + lo, keys.begin() + hi, KeyThenIndex);
  for (size_t start = lo; start < hi;) {
    size_t end = start + 1;
    while (end < hi && keys[end].key == keys[start].key) ++end;
    if (end - start > 1) {
      // Names that end within these bytes come first (a prefix before the
      // longer names); among them only a NUL inside a name can still differ.
      const auto ended = [&](const SortKey& k) { return list[k.index].filename.size() <= depth + kChunk; };
      const size_t mid =
          static_cast<size_t>(std::stable_partition(keys.begin() + start, keys.begin() + end, ended) - keys.begin());
      std::sort(keys.begin() + start, keys.begin() + mid, [&](const SortKey& a, const SortKey& b) {
        const int order = list[a.index].filename.compare(list[b.index].filename);
        return order != 0 ? order < 0 : a.index < b.index;
      });
      if (end - mid > 1) SortNameRange(keys, mid, end, depth + kChunk, list);
    }
    start = end;
  }
}

// The list's entries in the order of keys: keys[i].index is the entry that
// belongs at i (or at size - 1 - i, reversed). Consumes keys.
void ApplyOrder(RecordList& list, std::vector<SortKey>& keys, bool reversed) {
  std::vector<uint32_t> order(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) order[i] = static_cast<uint32_t>(keys[i].index);
  keys = {};
  list.Reorder(order, reversed);
}

// Ascending by keyOf, equal keys by index; a descending order is its reverse,
// equal records then in the reverse of their order.
template <typename KeyOf>
void SortByKey(RecordList& list, bool descending, KeyOf keyOf) {
  std::vector<SortKey> keys(list.size());
  for (size_t i = 0; i < list.size(); ++i) keys[i] = SortKey{keyOf(list[i]), i};
  std::sort(keys.begin(), keys.end(), KeyThenIndex);
  ApplyOrder(list, keys, descending);
}

void SortByName(RecordList& list, bool descending) {
  std::vector<SortKey> keys(list.size());
  for (size_t i = 0; i < list.size(); ++i) keys[i].index = i;
  SortNameRange(keys, 0, keys.size(), 0, list);
  ApplyOrder(list, keys, descending);
}

}  // namespace

bool SortRecords(RecordList& list, int32_t sortType) {
  if (sortType < 1 || sortType > 6) return false;
  const bool descending = sortType % 2 == 0;
  switch (sortType) {
    case 1:
    case 2: SortByName(list, descending); break;
    case 3:
    case 4: SortByKey(list, descending, [](const FileRecord& r) { return SignedKey(r.filetime); }); break;
    default: SortByKey(list, descending, [](const FileRecord& r) { return SignedKey(r.filesize); }); break;
  }
  return true;
}
