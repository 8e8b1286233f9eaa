// A mutex and its scoped lock that clang's -Wthread-safety can follow:
// libstdc++'s std::mutex carries no capability annotations, so shared state
// marked GUARDED_BY(m) and functions marked REQUIRES(m) are only checked when
// they name one of these. With other compilers the annotations expand to
// nothing. Any thread may use them; a Mutex is not recursive.
#pragma once

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define TAVRODISK_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TAVRODISK_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) TAVRODISK_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY TAVRODISK_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) TAVRODISK_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) TAVRODISK_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) TAVRODISK_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) TAVRODISK_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) TAVRODISK_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) TAVRODISK_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) TAVRODISK_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define EXCLUDES(...) TAVRODISK_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS TAVRODISK_THREAD_ANNOTATION(no_thread_safety_analysis)

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() ACQUIRE() { m_mutex.lock(); }
  void Unlock() RELEASE() { m_mutex.unlock(); }

  // Waits on cv with this mutex held by the caller (released while waiting,
  // held again on return), until pred() is true.
  template <typename Pred>
  void Wait(std::condition_variable& cv, Pred pred) REQUIRES(this) {
    std::unique_lock<std::mutex> lock(m_mutex, std::adopt_lock);
    cv.wait(lock, pred);
    lock.release();
  }

  // As Wait, giving up at the steady-clock time `until`; true when pred() held.
  template <typename TimePoint, typename Pred>
  bool WaitUntil(std::condition_variable& cv, const TimePoint& until, Pred pred) REQUIRES(this) {
    std::unique_lock<std::mutex> lock(m_mutex, std::adopt_lock);
    bool met = cv.wait_until(lock, until, pred);
    lock.release();
    return met;
  }

 private:
  std::mutex m_mutex;
};

// Holds a Mutex for its scope.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.Lock(); }
  ~MutexLock() RELEASE() { m_mutex.Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& m_mutex;
};
