// The two ways a FileRecord comes into being: from a directory entry of the
// quick scan, and from a record of the engine's deep scan. Pure functions, any
// thread.
#pragma once

#include <cstdint>
#include <string>

#include "engine/recover_engine.h"
#include "tavrodisk/file_record.h"

// A quick-scan file: the name passes through LowerExt and gives the kind; the
// folder path is shared as given.
FileRecord MakeQuickScanRecord(const std::string& entryName, const SharedString& folderPath, int64_t size,
                               int64_t mtime, uint64_t metaAddress, int64_t imgoffset);

// An engine file: its name (up to its NUL, within the 24-byte field), kind and
// document flag as the engine gave them; no path, offset 0, OrphanFile set. Its
// selected byte is the catalog's to take.
FileRecord MakeEngineFileRecord(const EngineFileRecord& record);
