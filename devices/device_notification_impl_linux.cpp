#include "devices/device_notification_impl_linux.h"

#include <libudev.h>
#include <unistd.h>
#include <uv.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "devices/device_notification.h"
#include "platform/decimal.h"

namespace {

using UdevDevice = std::unique_ptr<udev_device, decltype(&udev_device_unref)>;
using UdevEnumerate = std::unique_ptr<udev_enumerate, decltype(&udev_enumerate_unref)>;

const char kCouldNotCreate[] = "DeviceNotificationImpl::Init() error: Could not create";
const char kCouldNotInitialise[] = "DeviceNotificationImpl::Init() error: Could not initialise";

// A decimal value of the device's sysfs attribute or uevent property; 0 when it
// is missing or not a number.
uint64_t NumberOf(const char* text) {
  uint64_t value = 0;
  return text != nullptr && platform::ParseDecimal(text, UINT64_MAX, value) ? value : 0;
}

// Events come from the udev daemon once it has processed them, where one runs;
// straight from the kernel otherwise.
const char* MonitorSource() { return access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel"; }

void FreeClosedPoll(uv_handle_t* handle) { delete reinterpret_cast<uv_poll_t*>(handle); }

}  // namespace

DeviceNotificationImpl::DeviceNotificationImpl(DeviceNotification* owner, uv_loop_s* loop)
    : m_owner(owner), m_loop(loop) {}

DeviceNotificationImpl::~DeviceNotificationImpl() { Close(); }

void DeviceNotificationImpl::Init(const std::string& filter) {
  Shutdown();
  const bool hid = filter.size() >= 3 && filter.compare(0, 3, "hid") == 0;
  m_subsystem = hid ? "hidraw" : "block";
  m_enabled = true;

  m_udev = udev_new();
  m_monitor = m_udev ? udev_monitor_new_from_netlink(m_udev, MonitorSource()) : nullptr;
  if (m_monitor == nullptr ||
      udev_monitor_filter_add_match_subsystem_devtype(m_monitor, m_subsystem.c_str(), hid ? nullptr : "disk") < 0 ||
      udev_monitor_enable_receiving(m_monitor) < 0)
    throw std::runtime_error(kCouldNotCreate);
  // Listening first, then listing: a disk that comes in between is in the list
  // and so not told as new; the owner's own drive list, read after Init, has it.
  RememberPresentDevices();
  StartPolling();
}

void DeviceNotificationImpl::StartPolling() {
  if (m_loop == nullptr) throw std::runtime_error(kCouldNotInitialise);
  auto* poll = new uv_poll_t;
  if (uv_poll_init(m_loop, poll, udev_monitor_get_fd(m_monitor)) != 0) {
    delete poll;
    throw std::runtime_error(kCouldNotInitialise);
  }
  poll->data = this;
  m_poll = poll;
  // Watching devices is no reason for the process to stay up.
  uv_unref(reinterpret_cast<uv_handle_t*>(poll));
  if (uv_poll_start(poll, UV_READABLE, &DeviceNotificationImpl::OnReadable) != 0)
    throw std::runtime_error(kCouldNotInitialise);
}

void DeviceNotificationImpl::Shutdown() {
  Close();
  m_enabled = false;
}

// Releases whatever Init got, in any state.
void DeviceNotificationImpl::Close() {
  if (m_poll != nullptr) {
    // Closing takes the descriptor off the loop at once; the memory goes in the
    // close callback.
    uv_close(reinterpret_cast<uv_handle_t*>(m_poll), &FreeClosedPoll);
    m_poll = nullptr;
  }
  if (m_monitor != nullptr) m_monitor = udev_monitor_unref(m_monitor);
  if (m_udev != nullptr) m_udev = udev_unref(m_udev);
  m_present.clear();
}

bool DeviceNotificationImpl::HasMedia(udev_device* device) const {
  if (m_subsystem != "block") return true;
  return NumberOf(udev_device_get_sysattr_value(device, "size")) > 0;
}

void DeviceNotificationImpl::RememberPresentDevices() {
  UdevEnumerate enumerate(udev_enumerate_new(m_udev), &udev_enumerate_unref);
  if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), m_subsystem.c_str()) < 0 ||
      udev_enumerate_scan_devices(enumerate.get()) < 0)
    return;
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
    const char* path = udev_list_entry_get_name(entry);
    UdevDevice device(path ? udev_device_new_from_syspath(m_udev, path) : nullptr, &udev_device_unref);
    if (!device) continue;
    const char* devtype = udev_device_get_devtype(device.get());
    if (m_subsystem == "block" && (devtype == nullptr || std::strcmp(devtype, "disk") != 0)) continue;
    if (HasMedia(device.get())) m_present[path] = NumberOf(udev_device_get_property_value(device.get(), "DISKSEQ"));
  }
}

void DeviceNotificationImpl::OnReadable(uv_poll_s* handle, int status, int) {
  auto* impl = static_cast<DeviceNotificationImpl*>(handle->data);
  if (status < 0) {
    std::cerr << "DeviceNotificationImpl: device monitor failed: " << uv_strerror(status) << std::endl;
    uv_poll_stop(handle);
    return;
  }
  impl->ReceiveEvents();
}

void DeviceNotificationImpl::ReceiveEvents() {
  // The socket does not block: take every queued event, then wait for the next.
  while (m_enabled && m_monitor != nullptr) {
    UdevDevice device(udev_monitor_receive_device(m_monitor), &udev_device_unref);
    if (!device) return;
    Report(device.get());
  }
}

// One event: a device whose media came is told as arrived, one whose media went
// (or that was replaced by a new disk under the same name) as removed.
void DeviceNotificationImpl::Report(udev_device* device) {
  const char* action = udev_device_get_action(device);
  const char* syspath = udev_device_get_syspath(device);
  if (action == nullptr || syspath == nullptr) return;
  const std::string name = syspath;
  const bool present = std::strcmp(action, "remove") != 0 && HasMedia(device);
  const uint64_t diskseq = NumberOf(udev_device_get_property_value(device, "DISKSEQ"));
  DeviceNotificationHeader header{device};

  auto known = m_present.find(name);
  const bool replaced = known != m_present.end() && diskseq != 0 && known->second != 0 && diskseq != known->second;
  if (known != m_present.end() && (!present || replaced)) {
    m_present.erase(known);
    known = m_present.end();
    m_owner->OnDeviceRemoval(name, &header);
  }
  if (present && known == m_present.end() && m_enabled) {
    m_present[name] = diskseq;
    m_owner->OnDeviceArrival(name, &header);
  }
}
