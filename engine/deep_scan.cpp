#include "engine/deep_scan.h"

#include <cstring>
#include <iostream>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/carving/carve_map.h"
#include "engine/tsk_image.h"

namespace {

constexpr char kOrphanFolder[] = "$OrphanFiles";
// Walk callbacks between two Continue() questions: a stop is seen at once, while
// the question costs nothing beside the walk.
constexpr unsigned kCallbacksPerQuestion = 4096;

// One recognized file system: its orphans, the blocks of the files it names,
// and its unallocated blocks.
class FileSystemPass {
 public:
  FileSystemPass(TSK_FS_INFO* fs, DeepScanHooks& hooks) : m_fs(fs), m_hooks(hooks) {}

  // False when the scan was stopped.
  bool Run() {
    auto flags = static_cast<TSK_FS_DIR_WALK_FLAG_ENUM>(TSK_FS_DIR_WALK_FLAG_ALLOC | TSK_FS_DIR_WALK_FLAG_UNALLOC |
                                                        TSK_FS_DIR_WALK_FLAG_RECURSE);
    if (tsk_fs_dir_walk(m_fs, m_fs->root_inum, flags, OnName, this) != 0) {
      std::cerr << "deep scan: name walk at offset " << m_fs->offset << " ended early: " << tsk_error_get() << "\n";
      tsk_error_reset();
    }
    if (m_stopped) return false;
    auto blockFlags = static_cast<TSK_FS_BLOCK_WALK_FLAG_ENUM>(TSK_FS_BLOCK_WALK_FLAG_UNALLOC | TSK_FS_BLOCK_WALK_FLAG_AONLY);
    if (tsk_fs_block_walk(m_fs, m_fs->first_block, m_fs->last_block, blockFlags, OnFreeBlock, this) != 0) tsk_error_reset();
    return !m_stopped;
  }

  CarveRegion Extent() const {
    return {static_cast<uint64_t>(m_fs->offset),
            static_cast<uint64_t>(m_fs->offset) + static_cast<uint64_t>(m_fs->block_count) * m_fs->block_size};
  }

  // Its unallocated blocks less the blocks of the files listed by name.
  std::vector<CarveRegion> Carvable() const {
    return SubtractRegions(NormalizeRegions(m_free), NormalizeRegions(m_listed));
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
      // A deleted file that the quick scan lists: its blocks are not carved again.
      if (file->name->flags & TSK_FS_NAME_FLAG_UNALLOC) AddRuns(file);
      return;
    }
    // The Sleuth Kit puts there only what no name reaches; an orphan folder
    // inside it could still show a file twice. A size beyond the file system's
    // is a damaged entry, not a file.
    const CarveRegion extent = Extent();
    if (static_cast<uint64_t>(file->meta->size) > extent.end - extent.begin) return;
    if (!m_orphans.insert(file->meta->addr).second) return;
    AddRuns(file);
    OrphanFile found;
    found.name = file->name->name[0] != '\0' ? file->name->name : "OrphanFile-" + std::to_string(file->meta->addr);
    found.size = file->meta->size;
    found.mtime = file->meta->mtime;
    found.fsOffset = m_fs->offset;
    found.metaAddr = file->meta->addr;
    m_hooks.OnOrphan(found);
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
    uint64_t begin = static_cast<uint64_t>(m_fs->offset) + static_cast<uint64_t>(addr) * m_fs->block_size;
    AppendRegion(regions, begin, begin + m_fs->block_size);
  }

  TSK_FS_INFO* m_fs;
  DeepScanHooks& m_hooks;
  std::vector<CarveRegion> m_listed;
  std::vector<CarveRegion> m_free;
  std::unordered_set<TSK_INUM_T> m_orphans;
  unsigned m_callbacks = 0;
  bool m_stopped = false;
};

TSK_WALK_RET_ENUM OnPartition(TSK_VS_INFO* vs, const TSK_VS_PART_INFO* part, void* context) {
  static_cast<std::vector<TSK_OFF_T>*>(context)->push_back(static_cast<TSK_OFF_T>(part->start) * vs->block_size);
  return TSK_WALK_CONT;
}

// Where file systems may start: every allocated partition, or the device's start.
std::vector<TSK_OFF_T> FileSystemOffsets(TSK_IMG_INFO* image, bool& hasVolumeSystem) {
  std::vector<TSK_OFF_T> offsets;
  TskVsHandle vs(tsk_vs_open(image, 0, TSK_VS_TYPE_DETECT));
  hasVolumeSystem = vs != nullptr;
  if (vs && vs->part_count > 0 &&
      tsk_vs_part_walk(vs.get(), 0, vs->part_count - 1, TSK_VS_PART_FLAG_ALLOC, OnPartition, &offsets) != 0)
    offsets.clear();
  if (!vs) offsets.push_back(0);
  tsk_error_reset();
  return offsets;
}

class CarveBridge final : public CarveObserver {
 public:
  CarveBridge(DeepScanHooks& hooks, uint64_t total) : m_hooks(hooks), m_total(total) {}
  void OnFile(const CarvedFile& file) override { m_hooks.OnCarved(file); }
  bool Continue(uint64_t examined) override {
    m_hooks.OnProgress(examined, m_total);
    return m_hooks.Continue();
  }

 private:
  DeepScanHooks& m_hooks;
  uint64_t m_total;
};

}  // namespace

bool RunDeepScan(const ScanTarget& target, DeepScanHooks& hooks) {
  // The device's own name, not the image's: The Sleuth Kit keeps that as
  // TSK_TCHAR text, wide on Windows.
  const std::string* device = target.volumeDevice.empty() ? &target.diskDevice : &target.volumeDevice;
  TskImgHandle image = OpenTskImage(*device);
  bool hasVolumeSystem = false;
  std::vector<TSK_OFF_T> offsets;
  if (image) offsets = FileSystemOffsets(image.get(), hasVolumeSystem);
  if (image && hasVolumeSystem && !target.volumeDevice.empty()) {
    device = &target.diskDevice;  // a volume with partitions of its own: the whole disk instead
    image = OpenTskImage(*device);
    if (image) offsets = FileSystemOffsets(image.get(), hasVolumeSystem);
  }
  if (!image) return false;
  const uint64_t size = static_cast<uint64_t>(image->size);
  hooks.OnDevice(*device, size);
  std::vector<CarveRegion> regions{{0, size}};
  std::vector<CarveRegion> unallocated;
  for (TSK_OFF_T offset : offsets) {
    TskFsHandle fs = OpenTskFileSystem(image.get(), offset);
    if (!fs) continue;
    FileSystemPass pass(fs.get(), hooks);
    if (!pass.Run()) return true;
    regions = SubtractRegions(regions, {pass.Extent()});
    std::vector<CarveRegion> carvable = pass.Carvable();
    unallocated.insert(unallocated.end(), carvable.begin(), carvable.end());
  }
  regions.insert(regions.end(), unallocated.begin(), unallocated.end());
  regions = NormalizeRegions(std::move(regions));
  TskImageSource source(image.get());
  CarveBridge bridge(hooks, RegionBytes(regions));
  CarveRegions(source, regions, bridge);
  return true;
}
