// Runs handlers at absolute steady-clock times on one worker thread of its own,
// once or periodically. Add and Remove may be called from any thread, handlers
// included; a handler runs with the queue's lock released, and neither Add nor
// Remove waits for a handler in progress. The constructor, Shutdown and the
// destructor belong to the owner's thread, never to a handler.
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

  // noexcept: a queue whose worker could not start would never fire, and its
  // owner has no way to report that, so a failure to start ends the process.
  TimerQueue() noexcept;
  ~TimerQueue();
  TimerQueue(const TimerQueue&) = delete;
  TimerQueue& operator=(const TimerQueue&) = delete;

  // when: absolute steady-clock nanoseconds (a time already past is due at
  // once); period: microseconds, 0 or less for a one-shot timer. The handler is
  // taken over, leaving the caller's empty. Returns the timer id: the most
  // recently freed one, else the next unused index.
  uint32_t Add(const int64_t& when, Handler&& handler, const int64_t& period);
  // False only for an id beyond the table. A pending timer's id is free at
  // once; a running one's when its call returns. Ids carry no generation: once
  // freed, an id may name the next timer added.
  bool Remove(uint32_t id);
  // Ends and joins the worker (a handler in progress returns first); pending
  // entries are not called. Idempotent; the destructor calls it too. Must not
  // be called from a handler: the worker cannot join itself.
  void Shutdown();

 private:
  struct TimerEvent {
    uint32_t id = 0;
    int64_t start = 0;
    int64_t period = 0;
    Handler handler;
    bool valid = false;
  };
  // Ordered by time alone: multiset::insert puts an entry after those with the
  // same time, so timers due together run in the order they were armed.
  struct TimerDue {
    int64_t next;
    uint32_t id;
    bool operator<(const TimerDue& other) const { return next < other.next; }
  };

  void Run();
  // Calls the due timer with the lock released, then re-arms or frees it.
  void Serve(std::unique_lock<std::mutex>& lock, const TimerDue& due);
  // One wait towards next, never longer than the longest single wait.
  void WaitTowards(std::unique_lock<std::mutex>& lock, int64_t now, int64_t next);

  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::thread m_thread;
  bool m_done = false;
  std::vector<TimerEvent> m_events;
  std::multiset<TimerDue> m_pending;
  std::stack<uint32_t> m_freeIds;
};
