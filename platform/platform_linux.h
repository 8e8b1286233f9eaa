// The parts of the Linux layer that work on text and numbers alone, apart from
// the calls that feed them, so that unit tests can give them any input. Pure
// functions, any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace platform {

// One line of /proc/self/mountinfo, its fields decoded.
struct MountEntry {
  std::string majorMinor;  // "7:3": st_dev of the mounted file system
  std::string mountPoint;  // "/media/my card"
  std::string fsType;      // "ext4", "fuseblk"
  std::string source;      // "/dev/loop3"
};

// Undoes the kernel's octal escapes in a mountinfo field ("\040" is a space,
// "\134" a backslash); a backslash that starts no escape stays as it is.
std::string DecodeMountField(const std::string& field);

// The directory that a volume root names: its one trailing "/" removed, "/"
// itself kept.
std::string MountDirectoryOfRoot(const std::string& root);

// The mount that is seen at directory dir (the last of the lines for it, since a
// later mount hides the earlier ones), from the text of a mountinfo file. False
// when nothing is mounted there.
bool FindMount(const std::string& mountinfo, const std::string& dir, MountEntry& entry);

// A geometry whose product is exactly size, for a device that reports none: one
// track of one sector per cylinder, the sector being the device's logical sector
// size or, when size is not a whole number of those, the largest size that
// divides both.
DiskGeometry GeometryFromSize(uint64_t size, uint32_t logicalSectorSize);

// The geometry that heads and sectors per track give a disk of size bytes:
// cylinders are the whole cylinders that fit, as Windows counts them.
DiskGeometry GeometryFromHeads(uint64_t size, uint32_t logicalSectorSize, uint32_t heads, uint32_t sectorsPerTrack);

}  // namespace platform
