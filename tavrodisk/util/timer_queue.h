// Runs handlers at absolute steady-clock times on one worker thread of its own,
// once or periodically. Add and Remove may be called from any thread, handlers
// included; a handler runs with the queue's lock released.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <stack>
#include <thread>
#include <vector>

class TimerQueue {
 public:
  using Handler = std::function<void(uint32_t)>;

  TimerQueue();
  ~TimerQueue();
  TimerQueue(const TimerQueue&) = delete;
  TimerQueue& operator=(const TimerQueue&) = delete;

  // when: absolute steady-clock nanoseconds; period: microseconds, 0 or less
  // for a one-shot timer. Returns the timer id.
  uint32_t Add(const int64_t& when, Handler&& handler, const int64_t& period);
  // False only for an id beyond the table.
  bool Remove(uint32_t id);
  // Ends and joins the worker; pending entries are not called. Idempotent; the
  // destructor calls it too. Must not be called from a handler.
  void Shutdown();

 private:
  struct TimerEvent {
    uint32_t id = 0;
    int64_t start = 0;
    int64_t period = 0;
    Handler handler;
    bool valid = false;
  };
  struct TimerDue {
    int64_t next;
    uint32_t id;
    bool operator<(const TimerDue& other) const { return next < other.next; }
  };

  void Run();

  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::thread m_thread;
  bool m_done = false;
  std::vector<TimerEvent> m_events;
  std::multiset<TimerDue> m_pending;
  std::stack<uint32_t> m_freeIds;
};
