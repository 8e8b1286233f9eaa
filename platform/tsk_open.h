// Opening the volume system and the file systems of an image, for the module and
// the engine alike.
//
// The volume system: where The Sleuth Kit refuses a GPT table (one entry that
// lies past the device is enough), it falls back to the protective MBR in front
// of it, whose one entry covers the disk and holds no file system. That is no
// reading of the disk's partitions, and counts as none: the callers then take the
// system's reading of the table.
//
// The file systems: The Sleuth Kit's own detection (TSK_FS_TYPE_DETECT)
// also probes for YAFFS2 and, when nothing is found, measures the entropy of
// the area for an encrypted volume: several megabytes read for every partition
// that holds no file system, which made a table of thousands of empty entries
// cost minutes. YAFFS2 lives on raw NAND with its spare areas, never on a
// block device, so it is not probed, nor APFS, whose volumes the scans do not
// open; the other types are tried one by one, and, as in the library's
// detection, an area that two types claim opens as neither.
//
// A DOS table whose chain of extended boot records is longer than any
// partitioning tool makes is read by the project's own reader
// (platform/dos_table.h), which hands on the same partitions in a pass over the
// chain; The Sleuth Kit's cost grows with the square of its entries. Header
// only, needing libtsk's headers and the platform library; the calling thread's.
#pragma once

#include <tsk/libtsk.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>

#include "platform/disk_layout.h"
#include "platform/dos_table.h"
#include "platform/tsk_handles.h"

// Whether image holds a GPT header (at 512 or 4096 bytes, for either sector
// size) whose entry array cannot lie inside the device: entries smaller than
// the format's 128 bytes, or more bytes of them than the device holds after
// their start. The Sleuth Kit walks whatever count such a header claims (3
// billion entries took it 25 s), so such a table is refused before it is
// opened, as the library refuses other broken tables.
inline bool GptHeaderLies(TSK_IMG_INFO* image) {
  const uint64_t deviceSize = static_cast<uint64_t>(image->size);
  for (uint64_t sector : {uint64_t{512}, uint64_t{4096}}) {
    unsigned char header[92];
    if (tsk_img_read(image, static_cast<TSK_OFF_T>(sector), reinterpret_cast<char*>(header), sizeof(header)) !=
        static_cast<ssize_t>(sizeof(header))) {
      tsk_error_reset();
      continue;
    }
    if (std::memcmp(header, "EFI PART", 8) != 0) continue;
    auto little = [&header](size_t at, size_t bytes) {
      uint64_t value = 0;
      for (size_t i = bytes; i-- > 0;) value = value << 8 | header[at + i];
      return value;
    };
    const uint64_t entryCount = little(80, 4);
    const uint64_t entrySize = little(84, 4);
    uint64_t start = 0;
    if (entrySize < 128 || __builtin_mul_overflow(little(72, 8), sector, &start) || start >= deviceSize ||
        entryCount * entrySize > deviceSize - start)
      return true;
  }
  return false;
}

// Null when The Sleuth Kit finds no volume system, or only a GPT disk's
// protective MBR, or a GPT header that lies about its entries.
inline TskVsHandle OpenTskVolumeSystem(TSK_IMG_INFO* image) {
  if (GptHeaderLies(image)) return TskVsHandle();
  TskVsHandle vs(tsk_vs_open(image, 0, TSK_VS_TYPE_DETECT));
  if (!vs || vs->vstype != TSK_VS_TYPE_DOS) return vs;
  bool protectiveOnly = false;
  for (const TSK_VS_PART_INFO* part = vs->part_list; part != nullptr; part = part->next) {
    if ((part->flags & TSK_VS_PART_FLAG_ALLOC) == 0) continue;
    if (part->desc == nullptr || std::strstr(part->desc, "(0xee)") == nullptr) return vs;
    protectiveOnly = true;
  }
  if (protectiveOnly) vs.reset();
  return vs;
}

