// What the carving tests share: the scanner run over an image in memory, and
// the bytes that images are built from (real samples, garbage, raw fields).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/carving/carver.h"
#include "test/unit/engine_samples.h"

inline constexpr size_t kSector = 512;

struct Collector : CarveObserver {
  std::vector<CarvedFile> files;
  uint64_t lastExamined = 0;
  uint64_t stopAfter = UINT64_MAX;  // examined bytes after which Continue() says stop
  void OnFile(const CarvedFile& file) override { files.push_back(file); }
  bool Continue(uint64_t examined) override {
    lastExamined = examined;
    return examined < stopAfter;
  }
};

// The whole image as one region whose clusters are that size (the blocks of an
// ext2 file system at the image's start, with blockMaps).
inline std::vector<CarvedFile> Carve(const std::vector<uint8_t>& image, uint64_t cluster = kSector,
                                     bool blockMaps = false) {
  MemorySource source(image.data(), image.size());
  Collector collector;
  CarveRegion whole;
  whole.end = image.size();
  whole.cluster = cluster;
  whole.blockMaps = blockMaps;
  CarveRegions(source, {whole}, collector);
  return collector.files;
}

inline std::vector<uint8_t> Garbage(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(n);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

inline void Append(std::vector<uint8_t>& image, const std::vector<uint8_t>& bytes) {
  image.insert(image.end(), bytes.begin(), bytes.end());
}

inline const CarveSample& SampleOf(const char* extension) {
  for (const CarveSample& s : CarveSamples())
    if (s.extension == extension) return s;
  static CarveSample none;
  ADD_FAILURE() << "no sample " << extension;
  return none;
}

inline void PutLE32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
