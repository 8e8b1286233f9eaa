// The engine object behind RecoverEngine: the deep scan (deep_scan.h) and what
// follows from it, recovery and preview of found files, the disk list and the
// formatting of volumes. getInstance() makes one per caller; Release() frees it.
//
// Threads: RealThreadDoScan runs on the caller's scan thread while
// GetScanResult, StopScan, PauseScan, ResumeScan and IsPaused come from others;
// BeginRecover, StartPreview and FormatVolume run on worker threads, each until
// its work is done. The target and the folder are guarded by m_settingsMutex,
// the results by m_resultsMutex, the selection by m_selectionMutex; no lock is
// held while one of them waits for the device.
//
// Lock order (clang's -Wthread-safety checks who holds what, and the first
// rule through m_scanMutex's ACQUIRED_BEFORE): m_scanMutex, held by the scan
// thread for a whole scan, before m_settingsMutex and before m_resultsMutex;
// m_resultsMutex and m_selectionMutex before the lock inside a
// ScanResults. m_pauseMutex, m_previewMutex and m_diskListMutex are taken
// alone, and the DiskDirectory's own lock only under m_diskListMutex or alone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <string>
#include <vector>

#include "engine/deep_scan.h"
#include "engine/disk_directory.h"
#include "engine/recover_engine.h"
#include "engine/scan_results.h"
#include "platform/mutex.h"
#include "platform/platform.h"

class DataRecoverEngine final : public RecoverEngine, private DeepScanHooks {
 public:
  DataRecoverEngine() = default;
  ~DataRecoverEngine() = default;

  void Reserved0() override {}
  void Release() override;
  void Reserved2() override {}
  void Reserved3() override {}
  void SetTargetPhysicalDisk(int32_t disk) override;
  void SetTargetLogicalDisk(const char* volume) override;
  const char* GetDiskListInfo() override;
  void SetPath(const char* folder) override;
  void RealThreadDoScan() override;
  void GetScanResult(int32_t* position, int32_t* fileCount, EngineFileList** pictures, EngineFileList** videos,
                     EngineFileList** audio, EngineFileList** other) override;
  void Reserved10() override {}
  void StopScan() override;
  void Reserved12() override {}
  void PauseScan() override;
  void ResumeScan() override;
  bool IsPaused() override;
  void SelectFiles(const EngineFileKey* keys, int32_t count) override;
  void Reserved17() override {}
  void BeginRecover(EngineProgressCallback progress) override;
  void Reserved19() override {}
  void Reserved20() override {}
  void GetRecoverResult(int32_t* total, int32_t* successful) override;
  void StartPreview(int32_t filetype, int32_t filenumber, EngineProgressCallback progress) override;
  void Reserved23() override {}
  void DeletePreviewFile() override;
  void FormatVolume(uint32_t driveLetter, int32_t fileSystem, EngineProgressCallback progress) override;

 private:
  // DeepScanHooks, on the scan thread, inside RealThreadDoScan.
  bool Continue() override;
  void OnDevice(const std::string& device, uint64_t size) override REQUIRES(m_scanMutex);
  void OnProgress(uint64_t examined, uint64_t total) override;
  void OnOrphan(const OrphanFile& file) override REQUIRES(m_scanMutex);
  void OnCarved(const CarvedFile& file, const OrphanFile* named) override REQUIRES(m_scanMutex);

  ScanTarget Target() EXCLUDES(m_settingsMutex);
  ScanResults* Current() const { return m_current.load(std::memory_order_acquire); }
  // The sources of the selected records, as SelectFiles named them.
  std::vector<RecordSource> SelectedSources() EXCLUDES(m_selectionMutex, m_resultsMutex);
  // Every results of this engine's life, searched newest first.
  bool FindSource(int32_t filetype, int32_t number, RecordSource& source) EXCLUDES(m_resultsMutex);

  // --- target and folder ---
  Mutex m_settingsMutex;
  int32_t m_disk GUARDED_BY(m_settingsMutex) = -1;
  std::string m_volume GUARDED_BY(m_settingsMutex) = "-";
  std::string m_folder GUARDED_BY(m_settingsMutex);

  // --- scan control ---
  Mutex m_scanMutex ACQUIRED_BEFORE(m_settingsMutex, m_resultsMutex);  // one deep scan at a time
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_paused{false};
  Mutex m_pauseMutex;  // pairs the flags' changes with the wait of a paused scan
  std::condition_variable m_pauseChanged;
  std::atomic<int32_t> m_position{0};

  // --- results (m_current is read without the lock) ---
  Mutex m_resultsMutex;
  std::vector<std::unique_ptr<ScanResults>> m_results GUARDED_BY(m_resultsMutex);
  std::atomic<ScanResults*> m_current{nullptr};
  ScanResults* m_scanning GUARDED_BY(m_scanMutex) = nullptr;  // the lists the running scan adds to

  // --- selection and recovery ---
  Mutex m_selectionMutex;
  bool m_selectAll GUARDED_BY(m_selectionMutex) = false;
  std::vector<EngineFileKey> m_selected GUARDED_BY(m_selectionMutex);
  std::atomic<int32_t> m_recoverTotal{0};
  std::atomic<int32_t> m_recoverDone{0};

  // --- preview copies ---
  Mutex m_previewMutex;
  std::vector<std::wstring> m_previewFiles GUARDED_BY(m_previewMutex);
  // The engine's private folder for preview copies lives while an engine does.
  platform::TempFolderHold m_tempFolderHold;

  // --- disks and letters ---
  DiskDirectory m_disks;
  Mutex m_diskListMutex;
  std::string m_diskListText GUARDED_BY(m_diskListMutex);
};
