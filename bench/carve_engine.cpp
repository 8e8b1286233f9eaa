// The engine side of the carving benchmark: loads the engine library as the
// module does, deep-scans one disk (by its diskseq) and recovers everything it
// listed into a folder. Prints one JSON line: scan and recovery seconds, the
// files listed, recovered, and the peak resident memory.
//
//   carve_engine <engine library> <diskseq> <output folder>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/recover_engine.h"

// Peak resident memory of this program since it started (VmHWM; unlike the
// rusage maximum it does not count what the parent had before the exec).
long PeakKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <engine library> <diskseq> <output folder>\n", argv[0]);
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW);
  auto make = library ? reinterpret_cast<RecoverEngine* (*)()>(dlsym(library, "getInstance")) : nullptr;
  if (make == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    return 1;
  }
  RecoverEngine* engine = make();
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  engine->SetTargetPhysicalDisk(std::atoi(argv[2]));
  engine->SetTargetLogicalDisk("-");
  engine->RealThreadDoScan();
  const auto scanned = Clock::now();
  int32_t position = 0, count = 0;
  EngineFileList* lists[4] = {};
  engine->GetScanResult(&position, &count, &lists[0], &lists[1], &lists[2], &lists[3]);
  engine->SelectFiles(nullptr, -1);
  engine->SetPath(argv[3]);
  engine->BeginRecover(nullptr);
  const auto recovered = Clock::now();
  int32_t total = 0, successful = 0;
  engine->GetRecoverResult(&total, &successful);
  std::printf("{\"scanSeconds\":%.4f,\"recoverSeconds\":%.4f,\"listed\":%d,\"recovered\":%d,\"maxRssKiB\":%ld}\n",
              std::chrono::duration<double>(scanned - start).count(),
              std::chrono::duration<double>(recovered - scanned).count(), count, successful, PeakKiB());
  engine->Release();
  return 0;
}
