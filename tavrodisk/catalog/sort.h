// The six sort orders of the filtered list. Pure functions; any thread, on a
// list that the caller guards.
#pragma once

#include <cstdint>
#include <vector>

#include "tavrodisk/file_record.h"

// The six orders of SortFiles, each a strict comes-before test.
bool CompareNameAsc(const FileRecord& a, const FileRecord& b);
bool CompareNameDesc(const FileRecord& a, const FileRecord& b);
bool CompareTimeAsc(const FileRecord& a, const FileRecord& b);
bool CompareTimeDesc(const FileRecord& a, const FileRecord& b);
bool CompareSizeAsc(const FileRecord& a, const FileRecord& b);
bool CompareSizeDesc(const FileRecord& a, const FileRecord& b);

// Sorts the list in place by sort type 1 to 6 (the orders above, in that
// order); false, with the list unchanged, for any other type. Records are
// ordered through a compact array of keys and then moved into place once each,
// which keeps a sort of a million records within a fraction of a second.
bool SortRecords(std::vector<FileRecord>& list, int32_t sortType);
