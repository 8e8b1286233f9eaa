/*
 * Feeds an entry's bytes span by span into zlib's running CRC-32, either as they lie or as
 * InflateRange hands them out, and reports a match only when the range was read to its end and the
 * sum agrees.
 */
#include "engine/carving/zip_entry_check.h"

#include <zlib.h>

#include "engine/carving/inflate_check.h"

namespace {

constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;

EntryCheck CheckDeflated(CandidateReader& reader, const ZipEntry& entry) {
  uLong crc = crc32(0, Z_NULL, 0);
  uint64_t produced = 0;
  const bool ended =
      InflateRange(reader, entry.data, entry.compressed, false, entry.uncompressed, [&](const uint8_t* data, size_t n) {
        crc = crc32(crc, data, static_cast<uInt>(n));
        produced += n;
      });
  return ended && produced == entry.uncompressed && crc == entry.crc ? EntryCheck::kMatches : EntryCheck::kDiffers;
}

}  // namespace

EntryCheck CheckZipEntry(CandidateReader& reader, const ZipEntry& entry) {
  if (entry.method == kDeflated) return CheckDeflated(reader, entry);
  if (entry.method != kStored) return EntryCheck::kUnchecked;
  // Stored data is its own output, so two different sizes, say 100 and 120, rule the entry out
  // before a byte is read.
  if (entry.compressed != entry.uncompressed) return EntryCheck::kDiffers;
  uLong crc = crc32(0, Z_NULL, 0);
  const bool read = ForEachSpan(reader, entry.data, entry.compressed, [&](const uint8_t* data, size_t n) {
    crc = crc32(crc, data, static_cast<uInt>(n));
    return true;
  });
  return read && crc == entry.crc ? EntryCheck::kMatches : EntryCheck::kDiffers;
}
