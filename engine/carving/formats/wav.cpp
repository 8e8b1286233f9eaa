// WAV: a RIFF form of type "WAVE" holding a "fmt " and a "data" chunk.
#include "engine/carving/carve_format.h"
#include "engine/carving/riff_form.h"

namespace {

bool MeasureWav(CandidateReader& reader, CarveMatch& match) {
  static const char* const kWanted[] = {"fmt ", "data"};
  RiffForm form;
  if (!ReadRiffForm(reader, 0, "WAVE", kWanted, 2, form) || form.found != 3) return false;
  match.size = form.end;
  return true;
}

}  // namespace

extern const CarveFormat kWavFormat = {"wav", "wav", 0, 4, "RIFF", 4 * kGiB, MeasureWav, nullptr};
