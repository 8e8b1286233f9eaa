// The methods that only hand a request to the engine: the engine's disk list,
// its file folder, its release, and the formatting of a drive with its progress.
//
// After ReleaseResource the addon holds no engine: every method here (and every
// other engine caller, through Engine() and UseEngine()) then answers as if the
// engine had nothing to say, and no call reaches the released object.
#include <atomic>
#include <chrono>
#include <iostream>

#include "platform/log_line.h"
#include "tavrodisk/disk_addon.h"
#include "platform/text.h"

namespace {

// How long ReleaseResource waits for a recovery, preview or format that is
// still inside the engine; after that the last of them releases it.
constexpr std::chrono::seconds kReleaseWait{5};

// The format progress that tells a format failed, as the engine reports it.
constexpr int32_t kFormatFailed = -1;

// The last progress the engine reported for a format: written on the format
// worker, read on the JavaScript thread; never reset.
std::atomic<int32_t> g_formatProgress{0};

void OnFormatProgress(int32_t a, int32_t b) {
  LogLine() << "format progress " << a << " " << b << std::endl;
  g_formatProgress = b;
}

// The engine's code for a file-system name; exact and case-sensitive.
int32_t FileSystemCode(const std::wstring& name) {
  if (name == L"FAT32") return 1;
  if (name == L"EXFAT") return 2;
  if (name == L"FAT16") return 3;
  return 0;  // "NTFS", and every other name
}

}  // namespace

Napi::Value DiskAddon::GetDiskListInfo(const Napi::CallbackInfo& info) {
  LogLine() << "GetDiskListInfo() call \n";
  std::string text;
  if (RecoverEngine* engine = Engine()) {
    const char* list = engine->GetDiskListInfo();
    if (list != nullptr) text = list;
  }
  RefreshDrives();
  LogLine() << text << "\n";
  {
    MutexLock files(m_catalog.filesMutex);
    m_catalog.m_lastEngineCount = 0;
    m_catalog.m_totalSize = 0;
  }
  m_deviceLost = false;
  return Napi::String::New(info.Env(), text);
}

Napi::Value DiskAddon::SetTempPath(const Napi::CallbackInfo& info) {
  LogLine() << "SetTempPath() call \n";
  const std::string path = info[0].As<Napi::String>().Utf8Value();
  LogLine() << "path= " << path << "\n";
  if (RefuseNulPath("SetTempPath", path)) return Napi::String::New(info.Env(), "world");
  const std::string ansi = WideToAnsi(Utf8ToWide(path));
  LogLine() << "strAnsiPath= " << ansi << "\n";
  if (RecoverEngine* engine = Engine()) engine->SetPath(ansi.c_str());
  return Napi::String::New(info.Env(), "world");
}

Napi::Value DiskAddon::ReleaseResource(const Napi::CallbackInfo& info) {
  LogLine() << "ReleaseResource() call \n";
  // The deep scan ends first, so that the scan thread leaves the engine soon.
  if (RecoverEngine* engine = Engine()) engine->StopScan();
  m_engineUsers.Retire(pTest, kReleaseWait);
  // The engine's lists go with it. An import that still holds the engine
  // stores no list pointer once pTest is null (deep_scan_import.cpp).
  MutexLock files(m_catalog.filesMutex);
  m_catalog.pFileImage = m_catalog.pFileVideo = m_catalog.pFileAudio = m_catalog.pFileOther = nullptr;
  return Napi::String::New(info.Env(), "world");
}

Napi::Value DiskAddon::FormatDrive(const Napi::CallbackInfo& info) {
  LogLine() << "Format() call \n";
  const std::string drive = info[0].As<Napi::String>().Utf8Value();
  const std::string name = info[1].As<Napi::String>().Utf8Value();
  LogLine() << "drive=" << drive << " filesystem=" << name << "\n";
  if (RefuseNulPath("Format", drive) || RefuseNulPath("Format", name)) return Napi::String::New(info.Env(), "world");
  const std::wstring wideDrive = Utf8ToWide(drive);
  WideOut(L"strWstrDrive= " + wideDrive + L"\n");
  const std::string ansiDrive = WideToAnsi(wideDrive);
  LogLine() << "strAnsiDrive= " << ansiDrive << "\n";
  const std::wstring wideName = Utf8ToWide(name);
  WideOut(L"strWstrFileSystem= " + wideName + L"\n");
  const int32_t code = FileSystemCode(wideName);
  m_workers.Start([this, ansiDrive, code] { FormatDriveThread(ansiDrive, code); });
  return Napi::String::New(info.Env(), "world");
}

void DiskAddon::FormatDriveThread(const std::string& ansiDrive, int32_t fileSystem) {
  const char letter = ansiDrive.empty() ? '\0' : ansiDrive[0];
  LogLine() << "driveletter=" << (letter != '\0' ? std::string(1, letter) : std::string())
            << " ifilesystem=" << fileSystem << "\n";
  if (EngineUse engine = UseEngine()) {
    engine->FormatVolume(static_cast<unsigned char>(letter), fileSystem, OnFormatProgress);
    return;
  }
  // With the engine given back nothing formats: the format has failed.
  LogLine() << "Format failed: the engine was released\n";
  g_formatProgress = kFormatFailed;
}

Napi::Value DiskAddon::GetFormatProgress(const Napi::CallbackInfo& info) {
  LogLine() << "GetFormatProgress() call \n";
  Napi::Env env = info.Env();
  Napi::Object result = Napi::Object::New(env);
  result.Set("progress", Napi::Number::New(env, g_formatProgress));
  SetEmptyErrorMsg(result);
  return result;
}
