#include "platform/unique_name.h"

namespace platform {
namespace {

// Where the extension of the name that starts at nameStart begins (at its last
// dot), or npos when it has none.
size_t ExtensionStart(const std::wstring& path, size_t nameStart) {
  const size_t dot = path.rfind(L'.');
  return dot == std::wstring::npos || dot < nameStart ? std::wstring::npos : dot;
}

size_t NameStart(const std::wstring& path) {
  const size_t lastSeparator = path.find_last_of(L"\\/");
  return lastSeparator == std::wstring::npos ? 0 : lastSeparator + 1;
}

// Inserts text before the extension of path's name, or at its end.
std::wstring BeforeExtension(const std::wstring& path, const std::wstring& text) {
  const size_t dot = ExtensionStart(path, NameStart(path));
  if (dot == std::wstring::npos) return path + text;
  return path.substr(0, dot) + text + path.substr(dot);
}

size_t CharUnits(wchar_t c) {
  if (sizeof(wchar_t) == 2) return 1;  // UTF-16 units, as Windows counts them
  const uint32_t code = static_cast<uint32_t>(c);
  return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}

// Drops characters from the end of text until it takes at most limit units;
// on Windows a surrogate pair goes as a whole.
std::wstring CutToUnits(std::wstring text, size_t limit) {
  size_t units = NameUnits(text);
  while (!text.empty() && units > limit) {
    units -= CharUnits(text.back());
    text.pop_back();
    if (sizeof(wchar_t) == 2 && !text.empty() && text.back() >= 0xD800 && text.back() < 0xDC00) {
      units -= 1;
      text.pop_back();
    }
  }
  return text;
}

}  // namespace

size_t NameUnits(const std::wstring& name) {
  size_t units = 0;
  for (wchar_t c : name) units += CharUnits(c);
  return units;
}

std::wstring PartialFileName(const std::wstring& name) { return BeforeExtension(name, L".partial"); }

std::wstring FittedName(const std::wstring& name, unsigned n, EntryKind kind) {
  const size_t dot = kind == EntryKind::kFile ? ExtensionStart(name, 0) : std::wstring::npos;
  const std::wstring stem = dot == std::wstring::npos ? name : name.substr(0, dot);
  std::wstring tail = dot == std::wstring::npos ? std::wstring() : name.substr(dot);
  if (n > 0) tail.insert(0, L" (" + std::to_wstring(n) + L")");
  if (NameUnits(stem) + NameUnits(tail) <= kMaxNameUnits) return stem + tail;
  if (NameUnits(tail) >= kMaxNameUnits) return CutToUnits(stem.substr(0, 1) + tail, kMaxNameUnits);
  return CutToUnits(stem, kMaxNameUnits - NameUnits(tail)) + tail;
}

}  // namespace platform
