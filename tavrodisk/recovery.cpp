// Recovery of the selected files: the quick-scan files are read back through
// The Sleuth Kit and written under the recovery folder by the worker of
// SelectFile, the engine's files are handed to the engine. Nothing is ever
// written over an existing file or outside the recovery folder (its folders
// are held open for the run, platform::OutputFolder), a file's path from the
// scanned file system never leads out of it, and a copy that is not whole
// never bears the file's own name, nor does a deleted file whose bytes
// are not what its name says.
//
// The counts that GetRecoverProgress reports: progress is the files handled
// (copied whole, failed or cut short) over totalfile, successfile the files
// copied whole; the engine's part counts as handled when its BeginRecover
// returns (until then by the progress its callback reports).
#include <algorithm>
#include <cstdio>
#include <iostream>

#include "engine/carving/content_check.h"
#include "engine/carving/tsk_file_source.h"
#include "platform/log_line.h"
#include "platform/output_folder.h"
#include "platform/platform.h"
#include "platform/same_disk.h"
#include "platform/text.h"
#include "platform/unique_name.h"
#include "tavrodisk/catalog/recover_paths.h"
#include "tavrodisk/disk_addon.h"

namespace {

constexpr size_t kRecoverChunk = 1048576;

// Where the engine's progress goes while a worker of this addon waits in its
// BeginRecover; the engine calls back on that thread. Null elsewhere.
thread_local std::atomic<int32_t>* t_engineProgress = nullptr;

void OnRecoverProgress(int32_t a, int32_t b) {
  LogLine() << "recover progress " << a << " " << b << std::endl;
  if (t_engineProgress != nullptr) *t_engineProgress = b;
}

// The engine's recovery, its progress reported into progress; 100 once it returned.
void RunEngineRecovery(RecoverEngine* engine, std::atomic<int32_t>& progress) {
  progress = 0;
  t_engineProgress = &progress;
  engine->BeginRecover(OnRecoverProgress);
  t_engineProgress = nullptr;
  progress = 100;
}

// A copy that is not whole is kept, but never under the file's own name.
void KeepAsPartial(platform::OutputFolder& folder, const std::vector<std::wstring>& folders, platform::NewFile& made) {
  if (folder.RenameFile(folders, made, platform::PartialFileName(made.name)))
    WideOut(L"ThreadBeginRecover_TSK partial_file=" + made.path + L"\n");
  else
    std::fprintf(stderr, "Error renaming the partial copy\n");
}

// The Sleuth Kit reads a deleted FAT/exFAT file as one run from its first
// cluster: a file that was written in pieces, or whose clusters other files
// took, reads as other data. Files of the formats that the carving parsers know
// are checked, as the deep scan checks its orphans.
bool ReadsAsOtherData(TSK_FS_FILE* file, const FileRecord& record) {
  if (file->meta == nullptr || !(file->meta->flags & TSK_FS_META_FLAG_UNALLOC) || record.filesize <= 0) return false;
  const auto size = static_cast<uint64_t>(record.filesize);
  TskFileAndAfter bytes(file, size, kContentFollow);
  return CheckContent(bytes, size, record.filename) == ContentVerdict::kBroken;
}

}  // namespace

// What one SelectFile run holds from its first file to its last. One image and,
// for each file-system offset, one file system: opening a file system again for
// every file would cost more than the copy of most files. One buffer: memory
// stays flat.
struct RecoverRun {
  QuickScanSource source;
  platform::OutputFolder folder;
  std::wstring root;
  std::vector<char> buffer = std::vector<char>(kRecoverChunk);
};

std::vector<ScannedDevice> DiskAddon::EngineFilesSource() {
  MutexLock lock(m_catalog.filesMutex);
  return m_catalog.source.engineDevices;
}

std::wstring DiskAddon::RecoverPath() {
  MutexLock lock(m_recoverPathMutex);
  return m_recoverPath;
}

namespace {

// Copies written onto the disk being recovered could overwrite the very files
// (deleted ones above all) that are still to be read.
constexpr const char* kOnScannedDisk = "the folder lies on the disk being recovered";

// Why a folder cannot take the recovered files, for the log; null when it can.
const char* FolderRefusal(platform::FolderUse use) {
  switch (use) {
    case platform::FolderUse::kWritable: return nullptr;
    case platform::FolderUse::kMissing: return "the folder does not exist";
    case platform::FolderUse::kNotFolder: return "the path is not a folder";
    case platform::FolderUse::kReadOnly: return "the folder lies on a read-only volume";
    case platform::FolderUse::kNoAccess: return "the folder is not writable";
  }
  return "the folder cannot be used";
}

}  // namespace

