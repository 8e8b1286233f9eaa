/*
 * Tries to read a broken candidate as two pieces with a hole between them. ReassembleBySplit()
 * turns free clusters from the ClusterMap into gaps and passes each to SplitSearch::Try(), which
 * measures the candidate through a PiecesSource that leaves the hole out, then lets Accept() weigh
 * the match against areas and claims. Splits and match offsets count from the candidate's start,
 * cluster positions from the device's; past the split, a view position is the device position less
 * the gap. Areas must be added in ascending order, as the look-ups are binary searches.
 */
#include "engine/carving/split_search.h"

#include <algorithm>

#include "engine/carving/carve_format.h"

namespace {

// Gaps under which the structure held past the break but no split made the
// content check: past this many the candidate is given up.
constexpr unsigned kMaxPlausibleGaps = 16;

}  // namespace

// With origin 100 and cluster 32, position 170 gives 164. A position before the origin gives the
// origin, which then lies after it.
uint64_t ClusterAtOrBefore(const ClusterMap::Area& area, uint64_t pos) {
  return pos < area.origin ? area.origin : area.origin + (pos - area.origin) / area.cluster * area.cluster;
}

std::vector<uint64_t> SplitsBelow(const ClusterMap::Area& area, uint64_t start, uint64_t latest, uint64_t floor,
                                  unsigned count) {
  std::vector<uint64_t> splits;
  // Testing before the subtraction keeps s from falling below the origin. latest itself is not
  // listed, since the caller tries it first.
  for (uint64_t s = latest; splits.size() < count && s >= area.origin + area.cluster;) {
    s -= area.cluster;
    if (s <= start || s < floor) break;
    splits.push_back(s);
  }
  return splits;
}

size_t PiecesSource::ReadAt(uint64_t offset, uint8_t* buffer, size_t length) {
  size_t done = 0;
  if (offset < m_pieces[0].offset) {  // before the file: the device as it lies
    const size_t before = static_cast<size_t>(std::min<uint64_t>(length, m_pieces[0].offset - offset));
    done = m_device.ReadAt(offset, buffer, before);
    if (done < before || done == length) return done;
    offset += done;
  }
  // With pieces {1000, 512} and {5000, 0}, offset 1600 is byte 600 of the file, so byte 88 of the
  // second piece, read at 5088.
  uint64_t into = offset - m_pieces[0].offset;  // of the file's bytes
  for (size_t i = 0; i < m_count && done < length; ++i) {
    const bool last = i + 1 == m_count;
    if (!last && into >= m_pieces[i].length) {
      into -= m_pieces[i].length;
      continue;
    }
    const uint64_t room = last ? length - done : std::min<uint64_t>(length - done, m_pieces[i].length - into);
    const size_t want = static_cast<size_t>(room);
    const size_t got = m_device.ReadAt(m_pieces[i].offset + into, buffer + done, want);
    done += got;
    // Going on after a short read would put the next piece's bytes at the wrong offset.
    if (got < want) break;
    into = 0;
  }
  return done;
}

uint64_t PiecesSource::Size() const {
  uint64_t size = m_pieces[0].offset;
  for (size_t i = 0; i + 1 < m_count; ++i) size += m_pieces[i].length;
  const CarvePiece& last = m_pieces[m_count - 1];
  return size + (m_device.Size() > last.offset ? m_device.Size() - last.offset : 0);
}

// Inserting in order keeps the claims sorted for ClaimAfter(). Overlapping spans are not merged,
// so callers must pass disjoint ones.
void ClusterMap::Claim(uint64_t begin, uint64_t end) {
  if (end <= begin) return;
  auto at = std::lower_bound(m_claims.begin(), m_claims.end(), std::make_pair(begin, end));
  m_claims.insert(at, {begin, end});
}

// Ends are exclusive: a claim that ends at pos is already behind it.
size_t ClusterMap::ClaimAfter(uint64_t pos) const {
  auto it = std::upper_bound(m_claims.begin(), m_claims.end(), pos,
                             [](uint64_t p, const std::pair<uint64_t, uint64_t>& c) { return p < c.second; });
  return static_cast<size_t>(it - m_claims.begin());
}

bool ClusterMap::Claimed(uint64_t pos) const {
  const size_t i = ClaimAfter(pos);
  return i < m_claims.size() && m_claims[i].first <= pos;
}

bool ClusterMap::ClaimedIn(uint64_t begin, uint64_t end) const {
  const size_t i = ClaimAfter(begin);
  return i < m_claims.size() && m_claims[i].first < end;
}

const ClusterMap::Area* ClusterMap::AreaOf(uint64_t pos) const {
  auto it = std::upper_bound(m_areas.begin(), m_areas.end(), pos, [](uint64_t p, const Area& a) { return p < a.end; });
  return it != m_areas.end() && it->begin <= pos ? &*it : nullptr;
}

