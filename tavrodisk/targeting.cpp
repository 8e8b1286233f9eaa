// Not built yet: each method answers "world" and does nothing.
#include "tavrodisk/disk_addon.h"

// Only the environment is taken from info, to create the string in; the arguments are not read, so
// a call with none gets the same answer.
Napi::Value DiskAddon::SetTargetPhysicalDisk(const Napi::CallbackInfo& info) { return Napi::String::New(info.Env(), "world"); }

Napi::Value DiskAddon::SetTargetLogicalDisk(const Napi::CallbackInfo& info) { return Napi::String::New(info.Env(), "world"); }

Napi::Value DiskAddon::Stop(const Napi::CallbackInfo& info) { return Napi::String::New(info.Env(), "world"); }

Napi::Value DiskAddon::Pause(const Napi::CallbackInfo& info) { return Napi::String::New(info.Env(), "world"); }

Napi::Value DiskAddon::Restore(const Napi::CallbackInfo& info) { return Napi::String::New(info.Env(), "world"); }

Napi::Value DiskAddon::GetPauseSatus(const Napi::CallbackInfo& info) { return Napi::String::New(info.Env(), "world"); }

// The answer is a JavaScript string, not a boolean; being non-empty, it counts as true in a
// condition.
Napi::Value DiskAddon::IsRunning(const Napi::CallbackInfo& info) { return Napi::String::New(info.Env(), "world"); }

