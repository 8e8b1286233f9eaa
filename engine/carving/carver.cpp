#include "engine/carving/carver.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/carving/block_map_read.h"
#include "engine/carving/carve_format.h"
#include "engine/carving/free_space_read.h"
#include "engine/carving/split_search.h"

namespace {

// What the scanner skips after a read that returned nothing (a bad stretch of
// the device): one failed read costs at most this much of the region.
constexpr uint64_t kSkipOnError = 64 * 1024;

// The formats to try at a sector, looked up by the byte at each signature offset.
class Dispatch {
 public:
  Dispatch() {
    CarveFormatList list = CarveFormats();
    for (unsigned i = 0; i < list.count; ++i) {
      const CarveFormat* f = list.items[i];
      unsigned k = 0;
      while (k < m_offsetCount && m_offsets[k] != f->magicOffset) ++k;
      if (k == m_offsetCount) m_offsets[m_offsetCount++] = f->magicOffset;
      m_byByte[k][static_cast<uint8_t>(f->magic[0])].push_back(f);
    }
  }
  // The first format whose whole signature is at p (avail bytes there) and whose
  // parser accepts the candidate.
  template <typename Try>
  bool Match(const uint8_t* p, size_t avail, Try&& attempt) const {
    for (unsigned k = 0; k < m_offsetCount; ++k) {
      const unsigned at = m_offsets[k];
      if (avail <= at) continue;
      for (const CarveFormat* f : m_byByte[k][p[at]])
        if (avail >= at + f->magicLength && std::memcmp(p + at, f->magic, f->magicLength) == 0 && attempt(*f))
          return true;
    }
    return false;
  }

