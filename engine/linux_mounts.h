// The mount table as the engine needs it, on top of the platform layer's
// reading of /proc/self/mountinfo: whether a mount is of a given volume, to find
// a volume's root and what to unmount before a format. Linux-only; any thread.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/platform_linux.h"

// Whether the mount is of that device: by device number, or, for a FUSE file
// system (whose number is anonymous), by its source.
bool MountIsOf(const platform::MountEntry& mount, const std::string& device, dev_t rdev);
