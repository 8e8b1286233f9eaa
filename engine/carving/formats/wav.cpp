// WAV: a RIFF form of type "WAVE" holding a "fmt " and a "data" chunk. The
// format chunk must describe samples that can be: channels, a rate, and for
// PCM a block of one sample per channel. PCM data itself is any bytes: nothing
// in it can be checked, so a recording stands on its stated lengths.
#include <cstring>

#include "engine/carving/carve_format.h"
#include "engine/carving/riff_form.h"

namespace {

constexpr uint16_t kPcm = 1, kFloat = 3, kExtensible = 0xFFFE;

bool SoundFormat(CandidateReader& reader, const RiffChunk& fmt) {
  const uint8_t* f = fmt.length >= 16 ? reader.View(fmt.data, 16) : nullptr;
  if (f == nullptr) return false;
  const uint16_t tag = LoadLE16(f), channels = LoadLE16(f + 2), align = LoadLE16(f + 12), bits = LoadLE16(f + 14);
  if (channels == 0 || LoadLE32(f + 4) == 0 || align == 0) return false;
  if (tag != kPcm && tag != kFloat && tag != kExtensible) return true;
  return bits != 0 && align == channels * ((bits + 7u) / 8u);
}

bool MeasureWav(CandidateReader& reader, CarveMatch& match) {
  static const char* const kWanted[] = {"fmt ", "data"};
  RiffForm form;
  if (!ReadRiffForm(reader, 0, "WAVE", kWanted, 2, form) || form.found != 3) return false;
  RiffChunk chunk;
  for (uint64_t pos = 12; pos < form.end && ReadRiffChunk(reader, pos, form.end, chunk); pos = chunk.next)
    if (std::memcmp(chunk.id, "fmt ", 4) == 0) {
      if (!SoundFormat(reader, chunk)) return false;
      match.size = form.end;
      return true;
    }
  return false;
}

}  // namespace

extern const CarveFormat kWavFormat = {"wav", "wav", 0, 4, "RIFF", 4 * kGiB, MeasureWav, nullptr};
