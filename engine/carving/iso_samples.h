// The sample tables of an ISO base media movie (MP4, MOV, 3GP) checked against
// the file that holds them: every sample that the chunk offsets ("stco",
// "co64"), chunk runs ("stsc") and sizes ("stsz") place must lie inside the
// file and inside one of its "mdat" boxes, and the tables must agree on how
// many samples there are. Samples of H.264 and H.265 video ("avc1", "avc3",
// "hvc1", "hev1") are a chain of length-prefixed NAL units that must add up to
// the sample's size exactly, each with a sound NAL header: data of another
// file where such a sample should be breaks the chain. Pure; any thread.
//
// A reassembly joins two pieces and calls CheckMovieSamples() on a reader over
// the joined bytes with the boxes a walk over them found: kChecked confirms
// the join; kBroken gives, in brokenAt and checkedUntil, where the first
// sample failed and how far the samples before it had checked.
#pragma once

#include <cstdint>

#include "engine/carving/candidate_reader.h"

// Where a box's payload lies, from the file's start.
struct BoxSpan {
  uint64_t begin = 0;
  uint64_t end = 0;
};

struct MovieBoxes {
  static constexpr unsigned kMaxMdat = 8;
  BoxSpan moov;
  BoxSpan mdat[kMaxMdat];
  unsigned mdatCount = 0;
  bool tooManyMdat = false;  // more "mdat" boxes than are kept: samples not placed
};

enum class SamplesVerdict {
  kUnchecked,  // no sample tables to check, or tables too large to hold
  kFit,        // every sample lies where the file has media data; contents unchecked
  kChecked,    // as kFit, and the video samples' NAL chains all add up
  kBroken,     // a sample lies outside the media data, or its content is not video
};

struct SamplesResult {
  SamplesVerdict verdict = SamplesVerdict::kUnchecked;
  uint64_t brokenAt = 0;      // kBroken: the failing sample's offset (0: the tables themselves)
  uint64_t checkedUntil = 0;  // kBroken: end of the last checked sample before it
};

// fileEnd: the file's size as its top-level boxes give it.
SamplesResult CheckMovieSamples(CandidateReader& reader, const MovieBoxes& boxes, uint64_t fileEnd);
