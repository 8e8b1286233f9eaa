// A broken candidate read again through the free space that the files found
// leave (ClusterMap::FreeRuns): the clusters of files listed by name and of
// verified files are passed over, so a file written around them reads whole.
// Where the reading breaks, a small stretch of free space before the break
// may hold no part of the file (a folder's cluster, the last cluster of a file
// not found): such stretches are left out in turn and the file read again, a
// few times at most. Only a file whose content checks is taken. One thread
// (the scanner's).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/carving/carve_format.h"
#include "engine/carving/carver.h"
#include "engine/carving/split_search.h"

// Pieces that a file read through the free space may lie in.
constexpr unsigned kMaxPieces = 64;
// Reads of a file without one of its small pieces at most, and the longest
// piece (in clusters) that may be left out.
constexpr unsigned kMaxRereads = 16;
constexpr uint64_t kLeftOutClusters = 4;

// True when the candidate of format at start reads whole and checked through
// the free space, in more than one piece; match and pieces (their lengths
// adding up to match.size) then hold it. scratch is forgotten before each read.
bool ReadThroughFreeSpace(CarveSource& device, const CarveFormat& format, uint64_t start, const ClusterMap& clusters,
                          ReaderScratch& scratch, CarveMatch& match, std::vector<CarvePiece>& pieces);

// format's measure of the candidate at start seen through pieces, which must
// hold it whole. scratch is forgotten first.
bool MeasurePieces(CarveSource& device, const CarveFormat& format, uint64_t start,
                   const std::vector<CarvePiece>& pieces, ReaderScratch& scratch, CarveMatch& match);

// Pieces cut to a file of size bytes (no more than they hold), the empty ones
// at the end dropped.
void CutToSize(std::vector<CarvePiece>& pieces, uint64_t size);
