/*
 * Inflates a byte range through one zlib stream, without holding the whole input or output.
 * ForEachSpan cuts the range into the spans that the reader offers, and InflateRange feeds each to
 * zlib, passing the output on in pieces of up to 64 KiB. The zlib status, kept across spans,
 * decides the result.
 */
#include "engine/carving/inflate_check.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

namespace {

constexpr size_t kOutput = 64 * 1024;

struct Inflater {
  z_stream stream{};
  bool open = false;
  explicit Inflater(int windowBits) { open = inflateInit2(&stream, windowBits) == Z_OK; }
  ~Inflater() {
    if (open) inflateEnd(&stream);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
};

}  // namespace

bool ForEachSpan(CandidateReader& reader, uint64_t pos, uint64_t length,
                 const std::function<bool(const uint8_t*, size_t)>& consume) {
  for (const uint64_t end = pos + length; pos < end;) {
    const uint8_t* data = nullptr;
    size_t n = reader.Span(pos, data);
    if (n == 0) return false;
    n = static_cast<size_t>(std::min<uint64_t>(n, end - pos));
    if (!consume(data, n)) return false;
    pos += n;
  }
  return true;
}

bool InflateRange(CandidateReader& reader, uint64_t pos, uint64_t length, bool zlibStream, uint64_t maxOutput,
                  const std::function<void(const uint8_t*, size_t)>& produced) {
  Inflater inflater(zlibStream ? MAX_WBITS : -MAX_WBITS);
  if (!inflater.open) return false;
  std::unique_ptr<Bytef[]> out(new Bytef[kOutput]);
  uint64_t total = 0;
  int status = Z_OK;
  ForEachSpan(reader, pos, length, [&](const uint8_t* data, size_t n) {
    inflater.stream.next_in = const_cast<Bytef*>(data);
    inflater.stream.avail_in = static_cast<uInt>(n);
    while (inflater.stream.avail_in > 0 && status == Z_OK) {
      inflater.stream.next_out = out.get();
      inflater.stream.avail_out = kOutput;
      status = inflate(&inflater.stream, Z_NO_FLUSH);
      const size_t made = kOutput - inflater.stream.avail_out;
      total += made;
      // Tested before the piece is handed on: with maxOutput 100000, a first full buffer of 65536
      // goes out, and a second, making 131072, does not.
      if (total > maxOutput) return false;
      produced(out.get(), made);
    }
    // Z_STREAM_END also stops the reading here, so ForEachSpan's false is no failure and its
    // result is ignored.
    return status == Z_OK;
  });
  return status == Z_STREAM_END && total <= maxOutput;
}
