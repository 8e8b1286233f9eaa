// Selection, recovery and preview of the files that the engine found.
#include <iostream>
#include <set>
#include <string>

#include "engine/datarecover_engine.h"
#include "engine/output_files.h"
#include "platform/platform.h"
#include "platform/same_disk.h"

namespace {

void Report(EngineProgressCallback progress, int32_t a, int32_t b) {
  if (progress != nullptr) progress(a, b);
}

}  // namespace

void DataRecoverEngine::SelectFiles(const EngineFileKey* keys, int32_t count) {
  MutexLock lock(m_selectionMutex);
  m_selectAll = keys == nullptr && count == -1;
  m_selected.clear();
  if (keys != nullptr && count > 0) m_selected.assign(keys, keys + count);
}

bool DataRecoverEngine::FindSource(int32_t filetype, int32_t number, RecordSource& source) {
  MutexLock lock(m_resultsMutex);
  for (auto it = m_results.rbegin(); it != m_results.rend(); ++it)
    if ((*it)->Find(number, filetype, source)) return true;
  return false;
}

std::vector<RecordSource> DataRecoverEngine::SelectedSources() {
  std::vector<EngineFileKey> keys;
  {
    MutexLock lock(m_selectionMutex);
    if (m_selectAll) {
      ScanResults* results = Current();
      return results != nullptr ? results->All() : std::vector<RecordSource>();
    }
    keys = m_selected;
  }
  std::vector<RecordSource> sources;
  for (const EngineFileKey& key : keys) {
    RecordSource source;
    if (FindSource(key.filetype, key.filenumber, source)) sources.push_back(std::move(source));
  }
  return sources;
}

void DataRecoverEngine::BeginRecover(EngineProgressCallback progress) {
  std::string folder;
  {
    MutexLock lock(m_settingsMutex);
    folder = m_folder;
  }
  const std::vector<RecordSource> sources = SelectedSources();
  const int32_t total = static_cast<int32_t>(sources.size());
  m_recoverDone = 0;
  m_recoverTotal = total;
  // Without a folder the files would land wherever the process stands: the run
  // ends at once, every file handled and none recovered.
  platform::OutputFolder out;
  uint32_t code = 0;
  if (total > 0 && (folder.empty() || !out.Open(WidePath(folder), code))) {
    std::cerr << "engine: no recovery folder to write into (" << (folder.empty() ? "none given" : folder)
              << "); nothing recovered\n";
    Report(progress, 0, 100);
    return;
  }
  std::set<std::string> devices;
  for (const RecordSource& source : sources)
    if (source.device != nullptr) devices.insert(*source.device);
  for (const std::string& device : devices) {
    if (!platform::FolderOnDisk(WidePath(folder), device)) continue;
    std::cerr << "engine: the recovery folder " << folder << " lies on the disk being recovered; nothing recovered\n";
    Report(progress, 0, 100);
    return;
  }
  RecordCopier copier;
  int32_t done = 0;
  for (int32_t i = 0; i < total; ++i) {
    std::wstring path;
    if (WriteFound(copier, sources[i], out, path))
      m_recoverDone = ++done;
    else
      std::cerr << "engine: could not recover " << sources[i].name << "\n";
    Report(progress, done, (i + 1) * 100 / total);
  }
  if (total == 0) Report(progress, 0, 100);
}

void DataRecoverEngine::GetRecoverResult(int32_t* total, int32_t* successful) {
  if (total != nullptr) *total = m_recoverTotal;
  if (successful != nullptr) *successful = m_recoverDone;
}

void DataRecoverEngine::StartPreview(int32_t filetype, int32_t filenumber, EngineProgressCallback progress) {
  Report(progress, 0, 0);
  RecordSource source;
  platform::OutputFolder folder;
  uint32_t code = 0;
  std::wstring path;
  RecordCopier copier;
  const bool found = FindSource(filetype, filenumber, source);
  // The private folder is made on first use: not even that on the disk being read.
  const bool onDisk =
      found && source.device != nullptr && platform::FolderOnDisk(platform::TempFolderParent(), *source.device);
  if (onDisk) std::cerr << "engine: the temporary folder lies on the disk being previewed\n";
  if (!found || onDisk || !folder.Open(platform::TempFolder(), code) || !WriteFound(copier, source, folder, path)) {
    if (!path.empty()) platform::RemoveFile(path);  // a copy cut short is no preview
    Report(progress, 0, kPreviewFailed);
    return;
  }
  {
    MutexLock lock(m_previewMutex);
    m_previewFiles.push_back(path);
  }
  Report(progress, 1, 100);
  platform::ShellOpen(path);
}

void DataRecoverEngine::DeletePreviewFile() {
  std::vector<std::wstring> files;
  {
    MutexLock lock(m_previewMutex);
    files.swap(m_previewFiles);
  }
  for (const std::wstring& file : files) platform::RemoveFile(file);
}
