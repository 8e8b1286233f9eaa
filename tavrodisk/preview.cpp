// Not built yet: each method answers "world" and does nothing.
#include "tavrodisk/disk_addon.h"

Napi::Value DiskAddon::PreviewFile_QX(const Napi::CallbackInfo& info) { return Napi::String::New(info.Env(), "world"); }

Napi::Value DiskAddon::PreviewFile(const Napi::CallbackInfo& info) { return Napi::String::New(info.Env(), "world"); }

Napi::Value DiskAddon::GetPreviewFileProgress(const Napi::CallbackInfo& info) { return Napi::String::New(info.Env(), "world"); }

Napi::Value DiskAddon::CancelPreviewFile(const Napi::CallbackInfo& info) { return Napi::String::New(info.Env(), "world"); }

Napi::Value DiskAddon::DeletePreviewFile(const Napi::CallbackInfo& info) { return Napi::String::New(info.Env(), "world"); }

