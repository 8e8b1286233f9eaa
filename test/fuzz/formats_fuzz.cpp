// libFuzzer target over the carving parsers and the scanner. Every format's
// parser gets the input as a candidate (its signature written in, so that the
// fuzzer need not find it), the content check reads a part of it as a file of
// that format's name with the rest following it on the medium, then the scanner
// carves the input as a device. A parser may reject anything, but must never
// read out of bounds, report a file past the end of its region, or run without
// bound.
#include <cstring>
#include <string>
#include <vector>

#include "engine/carving/carve_format.h"
#include "engine/carving/carver.h"
#include "engine/carving/content_check.h"

namespace {

struct BoundsCheck final : CarveObserver {
  uint64_t size;
  explicit BoundsCheck(uint64_t deviceSize) : size(deviceSize) {}
  void OnFile(const CarvedFile& file) override {
    if (file.size == 0 || (file.pieces.empty() && file.offset + file.size > size)) __builtin_trap();
    // A file in pieces: each on the device, in order, not overlapping, adding up to its size.
    uint64_t total = 0, after = file.offset;
    for (const CarvePiece& piece : file.pieces) {
      if (piece.length == 0 || piece.offset < after || piece.offset + piece.length > size) __builtin_trap();
      total += piece.length;
      after = piece.offset + piece.length;
    }
    if (!file.pieces.empty() && (file.pieces[0].offset != file.offset || total != file.size)) __builtin_trap();
  }
  bool Continue(uint64_t) override { return true; }
};

std::vector<uint8_t> WithSignature(const CarveFormat& format, const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  if (bytes.size() < format.magicOffset + format.magicLength) bytes.resize(format.magicOffset + format.magicLength);
  std::memcpy(bytes.data() + format.magicOffset, format.magic, format.magicLength);
  return bytes;
}

void MeasureAsCandidate(const CarveFormat& format, const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes = WithSignature(format, data, size);
  MemorySource source(bytes.data(), bytes.size());
  ReaderScratch scratch;
  // Half the time the parser reads through the source alone, half from memory it was handed.
  const bool prefetched = size > 0 && (data[size - 1] & 1);
  CandidateReader reader(source, 0, bytes.size(), prefetched ? bytes.data() : nullptr, bytes.size(), scratch);
  CarveMatch match;
  if (format.measure(reader, match) && match.size > bytes.size()) __builtin_trap();
}

// A part of the input (how much, by its first byte) as a file named as one of
// the format, the rest what follows it on the medium.
void CheckAsNamed(const CarveFormat& format, const uint8_t* data, size_t size) {
  if (size == 0) return;
  std::vector<uint8_t> bytes = WithSignature(format, data + 1, size - 1);
  MemorySource source(bytes.data(), bytes.size());
  CheckContent(source, bytes.size() * data[0] / 255, std::string("file.") + format.extension);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CarveFormatList formats = CarveFormats();
  if (size > 0) MeasureAsCandidate(*formats.items[data[0] % formats.count], data + 1, size - 1);
  if (size > 0) CheckAsNamed(*formats.items[data[0] % formats.count], data + 1, size - 1);
  MemorySource device(data, size);
  BoundsCheck check(size);
  CarveRegions(device, {{0, size}}, check);
  return 0;
}
