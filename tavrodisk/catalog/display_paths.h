// The paths the application is shown for the quick scan's records: the stored
// folder path with the place where the file can be found on this machine put
// before it. A plain value and pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

// What goes before the stored folder paths of one catalog's records.
struct DisplayPrefixes {
  // Of every record while perPartition is false: the targeted volume's prefix,
  // or nothing for a whole-disk target.
  std::string all;
  // After a volume target's retry on the whole disk, whose records come from
  // every partition: each partition's prefix by its offset on the disk, for the
  // partitions that have one.
  bool perPartition = false;
  std::vector<std::pair<int64_t, std::string>> byOffset;

  // The prefix of a record read from the file system at imgoffset.
  const std::string& For(int64_t imgoffset) const;
};

// The prefixes of a scan's start: volumeRoot as SetTargetLogicalDisk took it,
// "-" for the whole disk.
DisplayPrefixes TargetPrefixes(const std::string& volumeRoot);

// The prefixes of a retry on the whole disk for the volume target volumeRoot,
// given the disk's mounted file systems: the targeted volume's own partition
// keeps the target's prefix, any other partition gets its first mount's, and a
// partition mounted nowhere gets none.
DisplayPrefixes RetryPrefixes(const std::string& volumeRoot, const std::vector<platform::MountedVolume>& mounted);
