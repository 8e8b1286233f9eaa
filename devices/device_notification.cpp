#include "devices/device_notification.h"

#include <iostream>

DeviceNotification::DeviceNotification() : m_impl(nullptr) {}

DeviceNotification::~DeviceNotification() = default;

void DeviceNotification::OnDeviceArrival(const std::string& name, const DeviceNotificationHeader*) {
  std::cout << "device arrived: " << name << "\n";
}

void DeviceNotification::OnDeviceRemoval(const std::string& name, const DeviceNotificationHeader*) {
  std::cout << "device removed: " << name << "\n";
}
