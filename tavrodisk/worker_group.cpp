#include "tavrodisk/worker_group.h"

#include <thread>

void WorkerGroup::Start(std::function<void()> body) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_live;
  }
  std::thread([this, body = std::move(body)]() mutable {
    body();
    body = nullptr;  // release what the body captured before the addon may go away
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_live;
    m_idle.notify_all();
  }).detach();
}

bool WorkerGroup::WaitIdle(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_idle.wait_for(lock, limit, [this] { return m_live == 0; });
}
