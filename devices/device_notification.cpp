/*
 * Forwards the listener's start and stop to the watcher it owns and supplies default handlers that
 * only log the device name.
 */
#include "devices/device_notification.h"

#include "devices/device_notification_impl.h"
#include "platform/log_line.h"

DeviceNotification::DeviceNotification(uv_loop_s* loop) : m_impl(new DeviceNotificationImpl(this, loop)) {}

// An override in a derived class is already out of reach here, so stopping late cannot call one.
DeviceNotification::~DeviceNotification() {
  if (m_impl == nullptr) return;
  m_impl->Shutdown();
  delete m_impl;
}

void DeviceNotification::InitWatcher(const std::string& filter) { m_impl->Init(filter); }

void DeviceNotification::ShutdownWatcher() { m_impl->Shutdown(); }

void DeviceNotification::OnDeviceArrival(const std::string& name, const DeviceNotificationHeader*) {
  LogLine() << "device arrived: " << name << "\n";
}

void DeviceNotification::OnDeviceRemoval(const std::string& name, const DeviceNotificationHeader*) {
  LogLine() << "device removed: " << name << "\n";
}
