// Not built yet: each method answers "world" and does nothing.
#include "tavrodisk/disk_addon.h"

Napi::Value DiskAddon::ReturnWorld(const Napi::CallbackInfo& info) { return Napi::String::New(info.Env(), "world"); }

Napi::Value DiskAddon::CreateDesktopShortcut(const Napi::CallbackInfo& info) { return Napi::String::New(info.Env(), "world"); }

Napi::Value DiskAddon::PassArray(const Napi::CallbackInfo& info) { return Napi::String::New(info.Env(), "world"); }

Napi::Value DiskAddon::Scan_QX(const Napi::CallbackInfo& info) { return Napi::String::New(info.Env(), "world"); }

Napi::Value DiskAddon::GetProgressAndAllFiles(const Napi::CallbackInfo& info) { return Napi::String::New(info.Env(), "world"); }

Napi::Value DiskAddon::GetLanguage(const Napi::CallbackInfo& info) { return Napi::String::New(info.Env(), "world"); }

