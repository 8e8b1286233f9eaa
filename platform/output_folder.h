// The folder that one run writes into (a recovery, or the preview copies) and
// what it makes there: the chain of folders a found file's path names, and each
// file under the first free form of its name, created exclusively. The folder
// given is opened once, when the run opens it, and links in its own path are
// followed then; every folder below it is opened relative to its parent's open
// handle without following a link, and stays open while the run goes on (on
// Windows without FILE_SHARE_DELETE, so that it can be neither renamed nor
// removed), so that nothing swapped into the tree meanwhile, a link, a junction
// or a renamed folder, can lead a later write outside. Used by the module and
// the engine alike. One run, one thread: an OutputFolder is not shared.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/folder_ops.h"

namespace platform {

// A file that OutputFolder::CreateNewFile made.
struct NewFile {
  FILE* file = nullptr;  // open for writing, the caller closes it
  std::wstring name;     // the name it got in its folder
  std::wstring path;     // its full path, for logs and for opening it
};

class OutputFolder {
 public:
  // Opens root for the run; false (errorCode set) when it is no folder.
  bool Open(const std::wstring& root, uint32_t& errorCode);
  bool IsOpen() const { return m_root.IsOpen(); }

  // Creates a new file in the folder that folders names below the root (each
  // one safe component; made as needed), called name or the first free of its
  // numbered forms, every candidate cut to what the destination holds. A folder
  // name taken by a file or a link is numbered the same way ("Photos (1)"), and
  // the same folders lead to the same folder for the rest of the run. False,
  // errorCode set, when a folder or the file cannot be made; result.path then
  // holds the path that was tried.
  bool CreateNewFile(const std::vector<std::wstring>& folders, const std::wstring& name, NewFile& result,
                     uint32_t& errorCode);

  // Gives the file that CreateNewFile made as made the first free form of newName
  // in the same folder, never replacing anything; made.name and made.path
  // follow. False when it keeps its name.
  bool RenameFile(const std::vector<std::wstring>& folders, NewFile& made, const std::wstring& newName);

  // Deletes name from the folder that folders names, if it is there.
  bool RemoveFile(const std::vector<std::wstring>& folders, const std::wstring& name);

 private:
  // Folders kept open beside the root; past that, those off the chain in use
  // are closed (they are opened again, by the same rules, when needed).
  static constexpr size_t kMaxOpenFolders = 256;

  const OpenFolder* Folder(const std::vector<std::wstring>& folders, uint32_t& errorCode);
  EntryStatus OpenNumbered(const OpenFolder& parent, const std::wstring& name, OpenFolder& child, uint32_t& errorCode);
  void Evict(const std::wstring& keep);

  OpenFolder m_root;
  std::map<std::wstring, OpenFolder> m_folders;  // by the chain's names joined with '/'
};

}  // namespace platform
