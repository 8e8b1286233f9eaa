// The device-change listener. The watcher (DeviceNotificationImpl) calls its
// event operations on the thread that initialised it.
#pragma once

#include <string>

struct DeviceNotificationHeader;  // the OS's notification header, valid during the call
class DeviceNotificationImpl;

class DeviceNotification {
 public:
  DeviceNotification();
  virtual ~DeviceNotification();
  virtual void OnDeviceArrival(const std::string& name, const DeviceNotificationHeader* header);
  virtual void OnDeviceRemoval(const std::string& name, const DeviceNotificationHeader* header);

  DeviceNotification(const DeviceNotification&) = delete;
  DeviceNotification& operator=(const DeviceNotification&) = delete;

 protected:
  DeviceNotificationImpl* m_impl;
};
