// Byte ranges of a device as sorted, disjoint lists: what the deep scan carves
// is the device less the blocks that recognized file systems use, plus their
// unallocated blocks less the files that were listed by name. Pure functions.
#pragma once

#include <vector>

#include "engine/carving/carver.h"

// Sorted by start, overlapping and touching ranges of one cluster grid merged,
// empty ones dropped.
std::vector<CarveRegion> NormalizeRegions(std::vector<CarveRegion> regions);

// The parts of a that no range of b covers (both normalized); they keep a's grids.
std::vector<CarveRegion> SubtractRegions(const std::vector<CarveRegion>& a, const std::vector<CarveRegion>& b);

// Appends [begin, end) to a list built in ascending order, extending the last
// range when the new one touches it (the common case of consecutive blocks).
void AppendRegion(std::vector<CarveRegion>& regions, uint64_t begin, uint64_t end);
