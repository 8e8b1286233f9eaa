#include "engine/linux_mounts.h"

#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>

#include "platform/platform_linux.h"

std::vector<MountRecord> ReadMounts() {
  std::vector<MountRecord> mounts;
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    // id parent major:minor root mount-point options [optional fields...] - type source super-options
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string field; fields >> field;) f.push_back(field);
    size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    if (dash + 2 >= f.size()) continue;
    MountRecord mount;
    unsigned major = 0, minor = 0;
    if (std::sscanf(f[2].c_str(), "%u:%u", &major, &minor) == 2) mount.rdev = makedev(major, minor);
    mount.mountPoint = platform::DecodeMountField(f[4]);
    mount.source = platform::DecodeMountField(f[dash + 2]);
    mounts.push_back(std::move(mount));
  }
  return mounts;
}

const MountRecord* MountHolding(const std::vector<MountRecord>& mounts, const std::string& folder) {
  const MountRecord* best = nullptr;
  for (const MountRecord& m : mounts) {
    const std::string& p = m.mountPoint;
    bool holds = p == "/" || folder == p || (folder.compare(0, p.size(), p) == 0 && folder[p.size()] == '/');
    if (holds && (best == nullptr || p.size() >= best->mountPoint.size())) best = &m;
  }
  return best;
}

bool MountIsOf(const MountRecord& mount, const std::string& device, dev_t rdev) {
  return (rdev != 0 && mount.rdev == rdev) || mount.source == device;
}
