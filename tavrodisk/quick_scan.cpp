// The quick scan: opens the target as a raw image with The Sleuth Kit, walks its
// volume system (or the file system at offset 0 when it has none) and every
// file system it finds, deleted names included, and catalogs each regular file
// with a size. When the walk of the target fails it tries once more on the
// whole physical disk.
//
// Runs on the scan thread only. Records reach the catalog in batches, one per
// folder of the walk (or per kWalkBatch records in a large folder), so the locks
// are taken once per batch, not per record. The Sleuth Kit keeps its error per
// thread, so the errors printed and cleared here are this thread's.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <utility>

#include "platform/disk_layout.h"
#include "platform/log_line.h"
#include "platform/platform.h"
#include "platform/tsk_open.h"
#include "tavrodisk/disk_addon.h"
#include "tavrodisk/catalog/records.h"

namespace {

constexpr TSK_FS_DIR_WALK_FLAG_ENUM kWalkFlags =
    static_cast<TSK_FS_DIR_WALK_FLAG_ENUM>(TSK_FS_DIR_WALK_FLAG_ALLOC | TSK_FS_DIR_WALK_FLAG_UNALLOC |
                                           TSK_FS_DIR_WALK_FLAG_RECURSE | TSK_FS_DIR_WALK_FLAG_NOORPHAN);

// Records held back before the catalog takes them: bounds what a poll of the
// catalog misses while the walk is inside one large folder.
constexpr size_t kWalkBatch = 256;

// NTFS, FAT12/16/32 and exFAT name their own metadata files "$...", but keep
// them only in the root folder and, on NTFS, under $Extend. Elsewhere a "$" name
// is a user's file, or one of the Recycle Bin's ($RECYCLE.BIN/<SID>/$R...),
// where Windows keeps the files deleted first.
constexpr uint32_t kFatBits = TSK_FS_TYPE_FAT12 | TSK_FS_TYPE_FAT16 | TSK_FS_TYPE_FAT32;
constexpr char kNtfsExtend[] = "$Extend/";

bool IsMetadataName(TSK_FS_TYPE_ENUM ftype, const char* name, const char* path) {
  if (name[0] != '$') return false;
  const bool ntfs = (ftype & TSK_FS_TYPE_NTFS) != 0;
  if (!ntfs && (ftype & kFatBits) == 0) return false;
  if (path[0] == '\0') return true;
  return ntfs && std::strncmp(path, kNtfsExtend, sizeof(kNtfsExtend) - 1) == 0;
}

// The Sleuth Kit's folder walk enters no folder deeper than this many levels:
// what lies below is in neither scan, which the log then says once.
constexpr size_t kTskFolderDepth = 128;

bool BeyondWalkDepth(const char* path) {
  size_t depth = 0;
  for (const char* c = path; *c != '\0'; ++c) depth += *c == '/';
  return depth >= kTskFolderDepth;
}

// A deleted name whose metadata entry another file uses now ("realloc" in
// fls): what it points at is that file, not the deleted one.
bool IsReallocatedName(const TSK_FS_FILE* file) {
  return (file->name->flags & TSK_FS_NAME_FLAG_UNALLOC) != 0 && (file->meta->flags & TSK_FS_META_FLAG_ALLOC) != 0;
}

// A failed walk closes its image before The Sleuth Kit's error is printed.
void ReportWalkFailure(TskImgHandle& img) {
  fprintf(stderr, "Error procVs file\n");
  img.reset();
  tsk_error_print(stderr);
}

}  // namespace

void DiskAddon::ScanReal() {
  // isRunning was set when the scan thread was started (scan_thread.cpp).
  LogLine() << "ScanReal m_physicaldisk=" << m_scanTarget.disk << std::endl;
  m_depthLimitTold = false;
  LogLine() << "ScanReal m_logicaldisk=" << m_scanTarget.volume << std::endl;
  m_img.reset();
  m_fileSystemOrdinal = 0;
  std::string destdisk = m_scanTarget.volume == "-" ? platform::PhysicalDiskDevice(m_scanTarget.disk)
                                                    : platform::VolumeDevice(m_scanTarget.volume);
  LogLine() << "ScanReal " << destdisk << std::endl;
  if (!OpenScanImage(destdisk)) return;
  RememberScannedDevice(destdisk, false);
  const bool failed = procVs(m_img.get());
  LogLine() << "Ret=" << failed << "\n";
  if (failed) ReportWalkFailure(m_img);
  LogLine() << "bOpenFlag=" << !failed << "\n";
  if (!failed) return;

  destdisk = platform::PhysicalDiskDevice(m_scanTarget.disk);
  LogLine() << "destdisk=" << destdisk << "\n";
  if (!OpenScanImage(destdisk)) return;
  RememberScannedDevice(destdisk, true);
  if (procVs2(m_img.get())) ReportWalkFailure(m_img);
}

