// Linux: block devices as sysfs and the mount table show them, with the rules
// that the drive list and the engine share: which block device a mount lives
// on, which whole disk a device belongs to, and which disks are system disks.
// Device numbers are the kernel's (st_rdev, makedev). Linux-only, so only
// _linux.cpp files (and the Linux tests) include it. Any thread.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/disk_layout.h"
#include "platform/platform_linux.h"

namespace platform {

// The block device that a mount's file system lives on: the mount's own device
// number, unless that is an anonymous one (major 0: FUSE file systems such as
// exfat-fuse and ntfs-3g, and btrfs), where the source names the device
// instead. 0 when the file system is on no block device.
uint64_t MountBlockDevice(const MountEntry& mount);

// The block device that holds the file system whose device number (st_dev of
// a file in it) is fsDev: that number itself, or for an anonymous one the
// device that the mount of that number names, as MountBlockDevice does. 0 when
// the file system is on no block device.
uint64_t FileSystemBlockDevice(uint64_t fsDev, const std::vector<MountEntry>& mounts);

// The block device that holds the file system where path (links followed)
// lives, told by the file system's own device number, so that a mount hidden
// under a later one on a folder above it never answers. 0 when path does not
// exist or lives on no block device.
uint64_t PathBlockDevice(const std::string& path, const std::vector<MountEntry>& mounts);

// The sysfs folder of a block device number, its links resolved
// ("/sys/devices/.../block/sdb/sdb1"); "" when sysfs knows no such device.
std::string SysfsFolder(uint64_t devnum);

// "/dev/<name>" of a block device number, as sysfs names it; "" when sysfs
// knows no such block device.
std::string BlockDevicePath(uint64_t devnum);

// The whole disk that a block device is or is a partition of; 0 when sysfs
// knows no such block device.
uint64_t WholeDiskOf(uint64_t devnum);

// Where partition devnum lies on its whole disk, in bytes (sysfs counts
// 512-byte units whatever the disk's sector size). False for a whole disk and
// for a device that sysfs does not know.
bool PartitionOnDisk(uint64_t devnum, PartitionEntry& range);

// The files and folders whose disks are system disks: "/", "/usr" and the
// user's home ($HOME, else the account's home folder), each with its links
// resolved where it exists.
std::vector<std::string> SystemPaths();

// The system disks among mounts: the whole disk under each system path, and
// every disk beneath that one (the members of a device-mapper or md device).
std::set<uint64_t> SystemDisks(const std::vector<MountEntry>& mounts);

struct BlockVolume {
  std::string name;     // "sdb1", "loop3"
  std::string device;   // "/dev/sdb1"
  uint64_t devnum = 0;  // of the /dev node; 0 when that is no block device
};

struct BlockDisk {
  BlockVolume disk;
  uint64_t size = 0;     // bytes
  uint64_t diskseq = 0;  // 0 when the kernel gives none
  std::vector<BlockVolume> partitions;
};

// Every whole disk of /sys/block, in sysfs order, with its partitions.
std::vector<BlockDisk> ListBlockDisks();

// The file-system type that libblkid finds on the device ("vfat", "ext4"), or "".
std::string ProbeFileSystemType(const std::string& device);

// Unmounts every file system that lives on block device devnum, the latest
// mount first. False when one stays mounted; failedMount and error (errno) then
// tell which and why.
bool UnmountDevice(uint64_t devnum, std::string& failedMount, int& error);

}  // namespace platform
