#include "engine/deep_scan.h"

#include <tsk/libtsk.h>
#include <tsk/fs/tsk_ext2fs.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/carving/carve_map.h"
#include "engine/carving/content_check.h"
#include "engine/carving/tsk_file_source.h"
#include "engine/cluster_grid.h"
#include "engine/content_checks.h"
#include "engine/tsk_image.h"
#include "platform/disk_layout.h"
#include "platform/tsk_open.h"

namespace {

constexpr char kOrphanFolder[] = "$OrphanFiles";
// Files up to this size are read into memory to be checked beside the walk.
constexpr uint64_t kHeldFileLimit = uint64_t{32} << 20;
// Walk callbacks between two Continue() questions: a stop is seen at once, while
// the question costs nothing beside the walk.
constexpr unsigned kCallbacksPerQuestion = 4096;

// One recognized file system: its orphans, the blocks of the files it names,
// and its unallocated blocks. Its numbers come from the medium: every walk and
// region stays inside its partition (place), itself cut at the device's end, so
// that a file system claiming more blocks than the device holds costs nothing.
class FileSystemPass {
 public:
  FileSystemPass(TSK_FS_INFO* fs, DeepScanHooks& hooks, const platform::PartitionEntry& place)
      : m_fs(fs),
        m_hooks(hooks),
        m_extent(BoundedExtent(fs, place)),
        m_blocks(fs->block_size != 0 ? (m_extent.end - m_extent.begin) / fs->block_size : 0),
        m_device(fs->img_info) {}

  // False when the scan was stopped.
  bool Run() {
    auto flags = static_cast<TSK_FS_DIR_WALK_FLAG_ENUM>(TSK_FS_DIR_WALK_FLAG_ALLOC | TSK_FS_DIR_WALK_FLAG_UNALLOC |
                                                        TSK_FS_DIR_WALK_FLAG_RECURSE);
    if (!OrphanSearchAffordable()) {
      std::cerr << "deep scan: the file system at offset " << m_fs->offset
                << " claims inodes that cannot lie in it; its orphans are not searched\n";
      flags = static_cast<TSK_FS_DIR_WALK_FLAG_ENUM>(flags | TSK_FS_DIR_WALK_FLAG_NOORPHAN);
    }
    if (tsk_fs_dir_walk(m_fs, m_fs->root_inum, flags, OnName, this) != 0) {
      std::cerr << "deep scan: name walk at offset " << m_fs->offset << " ended early: " << tsk_error_get() << "\n";
      tsk_error_reset();
    }
    if (m_stopped) m_checks.Drop();
    m_checks.Finish();
    if (m_stopped) return false;
    auto blockFlags =
        static_cast<TSK_FS_BLOCK_WALK_FLAG_ENUM>(TSK_FS_BLOCK_WALK_FLAG_UNALLOC | TSK_FS_BLOCK_WALK_FLAG_AONLY);
    if (m_blocks > m_fs->first_block) {
      const TSK_DADDR_T last = std::min<TSK_DADDR_T>(m_fs->last_block, m_blocks - 1);
      if (tsk_fs_block_walk(m_fs, m_fs->first_block, last, blockFlags, OnFreeBlock, this) != 0) tsk_error_reset();
    }
    return !m_stopped;
  }

  CarveRegion Extent() const { return m_extent; }

  // Orphans whose bytes are not what their names say, by their first byte on the device.
  const std::map<uint64_t, OrphanFile>& BrokenOrphans() const { return m_brokenOrphans; }

  // Its unallocated blocks less the blocks of the files listed by name, on its cluster grid.
  std::vector<CarveRegion> Carvable() const {
    std::vector<CarveRegion> free = m_free;
    const ClusterGrid grid = ClusterGridOf(m_fs);
    for (CarveRegion& r : free) r.origin = grid.origin, r.cluster = grid.cluster, r.blockMaps = grid.blockMaps;
    return SubtractRegions(NormalizeRegions(std::move(free)), NormalizeRegions(m_listed));
  }

 private:
  bool Ask() {
    if (++m_callbacks % kCallbacksPerQuestion == 0 && !m_hooks.Continue()) m_stopped = true;
    return !m_stopped;
  }

  static TSK_WALK_RET_ENUM OnName(TSK_FS_FILE* file, const char* path, void* context) {
    auto* pass = static_cast<FileSystemPass*>(context);
    if (!pass->Ask()) return TSK_WALK_STOP;
    pass->Name(file, path);
    return TSK_WALK_CONT;
  }

