// Linux: reading the kernel's own text files (sysfs attributes, /proc tables)
// and owning descriptors, for the platform layer's Linux sources only. Any
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Owns one file descriptor.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : m_fd(fd) {}
  ~UniqueFd();
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return m_fd; }
  explicit operator bool() const { return m_fd >= 0; }

 private:
  int m_fd;
};

// Reads a whole file (sysfs and proc files report no size, so it reads to the
// end); false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& text);

// A one-line file (a sysfs attribute), its line end taken off; false when it
// cannot be read.
bool ReadLineFile(const std::string& path, std::string& line);

// A file that holds one decimal number and its line end (a sysfs attribute).
bool ReadNumberFile(const std::string& path, uint64_t& value);

// The names in a folder, those starting with "." left out; empty when it cannot
// be read.
std::vector<std::string> FolderNames(const std::string& folder);

// The /dev path of a kernel device name; sysfs writes the "/" of nested device
// names ("cciss/c0d0") as "!".
std::string DevicePathOfName(std::string name);

}  // namespace platform
