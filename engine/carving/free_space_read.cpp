#include "engine/carving/free_space_read.h"

#include <algorithm>

namespace {

// The piece that holds the file's byte at, or the last.
size_t PieceHolding(const std::vector<CarvePiece>& pieces, uint64_t at) {
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (at < pieces[i].length) return i;
    at -= pieces[i].length;
  }
  return pieces.size() - 1;
}

}  // namespace

bool MeasurePieces(CarveSource& device, const CarveFormat& format, uint64_t start,
                   const std::vector<CarvePiece>& pieces, ReaderScratch& scratch, CarveMatch& match) {
  uint64_t total = 0;
  for (const CarvePiece& piece : pieces) total += piece.length;
  PiecesSource view(device, pieces.data(), pieces.size());
  scratch.ForgetSearches();
  CandidateReader reader(view, start, start + total, nullptr, 0, scratch);
  match = CarveMatch();
  return format.measure(reader, match) && match.size <= reader.Available();
}

void CutToSize(std::vector<CarvePiece>& pieces, uint64_t size) {
  for (CarvePiece& piece : pieces) {
    piece.length = std::min(piece.length, size);
    size -= piece.length;
  }
  while (pieces.back().length == 0) pieces.pop_back();
}

// A file that measured whole: taken when its content checked and it runs past
// its first piece; pieces are cut to its size.
bool Taken(const CarveFormat& format, const CarveMatch& match, std::vector<CarvePiece>& pieces) {
  if (!match.verified || match.size <= pieces[0].length || match.size > format.maxSize) return false;
  CutToSize(pieces, match.size);
  return true;
}

bool ReadThroughFreeSpace(CarveSource& device, const CarveFormat& format, uint64_t start, const ClusterMap& clusters,
                          ReaderScratch& scratch, CarveMatch& match, std::vector<CarvePiece>& pieces) {
  const ClusterMap::Area* area = clusters.AreaOf(start);
  pieces = clusters.FreeRuns(start, kMaxPieces);
  if (area == nullptr || pieces.size() < 2) return false;
  if (MeasurePieces(device, format, start, pieces, scratch, match)) return Taken(format, match, pieces);
  // Small pieces up to the one after the break, earliest first, are left out
  // in turn; one whose absence lets the reading go further stays out.
  for (unsigned reads = 0; match.brokenAt != 0;) {
    const uint64_t broke = match.brokenAt;
    const size_t last = std::min(PieceHolding(pieces, broke) + 1, pieces.size() - 1);
    bool further = false;
    for (size_t i = 1; i <= last && !further; ++i) {
      if (pieces[i].length > kLeftOutClusters * area->cluster) continue;
      if (++reads > kMaxRereads) return false;
      std::vector<CarvePiece> without = pieces;
      without.erase(without.begin() + static_cast<std::ptrdiff_t>(i));
      if (MeasurePieces(device, format, start, without, scratch, match)) {
        pieces = std::move(without);
        return Taken(format, match, pieces);
      }
      further = match.brokenAt > broke;
      if (further) pieces = std::move(without);
    }
    if (!further) return false;
  }
  return false;
}
