// Content checks run beside a file-system walk: the verdicts come back in the
// order the files were queued and agree with checks run in place, also when
// the queue is full and the caller waits; a stopped walk's checks not yet
// begun are dropped; and a file read through its runs on the device reads as
// its bytes, then what follows its last byte.
#include "engine/content_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "test/unit/engine_carving.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Named {
  std::string name;
  Bytes bytes;
};

TEST(EngineContentChecks, VerdictsComeBackInQueueOrderAsInPlaceChecksGiveThem) {
  const Bytes& jpg = SampleOf("jpg").bytes;
  Bytes cut(jpg.begin(), jpg.begin() + jpg.size() / 2);
  Bytes joined = cut;
  Append(joined, Garbage(jpg.size() - cut.size(), 3));
  const std::vector<Named> files = {
      {"IMG_0001.JPG", jpg},
      {"IMG_0002.JPG", joined},
      {"notes.txt", Garbage(900, 1)},
      {"tune.mp3", jpg},
      {"clip.png", SampleOf("png").bytes},
      {"IMG_0003.JPG", SampleOf("png").bytes},
  };
  std::vector<ContentVerdict> expected;
  std::vector<ContentVerdict> delivered;
  {
    ContentChecks checks;
    // More files than the queue takes at once, so that queuing waits for
    // verdicts; every seventh verdict is known at once.
    for (size_t i = 0; i < 700; ++i) {
      auto deliver = [&delivered, i](ContentVerdict verdict) {
        ASSERT_EQ(delivered.size(), i);
        delivered.push_back(verdict);
      };
      if (i % 7 == 0) {
        expected.push_back(ContentVerdict::kUnchecked);
        checks.AddVerdict(ContentVerdict::kUnchecked, deliver);
        continue;
      }
      const Named& file = files[i % files.size()];
      MemorySource inPlace(file.bytes.data(), file.bytes.size());
      expected.push_back(CheckContent(inPlace, file.bytes.size(), file.name));
      auto source = std::make_unique<MemorySource>(file.bytes.data(), file.bytes.size());
      const uint64_t held = i % 2 == 0 ? file.bytes.size() : 0;
      checks.Add(HoldFile(std::move(source), file.bytes.size()), file.bytes.size(), held, file.name, deliver);
    }
    checks.Finish();
    EXPECT_EQ(delivered.size(), expected.size());
    // Usable again after a Finish.
    checks.AddVerdict(ContentVerdict::kSound, [&delivered](ContentVerdict verdict) { delivered.push_back(verdict); });
  }
  expected.push_back(ContentVerdict::kSound);
  EXPECT_EQ(delivered, expected);
  EXPECT_NE(std::count(expected.begin(), expected.end(), ContentVerdict::kBroken), 0);
  EXPECT_NE(std::count(expected.begin(), expected.end(), ContentVerdict::kSound), 0);
}

// A file whose first read waits until the test lets every such read go on,
// counting the checks that have begun.
class HeldBackFile final : public CarveSource {
 public:
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    unsigned begun = 0;
    bool open = false;
  };
  HeldBackFile(const Bytes& bytes, Gate& gate) : m_bytes(bytes), m_gate(gate) {}
  size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t length) override {
    if (!m_entered) {
      m_entered = true;
      std::unique_lock<std::mutex> lock(m_gate.mutex);
      ++m_gate.begun;
      m_gate.changed.notify_all();
      m_gate.changed.wait(lock, [this] { return m_gate.open; });
    }
    MemorySource bytes(m_bytes.data(), m_bytes.size());
    return bytes.ReadAt(offset, buffer, length);
  }
  uint64_t Size() const override { return m_bytes.size(); }

 private:
  const Bytes& m_bytes;
  Gate& m_gate;
  bool m_entered = false;
};

TEST(EngineContentChecks, AStoppedWalkDropsTheChecksNotYetBegun) {
  const Bytes& jpg = SampleOf("jpg").bytes;
  HeldBackFile::Gate gate;
  std::vector<size_t> delivered;
  ContentChecks checks;
  constexpr size_t kQueued = 40;
  for (size_t i = 0; i < kQueued; ++i)
    checks.Add(std::make_unique<HeldBackFile>(jpg, gate), jpg.size(), 0, "IMG_0001.JPG",
               [&delivered, i](ContentVerdict) { delivered.push_back(i); });
  unsigned begun = 0;
  {
    // Every worker holds a check; none can take another until the gate opens.
    std::unique_lock<std::mutex> lock(gate.mutex);
    gate.changed.wait(lock, [&gate] { return gate.begun == ContentChecks::kWorkers; });
    begun = gate.begun;
  }
  checks.Drop();
  {
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.open = true;
  }
  gate.changed.notify_all();
  checks.Finish();
  // Those begun were the first queued, and only theirs are delivered.
  std::vector<size_t> first(begun);
  for (size_t i = 0; i < begun; ++i) first[i] = i;
  EXPECT_EQ(delivered, first);
}

TEST(EngineContentChecks, AFileInRunsReadsAsItsBytesThenWhatFollowsItsLastByte) {
  const Bytes device = Garbage(64 * 1024, 9);
  const struct {
    std::vector<CarvePiece> runs;
    uint64_t size;
    uint64_t follow;
  } cases[] = {
      {{{4096, 8192}}, 8000, 1000},                                    // one run, its last block partly the file's
      {{{40960, 4096}, {8192, 4096}, {60 * 1024, 4096}}, 9000, 5000},  // out of order; follow cut at the end
      {{{0, 4096}, {4096, 4096}}, 8192, 0},                            // nothing after it asked for
  };
  for (const auto& c : cases) {
    Bytes want;
    for (size_t i = 0; i < c.runs.size(); ++i) {
      const bool last = i + 1 == c.runs.size();
      const uint64_t length = last ? device.size() - c.runs[i].offset : c.runs[i].length;
      want.insert(want.end(), device.begin() + c.runs[i].offset, device.begin() + c.runs[i].offset + length);
    }
    want.resize(std::min<size_t>(want.size(), c.size + c.follow));
    MemorySource source(device.data(), device.size());
    auto file = FileInRuns(source, c.runs, c.size, c.follow);
    EXPECT_EQ(file->Size(), want.size());
    Bytes got(want.size() + 100, 0);
    // Read in odd pieces, across the runs' seams.
    size_t at = 0;
    while (at < got.size()) {
      const size_t n = file->ReadAt(at, got.data() + at, 1000);
      if (n == 0) break;
      at += n;
    }
    got.resize(at);
    EXPECT_EQ(got, want);
  }
}

}  // namespace