Napi::Value DiskAddon::SetRecoverPath(const Napi::CallbackInfo& info) {
  LogLine() << "SetRecoverPath() call \n";
  const std::string path = info[0].As<Napi::String>().Utf8Value();
  LogLine() << "path= " << path << "\n";
  // Until a folder passes every test below, no earlier one stays in use: a
  // caller that asked for another folder never gets its files in the old one.
  {
    MutexLock lock(m_recoverPathMutex);
    m_recoverPath.clear();
  }
  if (RefuseNulPath("SetRecoverPath", path)) return Napi::Boolean::New(info.Env(), false);
  const std::wstring wide = Utf8ToWide(path);
  WideOut(L"strWstrPath= " + wide + L"\n");
  const std::string ansi = WideToAnsi(wide);
  LogLine() << "strAnsiPath= " << ansi << "\n";
  uint64_t freeBytes = 0;
  uint64_t totalBytes = 0;
  const bool queried = platform::FreeDiskSpace(wide, freeBytes, totalBytes);
  // What the recovery will write: the selection of both sides, whatever was
  // called before (GetFileInfo rewrites sizeofselected with one side's bytes).
  uint64_t selectedBytes = 0;
  CopyTarget scanned;
  {
    MutexLock lock(m_catalog.filesMutex);
    selectedBytes = m_catalog.SelectedBytesOfBothSides();
    scanned = KnownFilesSource();
  }
  LogLine() << "nFreeBytesAvailable.QuadPart " << freeBytes << std::endl;
  LogLine() << "sizeofselected " << selectedBytes << std::endl;
  const char* refusal = platform::FolderOnDisk(wide, TargetDevice(scanned)) ? kOnScannedDisk : nullptr;
  if (refusal == nullptr) refusal = FolderRefusal(platform::CheckWritableFolder(wide));
  if (refusal == nullptr && !(queried && freeBytes > selectedBytes))
    refusal = "the folder has no room for the selected files";
  if (refusal != nullptr) {
    LogLine() << "SetRecoverPath refused: " << refusal << "\n";
    return Napi::Boolean::New(info.Env(), false);
  }
  {
    MutexLock lock(m_recoverPathMutex);
    m_recoverPath = wide;
  }
  if (RecoverEngine* engine = Engine()) engine->SetPath(ansi.c_str());
  return Napi::Boolean::New(info.Env(), true);
}

Napi::Value DiskAddon::SelectFile(const Napi::CallbackInfo& info) {
  LogLine() << "SelectFile_TSK call"
            << "\n";
  if (m_recoverRunning.exchange(true)) {
    LogLine() << "SelectFile_TSK refused: the previous recovery is still running\n";
    return Napi::String::New(info.Env(), "world");
  }
  m_recoverStop = false;
  m_recoverTotal = 0;
  // The worker copies what was selected now, in list order; the lists may grow
  // or be emptied by a new target while it runs.
  std::vector<FileRecord> known;
  std::vector<EngineFileKey> keys;
  CopyTarget target;
  std::vector<ScannedDevice> engineDevices;
  {
    MutexLock lock(m_catalog.filesMutex);
    target = KnownFilesSource();
    engineDevices = m_catalog.source.engineDevices;
    const RecordList& knownList = m_catalog.List(kKnownList);
    for (size_t i = 0; i < knownList.size(); ++i)
      if (knownList.Selected(i)) known.push_back(knownList[i]);
    const RecordList& unknownList = m_catalog.List(kUnknownList);
    for (size_t i = 0; i < unknownList.size(); ++i)
      if (unknownList.Selected(i))
        keys.push_back(
            {static_cast<int32_t>(unknownList[i].filetype), static_cast<int32_t>(unknownList[i].filenumber)});
  }
  m_recoverTotal = static_cast<uint32_t>(known.size());
  LogLine() << "SelectFile_TSK total_file1=" << static_cast<int32_t>(m_recoverTotal.load()) << "\n";
  m_recoverTotal += static_cast<uint32_t>(keys.size());
  m_recoverDone = 0;
  m_recoverHandled = 0;
  m_engineKeys = static_cast<uint32_t>(keys.size());
  m_engineRecovering = false;
  m_engineRunProgress = 0;
  m_recoverStarted = true;
  LogLine() << "SelectFile_TSK total_file2=" << static_cast<int32_t>(m_recoverTotal.load()) << "\n";
  const std::wstring root = RecoverPath();
  // The folder was tested against the disk scanned when it was given; a scan
  // of another disk since may have made it the disk being recovered.
  const bool onScannedDisk = !root.empty() && platform::FolderOnDisk(root, TargetDevice(target));
  if (root.empty() || onScannedDisk) {
    LogLine() << "SelectFile_TSK refused: " << (onScannedDisk ? kOnScannedDisk : "no recovery folder was accepted")
              << "\n";
    m_recoverHandled = static_cast<uint32_t>(known.size());
    m_engineRunProgress = 100;
    m_recoverRunning = false;
    return Napi::String::New(info.Env(), "world");
  }
  m_workers.Start([this, known = std::move(known), keys = std::move(keys), target = std::move(target),
                   engineDevices = std::move(engineDevices), root] {
    SelectFileThread_TSK(known, keys, target, engineDevices, root);
    m_recoverRunning = false;
  });
  return Napi::String::New(info.Env(), "world");
}

