#include "platform/output_folder.h"

#include "platform/platform.h"
#include "platform/unique_name.h"

namespace platform {
namespace {

// Candidates tried for one name before giving up on a folder full of copies of it.
constexpr unsigned kMaxCandidates = 10000;

}  // namespace

bool OutputFolder::Open(const std::wstring& root, uint32_t& errorCode) {
  m_folders.clear();
  m_root = OpenRootFolder(root, errorCode);
  return m_root.IsOpen();
}

EntryStatus OutputFolder::OpenNumbered(const OpenFolder& parent, const std::wstring& name, OpenFolder& child,
                                       uint32_t& errorCode) {
  EntryStatus status = EntryStatus::kFailed;
  for (unsigned n = 0; n < kMaxCandidates; ++n) {
    status = OpenChildFolder(parent, FittedName(name, n, EntryKind::kFolder), child, errorCode);
    if (status != EntryStatus::kNotFolder) return status;
  }
  return status;
}

void OutputFolder::Evict(const std::wstring& keep) {
  for (auto it = m_folders.begin(); it != m_folders.end();) {
    const bool onChain = keep.compare(0, it->first.size(), it->first) == 0 &&
                         (keep.size() == it->first.size() || keep[it->first.size()] == L'/');
    it = onChain ? std::next(it) : m_folders.erase(it);
  }
}

const OpenFolder* OutputFolder::Folder(const std::vector<std::wstring>& folders, uint32_t& errorCode) {
  if (!m_root.IsOpen()) return nullptr;
  std::wstring wanted;
  for (const std::wstring& name : folders) wanted += (wanted.empty() ? L"" : L"/") + name;
  if (m_folders.size() >= kMaxOpenFolders && m_folders.count(wanted) == 0) Evict(wanted);
  const OpenFolder* parent = &m_root;
  std::wstring key;
  for (const std::wstring& name : folders) {
    key += (key.empty() ? L"" : L"/") + name;
    auto found = m_folders.find(key);
    if (found == m_folders.end()) {
      OpenFolder child;
      if (OpenNumbered(*parent, name, child, errorCode) != EntryStatus::kOk) return nullptr;
      found = m_folders.emplace(key, std::move(child)).first;
    }
    parent = &found->second;
  }
  return parent;
}

bool OutputFolder::CreateNewFile(const std::vector<std::wstring>& folders, const std::wstring& name, NewFile& result,
                                 uint32_t& errorCode) {
  result = NewFile();
  const OpenFolder* folder = Folder(folders, errorCode);
  if (folder == nullptr) {
    result.path = m_root.Path();
    for (const std::wstring& part : folders) result.path += part + PathSeparator();
    result.path += name;
    return false;
  }
  for (unsigned n = 0; n < kMaxCandidates; ++n) {
    const std::wstring candidate = FittedName(name, n, EntryKind::kFile);
    result.path = folder->Path() + candidate;
    const EntryStatus status = CreateFileIn(*folder, candidate, result.file, errorCode);
    if (status == EntryStatus::kOk) {
      result.name = candidate;
      return true;
    }
    if (status != EntryStatus::kExists) return false;
  }
  return false;
}

bool OutputFolder::RenameFile(const std::vector<std::wstring>& folders, NewFile& made, const std::wstring& newName) {
  uint32_t errorCode = 0;
  const OpenFolder* folder = Folder(folders, errorCode);
  if (folder == nullptr) return false;
  for (unsigned n = 0; n < kMaxCandidates; ++n) {
    const std::wstring candidate = FittedName(newName, n, EntryKind::kFile);
    const EntryStatus status = RenameIn(*folder, made.name, candidate, errorCode);
    if (status == EntryStatus::kOk) {
      made.name = candidate;
      made.path = folder->Path() + candidate;
      return true;
    }
    if (status != EntryStatus::kExists) return false;
  }
  return false;
}

bool OutputFolder::RemoveFile(const std::vector<std::wstring>& folders, const std::wstring& name) {
  uint32_t errorCode = 0;
  const OpenFolder* folder = Folder(folders, errorCode);
  return folder != nullptr && RemoveIn(*folder, name);
}

}  // namespace platform
