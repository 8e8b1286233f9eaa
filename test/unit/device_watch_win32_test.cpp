// The Windows device watcher's message-only window, driven with the messages
// that the system sends it (wine sends no device events of its own).
#include <windows.h>
#include <dbt.h>

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "devices/device_notification.h"
#include "devices/device_notification_impl.h"

namespace {

// Records each callback as "+name" or "-name", so that one vector comparison checks the names, the
// kind of event and their order.
class Listener : public DeviceNotification {
 public:
  Listener() : DeviceNotification(nullptr) {}
  void Start(const std::string& filter) { InitWatcher(filter); }
  // Shuts the watcher down while the listener object lives on, which lets a test start the same
  // listener again and keep its earlier events.
  void Stop() { m_impl->Shutdown(); }
  void OnDeviceArrival(const std::string& name, const DeviceNotificationHeader*) override {
    events.push_back("+" + name);
  }
  void OnDeviceRemoval(const std::string& name, const DeviceNotificationHeader*) override {
    events.push_back("-" + name);
  }
  std::vector<std::string> events;
};

// The watcher windows of a thread (message-only windows of the watcher's class).
std::vector<HWND> WatcherWindows(DWORD thread) {
  std::vector<HWND> windows;
  HWND window = nullptr;
  // Passing the last window found resumes the search after it, and null starts at the first. The
  // HWND_MESSAGE parent is needed because a search among top-level windows doesn't find
  // message-only ones.
  while ((window = FindWindowExA(HWND_MESSAGE, window, "DeviceNotificationImpl", nullptr)) != nullptr)
    if (GetWindowThreadProcessId(window, nullptr) == thread) windows.push_back(window);
  return windows;
}

// Null means none or several, so a second window left behind on the thread fails a test just as a
// missing one does.
HWND OnlyWindow(DWORD thread = GetCurrentThreadId()) {
  const std::vector<HWND> windows = WatcherWindows(thread);
  return windows.size() == 1 ? windows[0] : nullptr;
}

// A device-interface notification as the system builds it, the name in place.
struct InterfaceNotice {
  // The struct's size already counts one character of dbcc_name, which leaves room for the
  // terminating zero that the memcpy copies along with the name.
  explicit InterfaceNotice(const std::string& name, DWORD type = DBT_DEVTYP_DEVICEINTERFACE)
      : bytes(sizeof(DEV_BROADCAST_DEVICEINTERFACE_A) + name.size()) {
    auto* notice = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A*>(bytes.data());
    notice->dbcc_size = static_cast<DWORD>(bytes.size());
    notice->dbcc_devicetype = type;
    std::memcpy(notice->dbcc_name, name.c_str(), name.size() + 1);
  }
  LPARAM param() { return reinterpret_cast<LPARAM>(bytes.data()); }
  std::vector<char> bytes;
};

void Send(HWND window, WPARAM event, const std::string& name, DWORD type = DBT_DEVTYP_DEVICEINTERFACE) {
  InterfaceNotice notice(name, type);
  // SendMessageA returns after the window procedure has run, so the notice on this stack frame
  // outlives its use and the events can be checked straight away.
  SendMessageA(window, WM_DEVICECHANGE, event, notice.param());
}

const char kStick[] = "\\\\?\\USB#VID_0781&PID_5567#4C530001#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

TEST(DeviceWatch, ArrivalAndRemovalReachTheListenerOtherNoticesDoNot) {
  Listener listener;
  listener.Start("");
  HWND window = OnlyWindow();
  ASSERT_NE(window, nullptr);
  Send(window, DBT_DEVICEARRIVAL, kStick);
  Send(window, DBT_DEVICEQUERYREMOVE, kStick);
  Send(window, DBT_DEVICEREMOVEPENDING, kStick);
  Send(window, DBT_DEVICEREMOVECOMPLETE, kStick);
  // Same layout as the other notices, with just the device type changed, so the type alone must
  // keep "E:" out of the events.
  Send(window, DBT_DEVICEARRIVAL, "E:", DBT_DEVTYP_VOLUME);
  // An arrival without data: the null lParam must not be read as a header.
  SendMessageA(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
  EXPECT_EQ(listener.events, (std::vector<std::string>{std::string("+") + kStick, std::string("-") + kStick}));
}

TEST(DeviceWatch, InitAfterShutdownWatchesAgain) {
  Listener listener;
  listener.Stop();  // never started: nothing to end
  // Round 1 passes a filter between two rounds without one. The second Stop checks that ending an
  // ended watcher does no harm.
  for (int round = 0; round < 3; ++round) {
    listener.Start(round == 1 ? "hid" : "");
    HWND window = OnlyWindow();
    ASSERT_NE(window, nullptr) << "round " << round;
    Send(window, DBT_DEVICEARRIVAL, "disk" + std::to_string(round));
    listener.Stop();
    listener.Stop();
    EXPECT_EQ(OnlyWindow(), nullptr);
    EXPECT_FALSE(IsWindow(window));
  }
  EXPECT_EQ(listener.events, (std::vector<std::string>{"+disk0", "+disk1", "+disk2"}));
}

TEST(DeviceWatch, WatchersOfTwoThreadsEachHearTheirOwnWindow) {
  Listener main;
  main.Start("");
  std::promise<DWORD> started;
  std::promise<void> done;
  std::vector<std::string> workerEvents;
  // A Worker's watcher: its own thread and message loop, started while the
  // main thread's is running and stopped before it.
  std::thread worker([&] {
    MSG message;
    // PostThreadMessageA fails for a thread without a message queue; this call makes the system
    // create it before the thread's id is handed out.
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue
    {
      Listener listener;
      listener.Start("");
      // Set after Start, so the worker's window exists by the time the main thread looks for it.
      started.set_value(GetCurrentThreadId());
      while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
      workerEvents = listener.events;
    }
    done.set_value();
  });
  const DWORD workerThread = started.get_future().get();
  HWND workerWindow = OnlyWindow(workerThread);
  ASSERT_NE(workerWindow, nullptr);
  // The window belongs to the worker, so this call waits until the worker's GetMessageA loop lets
  // it in. The event is therefore recorded before WM_QUIT is posted.
  Send(workerWindow, DBT_DEVICEARRIVAL, "worker disk");
  Send(OnlyWindow(), DBT_DEVICEARRIVAL, "main disk");
  PostThreadMessageA(workerThread, WM_QUIT, 0, 0);
  done.get_future().wait();
  worker.join();

  // The worker's end leaves the main watcher and the class in place.
  Send(OnlyWindow(), DBT_DEVICEREMOVECOMPLETE, "main disk");
  EXPECT_EQ(workerEvents, std::vector<std::string>{"+worker disk"});
  EXPECT_EQ(main.events, (std::vector<std::string>{"+main disk", "-main disk"}));
  Listener again;
  EXPECT_NO_THROW(again.Start(""));
}

}  // namespace