void DiskAddon::SelectFileThread_TSK(const std::vector<FileRecord>& known, const std::vector<EngineFileKey>& keys,
                                     const CopyTarget& target, const std::vector<ScannedDevice>& engineDevices,
                                     const std::wstring& root) {
  ThreadBeginRecover_TSK(known, target, root);
  // The engine part follows also after a stopped or failed copy.
  LogLine() << "SelectFile() call pSelectFile.size " << keys.size() << "\n";
  if (keys.empty()) return;
  EngineUse engine = UseEngine();
  // No engine left to recover them, or another disk where it found them:
  // handled, none recovered.
  if (!engine || !ScannedDisksStand(engineDevices)) {
    m_engineRunProgress = 100;
    return;
  }
  engine->SelectFiles(keys.data(), static_cast<int32_t>(keys.size()));
  m_engineRecovering = true;
  RunEngineRecovery(engine.operator->(), m_engineRunProgress);
}

void DiskAddon::ThreadBeginRecover_TSK(const std::vector<FileRecord>& known, const CopyTarget& target,
                                       const std::wstring& root) {
  LogLine() << "ThreadBeginRecover_TSK call"
            << "\n";
  RecoverRun run;
  run.root = root;
  uint32_t code = 0;
  if (!run.folder.Open(root, code)) {
    WideOut(L"Error opening the recovery folder: " + root + L" (" + std::to_wstring(code) + L")\n");
  } else if (run.source.Open(target)) {
    for (const FileRecord& record : known) {
      if (m_recoverStop) return;
      const CopyEnd end = RecoverOne(run, record);
      ++m_recoverHandled;
      if (end == CopyEnd::Complete) ++m_recoverDone;
      if (end == CopyEnd::Stopped) return;
    }
    return;
  }
  // Nothing can be copied: every file of the run has failed.
  m_recoverHandled = static_cast<uint32_t>(known.size());
}

CopyEnd DiskAddon::RecoverOne(RecoverRun& run, const FileRecord& record) {
  TSK_FS_INFO* fs = run.source.FileSystem(record.imgoffset);
  TskFileHandle file = fs != nullptr ? QuickScanSource::OpenFile(fs, MetaAddressOf(record.filenumber)) : nullptr;
  if (!file) return CopyEnd::ReadError;
  const std::vector<std::wstring> folders = DestinationComponents(Utf8ToWide(record.filepath.str()));
  const std::wstring name = SafeComponent(Utf8ToWide(record.filename));
  platform::NewFile made;
  uint32_t code = 0;
  const bool created = run.folder.CreateNewFile(folders, name, made, code);
  // One write for both lines: the host's standard output is unbuffered.
  WideOut(L"ThreadBeginRecover_TSK temp_file=" +
          DestinationFolder(run.root, platform::PathSeparator(), Utf8ToWide(record.filepath.str())) + name +
          L"\nThreadBeginRecover_TSK new_temp_file=" + made.path + L"\n");
  if (!created) {
    std::fprintf(stderr, "Error creating destination file\n");
    WideOut(L"Error creating " + made.path + L" (" + std::to_wstring(code) + L")\n");
    return CopyEnd::WriteError;
  }
  const bool damaged = ReadsAsOtherData(file.get(), record);
  CopyEnd end = CopyFileContent(run.source, file.get(), record.filesize, made.file, run.buffer, m_recoverStop);
  if (end == CopyEnd::Complete && damaged) end = CopyEnd::Damaged;
  // A copy whose file was removed meanwhile left nothing the user can open.
  if (end == CopyEnd::Complete && !platform::FileStillNamed(made.file)) end = CopyEnd::WriteError;
  if (std::fclose(made.file) != 0 && end == CopyEnd::Complete) end = CopyEnd::WriteError;
  if (end == CopyEnd::WriteError) std::fprintf(stderr, "Error writing file\n");
  if (end != CopyEnd::Complete) KeepAsPartial(run.folder, folders, made);
  return end;
}

