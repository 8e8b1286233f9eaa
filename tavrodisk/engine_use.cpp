#include "platform/log_line.h"
#include "tavrodisk/engine_use.h"

#include <iostream>

EngineUse::~EngineUse() {
  if (m_users != nullptr) m_users->Leave();
}

EngineUse EngineUsers::Use(const std::atomic<RecoverEngine*>& engine) {
  MutexLock lock(m_mutex);
  RecoverEngine* current = engine.load(std::memory_order_acquire);
  if (current == nullptr) return EngineUse();
  ++m_calls;
  return EngineUse(this, current);
}

void EngineUsers::Leave() {
  RecoverEngine* release = nullptr;
  {
    MutexLock lock(m_mutex);
    if (--m_calls == 0) std::swap(release, m_retired);
  }
  m_idle.notify_all();
  if (release != nullptr) ReleaseEngine(release);
}

bool EngineUsers::Retire(std::atomic<RecoverEngine*>& engine, std::chrono::milliseconds limit) {
  RecoverEngine* release = nullptr;
  bool inUse = true;
  {
    MutexLock lock(m_mutex);
    RecoverEngine* taken = engine.exchange(nullptr, std::memory_order_acq_rel);
    if (taken == nullptr) return m_retired == nullptr;  // already given back, or still pending
    m_retired = taken;
    // A call that ends during the wait releases the engine itself (Leave).
    if (m_mutex.WaitUntil(m_idle, std::chrono::steady_clock::now() + limit,
                          [this]() REQUIRES(m_mutex) { return m_calls == 0; })) {
      std::swap(release, m_retired);
      inUse = false;
    }
  }
  if (inUse) {
    LogLine() << "ReleaseResource: the engine is still in use; it is released when its last call ends\n";
    return false;
  }
  if (release != nullptr) ReleaseEngine(release);
  return true;
}

void EngineUsers::ReleaseEngine(RecoverEngine* engine) {
  engine->DeletePreviewFile();
  engine->Release();
}
