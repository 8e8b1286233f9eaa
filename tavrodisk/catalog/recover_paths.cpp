#include "tavrodisk/catalog/recover_paths.h"

namespace {

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

}  // namespace

std::wstring SafeComponent(std::wstring name) {
  for (wchar_t& c : name)
    if (c == L'\0' || IsSeparator(c)) c = L'_';
  if (name.empty() || name == L"." || name == L"..") name.insert(name.begin(), L'_');
  return name;
}

std::vector<std::wstring> DestinationComponents(const std::wstring& recordPath) {
  std::vector<std::wstring> components;
  size_t start = 0;
  while (start <= recordPath.size()) {
    size_t end = start;
    while (end < recordPath.size() && !IsSeparator(recordPath[end])) ++end;
    std::wstring part = recordPath.substr(start, end - start);
    // A dropped ".." is never applied: climbing could only lead out of root.
    if (!part.empty() && part != L"." && part != L"..") components.push_back(SafeComponent(std::move(part)));
    start = end + 1;
  }
  return components;
}

std::wstring DestinationFolder(const std::wstring& root, wchar_t sep, const std::wstring& recordPath) {
  std::wstring folder = root;
  if (folder.empty() || !IsSeparator(folder.back())) folder.push_back(sep);
  for (const std::wstring& part : DestinationComponents(recordPath)) folder += part + sep;
  return folder;
}
