#include "tavrodisk/timer_queue.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace {

// A single wait never reaches further than this; a far deadline is approached
// by repeated waits, which keeps the deadline well inside what every clock
// conversion below the condition variable can represent.
constexpr int64_t kLongestWaitNs = 864'000'000'000'000;  // 10 days

int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Fixed rate: counted from the due time just served, not from the present, so
// a late call does not shift the schedule. A period too large to add stays at
// the end of time rather than wrapping into the past and firing at once.
int64_t NextDue(int64_t served, int64_t periodUs) {
  int64_t step = 0;
  int64_t next = 0;
  if (__builtin_mul_overflow(periodUs, int64_t{1000}, &step) || __builtin_add_overflow(served, step, &next))
    return std::numeric_limits<int64_t>::max();
  return next;
}

}  // namespace

TimerQueue::TimerQueue() noexcept {
  // The worker's first step takes the lock, so it starts on a queue whose
  // members are all in place.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_done = false;
  m_thread = std::thread(&TimerQueue::Run, this);
}

TimerQueue::~TimerQueue() { Shutdown(); }

uint32_t TimerQueue::Add(const int64_t& when, Handler&& handler, const int64_t& period) {
  TimerEvent event;
  event.start = when;
  event.period = period;
  event.handler.swap(handler);
  event.valid = true;
  uint32_t id = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_freeIds.empty()) {
      id = static_cast<uint32_t>(m_events.size());
      event.id = id;
      m_events.push_back(std::move(event));
    } else {
      id = m_freeIds.top();
      m_freeIds.pop();
      event.id = id;
      m_events[id] = std::move(event);
    }
    m_pending.insert(TimerDue{when, id});
  }
  m_cv.notify_all();
  return id;
}

bool TimerQueue::Remove(uint32_t id) {
  // Destroyed after the lock is gone: a handler's captures may call back here.
  Handler released;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (id >= m_events.size()) return false;
    TimerEvent& event = m_events[id];
    event.valid = false;
    released.swap(event.handler);
    // Only a pending timer is freed here; a running one is freed by the worker
    // when its call returns, and an already free id must not be stacked twice.
    const auto entry =
        std::find_if(m_pending.begin(), m_pending.end(), [id](const TimerDue& due) { return due.id == id; });
    if (entry != m_pending.end()) {
      m_freeIds.push(id);
      m_pending.erase(entry);
    }
  }
  m_cv.notify_all();
  return true;
}

void TimerQueue::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_done = true;
  }
  m_cv.notify_all();
  if (m_thread.joinable()) m_thread.join();
  std::vector<TimerEvent> events;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    events.swap(m_events);
    m_pending.clear();
    m_freeIds = {};
  }
}

void TimerQueue::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_done) {
    if (m_pending.empty()) {
      m_cv.wait(lock);
      continue;
    }
    const TimerDue due = *m_pending.begin();
    const int64_t now = SteadyNowNs();
    if (now < due.next) {
      WaitTowards(lock, now, due.next);
      continue;
    }
    m_pending.erase(m_pending.begin());
    Serve(lock, due);
  }
}

void TimerQueue::Serve(std::unique_lock<std::mutex>& lock, const TimerDue& due) {
  // The handler leaves the table for the call: meanwhile Add may grow the table
  // and Remove may release the slot's handler, and neither may touch the object
  // being called or wait for it. The slot still belongs to this timer when the
  // call returns: its entry is gone, so Remove only marks it invalid and leaves
  // the id to this worker to free, and Add cannot hand the id out again before.
  Handler handler;
  handler.swap(m_events[due.id].handler);
  lock.unlock();
  if (handler) handler(due.id);
  lock.lock();
  TimerEvent& event = m_events[due.id];
  if (event.valid && event.period > 0) {
    event.handler.swap(handler);
    m_pending.insert(TimerDue{NextDue(due.next, event.period), due.id});
    return;
  }
  event.valid = false;
  m_freeIds.push(due.id);
  // As in Remove, the spent handler is destroyed without the lock.
  lock.unlock();
  handler = nullptr;
  lock.lock();
}

void TimerQueue::WaitTowards(std::unique_lock<std::mutex>& lock, int64_t now, int64_t next) {
  const int64_t until = now + kLongestWaitNs < next ? now + kLongestWaitNs : next;
  // Any wake-up, timed out or not, sends the worker back to look at the
  // earliest entry again, which may have changed meanwhile.
  m_cv.wait_until(
      lock, std::chrono::steady_clock::time_point(
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::nanoseconds(until))));
}
