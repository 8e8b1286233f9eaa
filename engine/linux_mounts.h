// The mount table as the engine needs it: which device is mounted where, to
// find a volume's root, the disks that hold the system, and what to unmount
// before a format. Reads /proc/self/mountinfo; any thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct MountRecord {
  dev_t rdev = 0;          // device number of the mounted file system (anonymous for FUSE)
  std::string mountPoint;  // decoded
  std::string source;      // "/dev/loop3"
};

// In mount order: a later mount on the same folder is on top of an earlier one.
std::vector<MountRecord> ReadMounts();

// The mount that holds folder: the last of those whose point is the folder or
// one of the folders above it, the deepest winning.
const MountRecord* MountHolding(const std::vector<MountRecord>& mounts, const std::string& folder);

// Whether the mount is of that device: by device number, or, for a FUSE file
// system, by its source.
bool MountIsOf(const MountRecord& mount, const std::string& device, dev_t rdev);
