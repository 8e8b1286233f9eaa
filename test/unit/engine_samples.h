// Real files of every carved format, written once per test program by
// fixtures/carve_samples.py into a temporary folder and read into memory.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

struct CarveSample {
  std::string name;
  std::string extension;
  std::vector<uint8_t> bytes;
};

// The repository's root, from this header's own path.
inline std::string RepoRoot() {
  std::string here = __FILE__;
  return here.substr(0, here.rfind("/test/unit/"));
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the generator into folder; false (and the reason in why) when it fails.
inline bool WriteCarveSamples(const std::string& folder, const std::string& options, std::vector<CarveSample>& out,
                              std::string& why) {
  std::string command = "python3 '" + RepoRoot() + "/fixtures/carve_samples.py' '" + folder + "' " + options;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return why = "cannot start python3", false;
  char line[512];
  while (std::fgets(line, sizeof(line), pipe) != nullptr) {
    std::istringstream fields(line);
    CarveSample sample;
    size_t size = 0;
    fields >> sample.name >> size;
    sample.extension = sample.name.substr(sample.name.rfind('.') + 1);
    sample.bytes = ReadBytes(folder + "/" + sample.name);
    if (sample.bytes.size() != size) return why = "short sample " + sample.name, false;
    out.push_back(std::move(sample));
  }
  if (pclose(pipe) != 0 || out.empty())
    return why = "carve_samples.py failed (needs the tools that scripts/setup.sh installs)", false;
  return true;
}

// One small file of each kind, made on first use.
inline const std::vector<CarveSample>& CarveSamples() {
  static std::vector<CarveSample> samples;
  static std::string failure;
  static bool made = false;
  if (!made) {
    made = true;
    char folder[] = "/tmp/engine-samples-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
      failure = "mkdtemp failed";
    } else {
      if (!WriteCarveSamples(folder, "", samples, failure)) samples.clear();
      std::string cleanup = std::string("rm -rf '") + folder + "'";
      if (std::system(cleanup.c_str()) != 0) failure += " (cleanup failed)";
    }
  }
  EXPECT_FALSE(samples.empty()) << failure;
  return samples;
}
