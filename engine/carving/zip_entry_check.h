// The CRC-32 check of one ZIP entry: its data inflated (or taken as stored)
// through a candidate reader and compared with the checksum and size that the
// central directory gives. This is what tells a document joined from the right
// pieces from one with other data inside. Pure; any thread.
#pragma once

#include <cstdint>

#include "engine/carving/candidate_reader.h"

struct ZipEntry {
  uint64_t data = 0;  // offset of the entry's data from the candidate's start
  uint64_t compressed = 0;
  uint64_t uncompressed = 0;
  uint32_t crc = 0;
  uint16_t method = 0;
};

enum class EntryCheck { kMatches, kDiffers, kUnchecked };

// kUnchecked for a method other than stored or deflated.
EntryCheck CheckZipEntry(CandidateReader& reader, const ZipEntry& entry);
