/*
 * Serves reads of one candidate from two places: the bytes the caller already holds, and a single
 * window in the shared scratch that is refilled from the source. View gives a run of a requested
 * length and moves the window when needed; Span gives whatever is held at a position and turns to
 * View when nothing is. The fixed-width loads and Equals rest on View, and Find scans run by run
 * through Span. Past searches are remembered in the scratch by absolute offset, so a reader for a
 * later candidate can use them too.
 */
#include "engine/carving/candidate_reader.h"

#include <algorithm>
#include <cstring>

// A limit at or below start gives an empty region. m_prefetchedLength is computed from
// m_available, so m_available must stay declared before it. The window length starts at 0, so
// bytes that another reader left in the scratch are not taken for this candidate's.
CandidateReader::CandidateReader(CarveSource& source, uint64_t start, uint64_t limit, const uint8_t* prefetched,
                                 size_t prefetchedLength, ReaderScratch& scratch, size_t readSize)
    : m_source(source),
      m_start(start),
      m_available(limit > start ? limit - start : 0),
      m_prefetched(prefetched),
      m_prefetchedLength(prefetched != nullptr ? static_cast<size_t>(std::min<uint64_t>(prefetchedLength, m_available))
                                               : 0),
      m_scratch(scratch),
      m_readSize(std::min(readSize, kWindow)) {}

const uint8_t* CandidateReader::View(uint64_t pos, size_t n) {
  // Compared by subtraction because pos may come from a length field in the data and pos + n could
  // overflow; past this line the sums stay within the region.
  if (n > kWindow || pos > m_available || n > m_available - pos) return nullptr;
  // A run crossing the end of the prefetched bytes is not pieced together: with 4096 held, 16
  // bytes at 4090 are read from the source as a whole.
  if (pos + n <= m_prefetchedLength) return m_prefetched + pos;
  if (pos >= m_windowPos && pos + n <= m_windowPos + m_windowLength)
    return m_scratch.window.data() + (pos - m_windowPos);
  size_t want = static_cast<size_t>(std::min<uint64_t>(std::max(m_readSize, n), m_available - pos));
  // The buffer only grows here, so m_windowLength, not its size, tells how many bytes are valid.
  if (m_scratch.window.size() < want) m_scratch.window.resize(want);
  m_windowPos = pos;
  m_windowLength = m_source.ReadAt(m_start + pos, m_scratch.window.data(), want);
  return m_windowLength >= n ? m_scratch.window.data() : nullptr;
}

size_t CandidateReader::Span(uint64_t pos, const uint8_t*& data) {
  if (pos >= m_available) return 0;
  if (pos < m_prefetchedLength) {
    data = m_prefetched + pos;
    return m_prefetchedLength - static_cast<size_t>(pos);
  }
  // Moving the window to pos makes it start there, so the run returned below is as long as the
  // read allowed.
  if (pos < m_windowPos || pos >= m_windowPos + m_windowLength) {
    if (View(pos, 1) == nullptr) return 0;
  }
  data = m_scratch.window.data() + (pos - m_windowPos);
  return m_windowLength - static_cast<size_t>(pos - m_windowPos);
}

bool CandidateReader::U8(uint64_t pos, uint8_t& value) {
  const uint8_t* p = View(pos, 1);
  if (p == nullptr) return false;
  value = *p;
  return true;
}

namespace {

// N must be the number of bytes that Loader reads, as View vouches for no more. On failure value
// stays unchanged.
template <typename T, size_t N, T (*Loader)(const uint8_t*)>
bool LoadAt(CandidateReader& reader, uint64_t pos, T& value) {
  const uint8_t* p = reader.View(pos, N);
  if (p == nullptr) return false;
  value = Loader(p);
  return true;
}

}  // namespace

