#include "platform/dos_table.h"

#include <array>
#include <limits>
#include <unordered_set>
#include <vector>

namespace platform {

namespace {

constexpr size_t kRecordBytes = 512;
constexpr size_t kEntriesAt = 446;
constexpr size_t kEntryBytes = 16;
constexpr size_t kEntries = 4;
constexpr uint8_t kProtectiveType = 0xee;

struct Entry {
  uint8_t type = 0;
  uint32_t start = 0;
  uint32_t sectors = 0;
};

// A boot record read, and how far its entries have been taken.
struct Record {
  uint64_t sector = 0;  // where it lies; its logical partitions count from here
  uint64_t base = 0;    // the primary extended partition's start, which links count from
  std::array<Entry, kEntries> entries{};
  size_t next = 0;
};

bool IsExtendedLink(uint8_t type) { return type == 0x05 || type == 0x0f || type == 0x85; }

uint32_t Little32(const unsigned char* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// False when the record at sector cannot be read or is none (no signature);
// a sector whose bytes pass 2^63 lies past any device.
bool ReadRecord(const SectorReader& read, uint64_t sectorSize, uint64_t sector, Record& record) {
  uint64_t offset = 0;
  if (__builtin_mul_overflow(sector, sectorSize, &offset) ||
      offset > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return false;
  std::array<unsigned char, kRecordBytes> bytes{};
  if (!read(offset, bytes.data(), bytes.size()) || bytes[510] != 0x55 || bytes[511] != 0xaa) return false;
  record.sector = sector;
  for (size_t i = 0; i < kEntries; ++i) {
    const unsigned char* entry = bytes.data() + kEntriesAt + i * kEntryBytes;
    record.entries[i] = Entry{entry[4], Little32(entry + 8), Little32(entry + 12)};
  }
  return true;
}

}  // namespace

bool ReadDosTable(const SectorReader& read, uint64_t sectorSize, const DosPartitionVisitor& visit, DosTable& table,
                  size_t maxRecords) {
  table = DosTable{};
  std::vector<Record> open(1);
  if (!ReadRecord(read, sectorSize, 0, open.back())) return false;
  for (const Entry& entry : open.back().entries) table.protective |= entry.type == kProtectiveType;
  std::unordered_set<uint64_t> seen{0};
  // Depth first, each link followed where it stands.
  while (!open.empty()) {
    Record& record = open.back();
    if (record.next == kEntries) {
      open.pop_back();
      continue;
    }
    const Entry entry = record.entries[record.next++];
    if (entry.sectors == 0) continue;
    if (!IsExtendedLink(entry.type)) {
      // Records lie below 2^33 sectors and entries count 32 bits: no sum wraps.
      if (!visit(DosPartition{record.sector + entry.start, entry.sectors, entry.type})) return true;
      continue;
    }
    // The MBR's links are absolute and each starts a chain of its own.
    const bool primary = open.size() == 1;
    const uint64_t base = primary ? entry.start : record.base;
    const uint64_t sector = base + (primary ? 0 : entry.start);
    if (!seen.insert(sector).second) continue;
    if (table.extendedRecords == maxRecords) {
      table.cut = true;
      continue;
    }
    Record next;
    if (!ReadRecord(read, sectorSize, sector, next)) continue;
    next.base = base;
    ++table.extendedRecords;
    open.push_back(next);
  }
  return true;
}

}  // namespace platform
