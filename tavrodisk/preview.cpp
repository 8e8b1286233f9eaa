// Preview of one found file: a quick-scan file is copied by a worker into the
// temporary folder and opened with the desktop's default program; an engine
// file is previewed by the engine. The application polls one module-wide
// progress value.
#include <atomic>
#include <cstdio>
#include <iostream>

#include "platform/log_line.h"
#include "platform/output_folder.h"
#include "platform/platform.h"
#include "platform/same_disk.h"
#include "tavrodisk/disk_addon.h"
#include "tavrodisk/catalog/recover_paths.h"
#include "platform/text.h"

namespace {

constexpr size_t kPreviewChunk = 204800;

// 0 started, 100 copied (or cancelled), 200107 failed; during an engine
// preview whatever the engine reports. Written by workers and the engine.
std::atomic<int32_t> g_previewProgress{0};

void OnPreviewProgress(int32_t a, int32_t b) {
  LogLine() << "previewfile progress " << a << " " << b << std::endl;
  g_previewProgress = b;
}

// filetype and filenumber, as both preview methods read them.
struct PreviewArgs {
  int32_t filetype;
  int64_t filenumber;
};

PreviewArgs ReadPreviewArgs(const Napi::CallbackInfo& info) {
  PreviewArgs args{info[0].As<Napi::Number>().Int32Value(), info[1].As<Napi::Number>().Int64Value()};
  LogLine() << "filetype= " << args.filetype << " filenumber=" << args.filenumber << "\n";
  return args;
}

}  // namespace

Napi::Value DiskAddon::PreviewFile(const Napi::CallbackInfo& info) {
  LogLine() << "PreviewFile_TSK() call \n";
  m_previewCancel = false;
  g_previewProgress = 0;
  const PreviewArgs args = ReadPreviewArgs(info);
  bool found = false;
  std::string name;
  int64_t imgoffset = 0;
  CopyTarget target;
  {
    MutexLock lock(m_catalog.filesMutex);
    target = KnownFilesSource();
    for (const FileRecord& record : m_catalog.List(kKnownList)) {
      if (record.filenumber != static_cast<uint64_t>(args.filenumber) || record.OrphanFile) continue;
      found = true;
      name = record.filename;
      imgoffset = record.imgoffset;
      break;
    }
  }
  if (!found) {
    g_previewProgress = kPreviewFailed;
    return Napi::String::New(info.Env(), "world");
  }
  LogLine() << "filename= " << name << " imgoffset= " << imgoffset << "\n";
  // The catalog's number names the file system too; the file opens by its address.
  m_workers.Start([this, name, number = MetaAddressOf(static_cast<uint64_t>(args.filenumber)), imgoffset, target] {
    PreviewFileThread_TSK(name, number, imgoffset, target);
  });
  return Napi::String::New(info.Env(), "world");
}

void DiskAddon::PreviewFileThread_TSK(const std::string& name, uint64_t filenumber, int64_t imgoffset,
                                      const CopyTarget& target) {
  PreviewFileReal(name, filenumber, imgoffset, target);
  if (m_previewCancel) g_previewProgress = 100;
}

