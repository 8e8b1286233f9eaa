#include "engine/carving/carver.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/carving/carve_format.h"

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
    return true;
  }

 private:
  // Tries every sector start of the bytes read at pos; returns where to read next.
  uint64_t ScanChunk(uint64_t pos, size_t got, uint64_t regionEnd) {
    for (uint64_t off = 0; off < got; off += kSectorSize) {
      const uint8_t* p = m_buffer.get() + off;
      const size_t avail = got - static_cast<size_t>(off);
      uint64_t next = 0;
      auto attempt = [&](const CarveFormat& format) {
        CandidateReader reader(m_source, pos + off, regionEnd, p, avail, m_scratch);
        CarveMatch match;
        if (!format.measure(reader, match) || match.size == 0 || match.size > reader.Available() ||
            match.size > format.maxSize)
          return false;
        CarvedFile file;
        file.offset = pos + off;
        file.size = match.size;
        file.extension = match.extension ? match.extension : format.extension;
        m_observer.OnFile(file);
        next = AlignUp(file.offset + file.size, kSectorSize);
        return true;
      };
      if (!Formats().Match(p, avail, attempt)) continue;
      if (next >= pos + got) return next;
      off = next - pos - kSectorSize;  // the loop steps to next
    }
    return AlignUp(pos + got, kSectorSize);
  }

  CarveSource& m_source;
  CarveObserver& m_observer;
  const size_t m_chunk;
  std::unique_ptr<uint8_t[]> m_buffer;
  ReaderScratch m_scratch;
};

}  // namespace

uint64_t RegionBytes(const std::vector<CarveRegion>& regions) {
  uint64_t total = 0;
  for (const CarveRegion& r : regions) total += r.end > r.begin ? r.end - r.begin : 0;
  return total;
}

void CarveRegions(CarveSource& source, const std::vector<CarveRegion>& regions, CarveObserver& observer) {
  RegionCarver carver(source, observer);
  const uint64_t size = source.Size();
  uint64_t examined = 0;
  for (CarveRegion region : regions) {
    region.end = std::min(region.end, size);
    if (region.end <= region.begin) continue;
    if (!carver.Carve(region, examined)) return;
    examined += region.end - region.begin;
  }
  observer.Continue(examined);
}
