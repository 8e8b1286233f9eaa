#include "tavrodisk/timer_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int64_t kMs = 1'000'000;         // ns
constexpr int64_t kHour = 3600'000 * kMs;  // ns
constexpr int64_t kOneShot = 0;
constexpr int64_t kLongPeriod = 3600'000'000;  // µs: re-armed, so never freed within a test
constexpr auto kPatience = 5s;                 // how long a test waits for a call that must come

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// What the handlers did, in call order, for the test thread to wait on.
class Log {
 public:
  void Push(int value) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_values.push_back(value);
    }
    m_cv.notify_all();
  }
  bool WaitForSize(size_t size) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, kPatience, [&] { return m_values.size() >= size; });
  }
  std::vector<int> Values() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values;
  }
  TimerQueue::Handler Pusher(int value) {
    return [this, value](uint32_t) { Push(value); };
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<int> m_values;
};

// A one-shot timer that does not come due within a test.
uint32_t AddFar(TimerQueue& queue) {
  return queue.Add(
      Now() + kHour, [](uint32_t) {}, kOneShot);
}

// The ids that the next few additions are given.
std::vector<uint32_t> NextIds(TimerQueue& queue, size_t count) {
  std::vector<uint32_t> ids;
  for (size_t i = 0; i < count; ++i) ids.push_back(AddFar(queue));
  return ids;
}

// A timer that stays pending (its id is never freed) after its first call:
// once it has run, every entry due before it has been served and its timer
// re-armed or freed.
void AddMarker(TimerQueue& queue, Log& log, int value, int64_t when) {
  queue.Add(when, log.Pusher(value), kLongPeriod);
}

// Holds the worker inside a handler until released (at the latest when this
// goes away), so that a test can queue up entries that all become due together.
class BlockedWorker {
 public:
  explicit BlockedWorker(TimerQueue& queue) {
    auto entered = std::make_shared<std::promise<void>>();
    std::future<void> inside = entered->get_future();
    std::shared_future<void> released = m_release.get_future().share();
    queue.Add(
        Now(),
        [entered, released](uint32_t) {
          entered->set_value();
          released.wait();
        },
        kOneShot);
    inside.wait();
  }
  ~BlockedWorker() { Release(); }
  void Release() {
    if (m_released) return;
    m_released = true;
    m_release.set_value();
  }

 private:
  std::promise<void> m_release;
  bool m_released = false;
};

TEST(TimerQueue, IdsStartAtZeroAndGrow) {
  TimerQueue queue;
  EXPECT_EQ(NextIds(queue, 2), (std::vector<uint32_t>{0, 1}));
}

TEST(TimerQueue, FreedIdsAreReusedLastFreedFirst) {
  TimerQueue queue;
  AddFar(queue);
  AddFar(queue);
  EXPECT_TRUE(queue.Remove(0));
  EXPECT_TRUE(queue.Remove(1));
  EXPECT_EQ(NextIds(queue, 3), (std::vector<uint32_t>{1, 0, 2}));
}

TEST(TimerQueue, RemoveIsFalseOnlyBeyondTheTable) {
  TimerQueue queue;
  EXPECT_FALSE(queue.Remove(0));
  AddFar(queue);
  EXPECT_FALSE(queue.Remove(1));
  EXPECT_FALSE(queue.Remove(std::numeric_limits<uint32_t>::max()));
  EXPECT_TRUE(queue.Remove(0));
  // A second Remove of a free id changes nothing: id 0 is handed out once.
  EXPECT_TRUE(queue.Remove(0));
  EXPECT_EQ(NextIds(queue, 2), (std::vector<uint32_t>{0, 1}));
}

TEST(TimerQueue, RemoveAfterAOneShotFiredDoesNotFreeItTwice) {
  Log log;  // declared before the queue, so it outlives every handler call
  TimerQueue queue;
  BlockedWorker blocked(queue);  // id 0
  const int64_t when = Now();
  ASSERT_EQ(queue.Add(when, log.Pusher(1), kOneShot), 1u);
  AddMarker(queue, log, 2, when);
  blocked.Release();
  ASSERT_TRUE(log.WaitForSize(2));
  // Freed by the worker: 0, then 1 on top.
  EXPECT_TRUE(queue.Remove(1));
  EXPECT_EQ(NextIds(queue, 3), (std::vector<uint32_t>{1, 0, 3}));
}

