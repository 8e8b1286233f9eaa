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

// One chunk of a form: its id, where its data lies, and where the next begins.
struct RiffChunk {
  char id[4] = {};
  uint64_t data = 0;
  uint64_t length = 0;
  uint64_t next = 0;
};

// The chunk at pos, inside a form or list that ends at end; false when no chunk
// header fits there or its id is not four printable characters.
bool ReadRiffChunk(CandidateReader& reader, uint64_t pos, uint64_t end, RiffChunk& chunk);

// Reads the form whose "RIFF" header is at pos and whose type must be formType.
bool ReadRiffForm(CandidateReader& reader, uint64_t pos, const char* formType, const char* const* wanted,
                  unsigned wantedCount, RiffForm& form);