  void Name(TSK_FS_FILE* file, const char* path) {
    if (file->meta == nullptr || file->name == nullptr || file->meta->type != TSK_FS_META_TYPE_REG ||
        file->meta->size <= 0)
      return;
    const bool orphan = std::strncmp(path, kOrphanFolder, sizeof(kOrphanFolder) - 1) == 0;
    if (!orphan) {
      // A deleted file that the quick scan lists: its blocks are not carved
      // again, unless they do not hold what its name says (then carving may
      // find the file, or others, there).
      if (file->name->flags & TSK_FS_NAME_FLAG_UNALLOC) Check(file, Named{false, OrphanFile(), RunsOf(file)});
      return;
    }
    // The Sleuth Kit puts there only what no name reaches; an orphan folder
    // inside it could still show a file twice. A size beyond the file system's
    // is a damaged entry, not a file.
    const CarveRegion extent = Extent();
    if (static_cast<uint64_t>(file->meta->size) > extent.end - extent.begin) return;
    if (!m_orphans.insert(file->meta->addr).second) return;
    OrphanFile found;
    found.name = file->name->name[0] != '\0' ? file->name->name : "OrphanFile-" + std::to_string(file->meta->addr);
    found.size = file->meta->size;
    found.mtime = file->meta->mtime;
    found.fsOffset = m_fs->offset;
    found.metaAddr = file->meta->addr;
    Check(file, Named{true, std::move(found), RunsOf(file)});
  }

  // A file named by the walk, until its content is checked.
  struct Named {
    bool orphan = false;
    OrphanFile found;               // of an orphan
    std::vector<CarveRegion> runs;  // its blocks on the device
  };

  // Checks the file's content beside the walk: read from the device through
  // its runs where they hold it, else held in memory when small enough; a
  // larger one is checked at once, on the walk's thread. Either way the
  // verdicts come back in the walk's order.
  void Check(TSK_FS_FILE* file, Named named) {
    const auto size = static_cast<uint64_t>(file->meta->size);
    const std::string name = file->name->name;
    std::vector<CarvePiece> runs;
    if (ReadableInRuns(named.runs, size))
      for (const CarveRegion& run : named.runs) runs.push_back({run.begin, run.end - run.begin});
    auto deliver = [this, named = std::move(named)](ContentVerdict verdict) { Checked(named, verdict); };
    if (!IsCheckedName(name)) {
      m_checks.AddVerdict(ContentVerdict::kUnchecked, std::move(deliver));
      return;
    }
    if (!runs.empty()) {
      m_checks.Add(FileInRuns(m_device, std::move(runs), size, kContentFollow), size, 0, name, std::move(deliver));
      return;
    }
    auto bytes = std::make_unique<TskFileAndAfter>(file, size, kContentFollow);
    if (size <= kHeldFileLimit) {
      m_checks.Add(HoldFile(std::move(bytes), size), size, size, name, std::move(deliver));
      return;
    }
    m_checks.AddVerdict(CheckContent(*bytes, size, name), std::move(deliver));
  }

  // A deleted file's blocks are not carved again, nor an orphan's, which is
  // listed as it reads, unless it does not hold what its name says; then its
  // clusters are carved, and a file found starting where it starts, as long as
  // it, takes its name.
  void Checked(const Named& named, ContentVerdict verdict) {
    if (verdict == ContentVerdict::kBroken) {
      if (named.orphan && !named.runs.empty() && named.runs.front().begin != 0)
        m_brokenOrphans.emplace(named.runs.front().begin, named.found);
      return;
    }
    for (const CarveRegion& run : named.runs) AppendRegion(m_listed, run.begin, run.end);
    if (named.orphan) m_hooks.OnOrphan(named.found);
  }

  // Whether a file's bytes are those of its runs, one after the other, so that
  // they may be read from the device on another thread: on FAT and exFAT
  // (whose files hold no sparse or uninitialized stretches) when the runs hold
  // every block of the file.
  bool ReadableInRuns(const std::vector<CarveRegion>& runs, uint64_t size) const {
    if (!TSK_FS_TYPE_ISFAT(m_fs->ftype) || runs.empty()) return false;
    uint64_t bytes = 0;
    for (const CarveRegion& run : runs) bytes += run.end - run.begin;
    return bytes == (size + m_fs->block_size - 1) / m_fs->block_size * m_fs->block_size;
  }

  // The file's blocks on the device, in its order.
  std::vector<CarveRegion> RunsOf(TSK_FS_FILE* file) {
    std::vector<CarveRegion> runs;
    std::swap(runs, m_listed);
    AddRuns(file);
    std::swap(runs, m_listed);
    return runs;
  }

  void AddRuns(TSK_FS_FILE* file) {
    auto flags = static_cast<TSK_FS_FILE_WALK_FLAG_ENUM>(TSK_FS_FILE_WALK_FLAG_AONLY | TSK_FS_FILE_WALK_FLAG_NOSPARSE);
    if (tsk_fs_file_walk(file, flags, OnFileBlock, this) != 0) tsk_error_reset();
  }

