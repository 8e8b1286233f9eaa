#include "engine/carving/block_map_read.h"

#include <algorithm>

#include "engine/carving/free_space_read.h"

namespace {

// Data blocks before the first map block.
constexpr uint64_t kDirectBlocks = 12;

// The pieces of the layout from start up to the area's end, with the map
// blocks between them; cleared tells which map blocks held zeros. The layout
// stops before a block that should be a map and is not one.
struct Layout {
  std::vector<CarvePiece> pieces;
  std::vector<bool> cleared;  // of the map blocks after each piece but the last
};

Layout LayoutFrom(CarveSource& device, const ClusterMap::Area& area, uint64_t start) {
  Layout layout;
  const uint64_t block = area.cluster, perMap = block / 4;
  uint64_t at = start, run = kDirectBlocks;
  // The double-indirect block reaches perMap indirect blocks: past them the
  // triple-indirect block would come, which is not read.
  const size_t most = static_cast<size_t>(std::min<uint64_t>(kMaxPieces, perMap + 2));
  for (size_t maps = 1; layout.pieces.size() < most && at < area.end; maps = 1) {
    const uint64_t length = std::min(run * block, area.end - at);
    layout.pieces.push_back({at, length});
    at += length;
    if (layout.pieces.size() == 2) maps = 2;  // the double-indirect block, then its first indirect block
    bool cleared = false;
    for (size_t m = 0; m < maps; ++m, at += block) {
      const IndirectBlock kind = at + block <= area.end ? IndirectBlockAt(device, area, at) : IndirectBlock::kNone;
      if (kind == IndirectBlock::kNone) return layout;
      cleared = cleared || kind == IndirectBlock::kCleared;
    }
    layout.cleared.push_back(cleared);
    run = perMap;
  }
  return layout;
}

}  // namespace

bool ReadAroundBlockMaps(CarveSource& device, const CarveFormat& format, uint64_t start, const ClusterMap::Area& area,
                         bool heldAsItLies, ReaderScratch& scratch, CarveMatch& match,
                         std::vector<CarvePiece>& pieces) {
  Layout layout = LayoutFrom(device, area, start);
  if (layout.pieces.size() < 2 || (heldAsItLies && layout.cleared[0])) return false;
  if (!MeasurePieces(device, format, start, layout.pieces, scratch, match) || match.size <= layout.pieces[0].length ||
      match.size > format.maxSize)
    return false;
  CutToSize(layout.pieces, match.size);
  const size_t mapsCrossed = layout.pieces.size() - 1;
  const bool anyCleared =
      std::find(layout.cleared.begin(), layout.cleared.begin() + static_cast<std::ptrdiff_t>(mapsCrossed), true) !=
      layout.cleared.begin() + static_cast<std::ptrdiff_t>(mapsCrossed);
  if (anyCleared && !match.verified) return false;
  pieces = std::move(layout.pieces);
  return true;
}
