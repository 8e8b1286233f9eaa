// What the engine tests need around the engine: the real engine library loaded
// as the module loads it, disk images made with the file-system tools, and loop
// devices that the test attaches and always detaches.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/recover_engine.h"
#include "test/unit/engine_samples.h"

inline int Shell(const std::string& command) { return std::system(command.c_str()); }

inline std::string ShellOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// An empty ext4 volume of the given size (in truncate's units: "64M") at image.
inline bool MakeExt4Image(const std::string& image, const std::string& size) {
  return Shell("truncate -s " + size + " '" + image + "' && mkfs.ext4 -q '" + image + "'") == 0;
}

// A private folder, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    char path[] = "/tmp/engine-test-XXXXXX";
    if (mkdtemp(path) != nullptr) m_path = path;
  }
  ~ScratchFolder() {
    if (!m_path.empty()) Shell("rm -rf '" + m_path + "'");
  }
  const std::string& Path() const { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// An image attached as a loop device for the test's lifetime.
class LoopDevice {
 public:
  explicit LoopDevice(const std::string& image) {
    m_device = ShellOutput("losetup --find --show '" + image + "' 2>/dev/null");
    if (m_device.rfind("/dev/loop", 0) != 0) {
      m_device.clear();
      return;
    }
    std::ifstream seq("/sys/block/" + m_device.substr(5) + "/diskseq");
    seq >> m_diskseq;
  }
  ~LoopDevice() { Detach(); }
  void Detach() {
    if (!m_device.empty()) Shell("losetup -d " + m_device);
    m_device.clear();
  }
  bool Attached() const { return !m_device.empty() && m_diskseq > 0; }
  const std::string& Device() const { return m_device; }
  int32_t Diskseq() const { return static_cast<int32_t>(m_diskseq); }

 private:
  std::string m_device;
  long long m_diskseq = 0;
};

// A mount made by the test, undone (lazily, so nothing stays behind) at its end.
class Mounted {
 public:
  Mounted(const std::string& command, const std::string& dir) : m_dir(dir) { m_ok = Shell(command) == 0; }
  ~Mounted() {
    if (m_ok) umount2(m_dir.c_str(), MNT_DETACH);
  }
  bool Ok() const { return m_ok; }

 private:
  std::string m_dir;
  bool m_ok = false;
};

#define SKIP_UNLESS_ROOT()                                                   \
  do {                                                                       \
    if (geteuid() != 0) GTEST_SKIP() << "needs root to attach loop devices"; \
  } while (0)

// The engine library, loaded once; each test gets an engine of its own.
class EngineInstance {
 public:
  EngineInstance() {
#ifdef TAVRODISK_ENGINE_LIBRARY
    static void* library = dlopen(TAVRODISK_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return;
    auto make = reinterpret_cast<RecoverEngine* (*)()>(dlsym(library, "getInstance"));
    if (make != nullptr) m_engine = make();
#endif
  }
  ~EngineInstance() {
    if (m_engine != nullptr) m_engine->Release();
  }
  RecoverEngine* operator->() const { return m_engine; }
  RecoverEngine* get() const { return m_engine; }

 private:
  RecoverEngine* m_engine = nullptr;
};

#define SKIP_UNLESS_ENGINE(engine)                                                         \
  do {                                                                                     \
    if ((engine).get() == nullptr) GTEST_SKIP() << "the engine library is not built here"; \
  } while (0)

// One record as the engine listed it, and the list it came in.
struct Listed {
  EngineFileRecord record;
  int list;
};

inline std::vector<Listed> ListedRecords(RecoverEngine* engine, int32_t* position = nullptr) {
  int32_t pos = 0, count = 0;
  EngineFileList* lists[4] = {};
  engine->GetScanResult(&pos, &count, &lists[0], &lists[1], &lists[2], &lists[3]);
  if (position != nullptr) *position = pos;
  std::vector<Listed> records;
  for (int i = 0; i < 4; ++i) {
    if (lists[i] == nullptr) continue;
    int32_t n = lists[i]->filecount.load(std::memory_order_acquire);
    for (int32_t k = 0; k < n; ++k) records.push_back({lists[i]->items[k], i});
  }
  return records;
}

// Targets the whole disk and runs the deep scan to its end.
inline void DeepScan(RecoverEngine* engine, int32_t diskseq) {
  engine->SetTargetPhysicalDisk(diskseq);
  engine->SetTargetLogicalDisk("-");
  engine->RealThreadDoScan();
}

// The contents of every file in a folder.
inline std::vector<std::vector<uint8_t>> FolderContents(const std::string& folder) {
  std::vector<std::vector<uint8_t>> contents;
  std::string names = ShellOutput("ls -1 '" + folder + "' 2>/dev/null");
  size_t start = 0;
  while (start < names.size()) {
    size_t end = names.find('\n', start);
    if (end == std::string::npos) end = names.size();
    contents.push_back(ReadBytes(folder + "/" + names.substr(start, end - start)));
    start = end + 1;
  }
  return contents;
}
