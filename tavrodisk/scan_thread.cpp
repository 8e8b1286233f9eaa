// Targeting and the scan thread: the methods that name the disk or volume to
// scan, the thread that runs the quick scan and then the engine's deep scan, and
// the controls Stop, Pause and Restore.
//
// The scan flags are atomics that one thread writes and others poll. The scan
// state of a new scan is set on the JavaScript thread before its thread starts,
// so that a Stop or Pause that JavaScript calls right after SetTargetLogicalDisk
// returns is never undone by the starting thread. One scan thread runs at a
// time: a new target first stops the previous thread and waits for it.
#include <chrono>
#include <iostream>
#include <utility>

#include "platform/log_line.h"
#include "platform/platform.h"
#include "tavrodisk/disk_addon.h"
#include "platform/text.h"

namespace {

// How long a new target waits for the previous scan thread to end after asking
// it to: its walk ends at its next entry, the engine's scan when told to stop.
constexpr std::chrono::seconds kPreviousScanWait{10};

constexpr int64_t kPollDelayNs = 5'000'000'000;
constexpr int64_t kPollPeriodUs = 5'000'000;

int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Napi::Value DiskAddon::SetTargetPhysicalDisk(const Napi::CallbackInfo& info) {
  LogLine() << "SetTargetPhysicalDisk() call \n" << static_cast<void*>(Engine()) << "\n";
  const int32_t disk = info[0].As<Napi::Number>().Int32Value();
  LogLine() << "SetTargetPhysicalDisk() iPhysicalDisk=" << disk << std::endl;
  m_physicaldisk = disk;
  if (RecoverEngine* engine = Engine()) engine->SetTargetPhysicalDisk(disk);
  return Napi::String::New(info.Env(), "world");
}

Napi::Value DiskAddon::SetTargetLogicalDisk(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  LogLine() << "SetTargetLogicalDisk() call \n" << static_cast<void*>(Engine()) << "\n";
  const std::string volume = info[0].As<Napi::String>().Utf8Value();
  if (RefuseNulPath("SetTargetLogicalDisk", volume)) return Napi::Boolean::New(env, false);
  const std::wstring wideVolume = Utf8ToWide(volume);
  const std::string ansiVolume = WideToAnsi(wideVolume);
  LogLine() << "SetTargetLogicalDisk() strLogicalDisk=" << volume << std::endl;
  WideOut(L"SetTargetLogicalDisk() strWstrLogicalDisk=" + wideVolume + L"\n");
  LogLine() << "SetTargetLogicalDisk() strAnsiLogicalDisk=" << ansiVolume << std::endl;

  // A refused target changes nothing: the volume of the last scan still names
  // its catalog's paths.
  if (volume != "-" && !driveExists(volume)) {
    LogLine() << volume << " not exist\n";
    return Napi::Boolean::New(env, false);
  }
  if (!StopPreviousScan()) {
    LogLine() << "SetTargetLogicalDisk() the previous scan is still running\n";
    return Napi::Boolean::New(env, false);
  }
  m_logicaldisk = volume;
  if (RecoverEngine* engine = Engine()) engine->SetTargetLogicalDisk(ansiVolume.c_str());

  // A new scan starts a fresh catalog: records of an earlier scan, found on
  // another disk maybe, are neither shown nor recovered from this one.
  RecordStore released;
  {
    MutexLock files(m_catalog.filesMutex);
    {
      MutexLock filter(m_catalog.filterMutex);
      m_catalog.Clear(released);
    }
    // Field by field: the i686 compiler takes the aggregate's empty identity for
    // one read uninitialized.
    CatalogSource fresh;
    fresh.volume = volume;
    fresh.disk = m_physicaldisk;
    fresh.prefixes = TargetPrefixes(volume);
    m_catalog.source = std::move(fresh);
    m_catalog.m_totalSize = 0;
    m_catalog.m_tskNextIndex = 0;
    m_catalog.countofselected = 0;
    m_catalog.sizeofselected = 0;
  }
  released.Clear();
  m_diskSize = MeasureTarget(wideVolume);

  StartScanThread();
  return Napi::Boolean::New(env, true);
}

void DiskAddon::StartScanThread() {
  // The state of the scan-thread start, set before the thread exists (see the
  // top of this file); isRunning too, which the quick scan's start would set.
  m_progress = 0;
  m_engineProgress = 0;
  rapid_scan = 1;
  deep_scan = 0;
  m_stopScan = false;
  m_catalog.filter_sort = 0;
  m_paused = false;
  isRunning = true;
  m_scanTarget = ScanTarget{m_logicaldisk, m_physicaldisk};
  {
    MutexLock lock(m_scanThreadMutex);
    m_scanThreadLive = true;
  }
  m_workers.Start([this] {
    Scan_QX_Thread();
    MutexLock lock(m_scanThreadMutex);
    m_scanThreadLive = false;
    m_scanThreadIdle.notify_all();
  });
}

bool DiskAddon::StopPreviousScan() {
  {
    MutexLock lock(m_scanThreadMutex);
    if (!m_scanThreadLive) return true;
  }
  isRunning = false;
  RequestScanStop();
  if (deep_scan == 1)
    if (RecoverEngine* engine = Engine()) engine->StopScan();
  MutexLock lock(m_scanThreadMutex);
  return m_scanThreadMutex.WaitUntil(m_scanThreadIdle, std::chrono::steady_clock::now() + kPreviousScanWait,
                                     [this]() REQUIRES(m_scanThreadMutex) { return !m_scanThreadLive; });
}

int64_t DiskAddon::MeasureTarget(const std::wstring& volume) {
  if (volume != L"-" && platform::PathExists(volume)) {
    WideOut(L"GetVolumeSize() " + volume + L"\n");
    uint64_t freeBytes = 0;
    uint64_t totalBytes = 0;
    const bool measured = platform::FreeDiskSpace(volume, freeBytes, totalBytes);
    LogLine() << "Free Bytes Available: " << freeBytes << std::endl;
    LogLine() << "Total Bytes Available: " << totalBytes << std::endl;
    if (measured) return static_cast<int64_t>(totalBytes);
    // A visible volume that cannot be measured: the disk's size stands in.
  }
  return GetDiskSize(m_physicaldisk);
}

int64_t DiskAddon::GetDiskSize(int32_t disk) {
  LogLine() << "GetDiskSize() " << disk << "\n";
  platform::DiskGeometry geometry;
  uint32_t errorCode = 0;
  switch (platform::GetDiskGeometry(disk, geometry, errorCode)) {
    case platform::GeometryStatus::OpenFailed:
      std::cerr << "Error opening physical drive: " << errorCode << std::endl;
      return 1;
    case platform::GeometryStatus::QueryFailed:
      std::cerr << "Error getting drive geometry: " << errorCode << std::endl;
      return 1;
    case platform::GeometryStatus::Ok: break;
  }
  LogLine() << "Cylinders: " << geometry.cylinders << std::endl;
  LogLine() << "Tracks per Cylinder: " << geometry.tracksPerCylinder << std::endl;
  LogLine() << "Sectors per Track: " << geometry.sectorsPerTrack << std::endl;
  LogLine() << "Bytes per Sector: " << geometry.bytesPerSector << std::endl;
  const int64_t size = static_cast<int64_t>(geometry.bytesPerSector) * geometry.sectorsPerTrack *
                       geometry.tracksPerCylinder * geometry.cylinders;
  LogLine() << "Total Size: " << size << std::endl;
  return size;
}

bool DiskAddon::driveExists(const std::string& mount) {
  LogLine() << "driveExists " << mount << "\n";
  for (const DriveRecord& drive : m_drives) {
    if (drive.deviceNumber != m_physicaldisk) continue;
    for (const std::string& entry : drive.mountpoints) {
      LogLine() << "driveExists item" << entry << "\n";
      if (entry == mount) return true;
    }
  }
  return false;
}

void DiskAddon::Scan_QX_Thread() {
  ScanReal();
  // The walk's image is held through the engine phase and closed with the scan,
  // not kept until the next one: the kernel drops a device's page cache on its
  // last close, and the engine reads the same device next.
  struct ImageCloser {
    TskImgHandle& img;
    ~ImageCloser() { img.reset(); }
  } closeImage{m_img};
  // A Stop during the quick scan skips the engine phase; so does the teardown's
  // stop request, which sets m_stopScan alone. A Pause holds the scan here until
  // Restore, as it holds the walk at its next entry.
  if (!EnterDeepPhase()) return;
  m_qxTimerStored = false;
  m_qxTimerId = m_timerQueue.Add(
      SteadyNowNs() + kPollDelayNs, [this](uint32_t id) { QxPollHandler(id); }, kPollPeriodUs);
  m_qxTimerStored = true;
  LogLine() << "Scan_QX_Thread() call \n";
  // The engine keeps the device names it scans by: the disks standing there now
  // are the ones its records may be read back from.
  std::vector<ScannedDevice> engineDevices = EngineScanDevices(m_scanTarget.volume, m_scanTarget.disk);
  {
    MutexLock files(m_catalog.filesMutex);
    m_catalog.source.engineDevices = std::move(engineDevices);
    m_catalog.m_filterResetGuard = true;
    m_catalog.RestartEngineFeed();
    m_catalog.m_importedCount = {};
    m_catalog.countofselected = 0;
    m_catalog.sizeofselected = 0;
    m_catalog.map_selectfiles.clear();
  }
  LogLine() << "RealThreadDoScan\n";
  // A Stop that came since the engine phase began has already told the engine
  // to stop, maybe before its scan existed: the scan is not started then.
  if (!m_stopScan)
    if (EngineUse engine = UseEngine()) {
      // The deep scan fills this scan's catalog, so it reads this scan's disk:
      // a disk number given since the scan began is for the next scan.
      engine->SetTargetPhysicalDisk(m_scanTarget.disk);
      engine->RealThreadDoScan();
    }
  LogLine() << "stop_timer\n";
  RemoveQxPoll();
  if (!m_stopScan) FinishEngineImport();
  m_engineProgress = 100;
  m_progress = 100;
  LogLine() << "End RealThreadDoScan\n";
}

bool DiskAddon::WaitWhilePaused() {
  MutexLock lock(m_pauseMutex);
  return HoldWhilePaused();
}

bool DiskAddon::HoldWhilePaused() {
  m_pauseMutex.Wait(m_pauseChanged, [this] { return !m_paused || m_stopScan; });
  return !m_stopScan;
}

bool DiskAddon::EnterDeepPhase() {
  MutexLock lock(m_pauseMutex);
  if (!HoldWhilePaused()) return false;
  // Under the pause lock: a Pause from here on finds the engine phase and
  // pauses the engine, whose pause holds until its scan has begun.
  rapid_scan = 0;
  deep_scan = 1;
  return true;
}

void DiskAddon::RequestScanStop() {
  {
    MutexLock lock(m_pauseMutex);
    m_stopScan = true;
  }
  m_pauseChanged.notify_all();
}

void DiskAddon::RemoveQxPoll() {
  // Only a stored id is removed, and only once: the queue hands a freed id to
  // the next timer added, which a second removal would cancel.
  if (m_qxTimerStored.exchange(false)) m_timerQueue.Remove(m_qxTimerId);
}

Napi::Value DiskAddon::Stop(const Napi::CallbackInfo& info) {
  LogLine() << "Stop() call \n";
  isRunning = false;
  RequestScanStop();
  if (deep_scan == 1) {
    LogLine() << "stop_timer\n";
    RemoveQxPoll();
    if (RecoverEngine* engine = Engine()) engine->StopScan();
  }
  RecordStore released;
  {
    MutexLock files(m_catalog.filesMutex);
    MutexLock filter(m_catalog.filterMutex);
    m_catalog.Clear(released);
  }
  released.Clear();
  m_physicaldisk = -1;
  return Napi::String::New(info.Env(), "world");
}

Napi::Value DiskAddon::Pause(const Napi::CallbackInfo& info) {
  LogLine() << "Pause() call \n";
  MutexLock lock(m_pauseMutex);
  isRunning = false;
  if (m_paused) return Napi::String::New(info.Env(), "world");
  // In the quick phase the flag alone holds the walk (WaitWhilePaused).
  m_paused = true;
  if (deep_scan == 1)
    if (RecoverEngine* engine = Engine()) {
      engine->PauseScan();
      engine->PauseScan();
    }
  return Napi::String::New(info.Env(), "world");
}

Napi::Value DiskAddon::Restore(const Napi::CallbackInfo& info) {
  LogLine() << "Restore() call \n";
  {
    MutexLock lock(m_pauseMutex);
    // A paused scan goes on where it stopped, and runs again; a stopped one stays stopped.
    if (m_paused && !m_stopScan) isRunning = true;
    m_paused = false;
    if (deep_scan == 1)
      if (RecoverEngine* engine = Engine()) engine->ResumeScan();
  }
  m_pauseChanged.notify_all();
  return Napi::String::New(info.Env(), "world");
}

Napi::Value DiskAddon::GetPauseSatus(const Napi::CallbackInfo& info) {
  LogLine() << "GetPauseSatus() call \n";
  // The quick phase's pause is the addon's own; the engine knows only its own.
  RecoverEngine* engine = Engine();
  const bool quickPaused = m_paused && deep_scan != 1;
  return Napi::Boolean::New(info.Env(), quickPaused || (engine != nullptr && engine->IsPaused()));
}

Napi::Value DiskAddon::IsRunning(const Napi::CallbackInfo& info) {
  LogLine() << "IsRunning() call \n";
  return Napi::Boolean::New(info.Env(), isRunning);
}
