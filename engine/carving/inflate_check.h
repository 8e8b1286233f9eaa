// Deflated data read through a candidate reader and inflated to its end: what
// tells a ZIP entry or a PDF stream joined from the right pieces from one with
// other data inside (the deflate structure breaks, or the checksum differs).
// Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/carving/candidate_reader.h"

// Feeds the bytes [pos, pos + length) to consume(data, n) a span at a time;
// false when they cannot all be read or consume says stop.
bool ForEachSpan(CandidateReader& reader, uint64_t pos, uint64_t length,
                 const std::function<bool(const uint8_t*, size_t)>& consume);

// Inflates the bytes [pos, pos + length): raw deflate, or a zlib stream whose
// Adler-32 zlib checks. Hands what comes out to produced(data, n); more than
// maxOutput bytes out is a failure. True when the stream ends within the bytes.
bool InflateRange(CandidateReader& reader, uint64_t pos, uint64_t length, bool zlibStream, uint64_t maxOutput,
                  const std::function<void(const uint8_t*, size_t)>& produced);
