// Windows watcher: a hidden message-only window on the thread that runs Init,
// registered for the arrival and removal of one device-interface class. The
// host's message loop delivers the notifications, so the listener runs on that
// thread. One fixed window class that is never unregistered and one instance
// pointer: one watcher per process can be initialised.
#pragma once

#include <windows.h>
#include <dbt.h>
#include <node_api.h>

#include <string>

// The notification's own header, as the window procedure receives it.
struct DeviceNotificationHeader : DEV_BROADCAST_HDR {};

class DeviceNotification;

class DeviceNotificationImpl {
 public:
  // env is not used: the window belongs to the thread that calls Init.
  DeviceNotificationImpl(DeviceNotification* owner, napi_env env);
  DeviceNotificationImpl(const DeviceNotificationImpl&) = delete;
  DeviceNotificationImpl& operator=(const DeviceNotificationImpl&) = delete;

  void Init(const std::string& filter);
  void Shutdown();
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  static LRESULT OnCreate(HWND window, const CREATESTRUCTA* create);
  static void OnDeviceChange(WPARAM event, const DEV_BROADCAST_HDR* header);

  HWND m_hWnd = nullptr;
  HDEVNOTIFY m_hDevNotify = nullptr;
  GUID m_interfaceClassGuid{};
  const char* m_className = "DeviceNotificationImpl";
  DeviceNotification* m_owner;
  bool m_enabled = true;
  bool m_registered = false;

  // The watcher that the window procedure reaches: set at the first WM_CREATE and
  // kept; touched on the window's thread only.
  static DeviceNotificationImpl* s_instance;
};
