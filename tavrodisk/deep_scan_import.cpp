// Not built yet: the poll imports nothing.
#include "tavrodisk/disk_addon.h"

void DiskAddon::QxPollHandler(uint32_t) {
  if (isRunning && deep_scan == 1) timer_get_qx_file();
}

void DiskAddon::timer_get_qx_file() {}

void DiskAddon::FinishEngineImport() {}
