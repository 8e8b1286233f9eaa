#include "tavrodisk/catalog/recover_paths.h"

#include "platform/unique_name.h"

namespace {

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

}  // namespace

std::wstring SafeComponent(std::wstring name) {
  for (wchar_t& c : name)
    if (c == L'\0' || IsSeparator(c)) c = L'_';
  if (name.empty() || name == L"." || name == L"..") name.insert(name.begin(), L'_');
  return name;
}

size_t RootLength(const std::wstring& root) {
  size_t length = root.size();
  while (length > 0 && IsSeparator(root[length - 1])) --length;
  return length;
}

std::wstring DestinationFolder(const std::wstring& root, wchar_t sep, const std::wstring& recordPath) {
  std::wstring folder = root;
  if (folder.empty() || !IsSeparator(folder.back())) folder.push_back(sep);
  size_t start = 0;
  while (start <= recordPath.size()) {
    size_t end = start;
    while (end < recordPath.size() && !IsSeparator(recordPath[end])) ++end;
    std::wstring part = recordPath.substr(start, end - start);
    // A dropped ".." is never applied: climbing could only lead out of root.
    if (!part.empty() && part != L"." && part != L"..") {
      folder += SafeComponent(std::move(part));
      folder.push_back(sep);
    }
    start = end + 1;
  }
  return folder;
}

std::vector<std::wstring> DirectoryChain(const std::wstring& path) {
  std::vector<std::wstring> chain;
  for (size_t i = 0; i < path.size(); ++i) {
    if (!IsSeparator(path[i])) continue;
    if (i > 0 && !IsSeparator(path[i - 1])) chain.push_back(path.substr(0, i));
  }
  if (!path.empty() && !IsSeparator(path.back())) chain.push_back(path);
  if (chain.empty() && !path.empty()) chain.push_back(path);  // "/" alone: the root itself
  return chain;
}

std::wstring MakeUniqueFileName(const std::wstring& path, const std::function<bool(const std::wstring&)>& taken) {
  if (!taken(path)) return path;
  for (unsigned n = 1;; ++n) {
    std::wstring candidate = platform::NumberedName(path, n, platform::LeadingDot::kStartsExtension);
    if (!taken(candidate)) return candidate;
  }
}
