// Selection of the engine's own records: the selected byte written in place in
// the engine's lists, the totals of the selection and the map of the records
// marked, keyed by name; and the counting of engine records not yet reported.
// Plain functions over the lists; the caller holds the lock that guards the
// totals, the map and the positions.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "engine/recover_engine.h"

using EngineSelectionMap = std::unordered_map<std::string, EngineFileRecord>;

// The engine's four lists as GetScanResult hands them out.
struct EngineLists {
  int32_t position = 0;
  int32_t count = 0;
  EngineFileList* image = nullptr;
  EngineFileList* video = nullptr;
  EngineFileList* audio = nullptr;
  EngineFileList* other = nullptr;
};

// Number of complete records of a list; -1 for no list.
int32_t RecordCount(const EngineFileList* list);

// The name up to its first NUL: the key of a record in the map.
std::string EngineRecordKey(const EngineFileRecord& record);

// Counts one record into the totals by its selected byte (an unselected one is
// taken out again while count is above 0; the size drops to 0 with the count)
// and stores a copy of it under its name, replacing an earlier one.
void MarkEngineRecord(const EngineFileRecord& record, int64_t& count, int64_t& size, EngineSelectionMap& map);

// The size and time test of the current filter on items[index].
using EngineRecordTest = std::function<bool(const EngineFileRecord* items, int index)>;

// Sets the selected byte of the records of the lists that filterType names
// (0 all four, 1 video, 2 picture, 3 audio, 4 documents and 5 other files of the
// other list, anything else none) and that pass test, marking each. With
// filterType 0 and no time or size filter the selection starts afresh: the
// totals are zeroed before selecting, the map emptied before unselecting, and
// every record is marked. Otherwise a record whose byte already equals the
// request is left alone, so that the totals never count it twice.
void SelectEngineRecords(const EngineLists& lists, int32_t filterType, bool timeOrSizeFilter, bool selected,
                         const EngineRecordTest& test, int64_t& count, int64_t& size, EngineSelectionMap& map);

// Counts the records of each list past its position (picture, video, audio,
// other) by kind into kinds (video, audio, picture, document, other) and their
// sizes into totalSize, then moves each position to its list's end. A missing
// list, or one with a negative count, keeps its position.
void CountNewEngineRecords(const EngineLists& lists, int32_t* const positions[4], uint32_t kinds[5],
                           int64_t& totalSize);
