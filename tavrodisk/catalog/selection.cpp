#include "tavrodisk/catalog/selection.h"

#include <cstring>

namespace {

constexpr int32_t kOther = 4096;

bool IsDocument(const EngineFileRecord& record) { return record.filetype == kOther && record.document == 1; }

}  // namespace

int32_t RecordCount(const EngineFileList* list) {
  return list != nullptr ? list->filecount.load(std::memory_order_acquire) : -1;
}

std::string EngineRecordKey(const EngineFileRecord& record) {
  return std::string(record.name, strnlen(record.name, sizeof(record.name)));
}

void MarkEngineRecord(const EngineFileRecord& record, int64_t& count, int64_t& size, EngineSelectionMap& map) {
  if (record.selected != 0) {
    count += 1;
    size += record.size;
  } else if (count > 0) {
    count -= 1;
    size = count == 0 ? 0 : size - record.size;
  }
  map[EngineRecordKey(record)] = record;
}

void SelectEngineRecords(const EngineLists& lists, int32_t filterType, bool timeOrSizeFilter, bool selected,
                         const EngineRecordTest& test, int64_t& count, int64_t& size, EngineSelectionMap& map) {
  const uint8_t flag = selected ? 1 : 0;
  const bool afresh = filterType == 0 && !timeOrSizeFilter;
  // document: -1 any record, 0 or 1 only records of the other kind with that flag.
  auto mark = [&](EngineFileList* list, int document) {
    const int32_t records = RecordCount(list);
    for (int32_t i = 0; i < records; ++i) {
      EngineFileRecord& record = list->items[i];
      if (document >= 0 && (record.filetype != kOther || record.document != document)) continue;
      if (!test(list->items, i) || (!afresh && record.selected == flag)) continue;
      record.selected = flag;
      MarkEngineRecord(record, count, size, map);
    }
  };
  switch (filterType) {
    case 0:
      if (afresh && selected) count = size = 0;
      if (afresh && !selected) map.clear();
      for (EngineFileList* list : {lists.image, lists.video, lists.audio, lists.other}) mark(list, -1);
      break;
    case 1: mark(lists.video, -1); break;
    case 2: mark(lists.image, -1); break;
    case 3: mark(lists.audio, -1); break;
    case 4: mark(lists.other, 1); break;
    case 5: mark(lists.other, 0); break;
    default: break;
  }
}

void CountNewEngineRecords(const EngineLists& lists, int32_t* const positions[4], uint32_t kinds[5],
                           int64_t& totalSize) {
  // Slots in kinds of the picture, video and audio lists; the other list's
  // records count as documents or others each by itself.
  const int slots[3] = {2, 0, 1};
  EngineFileList* const all[4] = {lists.image, lists.video, lists.audio, lists.other};
  for (int l = 0; l < 4; ++l) {
    const int32_t records = RecordCount(all[l]);
    if (records < 0) continue;
    for (int32_t i = *positions[l]; i < records; ++i) {
      const EngineFileRecord& record = all[l]->items[i];
      totalSize += record.size;
      ++kinds[l < 3 ? slots[l] : (IsDocument(record) ? 3 : 4)];
    }
    *positions[l] = records;
  }
}
