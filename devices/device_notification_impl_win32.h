// Windows watcher: a hidden message-only window on the thread that runs Init,
// registered for the arrival and removal of one device-interface class. The
// host's message loop delivers the notifications, so the listener runs on that
// thread. Each window keeps its own watcher (GWLP_USERDATA), and the one window
// class is registered while any watcher holds it, so watchers of several threads
// (a page and its Workers) run side by side and a watcher can start again after
// Shutdown. Init, Shutdown and the window procedure run on the window's thread.
#pragma once

#include <windows.h>
#include <dbt.h>

#include <string>

// The notification's own header, as the window procedure receives it.
struct DeviceNotificationHeader : DEV_BROADCAST_HDR {};

class DeviceNotification;
struct uv_loop_s;

class DeviceNotificationImpl {
 public:
  // The loop is not used: the window belongs to the thread that calls Init.
  DeviceNotificationImpl(DeviceNotification* owner, uv_loop_s* loop);
  DeviceNotificationImpl(const DeviceNotificationImpl&) = delete;
  DeviceNotificationImpl& operator=(const DeviceNotificationImpl&) = delete;
  ~DeviceNotificationImpl();

  void Init(const std::string& filter);
  void Shutdown();
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  LRESULT OnCreate(HWND window);
  void OnDeviceChange(WPARAM event, const DEV_BROADCAST_HDR* header);

  HWND m_hWnd = nullptr;
  HDEVNOTIFY m_hDevNotify = nullptr;
  GUID m_interfaceClassGuid{};
  const char* m_className = "DeviceNotificationImpl";
  DeviceNotification* m_owner;
  bool m_enabled = true;
  bool m_registered = false;
  bool m_holdsClass = false;  // counted among the window class's users
};
