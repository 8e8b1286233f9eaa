// Where a file system's clusters lie on the device: the pieces of a file that
// was written in several begin on them, so carving joins pieces only there. The
// Sleuth Kit counts FAT and exFAT blocks in sectors, so their cluster size and
// first cluster come from the boot sector. Any thread, one file system each.
#pragma once

#include <tsk/libtsk.h>

#include <cstdint>

struct ClusterGrid {
  uint64_t origin = 0;  // device offset of a cluster start
  uint64_t cluster = 512;
  bool blockMaps = false;  // ext2/ext3: files of more than 12 blocks carry indirect blocks among their data
};

ClusterGrid ClusterGridOf(TSK_FS_INFO* fs);
