// AVI: a RIFF form of type "AVI " that opens with its header list, followed by
// the "AVIX" forms of an OpenDML file larger than one RIFF form can hold.
#include "engine/carving/carve_format.h"
#include "engine/carving/riff_form.h"

#include <cstring>

namespace {

constexpr unsigned kMaxExtensions = 1 << 16;

bool MeasureAvi(CandidateReader& reader, CarveMatch& match) {
  static const char* const kWanted[] = {"LIST"};
  RiffForm form;
  if (!ReadRiffForm(reader, 0, "AVI ", kWanted, 1, form) || std::memcmp(form.firstChunk, "LIST", 4) != 0 ||
      !reader.Equals(20, "hdrl", 4))
    return false;
  uint64_t end = form.end;
  for (unsigned i = 0; i < kMaxExtensions && ReadRiffForm(reader, end, "AVIX", kWanted, 1, form); ++i) end = form.end;
  match.size = end;
  match.verified = true;
  return true;
}

}  // namespace

extern const CarveFormat kAviFormat = {"avi", "avi", 0, 4, "RIFF", 64 * kGiB, MeasureAvi, nullptr};