void DiskAddon::PreviewFileReal(const std::string& recordName, uint64_t filenumber, int64_t imgoffset,
                                const CopyTarget& target) {
  LogLine() << "PreviewFileReal imgoffset=" << imgoffset << std::endl;
  QuickScanSource source;
  TSK_FS_INFO* fs = source.Open(target) ? source.FileSystem(imgoffset) : nullptr;
  TskFileHandle file = fs != nullptr ? QuickScanSource::OpenFile(fs, filenumber) : nullptr;
  if (!file) {
    g_previewProgress = kPreviewFailed;
    return;
  }
  // The private folder is made on first use: not even that on the disk being read.
  if (platform::FolderOnDisk(platform::TempFolderParent(), TargetDevice(target))) {
    LogLine() << "PreviewFileReal refused: the temporary folder lies on the disk being previewed\n";
    g_previewProgress = kPreviewFailed;
    return;
  }
  const std::wstring tempFolder = platform::TempFolder();
  platform::OutputFolder folder;
  uint32_t code = 0;
  if (tempFolder.empty() || !folder.Open(tempFolder, code)) {
    LogLine() << "failed to GetTempPathW\n";
    g_previewProgress = kPreviewFailed;
    return;
  }
  // The name comes from the scanned file system: as one safe component it
  // stays inside the temporary folder.
  const std::wstring name = SafeComponent(Utf8ToWide(recordName));
  WideOut(L"PreviewFileReal temp_file=" + tempFolder + name + L"\n");
  // The folder is the process's own, so what has that name is an earlier copy:
  // it goes, and the new copy is created afresh, never through a link.
  folder.RemoveFile({}, name);
  platform::NewFile made;
  if (!folder.CreateNewFile({}, name, made, code)) {
    std::fprintf(stderr, "Error creating destination file\n");
    g_previewProgress = kPreviewFailed;
    return;
  }
  const int64_t size = file->meta != nullptr ? static_cast<int64_t>(file->meta->size) : 0;
  std::vector<char> buffer(kPreviewChunk);
  const CopyEnd end = CopyFileContent(source, file.get(), size, made.file, buffer, m_previewCancel);
  const bool closed = std::fclose(made.file) == 0;
  // A copy cut by a read error is still shown; one the disk refused is not.
  if (end == CopyEnd::WriteError || !closed) {
    std::fprintf(stderr, "Error writing file\n");
    g_previewProgress = kPreviewFailed;
    return;
  }
  const std::wstring path = made.path;
  g_previewProgress = 100;
  if (!m_previewCancel) platform::ShellOpen(path);
}

Napi::Value DiskAddon::PreviewFile_QX(const Napi::CallbackInfo& info) {
  LogLine() << "PreviewFile() call \n";
  g_previewProgress = 0;
  const PreviewArgs args = ReadPreviewArgs(info);
  m_workers.Start([this, args, engineDevices = EngineFilesSource()] {
    if (!ScannedDisksStand(engineDevices)) {
      g_previewProgress = kPreviewFailed;
      return;
    }
    if (EngineUse engine = UseEngine()) {
      engine->StartPreview(args.filetype, static_cast<int32_t>(args.filenumber), OnPreviewProgress);
      return;
    }
    LogLine() << "PreviewFile failed: the engine was released\n";
    g_previewProgress = kPreviewFailed;
  });
  return Napi::String::New(info.Env(), "world");
}

Napi::Value DiskAddon::CancelPreviewFile(const Napi::CallbackInfo& info) {
  LogLine() << "CancelPreviewFile() call \n";
  m_previewCancel = true;
  return Napi::String::New(info.Env(), "world");
}

// A failed Set has already left its JavaScript error pending.
bool DiskAddon::SetEmptyErrorMsg(Napi::Object result) { return result.Set("errormsg", ""); }

Napi::Value DiskAddon::GetPreviewFileProgress(const Napi::CallbackInfo& info) {
  LogLine() << "GetPreviewFileProgress() call \n";
  Napi::Env env = info.Env();
  Napi::Object result = Napi::Object::New(env);
  if (m_deviceLost) g_previewProgress = kPreviewFailed;
  const int32_t progress = g_previewProgress;
  result.Set("progress", Napi::Number::New(env, progress));
  if (progress > 100)
    result.Set("errormsg", "preview failed");
  else
    SetEmptyErrorMsg(result);
  return result;
}

Napi::Value DiskAddon::DeletePreviewFile(const Napi::CallbackInfo& info) {
  LogLine() << "DeletePreviewFile() \n";
  if (RecoverEngine* engine = Engine()) engine->DeletePreviewFile();
  return Napi::String::New(info.Env(), "DeletePreviewFile");
}
