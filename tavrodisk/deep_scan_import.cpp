// The deep-scan import: what the engine lists during its scan is taken into the
// catalog by the 5-second poll on the timer thread, and once more by the scan
// thread when the engine's scan has ended, so that no record is lost: neither
// those of a scan shorter than one period nor those found after the last poll.
//
// The import positions are the engine phase's own (m_importedCount, zeroed only
// when the phase starts); SetFilter_QX, SelectWholeFile_QX and
// GetInfoWhenSelect_QX move preCountOf* instead, so they neither re-import nor
// skip a record. Everything here runs under the catalog's filesMutex, with its
// filterMutex inside it for the filtered list; the engine is called outside both.
#include <cstdio>
#include <iostream>

#include "platform/log_line.h"
#include "tavrodisk/disk_addon.h"
#include "tavrodisk/catalog/records.h"

void DiskAddon::QxPollHandler(uint32_t) {
  if (isRunning && deep_scan == 1) timer_get_qx_file();
}

void DiskAddon::timer_get_qx_file() { ImportEngineRecords(true); }

void DiskAddon::FinishEngineImport() { ImportEngineRecords(false); }

void DiskAddon::ImportEngineRecords(bool periodic) {
  if (periodic) LogLine() << "timer_get_qx_file ";
  EngineUse engine = UseEngine();
  if (!engine) {
    if (periodic) LogLine() << "(no engine)" << std::endl;
    return;
  }
  int32_t position = 0;
  int32_t count = 0;
  EngineFileList* lists[4] = {nullptr, nullptr, nullptr, nullptr};
  engine->GetScanResult(&position, &count, &lists[0], &lists[1], &lists[2], &lists[3]);
  if (periodic) {
    char line[512];
    std::snprintf(line, sizeof(line), "Pos:%d,File Cnt:%d\n", position, count);
    LogLine() << line << std::endl;
    m_engineProgress = position;
    if (position == 100) return;  // the scan thread's last import takes what is left
  }
  MutexLock files(m_catalog.filesMutex);
  // ReleaseResource took the engine meanwhile: its lists are about to go.
  if (Engine() == nullptr) return;
  m_catalog.pFileImage = lists[0];
  m_catalog.pFileVideo = lists[1];
  m_catalog.pFileAudio = lists[2];
  m_catalog.pFileOther = lists[3];
  ImportEngineLists(lists);
}

void DiskAddon::ImportEngineLists(EngineFileList* const (&lists)[4]) {
  for (int k = 0; k < 4; ++k) {
    EngineFileList* list = lists[k];
    if (list == nullptr) continue;
    int32_t count = list->filecount.load(std::memory_order_acquire);
    if (count < 0) continue;
    // The count is read again after each record; the position ends at the last
    // count read, so a record published meanwhile is taken by the next import.
    for (int32_t i = m_catalog.m_importedCount[k]; i < count;
         ++i, count = list->filecount.load(std::memory_order_acquire))
      m_catalog.Append(MakeEngineFileRecord(list->items[i]), kUnknownList, list->items[i].selected != 0);
    m_catalog.m_importedCount[k] = count;
  }
}