CopyTarget DiskAddon::KnownFilesSource() const {
  // The retry's records carry offsets inside the whole disk that it walked; on
  // a volume's device, which holds that volume alone, they would read other bytes.
  const CatalogSource& source = m_catalog.source;
  if (source.wholeDiskRetry) return CopyTarget{"-", source.disk, source.identity};
  return CopyTarget{source.volume, source.disk, source.identity};
}

void DiskAddon::RememberScannedDevice(const std::string& device, bool wholeDiskRetry) {
  platform::DiskIdentity identity;
  if (!platform::IdentifyDevice(device, identity)) identity = platform::DiskIdentity{};
  // A volume's retry finds the disk's other partitions too, whose files are not
  // in the targeted volume: each partition's records show under its own mount.
  const bool perPartition = wholeDiskRetry && m_scanTarget.volume != "-";
  DisplayPrefixes prefixes;
  if (perPartition) prefixes = RetryPrefixes(m_scanTarget.volume, platform::MountedVolumesOfDisk(m_scanTarget.disk));
  MutexLock files(m_catalog.filesMutex);
  // From the retry on, the records carry offsets inside this disk, not the volume.
  m_catalog.source.wholeDiskRetry = wholeDiskRetry;
  m_catalog.source.identity = identity;
  if (perPartition) m_catalog.source.prefixes = std::move(prefixes);
}

bool DiskAddon::OpenScanImage(const std::string& destdisk) {
  m_scanDevice = destdisk;
  m_img.reset(tsk_img_open_utf8_sing(destdisk.c_str(), TSK_IMG_TYPE_DETECT, 0));
  if (m_img) return true;
  fprintf(stderr, "Error opening file\n");
  tsk_error_print(stderr);
  return false;
}

bool DiskAddon::procVs(TSK_IMG_INFO* image) {
  // A volume target that holds a volume system of its own is refused here, so
  // that the retry walks the whole physical disk instead.
  return WalkVolumeSystem(image, "procVs", m_scanTarget.volume != "-");
}

bool DiskAddon::procVs2(TSK_IMG_INFO* image) { return WalkVolumeSystem(image, "procVs2", false); }

bool DiskAddon::WalkVolumeSystem(TSK_IMG_INFO* image, const char* logName, bool refuseVolumeSystem) {
  m_curOffset = 0;
  LogLine() << logName << " start=" << int64_t{0} << std::endl;
  LogLine() << logName << " m_curOffset=" << static_cast<uint64_t>(m_curOffset) << std::endl;
  if (HasLongExtendedChain(image)) {
    fprintf(stderr, "Volume system open, examining each\n");
    if (refuseVolumeSystem) return true;
    WalkDosPartitions(image,
                      [this, image](const platform::PartitionEntry& entry) { return ScanPartition(image, entry); });
    return false;
  }
  TskVsHandle vs = OpenTskVolumeSystem(image);
  if (!vs) {
    tsk_error_reset();
    return WalkSystemPartitions(image, refuseVolumeSystem);
  }
  fprintf(stderr, "Volume system open, examining each\n");
  if (refuseVolumeSystem) return true;
  // With no partition the last index wraps and The Sleuth Kit refuses the range.
  return tsk_vs_part_walk(vs.get(), 0, vs->part_count - 1, TSK_VS_PART_FLAG_ALLOC, procPart, this) != 0;
}

bool DiskAddon::WalkSystemPartitions(TSK_IMG_INFO* image, bool refuseVolumeSystem) {
  // One bad entry makes The Sleuth Kit refuse a whole table: the system's own
  // reading of it still finds the partitions that lie inside the device.
  const std::vector<platform::PartitionEntry> entries =
      platform::ReadPartitionEntries(m_scanDevice, static_cast<uint64_t>(image->size));
  if (entries.empty()) return procFs(image, 0);
  fprintf(stderr, "Partition table refused by The Sleuth Kit; %zu partitions from the system's reading\n",
          entries.size());
  if (refuseVolumeSystem) return true;
  for (const platform::PartitionEntry& entry : entries)
    if (!ScanPartition(image, entry)) break;
  return false;
}

