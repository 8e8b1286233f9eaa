// The installer-language query and the small methods that only log or answer a
// fixed value. All run on the JavaScript thread and touch no addon state.
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/log_line.h"
#include "platform/platform.h"
#include "tavrodisk/disk_addon.h"
#include "platform/text.h"

namespace {

// Once a conversion has failed, an exception is pending and every later property
// read yields an empty value that has no environment; reading that as a number
// would end the process, so an empty value reads as 0 here.
int32_t PropertyInt32(const Napi::Value& element, const char* name) {
  if (element.IsEmpty()) return 0;
  const Napi::Value property = element.As<Napi::Object>().Get(name);
  return property.IsEmpty() ? 0 : property.As<Napi::Number>().Int32Value();
}

}  // namespace

bool DiskAddon::RefuseNulPath(const char* logName, const std::string& path) {
  if (path.find('\0') == std::string::npos) return false;
  // Cut at the NUL, the text would name another folder or drive than the one given.
  LogLine() << logName << " refused: the path holds a NUL character\n";
  return true;
}

// SetFileMonitorCallback, Scan, SelectAll1 and SelectAll2.
Napi::Value DiskAddon::ReturnWorld(const Napi::CallbackInfo& info) { return Napi::String::New(info.Env(), "world"); }

Napi::Value DiskAddon::CreateDesktopShortcut(const Napi::CallbackInfo& info) {
  for (size_t i = 0; i < 3; ++i) {
    const std::string text = info[i].As<Napi::String>().Utf8Value();
    LogLine() << "CreateDesktopShortcut " << text << std::endl;
  }
  return Napi::String::New(info.Env(), "world");
}

Napi::Value DiskAddon::PassArray(const Napi::CallbackInfo& info) {
  LogLine() << "PassArray() call \n";
  const Napi::Array files = info[0].As<Napi::Array>();
  const uint32_t length = files.Length();
  LogLine() << "length = " << length << "\n";
  for (uint32_t i = 0; i < length; ++i) {
    const Napi::Value file = files.Get(i);
    const int32_t filetype = PropertyInt32(file, "filetype");
    const int32_t filenumber = PropertyInt32(file, "filenumber");
    LogLine() << "filetype=" << filetype << " filenumber" << filenumber << "\n";
  }
  return Napi::String::New(info.Env(), "world");
}

Napi::Value DiskAddon::Scan_QX(const Napi::CallbackInfo& info) { return Napi::Boolean::New(info.Env(), true); }

Napi::Value DiskAddon::GetProgressAndAllFiles(const Napi::CallbackInfo& info) {
  LogLine() << "GetProgressAndAllFiles() call \n";
  char text[260] = {};
  std::snprintf(text, sizeof(text), "Pos:%d,File Cnt:%d\n", 0, 0);
  LogLine() << text << std::endl;
  return Napi::String::New(info.Env(), "world");
}

Napi::Value DiskAddon::GetLanguage(const Napi::CallbackInfo& info) {
  LogLine() << "GetLanguage() \n";
  std::wstring language = L"2052";  // stays when the value exists without data
  int32_t code = 0;
  switch (platform::ReadInstallerLanguage(language, code)) {
    case platform::RegistryStatus::OpenFailed:
      WideOut(L"Error opening registry key: " + std::to_wstring(code) + L"\n");
      return Napi::String::New(info.Env(), "0");
    case platform::RegistryStatus::ReadFailed:
      WideOut(L"Error reading InstallerLanguage value: " + std::to_wstring(code) + L"\n");
      return Napi::String::New(info.Env(), "0");
    case platform::RegistryStatus::Ok: break;
  }
  WideOut(L"InstallerLanguage value: " + language + L"\n");
  // The ANSI text carries its terminating NUL; JavaScript gets what precedes it.
  return Napi::String::New(info.Env(), WideToAnsi(language).c_str());
}
