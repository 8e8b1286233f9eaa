// Which disk a catalog's records are read back from, and the one test, before
// any recovery or preview of either side reads, that the disk standing there
// is still the one that was scanned: a disk number, a volume root or a device
// path names a place that another disk may take later, and the records'
// addresses mean nothing on any other disk. The scan thread takes the
// identities; the JavaScript thread and the workers test them. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/disk_layout.h"

// The device that the quick scan's records are read back from, as it stood
// when the work was asked for, so that a new target set meanwhile on the
// JavaScript thread never changes a running copy: the target, or the whole
// disk when the scan's retry walked it.
struct CopyTarget {
  std::string logicaldisk;  // a volume root, or "-" for the whole physical disk
  int32_t physicaldisk = -1;
  // The disk that was scanned there; empty when it could not be identified.
  platform::DiskIdentity scanned;
};

// The device that target names: the volume's, or the whole disk's for "-".
std::string TargetDevice(const CopyTarget& target);

// A device that the engine's deep scan may read its records from, by the name
// it had when that scan began (the name the engine keeps), and the disk that
// stood there then.
struct ScannedDevice {
  std::string device;
  platform::DiskIdentity identity;
};

// The devices that the engine reads when it scans the volume root volume ("-"
// for none) of disk: the volume's own and the whole disk's, which it reads
// instead when the volume holds partitions of its own. Each device once, and
// only those that can be identified now: the engine cannot scan any other.
std::vector<ScannedDevice> EngineScanDevices(const std::string& volume, int32_t disk);

// True when the disk that was scanned still stands at device, or when the scan
// could not tell which disk it was (an empty identity). False, after
// "refused: <device> is not the disk that was scanned", when another disk or
// none stands there.
bool ScannedDiskStands(const std::string& device, const platform::DiskIdentity& scanned);

// The same for each of devices; true for none.
bool ScannedDisksStand(const std::vector<ScannedDevice>& devices);
