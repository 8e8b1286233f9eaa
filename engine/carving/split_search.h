// The search for a file written in two pieces: its first clusters, other files'
// clusters, then the rest. That is how a card that was filled, partly emptied
// and filled again lays out files written into the holes of deleted ones.
//
// A file written around files that were found (listed by name, or verified)
// reads whole through ClusterMap::FreeRuns(), which the scanner tries first.
// A format's reassembly hook (carve_format.h) drives the search through this
// class; the generic driver ReassembleBySplit() fits formats whose parser tells
// where the structure broke. The search is bounded: the split is tried at no
// more than kMaxSplits cluster boundaries before the point where the parse
// broke, and the rest at no more than kMaxContinuations cluster starts after
// the split that no verified file holds (verified files are skipped whole, so a
// gap of other complete files costs nothing). A file in three or more pieces, or
// whose rest lies beyond that, is not found. One thread (the scanner's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/carving/candidate_reader.h"
#include "engine/carving/carve_source.h"
#include "engine/carving/carver.h"

struct CarveFormat;
struct CarveMatch;

constexpr unsigned kMaxSplits = 64;
constexpr unsigned kMaxContinuations = 4096;

// The device seen through a file's pieces: from the first piece's start on,
// the pieces read as if they lay one after the other. The last piece runs on
// to the device's end, whatever its length says. pieces must outlive the view.
class PiecesSource final : public CarveSource {
 public:
  PiecesSource(CarveSource& device, const CarvePiece* pieces, size_t count)
      : m_device(device), m_pieces(pieces), m_count(count) {}
  size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t length) override;
  uint64_t Size() const override;

 private:
  CarveSource& m_device;
  const CarvePiece* m_pieces;
  size_t m_count;
};

// Where the pieces of files may lie: the carved regions with their cluster
// grids, and the spans that verified files already hold.
class ClusterMap {
 public:
  struct Area {
    uint64_t begin, end;  // a carved region
    uint64_t origin;      // a cluster starts at origin + k * cluster
    uint64_t cluster;
    bool blockMaps;  // CarveRegion::blockMaps
  };
  void AddArea(const Area& area) { m_areas.push_back(area); }
  // Spans come in ascending order from the scan, and later from reassembly.
  void Claim(uint64_t begin, uint64_t end);
  bool Claimed(uint64_t pos) const;
  bool ClaimedIn(uint64_t begin, uint64_t end) const;
  // The area holding pos, or null.
  const Area* AreaOf(uint64_t pos) const;
  // Up to count cluster starts at or after from, in the areas from there on,
  // that no claim covers, nearest first.
  std::vector<uint64_t> FreeClusters(uint64_t from, unsigned count) const;
  // The space that carving may still give a file starting at from: the stretch
  // from there to the next claim or the area's end, then each further run of
  // whole free clusters, passing over claims and what lies between areas (the
  // blocks of files listed by name), at most count pieces. A file written
  // around files that were already found reads whole through them.
  std::vector<CarvePiece> FreeRuns(uint64_t from, unsigned count) const;

 private:
  // First claim whose end lies after pos.
  size_t ClaimAfter(uint64_t pos) const;
  std::vector<Area> m_areas;
  std::vector<std::pair<uint64_t, uint64_t>> m_claims;  // sorted, disjoint
};

class SplitSearch {
 public:
  // Reads of a trial stay small: most trials fail after a few header reads.
  static constexpr size_t kTrialRead = 4096;

  SplitSearch(CarveSource& device, const CarveFormat& format, uint64_t start, const ClusterMap& clusters)
      : m_device(device), m_format(format), m_start(start), m_clusters(clusters) {}

  uint64_t Start() const { return m_start; }
  const ClusterMap& Clusters() const { return m_clusters; }
  CarveSource& Device() { return m_device; }
  const CarveFormat& Format() const { return m_format; }

  // Measures the candidate with its first split bytes where they lie and the
  // rest gap bytes further on. True when the file is found whole with its content
  // checked; match then holds it (split and gap set). On false, match.brokenAt
  // tells how far the structure held.
  bool Try(uint64_t split, uint64_t gap, CarveMatch& match);

  // measure(reader) over the candidate seen through that split (0, 0: as it
  // lies), for hooks that measure in their own way; its result.
  template <typename Measure>
  bool Run(uint64_t split, uint64_t gap, Measure&& measure) {
    const ClusterMap::Area* rest = m_clusters.AreaOf(m_start + split + gap);
    if (rest == nullptr) return false;
    const CarvePiece pieces[2] = {{m_start, split}, {m_start + split + gap, 0}};
    PiecesSource view(m_device, pieces, 2);
    CandidateReader reader(view, m_start, Limit(*rest, gap), nullptr, 0, TrialScratch(), kTrialRead);
    return measure(reader);
  }

  // measure(reader) over the device as it lies from the candidate's start on,
  // across regions and what lies between them, for hooks that look for where
  // the rest of a file lies before trying splits.
  template <typename Measure>
  bool RunOnDevice(Measure&& measure) {
    m_deviceScratch.ForgetSearches();
    CandidateReader reader(m_device, m_start, DeviceLimit(), nullptr, 0, m_deviceScratch, kTrialRead);
    return measure(reader);
  }

  // Whether a match found through that split may be reported: whole and checked,
  // longer than its first piece, its rest clear of verified files. Sets its
  // split and gap.
  bool Accept(uint64_t split, uint64_t gap, CarveMatch& match) const;

 private:
  CarveSource& m_device;
  const CarveFormat& m_format;
  uint64_t m_start;
  uint64_t Limit(const ClusterMap::Area& rest, uint64_t gap) const;
  uint64_t DeviceLimit() const;
  ReaderScratch& TrialScratch();

  const ClusterMap& m_clusters;
  // Trials read through other views of the device than the scan: their search
  // memory is their own.
  ReaderScratch m_trialScratch;
  // The device reader's own, as trials run while it is in use.
  ReaderScratch m_deviceScratch;
};

// The cluster start of area at or before pos.
uint64_t ClusterAtOrBefore(const ClusterMap::Area& area, uint64_t pos);
// Cluster starts of area below latest and above the candidate's start, down to
// floor (absolute) inclusive, nearest first, at most count.
std::vector<uint64_t> SplitsBelow(const ClusterMap::Area& area, uint64_t start, uint64_t latest, uint64_t floor,
                                  unsigned count);

// The generic search, from where the contiguous parse broke (brokenAt) and how
// far it had checked the content (checkedUntil): each free cluster after the
// latest possible split gives a gap; a gap under which the structure holds past
// the break is then tried with every split back to checkedUntil.
bool ReassembleBySplit(SplitSearch& search, const CarveMatch& contiguous, CarveMatch& match);
