/*
 * Walks the chunks of a RIFF form from header to header, without reading their data.
 * ReadRiffForm() bounds the form by its size field, then steps from each chunk to the next through
 * ReadRiffChunk(), noting which wanted ids it meets. Anything that does not land exactly on the
 * form's end fails.
 */
#include "engine/carving/riff_form.h"

#include <cstring>

namespace {

constexpr unsigned kMaxChunks = 1 << 20;

bool IsFourCC(const uint8_t* id) {
  for (int i = 0; i < 4; ++i)
    if (id[i] < 0x20 || id[i] > 0x7E) return false;
  return true;
}

}  // namespace

bool ReadRiffChunk(CandidateReader& reader, uint64_t pos, uint64_t end, RiffChunk& chunk) {
  const uint8_t* c = end >= pos + 8 ? reader.View(pos, 8) : nullptr;
  if (c == nullptr || !IsFourCC(c)) return false;
  std::memcpy(chunk.id, c, 4);
  chunk.data = pos + 8;
  chunk.length = LoadLE32(c + 4);
  // Lengths exclude the pad byte: data at 20 of length 5 puts the next chunk at 26. The result may
  // lie past end, which callers must check.
  chunk.next = chunk.data + chunk.length + (chunk.length & 1);
  // A last chunk of odd length may lack its pad byte inside the form.
  if (chunk.next == end + 1 && (chunk.length & 1)) chunk.next = end;
  return true;
}

bool ReadRiffForm(CandidateReader& reader, uint64_t pos, const char* formType, const char* const* wanted,
                  unsigned wantedCount, RiffForm& form) {
  const uint8_t* h = reader.View(pos, 12);
  if (h == nullptr || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, formType, 4) != 0) return false;
  const uint64_t size = LoadLE32(h + 4);
  // The size counts from the form type on, hence at least 4.
  if (size < 4 || size > reader.Available() - pos - 8) return false;
  form.end = pos + 8 + size;
  form.found = 0;
  uint64_t p = pos + 12;
  RiffChunk c;
  for (unsigned chunk = 0; p < form.end; ++chunk) {
    if (chunk >= kMaxChunks || !ReadRiffChunk(reader, p, form.end, c)) return false;
    if (chunk == 0) std::memcpy(form.firstChunk, c.id, 4);
    for (unsigned i = 0; i < wantedCount; ++i)
      if (std::memcmp(c.id, wanted[i], 4) == 0) form.found |= 1u << i;
    p = c.next;
  }
  // A last chunk longer than the form leaves p beyond its end.
  return p == form.end;
}
