// The Windows system-folder test on texts, for the drive list and the engine's
// disk list alike, so that both call the same disks system disks: a disk whose
// volumes are mounted at mountpoints holds a folder when one of them occurs in
// the folder's path. Pure, so that it is tested on every platform; any thread.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Some mount point ("E:\") occurs in the folder's path.
bool AnyMountPointInPath(const std::vector<std::string>& mountpoints, const std::string& folder);

}  // namespace platform