 private:
  static constexpr unsigned kMaxOffsets = 4;
  unsigned m_offsets[kMaxOffsets] = {};
  unsigned m_offsetCount = 0;
  std::vector<const CarveFormat*> m_byByte[kMaxOffsets][256];
};

const Dispatch& Formats() {
  static const Dispatch dispatch;
  return dispatch;
}

uint64_t AlignUp(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

// Broken candidates kept for the second pass: past this many the rest are not
// reassembled (memory stays bounded on any device).
constexpr size_t kMaxBroken = 1 << 20;

struct Broken {
  uint64_t offset;
  const CarveFormat* format;
  uint64_t brokenAt, checkedUntil;
};

CarvedFile FileOf(const CarveFormat& format, uint64_t offset, const CarveMatch& match) {
  CarvedFile file;
  file.offset = offset;
  file.size = match.size;
  if (match.split != 0)
    file.pieces = {{offset, match.split}, {offset + match.split + match.gap, match.size - match.split}};
  file.verified = match.verified;
  file.extension = match.extension ? match.extension : format.extension;
  return file;
}

class RegionCarver {
 public:
  // A small device needs no more buffer than its own size.
  RegionCarver(CarveSource& source, CarveObserver& observer)
      : m_source(source),
        m_observer(observer),
        m_chunk(static_cast<size_t>(std::min<uint64_t>(kCarveChunk, AlignUp(source.Size(), kSectorSize)))),
        m_buffer(new uint8_t[m_chunk]) {}

  // False when the observer asked to stop.
  bool Carve(const CarveRegion& region, uint64_t examinedBefore) {
    m_clusters.AddArea(
        {region.begin, region.end, region.origin, std::max<uint64_t>(region.cluster, kSectorSize), region.blockMaps});
    uint64_t pos = AlignUp(region.begin, kSectorSize);
    while (pos < region.end) {
      if (!m_observer.Continue(examinedBefore + (pos - region.begin))) return false;
      size_t want = static_cast<size_t>(std::min<uint64_t>(m_chunk, region.end - pos));
      size_t got = m_source.ReadAt(pos, m_buffer.get(), want);
      if (got == 0) {
        pos = AlignUp(pos + kSkipOnError, kSectorSize);
        continue;
      }
      pos = ScanChunk(pos, got, region.end);
    }
    PublishPending();
    return true;
  }

  // The second pass: the broken candidates that no verified file holds, read
  // through the free space first (files written around files already found),
  // then searched for as two pieces. False when the observer asked to stop.
  bool Reassemble(uint64_t examined) {
    for (const Broken& b : m_broken) {
      if (!m_observer.Continue(examined)) return false;
      if (m_clusters.Claimed(b.offset)) continue;
      CarvedFile file;
      if (!ThroughFreeSpace(b, file) && !Searched(b, file)) continue;
      ClaimPieces(file);
      m_observer.OnFile(file);
    }
    return true;
  }

 private:
  // Tries every sector start of the bytes read at pos; returns where to read next.
  uint64_t ScanChunk(uint64_t pos, size_t got, uint64_t regionEnd) {
    for (uint64_t off = 0; off < got; off += kSectorSize) {
      const uint64_t at = pos + off;
      if (m_pending.size != 0 && at >= End(m_pending)) PublishPending();
      const uint8_t* p = m_buffer.get() + off;
      const size_t avail = got - static_cast<size_t>(off);
      uint64_t next = 0;
      auto attempt = [&](const CarveFormat& format) {
        CandidateReader reader(m_source, at, regionEnd, p, avail, m_scratch);
        CarveMatch match;
        std::vector<CarvePiece> pieces;
        bool measured = format.measure(reader, match);
        if (AroundBlockMaps(format, at, measured, match, pieces)) measured = true;
        const bool pastRegion = match.split == 0 && pieces.empty() && match.size > reader.Available();
        if (!measured || match.size == 0 || pastRegion || match.size > format.maxSize) {
          // Kept for the second pass: a file that broke off or runs on past
          // its region may go on elsewhere.
          if (m_broken.size() < kMaxBroken && (match.brokenAt != 0 || pastRegion))
            m_broken.push_back({at, &format, match.brokenAt, match.checkedUntil});
          return false;
        }
        CarvedFile file = FileOf(format, at, match);
        file.pieces = std::move(pieces);
        next = Found(file);
        return true;
      };
      if (!Formats().Match(p, avail, attempt) || next <= at + kSectorSize) continue;
      if (next >= pos + got) return next;
      off = next - pos - kSectorSize;  // the loop steps to next
    }
    return AlignUp(pos + got, kSectorSize);
  }

  // A candidate that starts inside the one held back replaces it, unless it is
  // that file's own tail (streams of packs or frames have a header at every
  // sector). Returns where the scan goes on: after a verified file, at the next
  // sector otherwise.
  uint64_t Found(const CarvedFile& file) {
    if (m_pending.size != 0 && file.offset < End(m_pending)) {
      if (!file.verified && IsTailOfPending(file)) return file.offset + kSectorSize;
      m_pending = CarvedFile();
    }
    if (!file.verified) {
      PublishPending();
      m_pending = file;
      return file.offset + kSectorSize;
    }
    ClaimPieces(file);
    m_observer.OnFile(file);
    return AlignUp(End(file), kSectorSize);
  }

  static uint64_t End(const CarvedFile& file) {
    return file.pieces.empty() ? file.offset + file.size : file.pieces.back().offset + file.pieces.back().length;
  }

  void ClaimPieces(const CarvedFile& file) {
    if (file.pieces.empty()) m_clusters.Claim(file.offset, End(file));
    for (const CarvePiece& piece : file.pieces) m_clusters.Claim(piece.offset, piece.offset + piece.length);
  }

  bool ThroughFreeSpace(const Broken& b, CarvedFile& file) {
    CarveMatch match;
    std::vector<CarvePiece> pieces;
    if (!ReadThroughFreeSpace(m_source, *b.format, b.offset, m_clusters, m_viewScratch, match, pieces)) return false;
    file = FileOf(*b.format, b.offset, match);
    file.pieces = std::move(pieces);
    return true;
  }

  // The format's own search for the candidate in two pieces.
  bool Searched(const Broken& b, CarvedFile& file) {
    if (b.format->reassemble == nullptr) return false;
    SplitSearch search(m_source, *b.format, b.offset, m_clusters);
    CarveMatch contiguous, match;
    contiguous.brokenAt = b.brokenAt;
    contiguous.checkedUntil = b.checkedUntil;
    if (!b.format->reassemble(search, contiguous, match) || !match.verified || match.split == 0) return false;
    file = FileOf(*b.format, b.offset, match);
    return true;
  }

  bool IsTailOfPending(const CarvedFile& file) const {
    return End(file) == End(m_pending) && std::strcmp(file.extension, m_pending.extension) == 0;
  }

  // A candidate in an ext2/ext3 area that failed as it lies, or that only its
  // stated length holds together, is measured again with the block maps among
  // its data left out. True when match and pieces now hold the file so.
  bool AroundBlockMaps(const CarveFormat& format, uint64_t at, bool measured, CarveMatch& match,
                       std::vector<CarvePiece>& pieces) {
    const ClusterMap::Area* area = m_clusters.AreaOf(at);
    if (area == nullptr || !area->blockMaps || (at - area->origin) % area->cluster != 0) return false;
    if (measured && (match.verified || match.size <= 12 * area->cluster)) return false;
    CarveMatch mapped;
    if (!ReadAroundBlockMaps(m_source, format, at, *area, measured, m_viewScratch, mapped, pieces)) return false;
    match = mapped;
    return true;
  }

  void PublishPending() {
    if (m_pending.size == 0) return;
    m_observer.OnFile(m_pending);
    m_pending = CarvedFile();
  }

  CarveSource& m_source;
  CarveObserver& m_observer;
  const size_t m_chunk;
  std::unique_ptr<uint8_t[]> m_buffer;
  ReaderScratch m_scratch;
  ReaderScratch m_viewScratch;  // of reads through the free space
  ClusterMap m_clusters;
  std::vector<Broken> m_broken;
  CarvedFile m_pending;  // size 0: none
};

}  // namespace

uint64_t RegionBytes(const std::vector<CarveRegion>& regions) {
  uint64_t total = 0;
  for (const CarveRegion& r : regions) total += r.end > r.begin ? r.end - r.begin : 0;
  return total;
}

void CarveRegions(CarveSource& source, const std::vector<CarveRegion>& regions, CarveObserver& observer,
                  bool reassemble) {
  RegionCarver carver(source, observer);
  const uint64_t size = source.Size();
  uint64_t examined = 0;
  for (CarveRegion region : regions) {
    region.end = std::min(region.end, size);
    if (region.end <= region.begin) continue;
    if (!carver.Carve(region, examined)) return;
    examined += region.end - region.begin;
  }
  if (!reassemble || carver.Reassemble(examined)) observer.Continue(examined);
}
