// Registration with the Node-API host, and the life of the one DiskAddon per
// environment: its construction, the definition of its 51 methods, its teardown.
#include <node_api.h>

#include <chrono>
#include <exception>
#include <iostream>

#include "platform/log_line.h"
#include "tavrodisk/disk_addon.h"
#include "platform/module_pin.h"

namespace {

napi_value RegisterModule(napi_env env, napi_value exports) {
  // Before any thread of the module exists: see module_pin.h.
  PinModuleLibrary();
  Napi::Env host(env);
  Napi::Object object(env, exports);
  DiskAddon* addon = new DiskAddon(host, object);
  host.SetInstanceData<DiskAddon, &DiskAddon::Finalize>(addon);
  return exports;
}

napi_module g_module = {
    1,               // nm_version
    0,               // nm_flags
    "tavrodisk",     // nm_filename
    RegisterModule,  // nm_register_func
    "tavrodisk",     // nm_modname
    nullptr,         // nm_priv
    {nullptr, nullptr, nullptr, nullptr},
};

// Runs when the host loads the library, after the standard streams exist.
struct ModuleRegistrar {
  ModuleRegistrar() { napi_module_register(&g_module); }
} g_registrar;

// The event loop of the environment's JavaScript thread, where the device watch
// runs; null when the host gives none (the watch then cannot start).
uv_loop_s* EventLoopOf(napi_env env) {
  uv_loop_s* loop = nullptr;
  return napi_get_uv_event_loop(env, &loop) == napi_ok ? loop : nullptr;
}

// How long teardown waits for the scan thread and the workers to notice the stop
// request before it gives up and leaves the addon allocated.
constexpr std::chrono::seconds kTeardownWait{10};

using Method = Napi::Value (DiskAddon::*)(const Napi::CallbackInfo&);
struct MethodEntry {
  const char* name;
  Method method;
};

// The 51 methods in their order of definition.
const MethodEntry kMethods[] = {
    {"SetFileMonitorCallback", &DiskAddon::ReturnWorld},
    {"CreateDesktopShortcut", &DiskAddon::CreateDesktopShortcut},
    {"Test", &DiskAddon::Test},
    {"PassArray", &DiskAddon::PassArray},
    {"SetTargetPhysicalDisk", &DiskAddon::SetTargetPhysicalDisk},
    {"SetTargetLogicalDisk", &DiskAddon::SetTargetLogicalDisk},
    {"Stop", &DiskAddon::Stop},
    {"Pause", &DiskAddon::Pause},
    {"Restore", &DiskAddon::Restore},
    {"GetPauseSatus", &DiskAddon::GetPauseSatus},
    {"IsRunning", &DiskAddon::IsRunning},
    {"GetDiskListInfo", &DiskAddon::GetDiskListInfo},
    {"SetCallback", &DiskAddon::SetCallback},
    {"Scan_QX", &DiskAddon::Scan_QX},
    {"Scan", &DiskAddon::ReturnWorld},
    {"GetProgressAndAllFiles", &DiskAddon::GetProgressAndAllFiles},
    {"GetProgressAndNewFiles_QX", &DiskAddon::GetProgressAndNewFiles_QX},
    {"GetProgressAndNewFiles", &DiskAddon::GetProgressAndNewFiles},
    {"SetFilter_QX", &DiskAddon::SetFilter_QX},
    {"SetFilter", &DiskAddon::SetFilter},
    {"SetRecoverPath", &DiskAddon::SetRecoverPath},
    {"SelectAllFile", &DiskAddon::SelectAllFile},
    {"SelectFile_QX", &DiskAddon::SelectFile_QX},
    {"SelectFile", &DiskAddon::SelectFile},
    {"BeginRecover", &DiskAddon::BeginRecover},
    {"GetRecoverProgress_QX", &DiskAddon::GetRecoverProgress_QX},
    {"GetRecoverProgress", &DiskAddon::GetRecoverProgress},
    {"PreviewFile_QX", &DiskAddon::PreviewFile_QX},
    {"PreviewFile", &DiskAddon::PreviewFile},
    {"ReleaseResource", &DiskAddon::ReleaseResource},
    {"FormatDrive", &DiskAddon::FormatDrive},
    {"GetFormatProgress", &DiskAddon::GetFormatProgress},
    {"GetPreviewFileProgress", &DiskAddon::GetPreviewFileProgress},
    {"CancelPreviewFile", &DiskAddon::CancelPreviewFile},
    {"RecoverStop", &DiskAddon::RecoverStop},
    {"SelectSingleFile_QX", &DiskAddon::SelectSingleFile_QX},
    {"SelectSingleFile", &DiskAddon::SelectSingleFile},
    {"SelectWholeFile_QX", &DiskAddon::SelectWholeFile_QX},
    {"SelectWholeFile", &DiskAddon::SelectWholeFile},
    {"GetInfoWhenSelect_QX", &DiskAddon::GetInfoWhenSelect_QX},
    {"GetInfoWhenSelect", &DiskAddon::GetInfoWhenSelect},
    {"GetSelectState", &DiskAddon::GetSelectState},
    {"DeletePreviewFile", &DiskAddon::DeletePreviewFile},
    {"GetLanguage", &DiskAddon::GetLanguage},
    {"SelectAll1", &DiskAddon::ReturnWorld},
    {"SelectAll2", &DiskAddon::ReturnWorld},
    {"SelectChildAll", &DiskAddon::SelectChildAll},
    {"GetFileInfo", &DiskAddon::GetFileInfo},
    {"GetFiles", &DiskAddon::GetFiles},
    {"SortFiles", &DiskAddon::SortFiles},
    {"SetTempPath", &DiskAddon::SetTempPath},
};
static_assert(sizeof(kMethods) / sizeof(kMethods[0]) == 51, "the module has 51 methods");

}  // namespace

