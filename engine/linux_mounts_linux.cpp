#include "engine/linux_mounts.h"

#include <sys/sysmacros.h>

bool MountIsOf(const platform::MountEntry& mount, const std::string& device, dev_t rdev) {
  return (rdev != 0 && makedev(mount.major, mount.minor) == rdev) || mount.source == device;
}