bool CandidateReader::U16LE(uint64_t pos, uint16_t& value) { return LoadAt<uint16_t, 2, LoadLE16>(*this, pos, value); }
bool CandidateReader::U16BE(uint64_t pos, uint16_t& value) { return LoadAt<uint16_t, 2, LoadBE16>(*this, pos, value); }
bool CandidateReader::U32LE(uint64_t pos, uint32_t& value) { return LoadAt<uint32_t, 4, LoadLE32>(*this, pos, value); }
bool CandidateReader::U32BE(uint64_t pos, uint32_t& value) { return LoadAt<uint32_t, 4, LoadBE32>(*this, pos, value); }
bool CandidateReader::U64LE(uint64_t pos, uint64_t& value) { return LoadAt<uint64_t, 8, LoadLE64>(*this, pos, value); }
bool CandidateReader::U64BE(uint64_t pos, uint64_t& value) { return LoadAt<uint64_t, 8, LoadBE64>(*this, pos, value); }

bool CandidateReader::Equals(uint64_t pos, const void* bytes, size_t n) {
  const uint8_t* p = View(pos, n);
  return p != nullptr && std::memcmp(p, bytes, n) == 0;
}

ReaderScratch::Search* CandidateReader::Remembered(const char* pattern) {
  // Compares addresses, not text, and ignores the length, so one pattern address must always come
  // with the same length.
  for (ReaderScratch::Search& search : m_scratch.searches)
    if (search.pattern == pattern) return &search;
  return nullptr;
}

bool CandidateReader::Find(const char* pattern, size_t length, uint64_t pos, uint64_t end, uint64_t& found) {
  end = std::min(end, m_available);
  if (length == 0 || pos >= end || end - pos < length) return false;
  const uint64_t absPos = m_start + pos;
  const uint64_t absEnd = m_start + end;
  ReaderScratch::Search* memo = Remembered(pattern);
  uint64_t from = pos;
  if (memo != nullptr && memo->from <= absPos) {
    // The memory says where the next match after memo->from is, or how far
    // there is none; both hold for any later starting point.
    if (memo->hit && memo->found >= absPos) {
      // The remembered match is the first one from absPos on, so if it ends past absEnd, no
      // earlier one can fit.
      if (memo->found + length > absEnd) return false;
      found = memo->found - m_start;
      return true;
    }
    if (!memo->hit) {
      if (memo->searched >= absEnd) return false;
      // Resumes length - 1 bytes before the searched end, for a match lying across it. With length
      // 4 and searched 1000 that is 997: a match at 996 would have ended at byte 999, already
      // covered.
      if (memo->searched >= absPos + length) from = memo->searched - m_start - (length - 1);
    }
  }
  // A new pattern takes the four slots in turn, the fifth replacing the first.
  if (memo == nullptr) memo = &m_scratch.searches[m_scratch.nextSearch++ % 4];
  // A resumed search keeps the older from, since the old and new stretches join without a gap.
  if (memo->pattern != pattern || from == pos) {
    memo->pattern = pattern;
    memo->from = absPos;
  }
  bool hit = Scan(pattern, length, from, end, found);
  memo->hit = hit;
  memo->found = hit ? m_start + found : 0;
  memo->searched = hit ? 0 : absEnd;
  return hit;
}

bool CandidateReader::Scan(const char* pattern, size_t length, uint64_t pos, uint64_t end, uint64_t& found) {
  const uint8_t first = static_cast<uint8_t>(pattern[0]);
  while (pos + length <= end) {
    const uint8_t* data = nullptr;
    size_t n = Span(pos, data);
    if (n == 0) return false;
    n = static_cast<size_t>(std::min<uint64_t>(n, end - pos));
    const uint8_t* hit = static_cast<const uint8_t*>(std::memchr(data, first, n));
    if (hit == nullptr) {
      pos += n;
      continue;
    }
    pos += static_cast<uint64_t>(hit - data);
    if (pos + length > end) return false;
    // Equals may refill the window when the pattern runs past the held bytes, which makes data
    // stale; each round therefore asks Span again.
    if (Equals(pos, pattern, length)) {
      found = pos;
      return true;
    }
    // Steps one byte, not length, so overlapping starts are tried: "aab" in "aaab" fails at 0 and
    // matches at 1.
    ++pos;
  }
  return false;
}