bool DiskAddon::ScanPartition(TSK_IMG_INFO* image, const platform::PartitionEntry& entry) {
  if (m_stopScan) return false;
  // One partition's failure (already printed) never ends the walk.
  if (procFs(image, static_cast<int64_t>(entry.offset))) tsk_error_reset();
  return true;
}

TSK_WALK_RET_ENUM DiskAddon::procPart(TSK_VS_INFO* vs, const TSK_VS_PART_INFO* part, void* ctx) {
  // The numbers come from the medium: a partition that does not start inside
  // the device holds nothing to walk.
  platform::PartitionEntry range;
  if (!platform::PartitionInside(part->start, part->len, vs->block_size, static_cast<uint64_t>(vs->img_info->size),
                                 range))
    return TSK_WALK_CONT;
  // One partition's failure (already printed) never ends the walk.
  if (static_cast<DiskAddon*>(ctx)->procFs(vs->img_info, static_cast<int64_t>(range.offset))) tsk_error_reset();
  return TSK_WALK_CONT;
}

bool DiskAddon::procFs(TSK_IMG_INFO* image, int64_t offset) {
  m_curOffset = offset;
  LogLine() << "procFs start=" << offset << std::endl;
  LogLine() << "procFs m_curOffset=" << static_cast<uint64_t>(m_curOffset) << std::endl;
  TskFsHandle fs = OpenTskFileSystemAt(image, offset);
  if (!fs) {
    tsk_error_print(stderr);
    return true;
  }
  {
    MutexLock lock(m_catalog.filesMutex);
    m_catalog.NoteFileSystem(offset, static_cast<uint64_t>(fs->block_count) * fs->block_size);
  }
  m_walkFolder = SharedString();
  const bool failed = tsk_fs_dir_walk(fs.get(), fs->root_inum, kWalkFlags, fileWalkThunk, this) != 0;
  FlushWalkBatch();
  ++m_fileSystemOrdinal;
  if (failed) {
    fs.reset();
    tsk_error_print(stderr);
    return true;
  }
  return false;
}

TSK_WALK_RET_ENUM DiskAddon::fileWalkThunk(TSK_FS_FILE* file, const char* path, void* ctx) {
  return static_cast<DiskAddon*>(ctx)->procFile(file, path);
}

TSK_WALK_RET_ENUM DiskAddon::procFile(TSK_FS_FILE* file, const char* path) {
  if (m_paused) {
    // While the walk is held, the catalog shows every record found so far.
    FlushWalkBatch();
    if (!WaitWhilePaused()) return TSK_WALK_STOP;
  }
  if (m_stopScan) return TSK_WALK_STOP;
  // Every test that can skip an entry comes before any allocation.
  if (file == nullptr || file->name == nullptr || file->name->name == nullptr) return TSK_WALK_CONT;
  const char* name = file->name->name;
  if (path == nullptr) path = "";
  if (IsMetadataName(file->fs_info->ftype, name, path)) return TSK_WALK_CONT;
  const TSK_FS_META* meta = file->meta;
  if (meta != nullptr && meta->type == TSK_FS_META_TYPE_DIR && !m_depthLimitTold && BeyondWalkDepth(path) &&
      !TSK_FS_ISDOT(name)) {
    m_depthLimitTold = true;
    std::cerr << "quick scan: folders more than " << kTskFolderDepth
              << " levels deep are not walked; the files in them are not listed (first: " << path << name << ")\n";
  }
  if (meta == nullptr || meta->type != TSK_FS_META_TYPE_REG || meta->size <= 0) return TSK_WALK_CONT;
  if (IsReallocatedName(file)) return TSK_WALK_CONT;

  // The walk reports the files of one folder together: they share one path text.
  if (std::strcmp(m_walkFolder.str().c_str(), path) != 0) {
    FlushWalkBatch();
    m_walkFolder = SharedString(std::string(path));
  }
  m_walkBatch.push_back(MakeQuickScanRecord(name, m_walkFolder, meta->size, static_cast<int64_t>(meta->mtime),
                                            QuickScanFileNumber(meta->addr, m_fileSystemOrdinal), m_curOffset));
  if (m_walkBatch.size() >= kWalkBatch) FlushWalkBatch();
  return TSK_WALK_CONT;
}

void DiskAddon::FlushWalkBatch() {
  // After a stop request the records go: Stop may have emptied the catalog.
  if (m_stopScan) m_walkBatch.clear();
  if (!m_walkBatch.empty()) m_catalog.AppendQuickScan(m_walkBatch);
}
