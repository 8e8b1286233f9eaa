/*
 * Compares case-sensitively, anywhere in the path, up to the first match; an empty list gives
 * false.
 */
#include "platform/system_folders.h"

namespace platform {

bool AnyMountPointInPath(const std::vector<std::string>& mountpoints, const std::string& folder) {
  for (const std::string& root : mountpoints)
    if (folder.find(root) != std::string::npos) return true;
  return false;
}

}  // namespace platform