  static TSK_WALK_RET_ENUM OnFileBlock(TSK_FS_FILE*, TSK_OFF_T, TSK_DADDR_T addr, char*, size_t,
                                       TSK_FS_BLOCK_FLAG_ENUM flags, void* context) {
    auto* pass = static_cast<FileSystemPass*>(context);
    if (!pass->Ask()) return TSK_WALK_STOP;
    if (!(flags & (TSK_FS_BLOCK_FLAG_SPARSE | TSK_FS_BLOCK_FLAG_RES))) pass->AddBlock(pass->m_listed, addr);
    return TSK_WALK_CONT;
  }

  static TSK_WALK_RET_ENUM OnFreeBlock(const TSK_FS_BLOCK* block, void* context) {
    auto* pass = static_cast<FileSystemPass*>(context);
    if (!pass->Ask()) return TSK_WALK_STOP;
    pass->AddBlock(pass->m_free, block->addr);
    return TSK_WALK_CONT;
  }

  void AddBlock(std::vector<CarveRegion>& regions, TSK_DADDR_T addr) {
    // A run that a damaged entry puts outside the file system is no block of it.
    if (addr >= m_blocks) return;
    const uint64_t begin = m_extent.begin + static_cast<uint64_t>(addr) * m_fs->block_size;
    AppendRegion(regions, begin, begin + m_fs->block_size);
  }

  // The Sleuth Kit's search for orphans sizes its tables by the claimed block
  // and inode counts and loads every inode. A file system that claims more
  // than 16 times the blocks its partition holds is not a device cut short but
  // a lying count (an exFAT claiming 2^60 sectors asked for a 2^57-byte table);
  // no file system keeps an inode in fewer than 32 bytes (a FAT directory
  // entry), so a count beyond that of its bytes lies too; and so does an ext
  // inode size that is no power of two or larger than a block, which made each
  // load read far more than the inode (a 16 MiB image then took hours). Names
  // and free blocks are still walked.
  bool OrphanSearchAffordable() const {
    constexpr uint64_t kCutShort = 16;
    constexpr uint64_t kSmallestInode = 32;
    constexpr uint64_t kSpecialFiles = 64;  // the library's own virtual files
    const uint64_t bytes = m_extent.end - m_extent.begin;
    uint64_t claimed = 0;
    if (__builtin_mul_overflow(static_cast<uint64_t>(m_fs->block_count), m_fs->block_size, &claimed) ||
        claimed / kCutShort > bytes)
      return false;
    if (static_cast<uint64_t>(m_fs->inum_count) > bytes / kSmallestInode + kSpecialFiles) return false;
    if (!TSK_FS_TYPE_ISEXT(m_fs->ftype)) return true;
    const uint64_t size = reinterpret_cast<const EXT2FS_INFO*>(m_fs)->inode_size;
    return size >= 128 && (size & (size - 1)) == 0 && size <= m_fs->block_size &&
           static_cast<uint64_t>(m_fs->inum_count) * size <= bytes;
  }

  static CarveRegion BoundedExtent(const TSK_FS_INFO* fs, const platform::PartitionEntry& place) {
    const uint64_t begin = static_cast<uint64_t>(fs->offset);
    const uint64_t placeEnd = place.offset + place.length;
    uint64_t bytes = 0;
    if (begin >= placeEnd || fs->block_size == 0) return {begin, begin};
    if (__builtin_mul_overflow(static_cast<uint64_t>(fs->block_count), fs->block_size, &bytes) ||
        bytes > placeEnd - begin)
      bytes = placeEnd - begin;
    return {begin, begin + bytes};
  }

