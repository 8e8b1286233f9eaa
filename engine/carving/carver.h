// The carving scanner: reads byte regions of a source front to back in large
// sequential reads and, at every sector start, tries the formats whose signature
// is there (carve_format.h). A file found is reported once and the scan goes on
// after its end, so nothing inside it is reported again. The scanner knows no
// format; it runs on one thread (the engine's scan thread).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/carving/carve_source.h"

struct CarveRegion {
  uint64_t begin = 0;
  uint64_t end = 0;  // exclusive
};

struct CarvedFile {
  uint64_t offset = 0;  // on the source
  uint64_t size = 0;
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
// candidates at every sector start (kSectorSize) from the source's start.
void CarveRegions(CarveSource& source, const std::vector<CarveRegion>& regions, CarveObserver& observer);

// Sum of the regions' lengths: what Continue() counts towards.
uint64_t RegionBytes(const std::vector<CarveRegion>& regions);
