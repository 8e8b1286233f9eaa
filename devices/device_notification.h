// The device-change listener. Its DeviceNotificationImpl, which it owns, watches
// for devices that arrive or go away and calls OnDeviceArrival/OnDeviceRemoval,
// the listener interface that an owner overrides, on the thread whose event loop
// was given to the constructor, between that loop's tasks; the owner starts the
// watch with InitWatcher(filter) on that thread. The base handlers only log. No
// host API is needed here: the module gives the loop of its Node environment and
// ends the watch before that environment's loop closes.
#pragma once

#include <string>

// The OS's notification header (DEV_BROADCAST_HDR on Windows, the udev device on
// Linux); valid only during the call.
struct DeviceNotificationHeader;
class DeviceNotificationImpl;
// libuv's loop: the one that polls the watch on Linux. Windows delivers through
// the thread's messages instead and ignores it.
struct uv_loop_s;

class DeviceNotification {
 public:
  explicit DeviceNotification(uv_loop_s* loop);
  // Ends the watch and frees the watcher, on the loop's thread.
  virtual ~DeviceNotification();
  virtual void OnDeviceArrival(const std::string& name, const DeviceNotificationHeader* header);
  virtual void OnDeviceRemoval(const std::string& name, const DeviceNotificationHeader* header);

  DeviceNotification(const DeviceNotification&) = delete;
  DeviceNotification& operator=(const DeviceNotification&) = delete;

  // Ends the watch for good, on the loop's thread; safe in any state. A host
  // whose loop closes while the listener lives on calls it first.
  void ShutdownWatcher();

 protected:
  // m_impl->Init(filter), for owners that should not see the OS headers that the
  // watcher's class needs. Throws what Init throws.
  void InitWatcher(const std::string& filter);

  DeviceNotificationImpl* m_impl;
};
