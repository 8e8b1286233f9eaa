#include "tavrodisk/catalog/sort.h"

#include <algorithm>
#include <cstring>
#include <utility>

bool CompareNameAsc(const FileRecord& a, const FileRecord& b) {
  // std::string compares char as unsigned bytes; on a common prefix the shorter first.
  return a.filename.str() < b.filename.str();
}
bool CompareNameDesc(const FileRecord& a, const FileRecord& b) { return CompareNameAsc(b, a); }
bool CompareTimeAsc(const FileRecord& a, const FileRecord& b) { return a.filetime < b.filetime; }
bool CompareTimeDesc(const FileRecord& a, const FileRecord& b) { return b.filetime < a.filetime; }
bool CompareSizeAsc(const FileRecord& a, const FileRecord& b) { return a.filesize < b.filesize; }
bool CompareSizeDesc(const FileRecord& a, const FileRecord& b) { return b.filesize < a.filesize; }

namespace {

// The sort works on 16-byte keys instead of the records: a key holds what
// decides most comparisons (a time, a size, or a name's first eight bytes), so
// the sort rarely reaches into the records' shared texts, whose scattered
// buffers would make every comparison a cache miss.
struct SortKey {
  uint64_t key;
  size_t index;
};

uint64_t SignedKey(int64_t value) { return static_cast<uint64_t>(value) ^ (uint64_t{1} << 63); }

// The first eight bytes in big-endian order, zero-padded: orders like the bytes
// themselves, a shorter name before a longer one with the same start.
uint64_t NamePrefixKey(const std::string& name) {
  unsigned char bytes[8] = {};
  std::memcpy(bytes, name.data(), std::min<size_t>(name.size(), 8));
  uint64_t key = 0;
  for (unsigned char byte : bytes) key = (key << 8) | byte;
  return key;
}

// Moves each record once to its sorted place: order[i] is the index of the
// record that belongs at i. Consumes order.
void ApplyOrder(std::vector<FileRecord>& list, std::vector<size_t>& order) {
  for (size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    FileRecord held = std::move(list[start]);
    size_t at = start;
    for (;;) {
      const size_t from = order[at];
      order[at] = at;
      if (from == start) {
        list[at] = std::move(held);
        break;
      }
      list[at] = std::move(list[from]);
      at = from;
    }
  }
}

template <typename KeyOf, typename Tie>
void SortByKeys(std::vector<FileRecord>& list, bool descending, KeyOf keyOf, Tie tieLess) {
  std::vector<SortKey> keys(list.size());
  for (size_t i = 0; i < list.size(); ++i) keys[i] = SortKey{keyOf(list[i]), i};
  const auto ascending = [&](const SortKey& a, const SortKey& b) {
    if (a.key != b.key) return a.key < b.key;
    if (tieLess(list[a.index], list[b.index])) return true;
    if (tieLess(list[b.index], list[a.index])) return false;
    return a.index < b.index;  // equal records keep a fixed order between runs
  };
  if (descending)
    std::sort(keys.begin(), keys.end(), [&](const SortKey& a, const SortKey& b) { return ascending(b, a); });
  else
    std::sort(keys.begin(), keys.end(), ascending);
  std::vector<size_t> order(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].index;
  keys = {};
  ApplyOrder(list, order);
}

bool NoTie(const FileRecord&, const FileRecord&) { return false; }

}  // namespace

bool SortRecords(std::vector<FileRecord>& list, int32_t sortType) {
  if (sortType < 1 || sortType > 6) return false;
  const bool descending = sortType % 2 == 0;
  switch (sortType) {
    case 1:
    case 2:
      SortByKeys(list, descending, [](const FileRecord& r) { return NamePrefixKey(r.filename.str()); },
                 CompareNameAsc);
      break;
    case 3:
    case 4:
      SortByKeys(list, descending, [](const FileRecord& r) { return SignedKey(r.filetime); }, NoTie);
      break;
    default:
      SortByKeys(list, descending, [](const FileRecord& r) { return SignedKey(r.filesize); }, NoTie);
      break;
  }
  return true;
}