Napi::Value DiskAddon::SelectFile_QX(const Napi::CallbackInfo& info) {
  size_t entries = 0;
  int32_t selected = 0;
  std::vector<ScannedDevice> engineDevices;
  {
    MutexLock lock(m_catalog.filesMutex);
    entries = m_catalog.map_selectfiles.size();
    for (const auto& entry : m_catalog.map_selectfiles) selected += entry.second.selected ? 1 : 0;
    engineDevices = m_catalog.source.engineDevices;
  }
  LogLine() << "SelectFile() call map_selectfiles.size " << entries << "\n";
  if (RefuseEngineRecovery("SelectFile", selected)) return Napi::String::New(info.Env(), "world");
  m_workers.Start([this, engineDevices = std::move(engineDevices)] { SelectFileThread_QX(engineDevices); });
  return Napi::String::New(info.Env(), "world");
}

void DiskAddon::SelectFileThread_QX(const std::vector<ScannedDevice>& engineDevices) {
  std::vector<EngineFileKey> keys;
  {
    MutexLock lock(m_catalog.filesMutex);
    for (const auto& entry : m_catalog.map_selectfiles)
      if (entry.second.selected) keys.push_back({entry.second.filetype, entry.second.filenumber});
  }
  LogLine() << "SelectFile() call pSelectFile.size " << keys.size() << "\n";
  EngineOnlyRecovery(&keys, engineDevices);
}

void DiskAddon::EngineOnlyRecovery(const std::vector<EngineFileKey>* keys,
                                   const std::vector<ScannedDevice>& engineDevices) {
  // Another disk where the engine found its files: every one of them handled,
  // none recovered, as when no folder was accepted.
  if (!ScannedDisksStand(engineDevices)) {
    m_engineOnlyRefused = true;
    return;
  }
  if (EngineUse engine = UseEngine()) {
    if (keys != nullptr)
      engine->SelectFiles(keys->empty() ? nullptr : keys->data(), static_cast<int32_t>(keys->size()));
    RunEngineRecovery(engine.operator->(), m_engineOnlyProgress);
  }
}

bool DiskAddon::RefuseEngineRecovery(const char* logName, int32_t selected) {
  m_engineOnlyRefusedTotal = selected;
  m_engineOnlyRefused = RecoverPath().empty();
  if (m_engineOnlyRefused) LogLine() << logName << " refused: no recovery folder was accepted\n";
  // Until the worker's run begins, the last run's end is not this one's.
  if (!m_engineOnlyRefused) m_engineOnlyProgress = 0;
  return m_engineOnlyRefused;
}

Napi::Value DiskAddon::BeginRecover(const Napi::CallbackInfo& info) {
  LogLine() << "BeginRecover() call \n";
  if (RefuseEngineRecovery("BeginRecover", 0)) return Napi::String::New(info.Env(), "world");
  // The engine's recovery runs until its last file is written: on a worker, so
  // that JavaScript keeps polling the progress meanwhile.
  m_workers.Start([this, engineDevices = EngineFilesSource()] { EngineOnlyRecovery(nullptr, engineDevices); });
  return Napi::String::New(info.Env(), "world");
}

Napi::Value DiskAddon::RecoverStop(const Napi::CallbackInfo& info) {
  LogLine() << "RecoverStop() call \n";
  m_recoverStop = true;
  return Napi::String::New(info.Env(), "world");
}

namespace {

Napi::Object ProgressObject(Napi::Env env, int32_t progress, int32_t total, int32_t success) {
  Napi::Object result = Napi::Object::New(env);
  result.Set("progress", Napi::Number::New(env, progress));
  result.Set("totalfile", Napi::Number::New(env, total));
  result.Set("successfile", Napi::Number::New(env, success));
  return result;
}

// handled x 100 / total, truncated; a run of no files is at 100 once it ended.
int32_t Percent(int64_t handled, int64_t total, bool ended) {
  if (total <= 0) return ended ? 100 : 0;
  return static_cast<int32_t>(std::min<int64_t>(handled, total) * 100 / total);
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
  const int64_t total = m_recoverTotal.load();
  const int64_t engineHandled = static_cast<int64_t>(m_engineKeys.load()) * m_engineRunProgress.load() / 100;
  const int64_t handled = m_recoverHandled.load() + engineHandled;
  const bool ended = m_recoverStarted && !m_recoverRunning;
  const int32_t success = static_cast<int32_t>(m_recoverDone.load()) + engineSuccess;
  return ProgressObject(info.Env(), Percent(handled, total, ended), static_cast<int32_t>(total), success);
}

Napi::Value DiskAddon::GetRecoverProgress_QX(const Napi::CallbackInfo& info) {
  LogLine() << "GetRecoverProgress() call \n";
  int32_t total = 0;
  int32_t success = 0;
  if (RecoverEngine* engine = Engine()) engine->GetRecoverResult(&total, &success);
  // A run refused for want of a folder handled every selected file, recovering none.
  if (m_engineOnlyRefused) return ProgressObject(info.Env(), 100, m_engineOnlyRefusedTotal, 0);
  return ProgressObject(info.Env(), std::min<int32_t>(100, m_engineOnlyProgress), total, success);
}
