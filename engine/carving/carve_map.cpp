#include "engine/carving/carve_map.h"

#include <algorithm>

std::vector<CarveRegion> NormalizeRegions(std::vector<CarveRegion> regions) {
  std::sort(regions.begin(), regions.end(),
            [](const CarveRegion& x, const CarveRegion& y) { return x.begin < y.begin; });
  std::vector<CarveRegion> out;
  for (const CarveRegion& r : regions) {
    if (r.end <= r.begin) continue;
    if (!out.empty() && r.begin <= out.back().end && r.origin == out.back().origin && r.cluster == out.back().cluster &&
        r.blockMaps == out.back().blockMaps)
      out.back().end = std::max(out.back().end, r.end);
    else
      out.push_back(r);
  }
  return out;
}

std::vector<CarveRegion> SubtractRegions(const std::vector<CarveRegion>& a, const std::vector<CarveRegion>& b) {
  std::vector<CarveRegion> out;
  size_t j = 0;
  for (CarveRegion r : a) {
    while (j < b.size() && b[j].end <= r.begin) ++j;
    for (size_t k = j; k < b.size() && b[k].begin < r.end; ++k) {
      if (b[k].begin > r.begin) {
        CarveRegion piece = r;
        piece.end = b[k].begin;
        out.push_back(piece);
      }
      r.begin = std::max(r.begin, b[k].end);
      if (r.begin >= r.end) break;
    }
    if (r.begin < r.end) out.push_back(r);
  }
  return out;
}

void AppendRegion(std::vector<CarveRegion>& regions, uint64_t begin, uint64_t end) {
  if (end <= begin) return;
  if (!regions.empty() && regions.back().end == begin)
    regions.back().end = end;
  else
    regions.push_back({begin, end});
}
