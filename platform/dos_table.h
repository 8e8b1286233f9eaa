// A reader of DOS (MBR) partition tables and their chains of extended boot
// records, in one pass: each record is read once and each partition is handed
// on as soon as its record is read, while the record's bytes are still in the
// caches, for the file-system probe that follows. The Sleuth Kit files every
// partition into a sorted list with a search per entry, so a chain of
// thousands of logical partitions costs it seconds at every open of the volume
// system; the scans read such chains here instead (platform/tsk_open.h). The
// partitions are those the library lists: every entry with sectors that is no
// extended link, logical ones counted from their own record and links from the
// start of the primary extended partition. They come in the order the table
// lists them, each link followed where it stands: for a chain that links
// forward, as partitioning tools write them, the order of their starts, which
// is the library's; where a crafted chain links back, its order, where the
// library sorts by start. A record already read is not read again, so a chain
// that loops ends; one that cannot be read, lacks its signature or lies past
// the device ends its branch. Pure code over a sector reader; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace platform {

// Reads bytes bytes at byte offset of the device into buffer; false when they
// cannot all be read.
using SectorReader = std::function<bool(uint64_t offset, unsigned char* buffer, size_t bytes)>;

// A partition in sectors of the table: starts up to twice 2^32, as the medium
// gives them, not yet checked against the device.
struct DosPartition {
  uint64_t start = 0;
  uint64_t sectors = 0;
  uint8_t type = 0;
};

// Takes each partition as the table lists it; false ends the reading.
using DosPartitionVisitor = std::function<bool(const DosPartition&)>;

// What a reading met.
struct DosTable {
  size_t extendedRecords = 0;  // extended boot records read
  bool cut = false;            // more records were linked than the reader may read
  bool protective = false;     // the MBR holds a GPT disk's protective entry (0xee)
};

// More extended boot records than this are not read: a chain may not make a
// scan read without end.
constexpr size_t kMaxExtendedRecords = 65536;

// False when sector 0 holds no DOS table (it cannot be read, or lacks the boot
// signature). sectorSize is the table's unit in bytes; maxRecords bounds the
// extended boot records read. table.extendedRecords counts the records read
// before each partition is handed on.
bool ReadDosTable(const SectorReader& read, uint64_t sectorSize, const DosPartitionVisitor& visit, DosTable& table,
                  size_t maxRecords = kMaxExtendedRecords);

}  // namespace platform
