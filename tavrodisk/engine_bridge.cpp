// Not built yet: each method answers "world" and does nothing.
#include "tavrodisk/disk_addon.h"

Napi::Value DiskAddon::GetDiskListInfo(const Napi::CallbackInfo& info) { return Napi::String::New(info.Env(), "world"); }

Napi::Value DiskAddon::ReleaseResource(const Napi::CallbackInfo& info) { return Napi::String::New(info.Env(), "world"); }

Napi::Value DiskAddon::FormatDrive(const Napi::CallbackInfo& info) { return Napi::String::New(info.Env(), "world"); }

Napi::Value DiskAddon::GetFormatProgress(const Napi::CallbackInfo& info) { return Napi::String::New(info.Env(), "world"); }

Napi::Value DiskAddon::SetTempPath(const Napi::CallbackInfo& info) { return Napi::String::New(info.Env(), "world"); }

