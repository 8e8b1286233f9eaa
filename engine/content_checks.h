// Content checks of the files that a file-system walk names, run on a few
// worker threads while the walk goes on, and their verdicts handed back in the
// order the files were queued. A check that decodes a whole camera picture
// costs more than The Sleuth Kit's walk that finds it; done beside the walk,
// the two overlap. The Sleuth Kit's file objects belong to the walk's thread:
// a queued file is either read from the image through its runs (the image's
// reads The Sleuth Kit serializes under its own lock) or read into memory on
// the walk's thread first, within a bound on the bytes held at once.
// Add, AddVerdict and Finish: the walk's thread only, which is also the thread
// that the verdicts are delivered on.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/carving/carve_source.h"
#include "engine/carving/content_check.h"
#include "engine/carving/split_search.h"
#include "platform/mutex.h"

class ContentChecks {
 public:
  using Deliver = std::function<void(ContentVerdict)>;
  // Workers beside the walk: the machine is shared with the recovery's other
  // work, and the walk's own reading bounds the gain.
  static constexpr unsigned kWorkers = 3;

  ContentChecks() = default;
  ~ContentChecks() { Finish(); }
  ContentChecks(const ContentChecks&) = delete;
  ContentChecks& operator=(const ContentChecks&) = delete;

  // Checks source (held bytes of it in memory) as a file of size bytes named
  // name; delivers the verdicts of earlier files first, waiting for them when
  // the bytes held would pass the bound.
  void Add(std::unique_ptr<CarveSource> source, uint64_t size, uint64_t held, std::string name, Deliver deliver)
      EXCLUDES(m_mutex);
  // A verdict found on the walk's thread, delivered in its turn.
  void AddVerdict(ContentVerdict verdict, Deliver deliver) EXCLUDES(m_mutex);
  // Delivers every verdict, waiting for the checks still running.
  void Finish() EXCLUDES(m_mutex);
  // Forgets the checks not yet begun, whose verdicts are not delivered: a
  // stopped walk's are not wanted, and a stop is not held up by them. Those
  // running go on; Finish delivers what they and the done ones found.
  void Drop() EXCLUDES(m_mutex);

 private:
  struct Check {
    std::unique_ptr<CarveSource> source;
    uint64_t size = 0;
    uint64_t held = 0;
    std::string name;
    Deliver deliver;
    bool done = false;
    bool dropped = false;  // done without a verdict to deliver
    ContentVerdict verdict = ContentVerdict::kUnchecked;
  };

  void Queue(std::unique_ptr<Check> check) EXCLUDES(m_mutex);
  // Delivers the verdicts at the front that are done; with wait, the first one
  // at least, waiting for it.
  void DeliverDone(bool wait) EXCLUDES(m_mutex);
  void Work() EXCLUDES(m_mutex);

  Mutex m_mutex;
  std::condition_variable m_changed;  // a check queued or done, or the workers told to stop
  std::deque<std::unique_ptr<Check>> m_order GUARDED_BY(m_mutex);  // not yet delivered, in order
  std::deque<Check*> m_waiting GUARDED_BY(m_mutex);                // not yet started
  uint64_t m_held GUARDED_BY(m_mutex) = 0;
  bool m_stopping GUARDED_BY(m_mutex) = false;
  std::vector<std::thread> m_workers;  // the walk's thread's
};

// A file of size bytes that lies in runs on device (runs: its blocks in its
// order, holding every byte of it), then up to follow bytes of device after
// its last byte: a file read without The Sleuth Kit's file objects, on any
// thread that may read device.
std::unique_ptr<CarveSource> FileInRuns(CarveSource& device, std::vector<CarvePiece> runs, uint64_t size,
                                        uint64_t follow);

// A file of size bytes held in memory for a check on another thread: read
// from file (on this thread) as far as it reads; what lies past the file's end
// is read through file when the check asks for it.
std::unique_ptr<CarveSource> HoldFile(std::unique_ptr<CarveSource> file, uint64_t size);
