// Bounded random access to one carving candidate: the bytes from the candidate's
// first byte up to the end of the region that it may occupy. Every read is
// checked against that end, so a parser can follow any length field it finds
// without reading past the region or the device. Positions are relative to the
// candidate's start. One thread uses a reader; it lives while one format measures
// one candidate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/carving/carve_source.h"

// Scratch that the scanner keeps across candidates: the read window (so that a
// candidate costs no allocation) and the memory of recent pattern searches (so
// that many candidates searching for the same end marker read each byte once).
struct ReaderScratch {
  struct Search {
    const void* pattern = nullptr;
    uint64_t from = 0;      // absolute offset the search started at
    uint64_t searched = 0;  // absolute offset up to which nothing else was found
    uint64_t found = 0;     // absolute offset of the match, when hit
    bool hit = false;
  };
  std::vector<uint8_t> window;
  Search searches[4];
  unsigned nextSearch = 0;
  // For a reader over another view of the device, where what was found at an
  // offset no longer lies there.
  void ForgetSearches() {
    for (Search& search : searches) search = Search();
  }
};

class CandidateReader {
 public:
  // Largest run that View() hands out at once.
  static constexpr size_t kWindow = 1 << 20;

  // start and limit are absolute offsets on the source: the candidate's first
  // byte and the end of its region. prefetched holds the bytes from start on that
  // the caller already has in memory (may be null).
  // readSize: how much one read past the prefetched bytes asks for (at least
  // what View() needs).
  CandidateReader(CarveSource& source, uint64_t start, uint64_t limit, const uint8_t* prefetched,
                  size_t prefetchedLength, ReaderScratch& scratch, size_t readSize = kWindow);

  // Bytes from the candidate's start to the end of its region.
  uint64_t Available() const { return m_available; }

  // n bytes at pos (n at most kWindow), valid until the next call; null when
  // they lie past the region or cannot be read.
  const uint8_t* View(uint64_t pos, size_t n);
  // The bytes held from pos on: returns how many (0 at the region's end or on a
  // read error) and points data at them.
  size_t Span(uint64_t pos, const uint8_t*& data);

  bool U8(uint64_t pos, uint8_t& value);
  bool U16LE(uint64_t pos, uint16_t& value);
  bool U16BE(uint64_t pos, uint16_t& value);
  bool U32LE(uint64_t pos, uint32_t& value);
  bool U32BE(uint64_t pos, uint32_t& value);
  bool U64LE(uint64_t pos, uint64_t& value);
  bool U64BE(uint64_t pos, uint64_t& value);
  bool Equals(uint64_t pos, const void* bytes, size_t n);

  // The first occurrence of pattern (a static constant: its address keys the
  // search memory) at or after pos whose last byte lies before end.
  bool Find(const char* pattern, size_t length, uint64_t pos, uint64_t end, uint64_t& found);

 private:
  bool Scan(const char* pattern, size_t length, uint64_t pos, uint64_t end, uint64_t& found);
  ReaderScratch::Search* Remembered(const char* pattern);

  CarveSource& m_source;
  uint64_t m_start;
  uint64_t m_available;
  const uint8_t* m_prefetched;
  size_t m_prefetchedLength;
  ReaderScratch& m_scratch;
  size_t m_readSize;
  uint64_t m_windowPos = 0;
  size_t m_windowLength = 0;
};

// Little- and big-endian loads from bytes already bounds-checked by the caller.
inline uint16_t LoadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint16_t LoadBE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t LoadLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline uint32_t LoadBE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         static_cast<uint32_t>(p[3]);
}
inline uint64_t LoadLE64(const uint8_t* p) { return LoadLE32(p) | static_cast<uint64_t>(LoadLE32(p + 4)) << 32; }
inline uint64_t LoadBE64(const uint8_t* p) { return static_cast<uint64_t>(LoadBE32(p)) << 32 | LoadBE32(p + 4); }
