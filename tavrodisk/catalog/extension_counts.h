// The extension histogram of a catalog list, counted as records are appended.
// A scan meets few extensions, over and over: the last few counted are kept
// beside the map, so that most records are counted with a few short compares
// instead of a text built and hashed. The map sees the same insertions in the
// same order as without them, so it iterates in the same order. A plain value;
// its owner's lock guards it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

// Extension text (see ExtensionKey) to number of records.
using ExtensionHistogram = std::unordered_map<std::string, uint32_t>;

class ExtensionCounts {
 public:
  ExtensionCounts() = default;
  // The recent entries point into this object's map.
  ExtensionCounts(const ExtensionCounts&) = delete;
  ExtensionCounts& operator=(const ExtensionCounts&) = delete;

  // Counts the extension of a name.
  void Count(const std::string& name);
  void Clear();
  const ExtensionHistogram& Histogram() const { return m_histogram; }

 private:
  struct Recent {
    std::string key;
    uint32_t* count = nullptr;  // the map's value for key; node values stay put
  };
  static constexpr size_t kRecent = 8;

  ExtensionHistogram m_histogram;
  std::array<Recent, kRecent> m_recent;
  size_t m_nextRecent = 0;  // the entry to replace next
};
