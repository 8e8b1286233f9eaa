#include "platform/kernel_files_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/decimal.h"

namespace platform {

UniqueFd::~UniqueFd() {
  if (m_fd >= 0) close(m_fd);
}

bool ReadWholeFile(const std::string& path, std::string& text) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  text.clear();
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd.get(), buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text.append(buffer, static_cast<size_t>(n));
  }
}

bool ReadLineFile(const std::string& path, std::string& line) {
  if (!ReadWholeFile(path, line)) return false;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return true;
}

bool ReadNumberFile(const std::string& path, uint64_t& value) {
  std::string text;
  return ReadLineFile(path, text) && ParseDecimal(text, UINT64_MAX, value);
}

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return names;
  while (const dirent* entry = readdir(dir.get()))
    if (entry->d_name[0] != '.') names.push_back(entry->d_name);
  return names;
}

std::string DevicePathOfName(std::string name) {
  for (char& c : name)
    if (c == '!') c = '/';
  return "/dev/" + name;
}

}  // namespace platform
