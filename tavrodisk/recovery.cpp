// Recovery of the selected files: the quick-scan files are read back through
// The Sleuth Kit and written under the recovery folder by the worker of
// SelectFile, the engine's files are handed to the engine. Nothing is ever
// written over an existing file or through a link found inside the recovery
// folder, and a file's path from the scanned file system never leads out of it.
#include <cstdio>
#include <iostream>

#include "platform/log_line.h"
#include "platform/platform.h"
#include "tavrodisk/disk_addon.h"
#include "tavrodisk/catalog/recover_paths.h"
#include "platform/text.h"

namespace {

constexpr size_t kRecoverChunk = 1048576;

void OnRecoverProgress(int32_t a, int32_t b) { LogLine() << "recover progress " << a << " " << b << std::endl; }

// One folder of the chain. Inside the recovery folder a link is refused as
// "not a directory": following it could put the copy anywhere.
bool EnsureDirectory(const std::wstring& path, bool refuseLink) {
  if (refuseLink && platform::IsLink(path)) {
    WideOut(path + L" is not a directory.\n");
    return false;
  }
  switch (platform::GetPathKind(path)) {
    case platform::PathKind::Directory:
      return true;
    case platform::PathKind::Other:
      WideOut(path + L" is not a directory.\n");
      return false;
    case platform::PathKind::Missing:
      break;
  }
  uint32_t code = 0;
  const platform::MkdirStatus status = platform::CreateDirectory(path, code);
  if (status == platform::MkdirStatus::Failed) {
    WideOut(L"Error creating directory: " + path + L" (" + std::to_wstring(code) + L")\n");
    return false;
  }
  // A name that appeared between the two calls must be a folder and no link.
  return status == platform::MkdirStatus::Created || (!(refuseLink && platform::IsLink(path)) &&
                                                      platform::GetPathKind(path) == platform::PathKind::Directory);
}

// Makes every folder of path that is missing; folders longer than rootLength
// lie inside the recovery folder. Stops at the first that fails.
bool CreateDirectories(const std::wstring& path, size_t rootLength) {
  for (const std::wstring& folder : DirectoryChain(path))
    if (!EnsureDirectory(folder, folder.size() > rootLength)) return false;
  return true;
}

// A name whose existence cannot be told counts as free: the copy is then
// created exclusively, which fails rather than overwrite anything.
bool NameTakenForSure(const std::wstring& path) {
  bool queryFailed = false;
  return platform::NameTaken(path, queryFailed) && !queryFailed;
}

// Creates the file for a record's copy under root: the record's folder chain,
// then the first free name. lastFolder is the folder made for the run's
// previous file: a file of the same folder needs no new chain. Null when either
// step fails.
FILE* CreateDestination(const std::wstring& root, const FileRecord& record, std::wstring& lastFolder) {
  // No folder given: the copy would land at the root of the file system, where
  // a scanned path such as etc/cron.d/ names a system folder.
  if (root.empty()) return nullptr;
  const std::wstring folder = DestinationFolder(root, platform::PathSeparator(), Utf8ToWide(record.filepath.str()));
  const std::wstring name = folder + SafeComponent(Utf8ToWide(record.filename.str()));
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool made = folder == lastFolder;
    lastFolder.clear();
    // A chain that failed (a link refused among others) is not opened at all:
    // the open would follow a link in the middle of the path.
    if (!made && !CreateDirectories(folder, RootLength(root))) return nullptr;
    const std::wstring path = MakeUniqueFileName(name, NameTakenForSure);
    // One write for both lines: the host's standard output is unbuffered.
    WideOut(L"ThreadBeginRecover_TSK temp_file=" + name + L"\nThreadBeginRecover_TSK new_temp_file=" + path + L"\n");
    if (FILE* out = platform::CreateNewFile(path)) {
      lastFolder = folder;
      return out;
    }
    if (!made) return nullptr;
    // The folder made for an earlier file may have gone since: make it again.
  }
  return nullptr;
}

}  // namespace

std::wstring DiskAddon::RecoverPath() {
  std::lock_guard<std::mutex> lock(m_recoverPathMutex);
  return m_recoverPath;
}

