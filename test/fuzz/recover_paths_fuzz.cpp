// libFuzzer target over the destination paths and names of a recovery: the
// folders that a found file's path names inside the recovery folder, the names
// made safe, the numbered names of a taken one, names cut to what a folder
// entry holds and the name of a copy cut short. Paths and names come from a
// scanned file system, so any of them may be hostile; whatever they hold, the
// destination must stay inside the recovery folder and every name created must
// be one real name that fits a folder entry.
//
// Input: byte 0 picks the separator and the kind of entry; the rest is
// "root\npath\nname" in UTF-8, as names come from a file system (bytes that are
// not UTF-8 become U+FFFD), so separators of both platforms, NUL, dots, empty
// components and long multi-byte names all occur.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/unique_name.h"
#include "platform/wide_text.h"
#include "tavrodisk/catalog/recover_paths.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// Splits the input at '\n' into three parts, each decoded from UTF-8.
std::vector<std::wstring> Parts(const uint8_t* data, size_t size) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n' && parts.size() < 3) {
      parts.emplace_back();
    } else {
      parts.back().push_back(static_cast<char>(data[i]));
    }
  }
  parts.resize(3);
  std::vector<std::wstring> wide;
  for (const std::string& part : parts) wide.push_back(platform::Utf8ToUtf32(part));
  return wide;
}

// A component that names one entry of its folder: not empty, not "." or "..",
// without a separator or a NUL.
bool IsOneName(const std::wstring& name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  for (wchar_t c : name)
    if (c == L'\0' || IsSeparator(c)) return false;
  return true;
}

bool Fits(const std::wstring& name) { return IsOneName(name) && platform::NameUnits(name) <= platform::kMaxNameUnits; }

void CheckFolder(const std::wstring& root, wchar_t sep, const std::wstring& recordPath) {
  const std::vector<std::wstring> components = DestinationComponents(recordPath);
  std::wstring expected = root;
  if (expected.empty() || !IsSeparator(expected.back())) expected.push_back(sep);
  for (const std::wstring& component : components) {
    Check(IsOneName(component));
    expected += component;
    expected.push_back(sep);
  }
  Check(DestinationFolder(root, sep, recordPath) == expected);
}

void CheckNames(const std::wstring& raw, platform::EntryKind kind) {
  const std::wstring name = SafeComponent(raw);
  Check(IsOneName(name));
  if (IsOneName(raw)) Check(name == raw);
  // The first candidates are distinct names that each fit one folder entry.
  std::vector<std::wstring> candidates;
  for (unsigned n = 0; n < 4; ++n) {
    const std::wstring candidate = platform::FittedName(name, n, kind);
    Check(Fits(candidate));
    for (const std::wstring& earlier : candidates) Check(candidate != earlier);
    candidates.push_back(candidate);
  }
  if (platform::NameUnits(name) <= platform::kMaxNameUnits) Check(candidates[0] == name);
  const std::wstring partial = platform::PartialFileName(candidates[0]);
  Check(IsOneName(partial) && partial != candidates[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const wchar_t sep = (data[0] & 1) ? L'\\' : L'/';
  const platform::EntryKind kind = (data[0] & 2) ? platform::EntryKind::kFolder : platform::EntryKind::kFile;
  const std::vector<std::wstring> parts = Parts(data + 1, size - 1);
  CheckFolder(parts[0], sep, parts[1]);
  CheckNames(parts[2], kind);
  return 0;
}
