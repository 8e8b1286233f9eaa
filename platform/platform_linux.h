// The parts of the Linux layer that work on text and numbers alone, apart from
// the calls that feed them, so that unit tests can give them any input, and the
// mount table that the drive list and the engine read as well. Linux-only, so
// only _linux.cpp files (and the Linux tests) include it. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

// One line of /proc/self/mountinfo, its fields decoded.
struct MountEntry {
  uint32_t major = 0;  // st_dev of the mounted file system: 7:3; anonymous (0:52) for FUSE
  uint32_t minor = 0;
  std::string mountPoint;  // "/media/my card"
  std::string fsType;      // "ext4", "fuseblk"
  std::string source;      // "/dev/loop3"; may be empty
};

// Undoes the kernel's octal escapes in a mountinfo field ("\040" is a space,
// "\134" a backslash); a backslash that starts no escape stays as it is.
std::string DecodeMountField(const std::string& field);

// False for a line that does not have the mountinfo shape: fields split at
// single spaces (an empty source shows as two), a decimal "major:minor", and
// type and source after the "-" that ends the optional fields.
bool ParseMountLine(const std::string& line, MountEntry& entry);

// The well-formed lines of a mountinfo text, in mount order: a later mount on
// the same directory is on top of an earlier one.
std::vector<MountEntry> ParseMountTable(const std::string& mountinfo);

// This process's mount table from /proc/self/mountinfo; empty when it cannot be
// read. The one call here that touches the system.
std::vector<MountEntry> ReadMountTable();

// The directory that a volume root names: its one trailing "/" removed, "/"
// itself kept.
std::string MountDirectoryOfRoot(const std::string& root);

// The volume root of a mount directory: the directory with one trailing "/".
std::string MountRoot(const std::string& dir);

// The mount that is seen at directory dir (the last of the entries for it,
// since a later mount hides the earlier ones). False when nothing is mounted
// there.
bool FindMount(const std::vector<MountEntry>& mounts, const std::string& dir, MountEntry& entry);

// A geometry whose product is exactly size, for a device that reports none: one
// track of one sector per cylinder, the sector being the device's logical sector
// size or, when size is not a whole number of those, the largest size that
// divides both.
DiskGeometry GeometryFromSize(uint64_t size, uint32_t logicalSectorSize);

// The geometry that heads and sectors per track give a disk of size bytes:
// cylinders are the whole cylinders that fit, as Windows counts them.
DiskGeometry GeometryFromHeads(uint64_t size, uint32_t logicalSectorSize, uint32_t heads, uint32_t sectorsPerTrack);

}  // namespace platform
