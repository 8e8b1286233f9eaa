// The watcher behind DeviceNotification: a message-only window registered for
// device-interface notifications on Windows, a libudev monitor polled on the
// given event loop on Linux. Both have the same surface:
//   DeviceNotificationImpl(owner, loop)  enabled, not watching yet
//   void Init(const std::string& filter)  starts the watch on the calling
//       (JavaScript) thread; a filter beginning with "hid" selects HID devices.
//       Throws std::runtime_error with "DeviceNotificationImpl::Init() error:
//       Could not create" or "... Could not initialise" when it cannot.
//   void Shutdown()  ends the watch; safe in any state.
#pragma once

#if defined(_WIN32)
#include "devices/device_notification_impl_win32.h"
#else
#include "devices/device_notification_impl_linux.h"
#endif
