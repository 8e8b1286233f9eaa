// Detached worker threads that the addon can wait for before it goes away.
// Start() runs a body on a new detached thread and counts it until the body has
// returned; WaitIdle() waits, bounded, until none is left. Any thread may call
// both.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>

#include "platform/mutex.h"

class WorkerGroup {
 public:
  void Start(std::function<void()> body) EXCLUDES(m_mutex);
  // True when no worker is left; false when the limit ran out first.
  bool WaitIdle(std::chrono::milliseconds limit) EXCLUDES(m_mutex);

 private:
  Mutex m_mutex;
  std::condition_variable m_idle;
  int m_live GUARDED_BY(m_mutex) = 0;
};
