// The callback channel into JavaScript (SetCallback, Test), the addon's reactions
// to devices that arrive or go away, and the kept drive list (RefreshDrives).
//
// Every call into JavaScript goes through one module-wide thread-safe function,
// g_jsCallback, with a heap-held callable that runs on the JavaScript thread of
// the environment that made it. Worker environments have threads of their own,
// so the handle is read and replaced under g_callbackMutex, and the environment
// that made it empties it when it finalizes the function.
#include <functional>
#include <iostream>

#include "platform/log_line.h"
#include "platform/mutex.h"
#include "tavrodisk/delayed_call.h"
#include "tavrodisk/disk_addon.h"

namespace {

// Identifies the thread-safe function held in g_jsCallback, so that a finalizer
// empties the handle only when it is still its own.
struct CallbackToken {};

Mutex g_callbackMutex;
Napi::ThreadSafeFunction g_jsCallback GUARDED_BY(g_callbackMutex);  // empty until the first successful SetCallback
const CallbackToken* g_callbackToken GUARDED_BY(g_callbackMutex) = nullptr;

using Callable = void (*)(Napi::Env, Napi::Function);

void CallbackHello(Napi::Env env, Napi::Function callback) { callback.Call({Napi::String::New(env, "hello")}); }

void CallbackNumberHello(Napi::Env env, Napi::Function callback) {
  callback.Call({Napi::Number::New(env, 2), Napi::String::New(env, "hello")});
}

void CallbackTest(Napi::Env env, Napi::Function callback) { callback.Call({Napi::String::New(env, "test")}); }

// The application expects the second "test" of an arrival at least two seconds
// after the first has run; the event loop's timer waits, not the JavaScript thread.
constexpr uint64_t kSecondTestDelayMs = 2000;

void CallbackTestTwice(Napi::Env env, Napi::Function callback) {
  // Scheduled first: a first call that throws leaves an exception pending, and
  // the second call is still due.
  if (!CallLater(env, callback, kSecondTestDelayMs, "test"))
    std::cerr << "device arrival: the second \"test\" could not be scheduled" << std::endl;
  callback.Call({Napi::String::New(env, "test")});
}

void CallbackLost(Napi::Env env, Napi::Function callback) { callback.Call({Napi::String::New(env, "lost")}); }

// Queues one call. Without a callback there is no function to hand the call to:
// it is dropped (its callable never leaves this frame) and the answer is the
// status that Node-API gives for a missing handle.
napi_status Queue(Callable callable, napi_threadsafe_function_call_mode mode) {
  MutexLock lock(g_callbackMutex);
  if (static_cast<napi_threadsafe_function>(g_jsCallback) == nullptr) return napi_invalid_arg;
  return mode == napi_tsfn_blocking ? g_jsCallback.BlockingCall(callable) : g_jsCallback.NonBlockingCall(callable);
}

// Runs on the JavaScript thread of the environment that made the function, once
// it has been released and its queue has run, or at that environment's teardown.
void ForgetCallback(Napi::Env, CallbackToken* token) {
  {
    MutexLock lock(g_callbackMutex);
    if (g_callbackToken == token) {
      g_jsCallback = Napi::ThreadSafeFunction();
      g_callbackToken = nullptr;
    }
  }
  delete token;
}

template <typename Value>
void LogField(const char* label, const Value& value) {
  LogLine() << label << value << std::endl;
}

}  // namespace

Napi::Value DiskAddon::SetCallback(const Napi::CallbackInfo& info) {
  LogLine() << "SetCallback() call \n";
  Napi::Env env = info.Env();
  auto* token = new CallbackToken;
  // Unlimited queue, one initial thread; a failure leaves a pending JavaScript error.
  const auto finalizer = [](Napi::Env finalizing, CallbackToken* made) { ForgetCallback(finalizing, made); };
  Napi::ThreadSafeFunction created = Napi::ThreadSafeFunction::New(env, info[0].As<Napi::Function>(), "MyCallback",
                                                                   size_t{0}, size_t{1}, finalizer, token);
  const bool live = static_cast<napi_threadsafe_function>(created) != nullptr;
  if (live) {
    // The application decides when the process ends, not a callback that may
    // never be called again.
    created.Unref(env);
  } else {
    delete token;
  }
  MutexLock lock(g_callbackMutex);
  // The replaced function has nobody left to call it; releasing it lets the host
  // free it once the calls already queued have run. Under the lock: its own
  // environment may be finalizing it at the same time.
  if (static_cast<napi_threadsafe_function>(g_jsCallback) != nullptr) g_jsCallback.Release();
  g_jsCallback = created;
  g_callbackToken = live ? token : nullptr;
  return Napi::String::New(env, "world");
}

Napi::Value DiskAddon::Test(const Napi::CallbackInfo& info) {
  LogLine() << "Test() call \n";
  LogField("status=", static_cast<int>(Queue(CallbackHello, napi_tsfn_blocking)));
  LogField("status=", static_cast<int>(Queue(CallbackNumberHello, napi_tsfn_nonblocking)));
  return Napi::String::New(info.Env(), "world");
}

void DiskAddon::OnDeviceArrival(const std::string& name, const DeviceNotificationHeader*) {
  LogLine() << "new device    : " << name << "\n";
  if (m_physicaldisk != -1) return;
  Queue(CallbackTestTwice, napi_tsfn_nonblocking);
}

void DiskAddon::OnDeviceRemoval(const std::string& name, const DeviceNotificationHeader*) {
  const int32_t target = m_physicaldisk;
  LogLine() << "device removed: " << name << "\n";
  LogLine() << "m_physicaldisk: " << target << "\n";
  if (target == -1) {
    Queue(CallbackTest, napi_tsfn_nonblocking);
    return;
  }
  // A fresh look, without touching the kept list.
  for (const DriveRecord& drive : EnumerateDiskDrives())
    if (drive.deviceNumber == target) return;
  m_deviceLost = true;
  LogLine() << "device is lost\n";
  Queue(CallbackLost, napi_tsfn_nonblocking);
}

void DiskAddon::RefreshDrives() {
  m_drives = EnumerateDiskDrives();
  for (const DriveRecord& drive : m_drives) {
    LogField("enumerator:", drive.enumerator);
    LogField("busType:", drive.busType);
    LogField("busVersion:", drive.busVersion);
    LogField("device:", drive.device);
    LogField("deviceNumber:", drive.deviceNumber);
    LogField("devicePath:", drive.devicePath);
    LogField("description:", drive.description);
    LogField("partitionTableType:", drive.partitionTableType);
    LogLine() << "mountpoints:";
    for (const std::string& root : drive.mountpoints) LogLine() << root << " ";
    LogLine() << "\n" << std::endl;
  }
}
