#include "devices/device_notification_impl_win32.h"

#include <mutex>
#include <stdexcept>

#include "devices/device_notification.h"

namespace {

// GUID_DEVINTERFACE_USB_DEVICE and GUID_DEVINTERFACE_HID.
const GUID kUsbDeviceInterface = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
const GUID kHidInterface = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

// A window class belongs to the process, not to a watcher: it is registered by
// the first watcher that starts and unregistered when the last one stops, under
// this lock, since watchers start and stop on their own threads.
std::mutex g_classMutex;
int g_classUsers = 0;

bool AcquireWindowClass(const char* name) {
  std::lock_guard<std::mutex> lock(g_classMutex);
  if (g_classUsers == 0) {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &DeviceNotificationImpl::WindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW));
    windowClass.lpszClassName = name;
    if (RegisterClassExA(&windowClass) == 0) return false;
  }
  ++g_classUsers;
  return true;
}

void ReleaseWindowClass(const char* name) {
  std::lock_guard<std::mutex> lock(g_classMutex);
  if (--g_classUsers == 0) UnregisterClassA(name, GetModuleHandleA(nullptr));
}

DeviceNotificationImpl* WatcherOf(HWND window) {
  return reinterpret_cast<DeviceNotificationImpl*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

}  // namespace

DeviceNotificationImpl::DeviceNotificationImpl(DeviceNotification* owner, uv_loop_s*) : m_owner(owner) {}

DeviceNotificationImpl::~DeviceNotificationImpl() { Shutdown(); }

void DeviceNotificationImpl::Init(const std::string& filter) {
  Shutdown();
  const bool hid = filter.size() >= 3 && filter.compare(0, 3, "hid") == 0;
  m_interfaceClassGuid = hid ? kHidInterface : kUsbDeviceInterface;
  m_enabled = true;
  m_registered = false;

  m_holdsClass = AcquireWindowClass(m_className);
  if (m_holdsClass) {
    // WM_CREATE registers the notification while the window is being created.
    m_hWnd = CreateWindowExA(0, m_className, "NotifMsgWindow", WS_MINIMIZE, 0, 0, CW_USEDEFAULT, 0, HWND_MESSAGE,
                             nullptr, GetModuleHandleA(nullptr), this);
    if (m_hWnd == nullptr || m_hDevNotify == nullptr)
      throw std::runtime_error("DeviceNotificationImpl::Init() error: Could not create");
  }
  if (!m_registered) throw std::runtime_error("DeviceNotificationImpl::Init() error: Could not initialise");
}

// Ends whatever a watch, whole or failed half way, left behind. No WM_QUIT is
// posted: the window's thread runs the host's own message loop, which a quit
// message would end along with the watch.
void DeviceNotificationImpl::Shutdown() {
  m_enabled = false;
  m_registered = false;
  if (m_hDevNotify != nullptr) {
    UnregisterDeviceNotification(m_hDevNotify);
    m_hDevNotify = nullptr;
  }
  if (m_hWnd != nullptr) {
    DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
  }
  if (m_holdsClass) {
    ReleaseWindowClass(m_className);
    m_holdsClass = false;
  }
}

LRESULT DeviceNotificationImpl::OnCreate(HWND window) {
  if (!m_enabled) return 1;
  DEV_BROADCAST_DEVICEINTERFACE_A filter{};
  filter.dbcc_size = sizeof(filter);
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_reserved = 0;
  filter.dbcc_classguid = m_interfaceClassGuid;
  m_hDevNotify = RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  m_registered = true;
  return 0;
}

void DeviceNotificationImpl::OnDeviceChange(WPARAM event, const DEV_BROADCAST_HDR* header) {
  // The system sends no WM_DEVICECHANGE without a header for this registration;
  // one would be dropped like any other type.
  if (!m_enabled || header == nullptr) return;
  if (header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return;
  const std::string name = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(header)->dbcc_name;
  const auto* notification = static_cast<const DeviceNotificationHeader*>(header);
  if (event == DBT_DEVICEARRIVAL)
    m_owner->OnDeviceArrival(name, notification);
  else if (event == DBT_DEVICEREMOVECOMPLETE)
    m_owner->OnDeviceRemoval(name, notification);
}

// Answers every message itself: the default procedure is never called. The
// window's watcher arrives with the creation parameters and stays in the
// window's user data until the window goes.
LRESULT CALLBACK DeviceNotificationImpl::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      return 1;
    }
    case WM_CREATE: {
      DeviceNotificationImpl* watcher = WatcherOf(window);
      return watcher != nullptr ? watcher->OnCreate(window) : 1;
    }
    case WM_DEVICECHANGE: {
      DeviceNotificationImpl* watcher = WatcherOf(window);
      if (watcher != nullptr) watcher->OnDeviceChange(wParam, reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam));
      return 0;
    }
    case WM_NCDESTROY: SetWindowLongPtrA(window, GWLP_USERDATA, 0); return 0;
    default: return 0;
  }
}
