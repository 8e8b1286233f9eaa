#include "engine/output_files.h"

#include "platform/platform.h"
#include "platform/wide_text.h"

namespace {

// Names tried before giving up on a folder full of copies of one name.
constexpr unsigned kMaxCandidates = 100000;

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

std::wstring Candidate(const std::wstring& base, unsigned n) {
  if (n == 0) return base;
  size_t slash = base.find_last_of(L"/\\");
  size_t dot = base.rfind(L'.');
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash) || dot == slash + 1)
    return base + L" (" + std::to_wstring(n) + L")";
  return base.substr(0, dot) + L" (" + std::to_wstring(n) + L")" + base.substr(dot);
}

}  // namespace

std::wstring WidePath(const std::string& utf8) { return platform::Utf8ToUtf32(utf8); }

bool EnsureFolder(const std::wstring& folder) {
  if (folder.empty()) return false;
  for (size_t pos = 1; pos <= folder.size(); ++pos) {
    if (pos < folder.size() && !IsSeparator(folder[pos])) continue;
    std::wstring prefix = folder.substr(0, pos);
    if (platform::GetPathKind(prefix) == platform::PathKind::Directory) continue;
    uint32_t error = 0;
    if (platform::CreateDirectory(prefix, error) == platform::MkdirStatus::Failed) return false;
  }
  return platform::GetPathKind(folder) == platform::PathKind::Directory;
}

FILE* CreateUniqueFile(const std::wstring& folder, const std::string& name, std::wstring& path) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return nullptr;
  std::wstring base = folder;
  if (!base.empty() && !IsSeparator(base.back())) base.push_back(platform::PathSeparator());
  base += WidePath(name);
  for (unsigned n = 0; n < kMaxCandidates; ++n) {
    std::wstring candidate = Candidate(base, n);
    bool queryFailed = false;
    if (platform::NameTaken(candidate, queryFailed)) continue;
    FILE* file = platform::CreateNewFile(candidate);
    if (file != nullptr) {
      path = candidate;
      return file;
    }
    if (!platform::NameTaken(candidate, queryFailed)) return nullptr;  // not a race with another writer
  }
  return nullptr;
}
