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

bool ReadRiffForm(CandidateReader& reader, uint64_t pos, const char* formType, const char* const* wanted,
                  unsigned wantedCount, RiffForm& form) {
  const uint8_t* h = reader.View(pos, 12);
  if (h == nullptr || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, formType, 4) != 0) return false;
  const uint64_t size = LoadLE32(h + 4);
  if (size < 4 || size > reader.Available() - pos - 8) return false;
  form.end = pos + 8 + size;
  form.found = 0;
  uint64_t p = pos + 12;
  for (unsigned chunk = 0; p < form.end; ++chunk) {
    const uint8_t* c = reader.View(p, 8);
    if (c == nullptr || chunk >= kMaxChunks || !IsFourCC(c)) return false;
    if (chunk == 0) std::memcpy(form.firstChunk, c, 4);
    for (unsigned i = 0; i < wantedCount; ++i)
      if (std::memcmp(c, wanted[i], 4) == 0) form.found |= 1u << i;
    const uint64_t length = LoadLE32(c + 4);
    p += 8 + length + (length & 1);
    // A last chunk of odd length may lack its pad byte inside the form.
    if (p == form.end + 1 && (length & 1)) p = form.end;
  }
  return p == form.end;
}