TEST(TimerQueue, TimesInThePastAreDueAtOnce) {
  for (int64_t when : {Now() - 1000 * kMs, int64_t{0}, -kHour, std::numeric_limits<int64_t>::min()}) {
    SCOPED_TRACE(when);
    std::promise<uint32_t> called;
    TimerQueue queue;
    AddFar(queue);
    queue.Add(
        when, [&](uint32_t id) { called.set_value(id); }, kOneShot);
    std::future<uint32_t> id = called.get_future();
    ASSERT_EQ(id.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(id.get(), 1u);
  }
}

TEST(TimerQueue, EqualTimesRunInInsertionOrder) {
  Log log;
  TimerQueue queue;
  BlockedWorker blocked(queue);  // id 0
  for (int i = 0; i < 3; ++i) AddFar(queue);
  for (uint32_t id = 1; id <= 3; ++id) queue.Remove(id);
  // Reused ids come back as 3, 2, 1, so the id order differs from the insertion order.
  const int64_t when = Now();
  std::vector<uint32_t> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(queue.Add(when, log.Pusher(i), kOneShot));
  EXPECT_EQ(ids, (std::vector<uint32_t>{3, 2, 1, 4, 5}));
  blocked.Release();
  ASSERT_TRUE(log.WaitForSize(5));
  EXPECT_EQ(log.Values(), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(TimerQueue, ReArmedTimerRunsAfterAnEntryAlreadyDueThen) {
  Log log;
  int calls = 0;  // worker only
  TimerQueue queue;
  constexpr int64_t kPeriodUs = 10'000;
  const int64_t start = Now();
  queue.Add(
      start,
      [&](uint32_t id) {
        log.Push(1);
        if (++calls == 1) queue.Add(start + kPeriodUs * 1000, log.Pusher(2), kOneShot);
        if (calls == 2) queue.Remove(id);
      },
      kPeriodUs);
  ASSERT_TRUE(log.WaitForSize(3));
  EXPECT_EQ(log.Values(), (std::vector<int>{1, 2, 1}));
}

TEST(TimerQueue, NonPositivePeriodCallsOnceAndFreesTheId) {
  for (int64_t period : {int64_t{0}, int64_t{-1}, std::numeric_limits<int64_t>::min()}) {
    SCOPED_TRACE(period);
    Log log;
    TimerQueue queue;
    BlockedWorker blocked(queue);  // id 0
    const int64_t when = Now();
    ASSERT_EQ(queue.Add(when, log.Pusher(1), period), 1u);
    AddMarker(queue, log, 2, when + 20 * kMs);
    blocked.Release();
    ASSERT_TRUE(log.WaitForSize(2));
    EXPECT_EQ(log.Values(), (std::vector<int>{1, 2}));
    EXPECT_EQ(AddFar(queue), 1u);
  }
}

TEST(TimerQueue, SlowPeriodicHandlerServesMissedPeriodsBackToBack) {
  Log log;
  int calls = 0;  // worker only
  TimerQueue queue;
  constexpr int64_t kPeriodUs = 10'000;
  const int64_t start = Now();
  queue.Add(start + 25 * kMs, log.Pusher(2), kOneShot);
  queue.Add(
      start,
      [&](uint32_t id) {
        log.Push(1);
        // The first call overruns three periods; the two missed ones are due at
        // once and come before the one-shot, due between the second and third.
        if (++calls == 1) std::this_thread::sleep_for(std::chrono::microseconds(3 * kPeriodUs));
        if (calls == 4) queue.Remove(id);
      },
      kPeriodUs);
  ASSERT_TRUE(log.WaitForSize(5));
  EXPECT_EQ(log.Values(), (std::vector<int>{1, 1, 1, 2, 1}));
}

TEST(TimerQueue, HugePeriodDoesNotWrapIntoThePast) {
  Log log;
  TimerQueue queue;
  const int64_t when = Now();
  ASSERT_EQ(queue.Add(when, log.Pusher(1), std::numeric_limits<int64_t>::max()), 0u);
  AddMarker(queue, log, 2, when + 20 * kMs);
  ASSERT_TRUE(log.WaitForSize(2));
  EXPECT_EQ(log.Values(), (std::vector<int>{1, 2}));
  // Still pending at the end of time, so Remove frees it.
  EXPECT_TRUE(queue.Remove(0));
  EXPECT_EQ(AddFar(queue), 0u);
}

TEST(TimerQueue, HandlerRemovingItsOwnTimerIsNotCalledAgain) {
  Log log;
  std::atomic<bool> removed{false};
  TimerQueue queue;
  BlockedWorker blocked(queue);  // id 0
  const int64_t when = Now();
  ASSERT_EQ(queue.Add(
                when,
                [&](uint32_t id) {
                  log.Push(1);
                  removed = queue.Remove(id);
                },
                1000),
            1u);
  AddMarker(queue, log, 2, when + 30 * kMs);
  blocked.Release();
  ASSERT_TRUE(log.WaitForSize(2));
  EXPECT_TRUE(removed);
  EXPECT_EQ(log.Values(), (std::vector<int>{1, 2}));
  EXPECT_EQ(AddFar(queue), 1u);
}

TEST(TimerQueue, EmptyHandlerComingDueIsSkipped) {
  Log log;
  TimerQueue queue;
  BlockedWorker blocked(queue);  // id 0
  const int64_t when = Now();
  ASSERT_EQ(queue.Add(when, TimerQueue::Handler(), kOneShot), 1u);
  AddMarker(queue, log, 1, when);
  blocked.Release();
  ASSERT_TRUE(log.WaitForSize(1));
  EXPECT_EQ(AddFar(queue), 1u);
}

TEST(TimerQueue, AddTakesTheHandlerOver) {
  TimerQueue queue;
  TimerQueue::Handler handler = [](uint32_t) {};
  queue.Add(Now() + kHour, std::move(handler), kOneShot);
  EXPECT_FALSE(handler);
}

TEST(TimerQueue, EarlierAddWakesTheWorker) {
  for (int64_t later : {Now() + kHour, std::numeric_limits<int64_t>::max()}) {
    SCOPED_TRACE(later);
    Log log;
    int64_t calledAt = 0;  // written by the worker before its push
    TimerQueue queue;
    queue.Add(later, log.Pusher(1), kOneShot);
    std::this_thread::sleep_for(10ms);  // let the worker settle into its long wait
    const int64_t sooner = Now() + 20 * kMs;
    queue.Add(
        sooner,
        [&](uint32_t) {
          calledAt = Now();
          log.Push(2);
        },
        kOneShot);
    ASSERT_TRUE(log.WaitForSize(1));
    EXPECT_EQ(log.Values(), (std::vector<int>{2}));
    EXPECT_GE(calledAt, sooner);
  }
}

TEST(TimerQueue, ShutdownCallsNoPendingTimer) {
  std::atomic<int> calls{0};
  auto queue = std::make_unique<TimerQueue>();
  for (int i = 0; i < 4; ++i)
    queue->Add(
        Now() + kHour, [&](uint32_t) { ++calls; }, kOneShot);
  queue->Add(
      Now() + kHour, [&](uint32_t) { ++calls; }, 1000);
  queue->Shutdown();
  queue->Shutdown();
  EXPECT_FALSE(queue->Remove(0));  // the table is gone with the worker
  queue.reset();
  EXPECT_EQ(calls, 0);
}

TEST(TimerQueue, DestructorLetsTheHandlerInProgressFinish) {
  std::promise<void> entered;
  std::atomic<bool> finished{false};
  {
    TimerQueue queue;
    queue.Add(
        Now(),
        [&](uint32_t) {
          entered.set_value();
          std::this_thread::sleep_for(50ms);
          finished = true;
        },
        kOneShot);
    entered.get_future().wait();
  }
  EXPECT_TRUE(finished);
}

// Remove releases the running timer's handler and Add grows the table while the
// call is still using its captures; the call must finish on a live object, the
// new timers must get their own handlers, and the removed one must stay removed.
TEST(TimerQueue, RemoveAndAddWhileTheHandlerRuns) {
  Log log;
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  TimerQueue queue;
  auto captured = std::make_shared<std::string>(1000, 'x');
  std::weak_ptr<std::string> watch = captured;
  ASSERT_EQ(queue.Add(
                Now(),
                [&, captured, released](uint32_t) {
                  entered.set_value();
                  released.wait();
                  log.Push(static_cast<int>(captured->size()));
                },
                1000),
            0u);
  captured.reset();
  entered.get_future().wait();

  EXPECT_TRUE(queue.Remove(0));
  // The running id is not free until its call returns.
  const uint32_t fresh = queue.Add(Now(), log.Pusher(1), kLongPeriod);
  EXPECT_EQ(fresh, 1u);
  for (int i = 0; i < 64; ++i) AddFar(queue);
  EXPECT_FALSE(watch.expired());  // the call in progress still owns its captures
  release.set_value();

  ASSERT_TRUE(log.WaitForSize(2));
  EXPECT_EQ(log.Values(), (std::vector<int>{1000, 1}));
  // The worker freed id 0 when the call returned, and the reused id runs its new handler.
  EXPECT_EQ(queue.Add(Now(), log.Pusher(2), kOneShot), 0u);
  ASSERT_TRUE(log.WaitForSize(3));
  EXPECT_EQ(log.Values(), (std::vector<int>{1000, 1, 2}));
  EXPECT_TRUE(watch.expired());
}

}  // namespace
