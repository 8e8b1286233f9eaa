#include "engine/carving/zip_entry_check.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

namespace {

constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
constexpr size_t kOutput = 64 * 1024;

// Feeds the entry's compressed bytes to consume(data, n) a span at a time; false
// when they cannot all be read or consume says stop.
template <typename Consume>
bool ForEachSpan(CandidateReader& reader, const ZipEntry& entry, Consume&& consume) {
  for (uint64_t pos = entry.data, end = entry.data + entry.compressed; pos < end;) {
    const uint8_t* data = nullptr;
    size_t n = reader.Span(pos, data);
    if (n == 0) return false;
    n = static_cast<size_t>(std::min<uint64_t>(n, end - pos));
    if (!consume(data, n)) return false;
    pos += n;
  }
  return true;
}

struct Inflater {
  z_stream stream{};
  bool open = false;
  Inflater() { open = inflateInit2(&stream, -MAX_WBITS) == Z_OK; }
  ~Inflater() {
    if (open) inflateEnd(&stream);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
};

EntryCheck CheckDeflated(CandidateReader& reader, const ZipEntry& entry) {
  Inflater inflater;
  if (!inflater.open) return EntryCheck::kUnchecked;
  std::unique_ptr<Bytef[]> out(new Bytef[kOutput]);
  uLong crc = crc32(0, Z_NULL, 0);
  uint64_t produced = 0;
  int status = Z_OK;
  const bool fed = ForEachSpan(reader, entry, [&](const uint8_t* data, size_t n) {
    inflater.stream.next_in = const_cast<Bytef*>(data);
    inflater.stream.avail_in = static_cast<uInt>(n);
    while (inflater.stream.avail_in > 0 && status == Z_OK) {
      inflater.stream.next_out = out.get();
      inflater.stream.avail_out = kOutput;
      status = inflate(&inflater.stream, Z_NO_FLUSH);
      const size_t made = kOutput - inflater.stream.avail_out;
      crc = crc32(crc, out.get(), static_cast<uInt>(made));
      produced += made;
      if (produced > entry.uncompressed) return false;
    }
    return status == Z_OK || status == Z_STREAM_END;
  });
  return fed && status == Z_STREAM_END && produced == entry.uncompressed && crc == entry.crc ? EntryCheck::kMatches
                                                                                               : EntryCheck::kDiffers;
}

}  // namespace

EntryCheck CheckZipEntry(CandidateReader& reader, const ZipEntry& entry) {
  if (entry.method == kDeflated) return CheckDeflated(reader, entry);
  if (entry.method != kStored) return EntryCheck::kUnchecked;
  if (entry.compressed != entry.uncompressed) return EntryCheck::kDiffers;
  uLong crc = crc32(0, Z_NULL, 0);
  const bool read = ForEachSpan(reader, entry, [&](const uint8_t* data, size_t n) {
    crc = crc32(crc, data, static_cast<uInt>(n));
    return true;
  });
  return read && crc == entry.crc ? EntryCheck::kMatches : EntryCheck::kDiffers;
}