  TSK_FS_INFO* m_fs;
  DeepScanHooks& m_hooks;
  CarveRegion m_extent;
  uint64_t m_blocks;  // whole blocks of the file system inside m_extent
  std::vector<CarveRegion> m_listed;
  std::vector<CarveRegion> m_free;
  std::unordered_set<TSK_INUM_T> m_orphans;
  std::map<uint64_t, OrphanFile> m_brokenOrphans;
  unsigned m_callbacks = 0;
  bool m_stopped = false;
  TskImageSource m_device;  // read by the content checks' workers too
  // Last: its verdicts still pending when the pass ends are delivered into the others.
  ContentChecks m_checks;
};

TSK_WALK_RET_ENUM OnPartition(TSK_VS_INFO* vs, const TSK_VS_PART_INFO* part, void* context) {
  platform::PartitionEntry place;
  if (platform::PartitionInside(part->start, part->len, vs->block_size, static_cast<uint64_t>(vs->img_info->size),
                                place))
    static_cast<std::vector<platform::PartitionEntry>*>(context)->push_back(place);
  return TSK_WALK_CONT;
}

// Where file systems may lie: every allocated partition inside the device, or,
// where The Sleuth Kit refuses the table, the partitions of the system's reading
// of it, or else the whole device. The partitions of a long extended chain are
// not listed but walked as the chain is read (WalkDosPartitions): longChain
// says so.
std::vector<platform::PartitionEntry> FileSystemPlaces(TSK_IMG_INFO* image, const std::string& device,
                                                       bool& hasVolumeSystem, bool& longChain) {
  std::vector<platform::PartitionEntry> places;
  longChain = hasVolumeSystem = HasLongExtendedChain(image);
  if (longChain) return places;
  const uint64_t size = static_cast<uint64_t>(image->size);
  TskVsHandle vs = OpenTskVolumeSystem(image);
  if (vs && vs->part_count > 0 &&
      tsk_vs_part_walk(vs.get(), 0, vs->part_count - 1, TSK_VS_PART_FLAG_ALLOC, OnPartition, &places) != 0)
    places.clear();
  if (!vs) places = platform::ReadPartitionEntries(device, size);
  hasVolumeSystem = vs != nullptr || !places.empty();
  if (!hasVolumeSystem) places.push_back({0, size});
  tsk_error_reset();
  return places;
}

class CarveBridge final : public CarveObserver {
 public:
  CarveBridge(DeepScanHooks& hooks, uint64_t total, const std::map<uint64_t, OrphanFile>& brokenOrphans)
      : m_hooks(hooks), m_total(total), m_brokenOrphans(brokenOrphans) {}
  void OnFile(const CarvedFile& file) override {
    auto orphan = m_brokenOrphans.find(file.offset);
    const bool named =
        orphan != m_brokenOrphans.end() && file.verified && file.size == static_cast<uint64_t>(orphan->second.size);
    m_hooks.OnCarved(file, named ? &orphan->second : nullptr);
  }
  bool Continue(uint64_t examined) override {
    m_hooks.OnProgress(examined, m_total);
    return m_hooks.Continue();
  }

 private:
  DeepScanHooks& m_hooks;
  uint64_t m_total;
  const std::map<uint64_t, OrphanFile>& m_brokenOrphans;
};

}  // namespace

bool RunDeepScan(const ScanTarget& target, DeepScanHooks& hooks) {
  // The device's own name, not the image's: The Sleuth Kit keeps that as
  // TSK_TCHAR text, wide on Windows.
  const std::string* device = target.volumeDevice.empty() ? &target.diskDevice : &target.volumeDevice;
  TskImgHandle image = OpenTskImage(*device);
  bool hasVolumeSystem = false;
  bool longChain = false;
  std::vector<platform::PartitionEntry> places;
  if (image) places = FileSystemPlaces(image.get(), *device, hasVolumeSystem, longChain);
  if (image && hasVolumeSystem && !target.volumeDevice.empty()) {
    device = &target.diskDevice;  // a volume with partitions of its own: the whole disk instead
    image = OpenTskImage(*device);
    if (image) places = FileSystemPlaces(image.get(), *device, hasVolumeSystem, longChain);
  }
  if (!image) return false;
  const uint64_t size = static_cast<uint64_t>(image->size);
  hooks.OnDevice(*device, size);
  std::vector<CarveRegion> regions{{0, size}};
  std::vector<CarveRegion> unallocated;
  std::map<uint64_t, OrphanFile> brokenOrphans;
  bool stopped = false;
  const auto scanPlace = [&](const platform::PartitionEntry& place) {
    TskFsHandle fs = OpenTskFileSystem(image.get(), static_cast<TSK_OFF_T>(place.offset));
    if (!fs) return true;
    FileSystemPass pass(fs.get(), hooks, place);
    stopped = !pass.Run();
    if (stopped) return false;
    regions = SubtractRegions(regions, {pass.Extent()});
    std::vector<CarveRegion> carvable = pass.Carvable();
    unallocated.insert(unallocated.end(), carvable.begin(), carvable.end());
    brokenOrphans.insert(pass.BrokenOrphans().begin(), pass.BrokenOrphans().end());
    return true;
  };
  if (longChain) WalkDosPartitions(image.get(), scanPlace);
  for (const platform::PartitionEntry& place : places)
    if (!scanPlace(place)) break;
  if (stopped) return true;
  regions.insert(regions.end(), unallocated.begin(), unallocated.end());
  regions = NormalizeRegions(std::move(regions));
  TskImageSource source(image.get());
  CarveBridge bridge(hooks, RegionBytes(regions), brokenOrphans);
  CarveRegions(source, regions, bridge);
  return true;
}