// Chains up to this many extended boot records stay The Sleuth Kit's to read:
// sfdisk makes no more than 60 partitions, and 128 records cost the library a
// few milliseconds (5,000 took it 2.4 s).
constexpr size_t kLongExtendedChain = 128;

// Reads for the table reader, through The Sleuth Kit's cache, which reads 64
// KiB around each boot record: a logical partition starts right after its
// record, and the probe of its file system, made before the next record is
// read, finds its first bytes there. Reads of the records alone, past the
// cache, came in a page at a time from a cold device (the kernel drops a
// device's page cache at its last close) and made a scan slower, not faster.
inline platform::SectorReader TskRecordReader(TSK_IMG_INFO* image) {
  return [image](uint64_t offset, unsigned char* buffer, size_t bytes) {
    return tsk_img_read(image, static_cast<TSK_OFF_T>(offset), reinterpret_cast<char*>(buffer), bytes) ==
           static_cast<ssize_t>(bytes);
  };
}

// Whether image's DOS table links more than kLongExtendedChain extended boot
// records: one record past them is read. A GPT disk's protective MBR is left
// to The Sleuth Kit, as is every table that is not long.
inline bool HasLongExtendedChain(TSK_IMG_INFO* image) {
  const uint64_t sectorSize = image->sector_size != 0 ? image->sector_size : 512;
  platform::DosTable table;
  const auto onlyCount = [](const platform::DosPartition&) { return true; };
  const bool dos = platform::ReadDosTable(TskRecordReader(image), sectorSize, onlyCount, table, kLongExtendedChain + 1);
  tsk_error_reset();
  return dos && !table.protective && table.extendedRecords > kLongExtendedChain;
}

// Hands visit each partition of image's DOS table as the table lists it, cut
// to the device as the partitions of The Sleuth Kit's walk are
// (platform::PartitionInside), right after its record is read: the probe of its
// file system then finds its first bytes in the library's cache. A false from
// visit ends the walk.
inline void WalkDosPartitions(TSK_IMG_INFO* image, const std::function<bool(const platform::PartitionEntry&)>& visit) {
  const uint64_t sectorSize = image->sector_size != 0 ? image->sector_size : 512;
  const uint64_t deviceSize = static_cast<uint64_t>(image->size);
  platform::DosTable table;
  const auto inside = [&](const platform::DosPartition& part) {
    platform::PartitionEntry range;
    return !platform::PartitionInside(part.start, part.sectors, sectorSize, deviceSize, range) || visit(range);
  };
  platform::ReadDosTable(TskRecordReader(image), sectorSize, inside, table);
  tsk_error_reset();
  if (table.cut)
    std::fprintf(stderr, "Partition table: extended chain cut after %zu boot records\n", table.extendedRecords);
}

// Null when no file system, or more than one type, is found at offset; the
// thread's Sleuth Kit error then says why, as the library's detection would.
inline TskFsHandle OpenTskFileSystemAt(TSK_IMG_INFO* image, TSK_OFF_T offset) {
  static constexpr TSK_FS_TYPE_ENUM kTypes[] = {TSK_FS_TYPE_NTFS_DETECT, TSK_FS_TYPE_FAT_DETECT,
                                                TSK_FS_TYPE_EXT_DETECT,  TSK_FS_TYPE_FFS_DETECT,
                                                TSK_FS_TYPE_HFS_DETECT,  TSK_FS_TYPE_ISO9660_DETECT};
  TskFsHandle found;
  for (TSK_FS_TYPE_ENUM type : kTypes) {
    TskFsHandle fs(tsk_fs_open_img(image, offset, type));
    tsk_error_reset();
    if (!fs) continue;
    if (found) {
      tsk_error_set_errno(TSK_ERR_FS_UNKTYPE);
      tsk_error_set_errstr("%s or %s", tsk_fs_type_toname(found->ftype), tsk_fs_type_toname(fs->ftype));
      return TskFsHandle();
    }
    found = std::move(fs);
  }
  if (!found) tsk_error_set_errno(TSK_ERR_FS_UNKTYPE);
  return found;
}
