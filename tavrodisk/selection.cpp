// Not built yet: each method answers "world" and does nothing.
#include "tavrodisk/disk_addon.h"

Napi::Value DiskAddon::SelectAllFile(const Napi::CallbackInfo& info) { return Napi::String::New(info.Env(), "world"); }

Napi::Value DiskAddon::SelectSingleFile_QX(const Napi::CallbackInfo& info) { return Napi::String::New(info.Env(), "world"); }

Napi::Value DiskAddon::SelectSingleFile(const Napi::CallbackInfo& info) { return Napi::String::New(info.Env(), "world"); }

Napi::Value DiskAddon::SelectWholeFile_QX(const Napi::CallbackInfo& info) { return Napi::String::New(info.Env(), "world"); }

Napi::Value DiskAddon::SelectWholeFile(const Napi::CallbackInfo& info) { return Napi::String::New(info.Env(), "world"); }

Napi::Value DiskAddon::GetInfoWhenSelect_QX(const Napi::CallbackInfo& info) { return Napi::String::New(info.Env(), "world"); }

Napi::Value DiskAddon::GetInfoWhenSelect(const Napi::CallbackInfo& info) { return Napi::String::New(info.Env(), "world"); }

Napi::Value DiskAddon::GetSelectState(const Napi::CallbackInfo& info) { return Napi::String::New(info.Env(), "world"); }

Napi::Value DiskAddon::SelectChildAll(const Napi::CallbackInfo& info) { return Napi::String::New(info.Env(), "world"); }

