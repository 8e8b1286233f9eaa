#include "platform/decimal.h"

#include <charconv>

namespace platform {

bool ParseDecimal(std::string_view text, uint64_t limit, uint64_t& value) {
  value = 0;
  // from_chars takes a leading "-" for signed types only, but says nothing of
  // what follows the digits: the end must be the text's end.
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  uint64_t parsed = 0;
  const char* end = text.data() + text.size();
  const std::from_chars_result result = std::from_chars(text.data(), end, parsed);
  if (result.ec != std::errc() || result.ptr != end || parsed > limit) return false;
  value = parsed;
  return true;
}

}  // namespace platform
