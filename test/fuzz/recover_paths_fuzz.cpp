// libFuzzer target over the destination paths of a recovery: the folder that a
// found file's path names inside the recovery folder, the names made safe, the
// folder chain to create and the numbered free names. Paths and names come from
// a scanned file system, so any of them may be hostile; whatever they hold, the
// destination must stay inside the recovery folder, each component below it
// must be one real name, and a numbered name must stay in its folder.
//
// Input: byte 0 picks the separator and how many candidates are taken; the
// rest is "root\npath\nname", each byte one character, so separators of both
// platforms, NUL, dots and empty components all occur.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tavrodisk/catalog/recover_paths.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// Splits text at '\n' into up to three parts.
std::vector<std::wstring> Parts(const uint8_t* data, size_t size) {
  std::vector<std::wstring> parts(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n' && parts.size() < 3) {
      parts.emplace_back();
    } else {
      parts.back().push_back(static_cast<wchar_t>(data[i]));
    }
  }
  parts.resize(3);
  return parts;
}

// A component that names one entry of its folder: not empty, not "." or "..",
// without a separator or a NUL.
bool IsOneName(const std::wstring& name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  for (wchar_t c : name)
    if (c == L'\0' || IsSeparator(c)) return false;
  return true;
}

void CheckFolder(const std::wstring& root, const std::wstring& folder) {
  Check(folder.compare(0, root.size(), root) == 0);
  Check(!folder.empty() && IsSeparator(folder.back()));
  // What follows root (and the separator added to it): names, each closed by a separator.
  size_t start = root.size();
  if (root.empty() || !IsSeparator(root.back())) ++start;
  while (start < folder.size()) {
    size_t end = start;
    while (!IsSeparator(folder[end])) ++end;
    Check(IsOneName(folder.substr(start, end - start)));
    start = end + 1;
  }
  // Every folder of the chain longer than the root's own length lies below it.
  const size_t rootLength = RootLength(root);
  for (const std::wstring& link : DirectoryChain(folder)) {
    Check(folder.compare(0, link.size(), link) == 0);
    if (link.size() > rootLength) Check(IsSeparator(folder[rootLength]));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const wchar_t sep = (data[0] & 1) ? L'\\' : L'/';
  const unsigned takenCount = (data[0] >> 1) & 7;
  const std::vector<std::wstring> parts = Parts(data + 1, size - 1);
  const std::wstring& root = parts[0];
  const std::wstring& recordPath = parts[1];

  const std::wstring name = SafeComponent(parts[2]);
  Check(IsOneName(name));
  if (IsOneName(parts[2])) Check(name == parts[2]);

  const std::wstring folder = DestinationFolder(root, sep, recordPath);
  CheckFolder(root, folder);

  // The first takenCount candidates are taken: the answer is the next one, in the same folder.
  std::set<std::wstring> seen;
  const std::wstring path = folder + name;
  const std::wstring chosen = MakeUniqueFileName(path, [&](const std::wstring& candidate) {
    Check(seen.insert(candidate).second);
    return seen.size() <= takenCount;
  });
  Check(seen.size() == takenCount + 1 && seen.count(chosen) == 1);
  Check(chosen.compare(0, folder.size(), folder) == 0 && IsOneName(chosen.substr(folder.size())));
  return 0;
}
