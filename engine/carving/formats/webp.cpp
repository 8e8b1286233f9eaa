// WebP: a RIFF form of type "WEBP" whose first chunk is the image itself (a
// lossy "VP8 " frame with its start code, a lossless "VP8L" bitstream with its
// signature byte) or the "VP8X" header of an extended file (alpha, animation,
// metadata). The form's chunks must tile its stated size exactly.
#include <cstring>

#include "engine/carving/carve_format.h"
#include "engine/carving/riff_form.h"

namespace {

bool MeasureWebp(CandidateReader& reader, CarveMatch& match) {
  static const char* const kWanted[] = {"VP8 ", "VP8L", "VP8X"};
  RiffForm form;
  if (!ReadRiffForm(reader, 0, "WEBP", kWanted, 3, form) || form.found == 0) return false;
  const bool checks = (std::memcmp(form.firstChunk, "VP8 ", 4) == 0 && reader.Equals(23, "\x9D\x01\x2A", 3)) ||
                      (std::memcmp(form.firstChunk, "VP8L", 4) == 0 && reader.Equals(20, "\x2F", 1)) ||
                      std::memcmp(form.firstChunk, "VP8X", 4) == 0;
  if (!checks) return false;
  match.size = form.end;
  return true;
}

}  // namespace

extern const CarveFormat kWebpFormat = {"webp", "webp", 0, 4, "RIFF", 1 * kGiB, MeasureWebp, nullptr};