Napi::Value DiskAddon::SetRecoverPath(const Napi::CallbackInfo& info) {
  LogLine() << "SetRecoverPath() call \n";
  const std::string path = info[0].As<Napi::String>().Utf8Value();
  LogLine() << "path= " << path << "\n";
  const std::wstring wide = Utf8ToWide(path);
  {
    std::lock_guard<std::mutex> lock(m_recoverPathMutex);
    m_recoverPath = wide;
  }
  WideOut(L"strWstrPath= " + wide + L"\n");
  const std::string ansi = WideToAnsi(wide);
  LogLine() << "strAnsiPath= " << ansi << "\n";
  if (RecoverEngine* engine = Engine()) engine->SetPath(ansi.c_str());
  uint64_t freeBytes = 0;
  uint64_t totalBytes = 0;
  const bool queried = platform::GetDiskFreeSpace(wide, freeBytes, totalBytes);
  int64_t selectedBytes = 0;
  {
    std::lock_guard<std::mutex> lock(m_filesMutex);
    selectedBytes = sizeofselected;
  }
  LogLine() << "nFreeBytesAvailable.QuadPart " << freeBytes << std::endl;
  LogLine() << "sizeofselected " << static_cast<uint64_t>(selectedBytes) << std::endl;
  return Napi::Boolean::New(info.Env(), queried && freeBytes > static_cast<uint64_t>(selectedBytes));
}

Napi::Value DiskAddon::SelectFile(const Napi::CallbackInfo& info) {
  LogLine() << "SelectFile_TSK call" << "\n";
  if (m_recoverRunning.exchange(true)) {
    LogLine() << "SelectFile_TSK refused: the previous recovery is still running\n";
    return Napi::String::New(info.Env(), "world");
  }
  m_recoverStop = false;
  m_recoverTotal = 0;
  // The worker copies what was selected now, in list order; the lists may grow
  // or be emptied by a new target while it runs.
  std::vector<FileRecord> known;
  uint32_t unknownSelected = 0;
  CopyTarget target;
  {
    std::lock_guard<std::mutex> lock(m_filesMutex);
    target = KnownFilesSource();
    for (const FileRecord& record : vecKnownFiles)
      if (record.selected) known.push_back(record);
    for (const FileRecord& record : vecUnknownFiles) unknownSelected += record.selected ? 1 : 0;
  }
  m_recoverTotal = static_cast<uint32_t>(known.size());
  LogLine() << "SelectFile_TSK total_file1=" << static_cast<int32_t>(m_recoverTotal.load()) << "\n";
  m_recoverTotal += unknownSelected;
  m_recoverDone = 0;
  LogLine() << "SelectFile_TSK total_file2=" << static_cast<int32_t>(m_recoverTotal.load()) << "\n";
  m_workers.Start([this, known = std::move(known), target = std::move(target)] {
    SelectFileThread_TSK(known, target);
    m_recoverRunning = false;
  });
  return Napi::String::New(info.Env(), "world");
}

void DiskAddon::SelectFileThread_TSK(const std::vector<FileRecord>& known, const CopyTarget& target) {
  m_engineRecovering = false;
  ThreadBeginRecover_TSK(known, target);
  // The engine part follows also after a stopped or failed copy.
  std::vector<EngineFileKey> keys;
  {
    std::lock_guard<std::mutex> lock(m_filesMutex);
    for (const FileRecord& record : vecUnknownFiles)
      if (record.selected)
        keys.push_back({static_cast<int32_t>(record.filetype), static_cast<int32_t>(record.filenumber)});
  }
  LogLine() << "SelectFile() call pSelectFile.size " << keys.size() << "\n";
  if (!keys.empty()) RecoverEngineFiles(keys);
}

void DiskAddon::ThreadBeginRecover_TSK(const std::vector<FileRecord>& known, const CopyTarget& target) {
  LogLine() << "ThreadBeginRecover_TSK call" << "\n";
  // One image and, for each file-system offset, one file system for the whole
  // run: opening a file system again for every file would cost more than the
  // copy of most files.
  QuickScanSource source;
  if (!source.Open(target)) return;
  std::vector<char> buffer(kRecoverChunk);  // one buffer for the run: memory stays flat
  std::wstring lastFolder;
  for (const FileRecord& record : known) {
    if (m_recoverStop) return;
    if (!RecoverOne(source, record, buffer, lastFolder)) return;
  }
}

