// Not built yet: each method answers "world" and does nothing.
#include "tavrodisk/disk_addon.h"

Napi::Value DiskAddon::Test(const Napi::CallbackInfo& info) { return Napi::String::New(info.Env(), "world"); }

Napi::Value DiskAddon::SetCallback(const Napi::CallbackInfo& info) { return Napi::String::New(info.Env(), "world"); }

void DiskAddon::OnDeviceArrival(const std::string&, const DeviceNotificationHeader*) {}

void DiskAddon::OnDeviceRemoval(const std::string&, const DeviceNotificationHeader*) {}

void DiskAddon::RefreshDrives() { m_drives = EnumerateDiskDrives(); }
