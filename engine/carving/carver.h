// The carving scanner: reads byte regions of a source front to back in large
// sequential reads and, at every sector start, tries the formats whose signature
// is there (carve_format.h). A file whose content checked is reported and the
// scan goes on after its end, so nothing inside it (a thumbnail, an image in a
// document) is reported again. A file known only by a stated length is held
// back while the scan goes on inside it: a header found there replaces it, so
// a lying length hides no file. Candidates whose parse broke, or that ran on
// past their region, are read again at the end through the free space that the
// files found leave (a file written around them), then looked for as two pieces
// (split_search.h). The scanner knows no format; it runs on one thread (the
// engine's scan thread).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/carving/carve_source.h"

struct CarveRegion {
  uint64_t begin = 0;
  uint64_t end = 0;  // exclusive
  // The file system's clusters there: one starts at origin + k * cluster. Pieces
  // of a file begin on them.
  uint64_t origin = 0;
  uint64_t cluster = 512;
  // An ext2/ext3 file system, origin its start and cluster its block: a file of
  // more than 12 blocks there carries a block of block numbers (its indirect
  // block) after its 12th, which is no part of its content.
  bool blockMaps = false;
};

// A stretch of the source that holds part of a carved file.
struct CarvePiece {
  uint64_t offset = 0;
  uint64_t length = 0;
};

struct CarvedFile {
  uint64_t offset = 0;  // on the source
  uint64_t size = 0;
  // A file in more than one piece: each piece in the file's order (the first at
  // offset), their lengths adding up to size. Empty for a file in one piece.
  std::vector<CarvePiece> pieces;
  bool verified = false;
  const char* extension = nullptr;  // without the dot; the record's kind follows from it
};

class CarveObserver {
 public:
  virtual ~CarveObserver() = default;
  virtual void OnFile(const CarvedFile& file) = 0;
  // Asked before every read with the bytes examined so far (over all regions).
  // False ends the carving; a paused scan blocks here.
  virtual bool Continue(uint64_t examined) = 0;
};

// Bytes that one read of the scanner asks for.
constexpr uint64_t kCarveChunk = 8u << 20;

// Carves regions (sorted, not overlapping; clipped to the source's size) with
// candidates at every sector start (kSectorSize) from the source's start, then,
// unless told not to, looks for the broken candidates' second pieces in them.
void CarveRegions(CarveSource& source, const std::vector<CarveRegion>& regions, CarveObserver& observer,
                  bool reassemble = true);

// Sum of the regions' lengths: what Continue() counts towards.
uint64_t RegionBytes(const std::vector<CarveRegion>& regions);
