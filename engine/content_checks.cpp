/*
 * Checks queued files on worker threads and hands the verdicts back in queue order. Add puts a
 * check in m_order, which owns it until delivery, and a bare pointer to it in m_waiting, where
 * Work picks it up. Add and AddVerdict also deliver what is done at the front of m_order, so
 * callbacks run on the calling thread. Finish delivers the rest and joins the workers. HeldFile
 * and InRuns serve a check the file's bytes from memory or from its runs.
 */
#include "engine/content_checks.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Bytes of queued files held in memory at once (a file larger than this is
// still queued alone).
constexpr uint64_t kHeldBound = uint64_t{32} << 20;
// Checks queued at once, whatever they hold.
constexpr size_t kQueuedBound = 256;
// Read on the walk's thread in pieces of this size.
constexpr size_t kHoldPiece = size_t{1} << 20;

class HeldFile final : public CarveSource {
 public:
  HeldFile(std::unique_ptr<CarveSource> file, uint64_t size) : m_file(std::move(file)), m_size(size) {
    m_bytes.resize(static_cast<size_t>(size));
    size_t got = 0;
    while (got < m_bytes.size()) {
      const size_t want = std::min(kHoldPiece, m_bytes.size() - got);
      const size_t n = m_file->ReadAt(got, m_bytes.data() + got, want);
      got += n;
      if (n < want) break;
    }
    m_bytes.resize(got);
  }
  size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t length) override {
    // Bytes past the end are not held, so the wrapped source reads them on the checking thread; a
    // read that starts before the end stops at the held bytes.
    if (offset >= m_size) return m_file->ReadAt(offset, buffer, length);
    // Where the file stopped reading, it reads nothing, as it did.
    if (offset >= m_bytes.size()) return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(length, m_bytes.size() - offset));
    std::memcpy(buffer, m_bytes.data() + offset, n);
    return n;
  }
  uint64_t Size() const override { return m_file->Size(); }

 private:
  std::unique_ptr<CarveSource> m_file;
  uint64_t m_size;
  std::vector<uint8_t> m_bytes;
};

class InRuns final : public CarveSource {
 public:
  InRuns(CarveSource& device, std::vector<CarvePiece> runs, uint64_t size, uint64_t follow)
      : m_runs(std::move(runs)), m_view(device, m_runs.data(), m_runs.size()), m_size(size) {
    // The view runs on from the last run to the device's end.
    uint64_t before = 0;
    for (size_t i = 0; i + 1 < m_runs.size(); ++i) before += m_runs[i].length;
    // Needs at least one run. Two runs of 4096 bytes for a file of 5000 give before 4096, so the
    // file ends 904 bytes into the last run.
    const uint64_t after = m_runs.back().offset + (size - before);
    m_follow = after < device.Size() ? std::min(follow, device.Size() - after) : 0;
  }
  size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t length) override {
    if (offset >= Size()) return 0;
    length = static_cast<size_t>(std::min<uint64_t>(length, Size() - offset));
    // The view is addressed from the first run's device offset, not from zero.
    return m_view.ReadAt(m_runs.front().offset + offset, buffer, length);
  }
  uint64_t Size() const override { return m_size + m_follow; }

 private:
  // Must stay declared before m_view, whose constructor is given this member's data.
  std::vector<CarvePiece> m_runs;
  PiecesSource m_view;
  uint64_t m_size;
  uint64_t m_follow = 0;
};

}  // namespace

std::unique_ptr<CarveSource> FileInRuns(CarveSource& device, std::vector<CarvePiece> runs, uint64_t size,
                                        uint64_t follow) {
  return std::make_unique<InRuns>(device, std::move(runs), size, follow);
}

std::unique_ptr<CarveSource> HoldFile(std::unique_ptr<CarveSource> file, uint64_t size) {
  return std::make_unique<HeldFile>(std::move(file), size);
}

