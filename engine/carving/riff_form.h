// The RIFF container shared by WAV and AVI: a "RIFF" header with the form's size
// and type, then chunks (four-character id, little-endian size, data padded to
// an even length) that must tile the form exactly.
#pragma once

#include <cstdint>

#include "engine/carving/candidate_reader.h"

struct RiffForm {
  uint64_t end = 0;         // first byte after the form
  char firstChunk[4] = {};  // id of the form's first chunk
  unsigned found = 0;       // bit i set: wanted[i] is one of the form's chunks
};

// Reads the form whose "RIFF" header is at pos and whose type must be formType.
bool ReadRiffForm(CandidateReader& reader, uint64_t pos, const char* formType, const char* const* wanted,
                  unsigned wantedCount, RiffForm& form);
