// libFuzzer target over the UTF-8 <-> UTF-32 conversions that every name from a
// scanned file system and every path from JavaScript goes through. Whatever the
// bytes, decoding yields only Unicode scalar values, one per valid sequence or
// per bad byte (so never more code points than bytes); the encoder turns any
// wide text into valid UTF-8; and text that came out of the decoder survives
// the round trip unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/wide_text.h"

namespace {

bool IsScalar(wchar_t c) {
  const uint32_t code = static_cast<uint32_t>(c);
  return code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::wstring wide = platform::Utf8ToUtf32(bytes);
  Check(wide.size() <= bytes.size());
  for (wchar_t c : wide) Check(IsScalar(c));
  const std::string encoded = platform::Utf32ToUtf8(wide);
  Check(platform::Utf8ToUtf32(encoded) == wide);
  // Valid UTF-8 decodes without a replacement it did not hold, and comes back as it was.
  if (wide.find(L'\uFFFD') == std::wstring::npos) Check(encoded == bytes);

  // The same bytes read as arbitrary 32-bit units, as a wide string from anywhere.
  std::wstring units(size / sizeof(wchar_t), L'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t unit = 0;
    for (size_t k = 0; k < sizeof(wchar_t); ++k) unit |= uint32_t{data[i * sizeof(wchar_t) + k]} << (8 * k);
    units[i] = static_cast<wchar_t>(unit);
  }
  const std::wstring back = platform::Utf8ToUtf32(platform::Utf32ToUtf8(units));
  Check(back.size() == units.size());
  for (size_t i = 0; i < units.size(); ++i) Check(back[i] == (IsScalar(units[i]) ? units[i] : L'\uFFFD'));
  return 0;
}
