// The six sort orders of the filtered list. Pure functions; any thread, on a
// list that the caller guards.
#pragma once

#include <cstdint>
#include "tavrodisk/catalog/record_store.h"

// The six orders of SortFiles, each a strict comes-before test.
bool CompareNameAsc(const FileRecord& a, const FileRecord& b);
bool CompareNameDesc(const FileRecord& a, const FileRecord& b);
bool CompareTimeAsc(const FileRecord& a, const FileRecord& b);
bool CompareTimeDesc(const FileRecord& a, const FileRecord& b);
bool CompareSizeAsc(const FileRecord& a, const FileRecord& b);
bool CompareSizeDesc(const FileRecord& a, const FileRecord& b);

// Sorts the list in place by sort type 1 to 6 (the orders above, in that
// order); false, with the list unchanged, for any other type. The records stay
// where they are: a compact array of keys is ordered and the list's entries
// are put in that order once, which keeps a sort of a million records within a
// fraction of a second.
bool SortRecords(RecordList& list, int32_t sortType);