bool DiskAddon::RecoverOne(QuickScanSource& source, const FileRecord& record, std::vector<char>& buffer,
                           std::wstring& lastFolder) {
  TSK_FS_INFO* fs = source.FileSystem(record.imgoffset);
  if (fs == nullptr) return false;
  TskFileHandle file = QuickScanSource::OpenFile(fs, record.filenumber);
  if (!file) return true;  // that record only
  FILE* out = CreateDestination(RecoverPath(), record, lastFolder);
  if (out == nullptr) {
    std::fprintf(stderr, "Error creating destination file\n");
    return false;
  }
  const CopyEnd end = CopyFileContent(file.get(), record.filesize, out, buffer, m_recoverStop);
  const bool closed = std::fclose(out) == 0;
  // A destination that refuses bytes (full, read-only, gone) would refuse the
  // next files too: the part written stays, uncounted, and the run ends.
  if (end == CopyEnd::WriteError || !closed) {
    std::fprintf(stderr, "Error writing file\n");
    return false;
  }
  ++m_recoverDone;  // complete, cut by a read error or stopped part-way
  return end != CopyEnd::Stopped;
}

Napi::Value DiskAddon::SelectFile_QX(const Napi::CallbackInfo& info) {
  size_t entries = 0;
  {
    std::lock_guard<std::mutex> lock(m_filesMutex);
    entries = map_selectfiles.size();
  }
  LogLine() << "SelectFile() call map_selectfiles.size " << entries << "\n";
  m_workers.Start([this] { SelectFileThread_QX(); });
  return Napi::String::New(info.Env(), "world");
}

void DiskAddon::SelectFileThread_QX() {
  std::vector<EngineFileKey> keys;
  {
    std::lock_guard<std::mutex> lock(m_filesMutex);
    for (const auto& entry : map_selectfiles)
      if (entry.second.selected) keys.push_back({entry.second.filetype, entry.second.filenumber});
  }
  LogLine() << "SelectFile() call pSelectFile.size " << keys.size() << "\n";
  RecoverEngineFiles(keys);
}

void DiskAddon::RecoverEngineFiles(const std::vector<EngineFileKey>& keys) {
  if (EngineUse engine = UseEngine()) {
    engine->SelectFiles(keys.empty() ? nullptr : keys.data(), static_cast<int32_t>(keys.size()));
    m_engineRecovering = true;
    engine->BeginRecover(OnRecoverProgress);
  }
}

Napi::Value DiskAddon::BeginRecover(const Napi::CallbackInfo& info) {
  LogLine() << "BeginRecover() call \n";
  // The engine's recovery runs until its last file is written: on a worker, so
  // that JavaScript keeps polling the progress meanwhile.
  m_workers.Start([this] {
    if (EngineUse engine = UseEngine()) engine->BeginRecover(OnRecoverProgress);
  });
  return Napi::String::New(info.Env(), "world");
}

Napi::Value DiskAddon::RecoverStop(const Napi::CallbackInfo& info) {
  LogLine() << "RecoverStop() call \n";
  m_recoverStop = true;
  return Napi::String::New(info.Env(), "world");
}

namespace {

// {progress, totalfile, successfile}; progress is done x 100 / total, truncated.
Napi::Object ProgressObject(Napi::Env env, int32_t total, int32_t done) {
  const int64_t progress = total == 0 ? 0 : static_cast<int64_t>(done) * 100 / total;
  Napi::Object result = Napi::Object::New(env);
  result.Set("progress", Napi::Number::New(env, static_cast<double>(static_cast<int32_t>(progress))));
  result.Set("totalfile", Napi::Number::New(env, total));
  result.Set("successfile", Napi::Number::New(env, done));
  return result;
}

}  // namespace

Napi::Value DiskAddon::GetRecoverProgress(const Napi::CallbackInfo& info) {
  LogLine() << "GetRecoverProgress_TSK() call \n";
  int32_t engineSuccess = 0;
  if (m_engineRecovering) {
    int32_t total = 0;
    int32_t success = 0;
    if (RecoverEngine* engine = Engine()) engine->GetRecoverResult(&total, &success);
    LogLine() << "GetRecoverProgress_TSK GetRecoverResult local_total_file=" << total
              << " local_success_file=" << success << "\n";
    engineSuccess = success;
  }
  const int32_t done = static_cast<int32_t>(m_recoverDone.load()) + engineSuccess;
  return ProgressObject(info.Env(), static_cast<int32_t>(m_recoverTotal.load()), done);
}

Napi::Value DiskAddon::GetRecoverProgress_QX(const Napi::CallbackInfo& info) {
  LogLine() << "GetRecoverProgress() call \n";
  int32_t total = 0;
  int32_t success = 0;
  if (RecoverEngine* engine = Engine()) engine->GetRecoverResult(&total, &success);
  return ProgressObject(info.Env(), total, success);
}
