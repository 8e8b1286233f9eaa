// The device-change listener. Its DeviceNotificationImpl, which it owns, watches
// for devices that arrive or go away and calls OnDeviceArrival/OnDeviceRemoval on
// the JavaScript thread of the environment given to the constructor, between
// JavaScript tasks; the owner starts the watch with InitWatcher(filter) on that
// thread. The base handlers only log.
#pragma once

#include <node_api.h>

#include <string>

// The OS's notification header (DEV_BROADCAST_HDR on Windows, the udev device on
// Linux); valid only during the call.
struct DeviceNotificationHeader;
class DeviceNotificationImpl;

class DeviceNotification {
 public:
  explicit DeviceNotification(napi_env env);
  // Ends the watch and frees the watcher, on the JavaScript thread.
  virtual ~DeviceNotification();
  virtual void OnDeviceArrival(const std::string& name, const DeviceNotificationHeader* header);
  virtual void OnDeviceRemoval(const std::string& name, const DeviceNotificationHeader* header);

  DeviceNotification(const DeviceNotification&) = delete;
  DeviceNotification& operator=(const DeviceNotification&) = delete;

 protected:
  // m_impl->Init(filter), for owners that should not see the OS headers that the
  // watcher's class needs. Throws what Init throws.
  void InitWatcher(const std::string& filter);

  DeviceNotificationImpl* m_impl;
};
