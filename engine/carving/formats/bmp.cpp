// BMP: the file header states the file's size; it is believed only when the
// info header is sane and the pixel array that it describes fits that size.
#include "engine/carving/carve_format.h"

namespace {

// Writers may pad a file a little past its pixels.
constexpr uint64_t kSlack = 1024;
// Bounds the size arithmetic: at 32 bits a pixel, 2^19 bytes a row times 2^17 rows is 2^36, far
// inside 64 bits.
constexpr uint32_t kMaxDimension = 1 << 17;

struct BmpInfo {
  uint32_t headerSize = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t planes = 0;
  uint16_t bitCount = 0;
  uint32_t compression = 0;
  uint32_t imageSize = 0;
  uint64_t profileEnd = 0;  // end of an ICC profile stored after the pixels
};

// A negative height marks rows stored top down; 0xFFFFFFFE gives 2. 0x80000000 stays as it is and
// fails the kMaxDimension test.
uint32_t Magnitude(uint32_t value) { return (value & 0x80000000u) ? 0u - value : value; }

bool ReadInfo(CandidateReader& reader, BmpInfo& info) {
  if (!reader.U32LE(14, info.headerSize)) return false;
  switch (info.headerSize) {
    // This short header has 16-bit dimensions and no compression field, which stays 0, so the size
    // comes from the row length.
    case 12: {
      const uint8_t* h = reader.View(14, 12);
      if (h == nullptr) return false;
      info.width = LoadLE16(h + 4);
      info.height = LoadLE16(h + 6);
      info.planes = LoadLE16(h + 8);
      info.bitCount = LoadLE16(h + 10);
      return true;
    }
    case 40:
    case 52:
    case 56:
    case 64:
    case 108:
    case 124: {
      const uint8_t* h = reader.View(14, info.headerSize);
      if (h == nullptr) return false;
      info.width = LoadLE32(h + 4);
      info.height = Magnitude(LoadLE32(h + 8));
      info.planes = LoadLE16(h + 12);
      info.bitCount = LoadLE16(h + 14);
      info.compression = LoadLE32(h + 16);
      info.imageSize = LoadLE32(h + 20);
      // The profile's offset counts from the info header, hence the 14 bytes of file header added.
      if (info.headerSize == 124 && LoadLE32(h + 116) != 0)
        info.profileEnd = 14 + static_cast<uint64_t>(LoadLE32(h + 112)) + LoadLE32(h + 116);
      return true;
    }
    default: return false;
  }
}

bool MeasureBmp(CandidateReader& reader, CarveMatch& match) {
  uint32_t reserved = 0, declared = 0, offset = 0;
  BmpInfo info;
  if (!reader.U32LE(2, declared) || !reader.U32LE(6, reserved) || !reader.U32LE(10, offset) || reserved != 0 ||
      !ReadInfo(reader, info))
    return false;
  const uint64_t size = declared;
  const uint64_t pixelsAt = offset;
  const uint16_t b = info.bitCount;
  if (info.planes != 1 || !(b == 1 || b == 4 || b == 8 || b == 16 || b == 24 || b == 32)) return false;
  if (info.width == 0 || info.width > kMaxDimension || info.height == 0 || info.height > kMaxDimension) return false;
  if (info.compression > 6 || pixelsAt < 14 + info.headerSize || pixelsAt >= size) return false;
  // Stands for run-length and embedded JPEG or PNG data, whose length cannot be computed from the
  // dimensions.
  uint64_t need = pixelsAt + info.imageSize;
  if (info.compression == 0 || info.compression == 3 || info.compression == 6) {
    // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, so 151 / 32 * 4 gives 16
    // bytes.
    uint64_t stride = (static_cast<uint64_t>(info.width) * b + 31) / 32 * 4;
    need = pixelsAt + stride * info.height;
  }
  // A profile raises only the upper bound; the lower one stays at the end of the pixels.
  uint64_t most = (need > info.profileEnd ? need : info.profileEnd) + kSlack;
  if (size < need || size > most || size > reader.Available()) return false;
  // Only headers were read, so match.verified is not set here.
  match.size = size;
  return true;
}

}  // namespace

extern const CarveFormat kBmpFormat = {"bmp", "bmp", 0, 2, "BM", 4 * kGiB, MeasureBmp, nullptr};