// The library stays loaded once an environment has used it (module_pin.h), so a
// later load finds it mapped and its static initializers do not run again: the
// module record is not handed over a second time, and the host looks for this
// entry instead. Both lead to the same register function.
extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  return RegisterModule(env, exports);
}

DiskAddon::DiskAddon(Napi::Env env, Napi::Object exports) : DeviceNotification(EventLoopOf(env)) {
  for (const MethodEntry& entry : kMethods)
    DefineAddon(exports, {InstanceMethod(entry.name, entry.method, napi_enumerable)});
  pTest = getInstance();
  LogLine() << "gouzao pTest=" << static_cast<void*>(Engine()) << "\n";
  // Nothing else in the addon needs the watcher: without it the addon carries on
  // and only device events are missing.
  try {
    InitWatcher("");
  } catch (const std::exception& error) {
    std::cerr << error.what() << std::endl;
  }
  EndWatchAtTeardown(env);
  RefreshDrives();
  m_physicaldisk = -1;
  StopThreadsAtProcessExit(env);
}

void DiskAddon::EndWatchAtTeardown(Napi::Env env) {
  if (napi_add_env_cleanup_hook(env, &DiskAddon::OnEnvironmentTeardown, this) == napi_ok) m_watchEnv = env;
}

void DiskAddon::OnEnvironmentTeardown(void* addon) {
  auto* self = static_cast<DiskAddon*>(addon);
  self->m_watchEnv = nullptr;  // a hook that has run is gone
  self->ShutdownWatcher();
}

void DiskAddon::StopThreadsAtProcessExit(Napi::Env env) {
  // An error left pending by an earlier step stays the caller's. One of ours is
  // dropped: without a process object to listen on, only teardown stops the
  // threads, as before.
  if (env.IsExceptionPending()) return;
  Napi::Value process = env.Global().Get("process");
  Napi::Value on = process.IsObject() ? process.As<Napi::Object>().Get("on") : Napi::Value();
  if (on.IsFunction()) {
    Napi::Function listener = Napi::Function::New(env, &DiskAddon::OnProcessExit, "tavrodiskExit", this);
    on.As<Napi::Function>().Call(process, {Napi::String::New(env, "exit"), listener});
  }
  if (env.IsExceptionPending()) env.GetAndClearPendingException();
}

Napi::Value DiskAddon::OnProcessExit(const Napi::CallbackInfo& info) {
  // The environment, and so the addon, outlives every JavaScript call.
  if (!static_cast<DiskAddon*>(info.Data())->StopThreads())
    std::cerr << "DiskAddon: worker threads still running at process exit" << std::endl;
  return info.Env().Undefined();
}

bool DiskAddon::StopThreads() {
  RequestScanStop();
  m_recoverStop = true;
  m_previewCancel = true;
  if (RecoverEngine* engine = Engine(); engine != nullptr && deep_scan == 1) engine->StopScan();
  // The poll reads the catalog: its thread ends before anything else goes away.
  m_timerQueue.Shutdown();
  return m_workers.WaitIdle(kTeardownWait);
}

void DiskAddon::Finalize(Napi::Env, DiskAddon* addon) {
  if (addon == nullptr) return;
  if (!addon->StopThreads()) {
    std::cerr << "DiskAddon: worker threads still running at teardown; the addon is left allocated" << std::endl;
    return;
  }
  delete addon;
}

DiskAddon::~DiskAddon() {
  if (m_watchEnv != nullptr) napi_remove_env_cleanup_hook(m_watchEnv, &DiskAddon::OnEnvironmentTeardown, this);
  StopThreads();
}
