#include "engine/carving/block_map_read.h"

#include <algorithm>

#include "engine/carving/free_space_read.h"

namespace {

// Data blocks before the first map block.
constexpr uint64_t kDirectBlocks = 12;
// Block sizes of the file systems with block maps (ext2/ext3: up to 64 KiB).
constexpr size_t kMaxIndirectBlock = 64 * 1024;

// What the block at pos of an area with block maps is: a block map (block
// numbers, little-endian and 32 bits, the first naming the next block, then
// ascending, then zeros), one that deletion cleared (zeros, as Linux's ext3
// and ext4 drivers leave it), or neither.
enum class IndirectBlock { kNone, kNumbers, kCleared };

IndirectBlock IndirectBlockAt(CarveSource& device, const ClusterMap::Area& area, uint64_t pos) {
  if (!area.blockMaps || area.cluster % 4 != 0 || area.cluster > kMaxIndirectBlock || pos < area.origin)
    return IndirectBlock::kNone;
  uint8_t block[kMaxIndirectBlock];
  const size_t length = static_cast<size_t>(area.cluster);
  if (device.ReadAt(pos, block, length) != length) return IndirectBlock::kNone;
  uint32_t expected = static_cast<uint32_t>((pos - area.origin) / area.cluster + 1);
  size_t i = 0;
  for (; i < length && LoadLE32(block + i) != 0; i += 4, ++expected) {
    const uint32_t number = LoadLE32(block + i);
    // The first names the next block; later ones may skip blocks that other files hold.
    if (i == 0 ? number != expected : number < expected) return IndirectBlock::kNone;
    expected = number;
  }
  for (size_t k = i; k < length; ++k)
    if (block[k] != 0) return IndirectBlock::kNone;
  return i == 0 ? IndirectBlock::kCleared : IndirectBlock::kNumbers;
}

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
  // The map blocks the file crosses: a group after each of its pieces but the last.
  const auto crossed = layout.cleared.begin() + static_cast<std::ptrdiff_t>(layout.pieces.size() - 1);
  if (!match.verified && std::find(layout.cleared.begin(), crossed, true) != crossed) return false;
  pieces = std::move(layout.pieces);
  return true;
}
