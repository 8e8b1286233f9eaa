/*
 * Counts detached threads under one mutex, so WaitIdle can wait for zero.
 */
#include "tavrodisk/worker_group.h"

#include <thread>

void WorkerGroup::Start(std::function<void()> body) {
  {
    MutexLock lock(m_mutex);
    // Counted before the thread exists, so WaitIdle cannot miss it.
    ++m_live;
  }
  std::thread([this, body = std::move(body)]() mutable {
    body();
    body = nullptr;  // release what the body captured before the addon may go away
    MutexLock lock(m_mutex);
    --m_live;
    // Notified under the lock, so no waiter can return and destroy m_idle during the call.
    m_idle.notify_all();
  }).detach();
}

bool WorkerGroup::WaitIdle(std::chrono::milliseconds limit) {
  MutexLock lock(m_mutex);
  return m_mutex.WaitUntil(m_idle, std::chrono::steady_clock::now() + limit,
                           [this]() REQUIRES(m_mutex) { return m_live == 0; });
}
