// The engine's exported entry, its release, the disk list and formatting.
#include "engine/datarecover_engine.h"

DATARECOVER_API RecoverEngine* getInstance() { return new DataRecoverEngine(); }

void DataRecoverEngine::Release() { delete this; }

const char* DataRecoverEngine::GetDiskListInfo() {
  MutexLock lock(m_diskListMutex);
  m_diskListText = m_disks.Refresh();
  return m_diskListText.c_str();
}

void DataRecoverEngine::FormatVolume(uint32_t driveLetter, int32_t fileSystem, EngineProgressCallback progress) {
  VolumeIdentity volume;
  if (!m_disks.Resolve(driveLetter, volume)) {
    if (progress != nullptr) progress(kNoSuchVolume, -1);
    return;
  }
  FormatVolumeDevice(volume, fileSystem, progress);
}
