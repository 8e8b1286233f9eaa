#include "platform/unique_name.h"

namespace platform {

std::wstring NumberedName(const std::wstring& path, unsigned n, LeadingDot leadingDot) {
  const size_t lastSeparator = path.find_last_of(L"\\/");
  const size_t nameStart = lastSeparator == std::wstring::npos ? 0 : lastSeparator + 1;
  const size_t dot = path.rfind(L'.');
  const std::wstring counter = L" (" + std::to_wstring(n) + L")";
  const bool noExtension = dot == std::wstring::npos || dot < nameStart ||
                           (dot == nameStart && leadingDot == LeadingDot::kPartOfStem);
  if (noExtension) return path + counter;
  return path.substr(0, dot) + counter + path.substr(dot);
}

}  // namespace platform
