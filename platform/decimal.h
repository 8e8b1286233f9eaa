// The one reader of decimal numbers for every text the system hands us (sysfs
// attributes, udev properties, mount tables): the whole text must be digits, so
// "12abc", " 12", "+12" and "-1" are not numbers. Callers that read a file with a
// line end take it off first. Pure; any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// True when text is one or more decimal digits whose value is no greater than
// limit; value then holds it (otherwise 0). An overflow is no number.
bool ParseDecimal(std::string_view text, uint64_t limit, uint64_t& value);

}  // namespace platform
