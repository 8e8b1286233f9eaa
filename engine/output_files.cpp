#include "engine/output_files.h"

#include "platform/platform.h"
#include "platform/unique_name.h"
#include "platform/wide_text.h"

namespace {

// Names tried before giving up on a folder full of copies of one name.
constexpr unsigned kMaxCandidates = 100000;

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// The name itself, then its numbered forms; a hidden file's leading dot starts
// no extension, so .bashrc goes on as ".bashrc (1)".
std::wstring Candidate(const std::wstring& base, unsigned n) {
  return n == 0 ? base : platform::NumberedName(base, n, platform::LeadingDot::kPartOfStem);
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
