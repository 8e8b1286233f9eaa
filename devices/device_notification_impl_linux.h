// Linux watcher: a libudev monitor whose socket is polled on the libuv loop
// given at construction, so the listener runs on that loop's thread, between
// its tasks (the JavaScript thread, for the module). Where Windows
// watches USB device interfaces, this watches whole disks (or hidraw devices
// with a "hid" filter): a recovery application cares for disks, one USB stick
// then gives one event rather than one per layer, and loop devices count too.
// Each appearance and each disappearance of a disk's media is told once. The
// poll handle never keeps the loop alive and is closed by Shutdown, which the
// host calls before the loop closes. Touched on the loop's thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

struct udev;
struct udev_device;
struct udev_monitor;
struct uv_loop_s;
struct uv_poll_s;

// The device of the event; valid only during the call.
struct DeviceNotificationHeader {
  udev_device* device;
};

class DeviceNotification;

class DeviceNotificationImpl {
 public:
  DeviceNotificationImpl(DeviceNotification* owner, uv_loop_s* loop);
  ~DeviceNotificationImpl();
  DeviceNotificationImpl(const DeviceNotificationImpl&) = delete;
  DeviceNotificationImpl& operator=(const DeviceNotificationImpl&) = delete;

  void Init(const std::string& filter);
  void Shutdown();

 private:
  static void OnReadable(uv_poll_s* handle, int status, int events);
  void StartPolling();
  void RememberPresentDevices();
  void ReceiveEvents();
  void Report(udev_device* device);
  bool HasMedia(udev_device* device) const;
  void Close();

  DeviceNotification* m_owner;
  uv_loop_s* m_loop;
  std::string m_subsystem;  // "block" (whole disks) or "hidraw"
  udev* m_udev = nullptr;
  udev_monitor* m_monitor = nullptr;
  uv_poll_s* m_poll = nullptr;  // freed by its close callback
  bool m_enabled = true;
  // Devices told as present, by sysfs path, with the disk sequence number they
  // had then (0 when the kernel gives none).
  std::map<std::string, uint64_t> m_present;
};
