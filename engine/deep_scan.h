// The deep scan of one target: for every file system that The Sleuth Kit
// recognizes there, the orphan files (reached only under $OrphanFiles, which the
// quick scan leaves out); then carving of everything that no recognized file
// system uses, less the blocks of the files already listed by name (orphans and
// the deleted files that the quick scan lists), front to back. An orphan or
// deleted file of a carved format whose bytes do not check is not trusted: it
// is not listed as it reads, and its blocks are carved. Runs on the
// engine's scan thread; the hooks are called on it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/carving/carver.h"

struct OrphanFile {
  std::string name;
  int64_t size = 0;
  int64_t mtime = 0;
  int64_t fsOffset = 0;  // byte offset of its file system on the device
  uint64_t metaAddr = 0;
};

class DeepScanHooks {
 public:
  virtual ~DeepScanHooks() = default;
  // The device chosen, before anything is found on it.
  virtual void OnDevice(const std::string& device, uint64_t size) = 0;
  // Asked often; blocks while the scan is paused, false once it is stopped.
  virtual bool Continue() = 0;
  virtual void OnProgress(uint64_t examined, uint64_t total) = 0;
  virtual void OnOrphan(const OrphanFile& file) = 0;
  // named: the orphan whose name the file takes (it starts where the orphan
  // starts, is as long and its content checked), or null.
  virtual void OnCarved(const CarvedFile& file, const OrphanFile* named) = 0;
};

// What to scan: a volume's device, with the whole disk to take instead when the
// volume shows a partition table of its own (as the quick scan does), or the
// disk alone.
struct ScanTarget {
  std::string volumeDevice;  // empty for a whole-disk target
  std::string diskDevice;
};

// False when no device could be opened.
bool RunDeepScan(const ScanTarget& target, DeepScanHooks& hooks);
