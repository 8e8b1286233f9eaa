// The engine's target, its deep scan and the controls that act on it from other
// threads, and the results that the module reads.
#include <iostream>

#include "platform/log_line.h"
#include "engine/datarecover_engine.h"
#include "engine/carving/carve_format.h"
#include "platform/platform.h"

void DataRecoverEngine::SetTargetPhysicalDisk(int32_t disk) {
  MutexLock lock(m_settingsMutex);
  m_disk = disk;
}

void DataRecoverEngine::SetTargetLogicalDisk(const char* volume) {
  {
    MutexLock lock(m_settingsMutex);
    m_volume = volume != nullptr ? volume : "-";
  }
  // A new target starts a new scan: a stop or pause of the last one is over.
  m_stop = false;
  {
    MutexLock lock(m_pauseMutex);
    m_paused = false;
  }
  m_pauseChanged.notify_all();
}

void DataRecoverEngine::SetPath(const char* folder) {
  MutexLock lock(m_settingsMutex);
  m_folder = folder != nullptr ? folder : "";
}

ScanTarget DataRecoverEngine::Target() {
  MutexLock lock(m_settingsMutex);
  ScanTarget target;
  target.diskDevice = platform::PhysicalDiskDevice(m_disk);
  if (m_volume != "-") target.volumeDevice = platform::VolumeDevice(m_volume);
  return target;
}

void DataRecoverEngine::RealThreadDoScan() {
  MutexLock scan(m_scanMutex);
  m_position = 0;
  m_scanning = nullptr;
  // Until this scan has its own lists, the last scan's are not handed out as its.
  m_current.store(nullptr, std::memory_order_release);
  const ScanTarget target = Target();
  LogLine() << "engine: deep scan of " << (target.volumeDevice.empty() ? target.diskDevice : target.volumeDevice)
            << std::endl;
  if (!m_stop && !RunDeepScan(target, *this)) std::cerr << "engine: the target could not be opened\n";
  m_position = 100;
  LogLine() << "engine: deep scan " << (m_stop ? "stopped" : "done") << ", "
            << (m_scanning != nullptr ? m_scanning->Count() : 0) << " files" << std::endl;
}

void DataRecoverEngine::OnDevice(const std::string& device, uint64_t size) {
  MutexLock lock(m_resultsMutex);
  // Numbers go on from the last scan's: a record of any scan keeps its own.
  const int32_t first = m_results.empty() ? 1 : m_results.back()->NextNumber();
  m_results.push_back(std::make_unique<ScanResults>(device, size, first));
  m_scanning = m_results.back().get();
  m_current.store(m_scanning, std::memory_order_release);
}

bool DataRecoverEngine::Continue() {
  if (m_paused && !m_stop) {
    MutexLock lock(m_pauseMutex);
    m_pauseMutex.Wait(m_pauseChanged, [this] { return !m_paused || m_stop; });
  }
  return !m_stop;
}

void DataRecoverEngine::OnProgress(uint64_t examined, uint64_t total) {
  // 100 means done; while carving goes on the position stops short of it.
  uint64_t percent = total == 0 ? 99 : examined * 100 / total;
  m_position = static_cast<int32_t>(percent < 99 ? percent : 99);
}

void DataRecoverEngine::OnOrphan(const OrphanFile& file) {
  RecordSource source;
  source.orphan = true;
  source.fsOffset = file.fsOffset;
  source.metaAddr = file.metaAddr;
  m_scanning->Add(file.name, file.size, file.mtime, std::move(source));
}

void DataRecoverEngine::OnCarved(const CarvedFile& file, const OrphanFile* named) {
  RecordSource source;
  source.offset = file.offset;
  source.pieces = file.pieces;
  if (named == nullptr) {
    m_scanning->Add(CarvedFileName(file.offset / kSectorSize, file.extension), static_cast<int64_t>(file.size), 0,
                    std::move(source));
    return;
  }
  m_scanning->Add(named->name, named->size, named->mtime, std::move(source));
}

void DataRecoverEngine::StopScan() {
  {
    MutexLock lock(m_pauseMutex);
    m_stop = true;
  }
  m_pauseChanged.notify_all();
}

void DataRecoverEngine::PauseScan() {
  MutexLock lock(m_pauseMutex);
  m_paused = true;
}

void DataRecoverEngine::ResumeScan() {
  {
    MutexLock lock(m_pauseMutex);
    m_paused = false;
  }
  m_pauseChanged.notify_all();
}

bool DataRecoverEngine::IsPaused() { return m_paused; }

void DataRecoverEngine::GetScanResult(int32_t* position, int32_t* fileCount, EngineFileList** pictures,
                                      EngineFileList** videos, EngineFileList** audio, EngineFileList** other) {
  ScanResults* results = Current();
  EngineFileList** lists[ScanResults::kLists] = {pictures, videos, audio, other};
  for (int i = 0; i < ScanResults::kLists; ++i)
    if (lists[i] != nullptr) *lists[i] = results != nullptr ? results->List(i) : nullptr;
  if (fileCount != nullptr) *fileCount = results != nullptr ? results->Count() : 0;
  if (position != nullptr) *position = m_position;
}