void ContentChecks::Add(std::unique_ptr<CarveSource> source, uint64_t size, uint64_t held, std::string name,
                        Deliver deliver) {
  for (;;) {
    {
      MutexLock lock(m_mutex);
      // With 20 MiB held, a file of 10 MiB goes in and one of 16 waits. An empty queue takes any
      // size, since no delivery could make more room.
      if (m_order.empty() || (m_held + held <= kHeldBound && m_order.size() < kQueuedBound)) break;
    }
    DeliverDone(true);
  }
  // Started by the first Add, and again by the first one after a Finish, which empties m_workers
  // and clears m_stopping.
  if (m_workers.empty())
    for (unsigned i = 0; i < kWorkers; ++i) m_workers.emplace_back([this] { Work(); });
  auto check = std::make_unique<Check>();
  check->source = std::move(source);
  check->size = size;
  check->held = held;
  check->name = std::move(name);
  check->deliver = std::move(deliver);
  Queue(std::move(check));
}

void ContentChecks::AddVerdict(ContentVerdict verdict, Deliver deliver) {
  auto check = std::make_unique<Check>();
  check->deliver = std::move(deliver);
  check->done = true;
  check->verdict = verdict;
  Queue(std::move(check));
}

void ContentChecks::Queue(std::unique_ptr<Check> check) {
  {
    MutexLock lock(m_mutex);
    if (!check->done) {
      m_held += check->held;
      m_waiting.push_back(check.get());
    }
    m_order.push_back(std::move(check));
  }
  // Workers and the delivering thread wait on the same condition, so waking just one could wake
  // the wrong one.
  m_changed.notify_all();
  DeliverDone(false);
}

void ContentChecks::DeliverDone(bool wait) {
  for (;;) {
    std::unique_ptr<Check> check;
    {
      MutexLock lock(m_mutex);
      if (wait)
        m_mutex.Wait(m_changed, [this]() REQUIRES(m_mutex) { return m_order.empty() || m_order.front()->done; });
      // A done check behind an unfinished one stays queued: if the second ends before the first,
      // both go out once the first is done.
      if (m_order.empty() || !m_order.front()->done) return;
      check = std::move(m_order.front());
      m_order.pop_front();
    }
    wait = false;
    // Called without the lock, so a slow callback does not hold up the workers.
    if (!check->dropped) check->deliver(check->verdict);
  }
}

void ContentChecks::Finish() {
  for (;;) {
    {
      MutexLock lock(m_mutex);
      if (m_order.empty()) break;
    }
    DeliverDone(true);
  }
  {
    MutexLock lock(m_mutex);
    m_stopping = true;
  }
  m_changed.notify_all();
  for (std::thread& worker : m_workers) worker.join();
  m_workers.clear();
  MutexLock lock(m_mutex);
  m_stopping = false;
}

void ContentChecks::Drop() {
  {
    MutexLock lock(m_mutex);
    for (Check* check : m_waiting) {
      check->dropped = true;
      check->done = true;
      // The dropped checks stay in m_order, marked done, so that DeliverDone removes them without
      // waiting.
      m_held -= check->held;
    }
    m_waiting.clear();
  }
  m_changed.notify_all();
}

void ContentChecks::Work() {
  for (;;) {
    Check* check = nullptr;
    {
      MutexLock lock(m_mutex);
      m_mutex.Wait(m_changed, [this]() REQUIRES(m_mutex) { return m_stopping || !m_waiting.empty(); });
      // A stop lets the workers empty the queue first.
      if (m_waiting.empty()) return;
      check = m_waiting.front();
      m_waiting.pop_front();
    }
    // The check's fields are this worker's until it is done.
    const ContentVerdict verdict = CheckContent(*check->source, check->size, check->name);
    // Freed before m_held goes down, so that Add does not count memory as free while it is still
    // in use.
    check->source.reset();
    {
      MutexLock lock(m_mutex);
      check->verdict = verdict;
      // Once the lock is released after this, the walk's thread may destroy the check, so the
      // worker must not touch it again.
      check->done = true;
      m_held -= check->held;
    }
    m_changed.notify_all();
  }
}
