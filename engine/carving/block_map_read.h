// ext2 and ext3 write a file's block maps among its data: after its 12th data
// block comes its indirect block, after the next N blocks (N: the 4-byte block
// numbers a block holds) its double-indirect block with the first indirect
// block under it, and then one more indirect block before each further N.
// A file carved from such an area is read with those blocks left out, each of
// them standing where the layout puts it and looking like a block map: the
// ascending numbers of the blocks that follow it, or zeros, which is what
// deletion leaves on ext3. Files longer than the pieces allowed (kMaxPieces,
// 16 MiB with 1 KiB blocks) or than the double-indirect block reaches are not
// read so. One thread (the scanner's).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/carving/carve_format.h"
#include "engine/carving/carver.h"
#include "engine/carving/split_search.h"

// True when format's candidate at start (a block start of area) reads whole
// with its block maps left out: match and pieces (their lengths adding up to
// match.size) then hold it. Where a map block was cleared, the file is taken
// only when its content checks, and a candidate that heldAsItLies (by a stated
// length) is kept as it lies when its first map block was cleared. scratch is
// forgotten before the read.
bool ReadAroundBlockMaps(CarveSource& device, const CarveFormat& format, uint64_t start, const ClusterMap::Area& area,
                         bool heldAsItLies, ReaderScratch& scratch, CarveMatch& match, std::vector<CarvePiece>& pieces);
