/*
 * Cuts record names to kRecordNameBytes and keeps them distinct. A name that is too long is split
 * into stem and extension, the stem is trimmed at a UTF-8 boundary, and Compose joins the parts
 * again. Claim runs the same steps with a counter as suffix until its set accepts the result.
 */
#include "engine/record_names.h"

#include <cstdio>

namespace {

// Extensions longer than this are not worth keeping at the expense of the stem.
constexpr size_t kMaxKeptExtension = 10;

// text[length] is the first byte dropped. While it is a continuation byte (10xxxxxx) the cut steps
// back to its lead byte: "é" (C3 A9) cut at 1 becomes a cut at 0.
size_t Utf8Cut(const std::string& text, size_t length) {
  if (length >= text.size()) return text.size();
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  return length;
}

void SplitExtension(const std::string& name, std::string& stem, std::string& extension) {
  size_t dot = name.rfind('.');
  // A leading dot belongs to the stem (".profile"). The size compared includes the dot, hence the
  // + 1.
  if (dot == std::string::npos || dot == 0 || name.size() - dot > kMaxKeptExtension + 1) {
    stem = name;
    extension.clear();
  } else {
    stem = name.substr(0, dot);
    extension = name.substr(dot);
  }
}

std::string Compose(const std::string& stem, const std::string& suffix, const std::string& extension) {
  const size_t used = suffix.size() + extension.size();
  // With "~1" and ".jpg" 6 bytes are used and 17 are left for the stem. The test keeps the
  // unsigned subtraction from wrapping.
  const size_t room = used < kRecordNameBytes ? kRecordNameBytes - used : 0;
  return stem.substr(0, Utf8Cut(stem, room)) + suffix + extension;
}

}  // namespace

std::string FitRecordName(const std::string& name) {
  if (name.size() <= kRecordNameBytes) return name;
  std::string stem, extension;
  SplitExtension(name, stem, extension);
  return Compose(stem, "", extension);
}

std::string CarvedFileName(uint64_t sector, const char* extension) {
  char text[48];
  std::snprintf(text, sizeof(text), "f%07llu.%s", static_cast<unsigned long long>(sector), extension);
  return FitRecordName(text);
}

std::string RecordNameBook::Claim(const std::string& name) {
  std::string fitted = FitRecordName(name);
  if (m_taken.insert(fitted).second) return fitted;
  std::string stem, extension;
  SplitExtension(fitted, stem, extension);
  // The stem is trimmed anew for each n, so it gives up a byte when the counter gains a digit.
  for (unsigned long n = 1;; ++n) {
    std::string candidate = Compose(stem, "~" + std::to_string(n), extension);
    if (m_taken.insert(candidate).second) return candidate;
  }
}
