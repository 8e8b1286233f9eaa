#include "devices/device_notification_impl_win32.h"

#include <stdexcept>

#include "devices/device_notification.h"

namespace {

// GUID_DEVINTERFACE_USB_DEVICE and GUID_DEVINTERFACE_HID.
const GUID kUsbDeviceInterface = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
const GUID kHidInterface = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

}  // namespace

DeviceNotificationImpl* DeviceNotificationImpl::s_instance = nullptr;

DeviceNotificationImpl::DeviceNotificationImpl(DeviceNotification* owner, napi_env) : m_owner(owner) {}

void DeviceNotificationImpl::Init(const std::string& filter) {
  Shutdown();
  const bool hid = filter.size() >= 3 && filter.compare(0, 3, "hid") == 0;
  m_interfaceClassGuid = hid ? kHidInterface : kUsbDeviceInterface;
  m_enabled = true;
  m_registered = false;

  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = &DeviceNotificationImpl::WindowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW));
  windowClass.lpszClassName = m_className;
  if (RegisterClassExA(&windowClass) != 0) {
    // WM_CREATE registers the notification while the window is being created.
    m_hWnd = CreateWindowExA(0, m_className, "NotifMsgWindow", WS_MINIMIZE, 0, 0, CW_USEDEFAULT, 0, HWND_MESSAGE,
                             nullptr, GetModuleHandleA(nullptr), this);
    if (m_hWnd == nullptr || m_hDevNotify == nullptr)
      throw std::runtime_error("DeviceNotificationImpl::Init() error: Could not create");
  }
  if (!m_registered) throw std::runtime_error("DeviceNotificationImpl::Init() error: Could not initialise");
}

void DeviceNotificationImpl::Shutdown() {
  if (!m_registered || !m_enabled) return;
  m_enabled = false;
  m_registered = false;
  // No WM_QUIT is posted: the window's thread runs the host's own message loop,
  // which a quit message would end along with the watch.
  if (m_hDevNotify != nullptr) {
    UnregisterDeviceNotification(m_hDevNotify);
    m_hDevNotify = nullptr;
  }
  if (m_hWnd != nullptr) {
    DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
  }
}

LRESULT DeviceNotificationImpl::OnCreate(HWND window, const CREATESTRUCTA* create) {
  if (s_instance == nullptr && create != nullptr)
    s_instance = static_cast<DeviceNotificationImpl*>(create->lpCreateParams);
  if (s_instance == nullptr || !s_instance->m_enabled) return 1;
  DEV_BROADCAST_DEVICEINTERFACE_A filter{};
  filter.dbcc_size = sizeof(filter);
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_reserved = 0;
  filter.dbcc_classguid = s_instance->m_interfaceClassGuid;
  s_instance->m_hDevNotify = RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  s_instance->m_registered = true;
  return 0;
}

void DeviceNotificationImpl::OnDeviceChange(WPARAM event, const DEV_BROADCAST_HDR* header) {
  // The system sends no WM_DEVICECHANGE without a header for this registration;
  // one would be dropped like any other type.
  if (s_instance == nullptr || !s_instance->m_enabled || header == nullptr) return;
  if (header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return;
  const std::string name = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(header)->dbcc_name;
  const auto* notification = static_cast<const DeviceNotificationHeader*>(header);
  if (event == DBT_DEVICEARRIVAL)
    s_instance->m_owner->OnDeviceArrival(name, notification);
  else if (event == DBT_DEVICEREMOVECOMPLETE)
    s_instance->m_owner->OnDeviceRemoval(name, notification);
}

// Answers every message itself: the default procedure is never called.
LRESULT CALLBACK DeviceNotificationImpl::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE:
      return 1;
    case WM_CREATE:
      return OnCreate(window, reinterpret_cast<const CREATESTRUCTA*>(lParam));
    case WM_DEVICECHANGE:
      OnDeviceChange(wParam, reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam));
      return 0;
    default:
      return 0;
  }
}