std::vector<uint64_t> ClusterMap::FreeClusters(uint64_t from, unsigned count) const {
  std::vector<uint64_t> out;
  auto area =
      std::upper_bound(m_areas.begin(), m_areas.end(), from, [](uint64_t p, const Area& a) { return p < a.end; });
  // One index serves the whole walk, because p only moves forward, across areas too.
  size_t claim = ClaimAfter(from);
  // What lies between areas (blocks that files listed by name hold) is passed
  // over like a claim.
  for (; area != m_areas.end() && out.size() < count; ++area) {
    // Adding cluster - 1 before rounding down rounds up: with origin 0 and cluster 4096, 5000
    // becomes 8192.
    uint64_t p = ClusterAtOrBefore(*area, std::max(from, area->begin) + area->cluster - 1);
    while (p < area->end && out.size() < count) {
      while (claim < m_claims.size() && m_claims[claim].second <= p) ++claim;
      if (claim < m_claims.size() && m_claims[claim].first <= p) {
        p = ClusterAtOrBefore(*area, m_claims[claim].second + area->cluster - 1);
        continue;
      }
      out.push_back(p);
      p += area->cluster;
    }
  }
  return out;
}

std::vector<CarvePiece> ClusterMap::FreeRuns(uint64_t from, unsigned count) const {
  std::vector<CarvePiece> runs;
  auto area =
      std::upper_bound(m_areas.begin(), m_areas.end(), from, [](uint64_t p, const Area& a) { return p < a.end; });
  size_t claim = ClaimAfter(from);
  // The first run must begin at from itself, so a start outside the areas or inside a claim gives
  // no runs.
  if (area == m_areas.end() || area->begin > from || (claim < m_claims.size() && m_claims[claim].first <= from))
    return runs;
  for (uint64_t p = from; area != m_areas.end() && runs.size() < count;) {
    while (claim < m_claims.size() && m_claims[claim].second <= p) ++claim;
    if (claim < m_claims.size() && m_claims[claim].first <= p) {
      p = ClusterAtOrBefore(*area, m_claims[claim].second + area->cluster - 1);
    } else {
      const uint64_t end = claim < m_claims.size() ? std::min(area->end, m_claims[claim].first) : area->end;
      // Rounding up after a claim may carry p to the area's end or past it, which leaves no run
      // here.
      if (p < end) runs.push_back({p, end - p});
      p = end;
    }
    if (p >= area->end && ++area != m_areas.end()) p = ClusterAtOrBefore(*area, area->begin + area->cluster - 1);
  }
  return runs;
}

// rest.end is a device position; taking off the gap makes it one of the view. An area ending at
// 9000 under a gap of 3000 limits the view to 6000.
uint64_t SplitSearch::Limit(const ClusterMap::Area& rest, uint64_t gap) const {
  return std::min(rest.end - gap, m_start + m_format.maxSize);
}

uint64_t SplitSearch::DeviceLimit() const { return std::min(m_device.Size(), m_start + m_format.maxSize); }

ReaderScratch& SplitSearch::TrialScratch() {
  // Each trial may show other bytes at the same offsets, so what an earlier search remembered no
  // longer holds.
  m_trialScratch.ForgetSearches();
  return m_trialScratch;
}

bool SplitSearch::Accept(uint64_t split, uint64_t gap, CarveMatch& match) const {
  // A file that ends within its first piece says nothing about the gap.
  if (!match.verified || match.size <= split) return false;
  const ClusterMap::Area* rest = m_clusters.AreaOf(m_start + split + gap);
  if (rest == nullptr || m_start + match.size > Limit(*rest, gap)) return false;
  // The rest may not run into a file that was already verified.
  if (m_clusters.ClaimedIn(m_start + split + gap, m_start + match.size + gap)) return false;
  match.split = split;
  match.gap = gap;
  return true;
}

bool SplitSearch::Try(uint64_t split, uint64_t gap, CarveMatch& match) {
  // Cleared first, so that a failed trial does not show the brokenAt of the one before.
  match = CarveMatch();
  return Run(split, gap, [&](CandidateReader& reader) { return m_format.measure(reader, match); }) &&
         Accept(split, gap, match);
}

bool ReassembleBySplit(SplitSearch& search, const CarveMatch& contiguous, CarveMatch& match) {
  const uint64_t start = search.Start();
  const ClusterMap::Area* area = search.Clusters().AreaOf(start);
  if (area == nullptr || contiguous.brokenAt == 0) return false;
  const uint64_t latest = ClusterAtOrBefore(*area, std::min(start + contiguous.brokenAt, area->end));
  // The split cannot lie inside content that already checked as contiguous.
  if (latest <= start || latest < start + contiguous.checkedUntil) return false;
  const std::vector<uint64_t> splits = SplitsBelow(*area, start, latest, start + contiguous.checkedUntil, kMaxSplits);
  unsigned plausible = 0;
  // Starting one cluster on makes the hole at least one cluster long.
  for (uint64_t rest : search.Clusters().FreeClusters(latest + area->cluster, kMaxContinuations)) {
    const uint64_t gap = rest - latest;
    CarveMatch trial;
    // The latest split comes first, as a cheap test of the gap: only if the parse gets further
    // than it did contiguously are the earlier splits worth their trials.
    if (search.Try(latest - start, gap, trial)) return match = trial, true;
    if (trial.brokenAt <= contiguous.brokenAt) continue;  // the structure breaks as before: not this gap
    // The gap stays fixed while the split moves back, so the rest begins earlier as well. With
    // latest at 40960 and rest at 61440 the gap is 20480, and a split at 36864 resumes at 57344.
    // File bytes past latest come from the same place under each split.
    for (uint64_t s : splits)
      if (search.Try(s - start, gap, trial)) return match = trial, true;
    if (++plausible >= kMaxPlausibleGaps) return false;
  }
  return false;
}
