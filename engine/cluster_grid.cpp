/*
 * Works out a cluster start and size for a file system: its offset and block size as The Sleuth
 * Kit gives them, replaced on FAT and exFAT by values computed from the boot sector when that
 * reads whole and passes FatGrid's tests.
 */
#include "engine/cluster_grid.h"

#include <cstring>

#include "engine/carving/candidate_reader.h"

namespace {

// The FAT and exFAT boot sector fields that place the clusters; false when the
// sector does not make sense (the grid is then the Sleuth Kit's blocks).
bool FatGrid(const uint8_t* boot, uint64_t fsOffset, ClusterGrid& grid) {
  if (std::memcmp(boot + 3, "EXFAT   ", 8) == 0) {
    const unsigned sectorShift = boot[108], clusterShift = boot[109];
    // The range of sectorShift is tested first, so 25 - sectorShift cannot wrap; the sum of both
    // shifts stays at 25 or less, a cluster of 32 MiB at most.
    if (sectorShift < 9 || sectorShift > 12 || clusterShift > 25 - sectorShift) return false;
    grid.origin = fsOffset + (static_cast<uint64_t>(LoadLE32(boot + 88)) << sectorShift);
    grid.cluster = 1ull << (sectorShift + clusterShift);
    return true;
  }
  const uint64_t sector = LoadLE16(boot + 11), perCluster = boot[13], reserved = LoadLE16(boot + 14);
  const uint64_t fats = boot[16], rootEntries = LoadLE16(boot + 17);
  // FAT32 leaves the 16-bit count zero and keeps its FAT size in the 32-bit field.
  const uint64_t fatSize = LoadLE16(boot + 22) != 0 ? LoadLE16(boot + 22) : LoadLE32(boot + 36);
  if (sector < 512 || sector > 4096 || (sector & (sector - 1)) != 0 || perCluster == 0 ||
      (perCluster & (perCluster - 1)) != 0)
    return false;
  // Rounded up to whole sectors: 512 entries of 32 bytes take 32 sectors of 512; FAT32, with no
  // entries here, gets 0.
  const uint64_t rootSectors = (rootEntries * 32 + sector - 1) / sector;
  grid.origin = fsOffset + (reserved + fats * fatSize + rootSectors) * sector;
  grid.cluster = sector * perCluster;
  return true;
}

}  // namespace

ClusterGrid ClusterGridOf(TSK_FS_INFO* fs) {
  ClusterGrid grid;
  grid.origin = static_cast<uint64_t>(fs->offset);
  grid.cluster = fs->block_size;
  grid.blockMaps = fs->ftype == TSK_FS_TYPE_EXT2 || fs->ftype == TSK_FS_TYPE_EXT3;
  if (!TSK_FS_TYPE_ISFAT(fs->ftype)) return grid;
  uint8_t boot[512];
  ClusterGrid fat;
  if (tsk_img_read(fs->img_info, fs->offset, reinterpret_cast<char*>(boot), sizeof(boot)) ==
          static_cast<ssize_t>(sizeof(boot)) &&
      FatGrid(boot, grid.origin, fat))
    return fat;
  tsk_error_reset();
  return grid;
}
