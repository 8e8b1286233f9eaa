// Calls into the engine from threads other than the JavaScript thread (the scan
// thread, the timer, the workers), counted so that ReleaseResource never gives
// the engine back while one of them is inside it. A thread takes a token,
// EngineUse, for the length of its call; the JavaScript thread, on which
// ReleaseResource itself runs, needs none. Any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>

#include "engine/recover_engine.h"
#include "platform/mutex.h"

class EngineUsers;

// Holds one call's claim on the engine; empty when there is no engine.
//   if (EngineUse engine = UseEngine()) engine->RealThreadDoScan();
class EngineUse {
 public:
  EngineUse() = default;
  EngineUse(EngineUsers* users, RecoverEngine* engine) : m_users(users), m_engine(engine) {}
  EngineUse(EngineUse&& other) noexcept : m_users(other.m_users), m_engine(other.m_engine) {
    other.m_users = nullptr;
    other.m_engine = nullptr;
  }
  EngineUse(const EngineUse&) = delete;
  EngineUse& operator=(const EngineUse&) = delete;
  EngineUse& operator=(EngineUse&&) = delete;
  ~EngineUse();

  explicit operator bool() const { return m_engine != nullptr; }
  RecoverEngine* operator->() const { return m_engine; }

 private:
  EngineUsers* m_users = nullptr;
  RecoverEngine* m_engine = nullptr;
};

class EngineUsers {
 public:
  // A token for the engine that engine holds now, or an empty one.
  EngineUse Use(const std::atomic<RecoverEngine*>& engine) EXCLUDES(m_mutex);
  // Takes the engine away (engine becomes null, so no new token is handed
  // out), waits up to limit for the calls in progress, then deletes its
  // preview copies and releases it. When calls are still running then, the
  // last of them to end does the release on its own thread. False in that case.
  bool Retire(std::atomic<RecoverEngine*>& engine, std::chrono::milliseconds limit) EXCLUDES(m_mutex);

 private:
  friend class EngineUse;
  void Leave() EXCLUDES(m_mutex);
  static void ReleaseEngine(RecoverEngine* engine);

  // Never held while the engine is called or released.
  Mutex m_mutex;
  std::condition_variable m_idle;
  int m_calls GUARDED_BY(m_mutex) = 0;
  RecoverEngine* m_retired GUARDED_BY(m_mutex) = nullptr;  // taken away, not yet released
};
