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
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/deep_scan.h"
#include "engine/disk_directory.h"
#include "engine/recover_engine.h"
#include "platform/platform.h"
#include "engine/scan_results.h"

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
  // DeepScanHooks, on the scan thread.
  bool Continue() override;
  void OnDevice(const std::string& device, uint64_t size) override;
  void OnProgress(uint64_t examined, uint64_t total) override;
  void OnOrphan(const OrphanFile& file) override;
  void OnCarved(const CarvedFile& file) override;

  ScanTarget Target();
  ScanResults* Current() const { return m_current.load(std::memory_order_acquire); }
  // The sources of the selected records, as SelectFiles named them.
  std::vector<RecordSource> SelectedSources();
  // Every results of this engine's life, searched newest first.
  bool FindSource(int32_t filetype, int32_t number, RecordSource& source);

  // --- target and folder (m_settingsMutex) ---
  std::mutex m_settingsMutex;
  int32_t m_disk = -1;
  std::string m_volume = "-";
  std::string m_folder;

  // --- scan control ---
  std::mutex m_scanMutex;  // one deep scan at a time
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_paused{false};
  std::mutex m_pauseMutex;
  std::condition_variable m_pauseChanged;
  std::atomic<int32_t> m_position{0};

  // --- results (m_resultsMutex guards the vector; m_current is read without it) ---
  std::mutex m_resultsMutex;
  std::vector<std::unique_ptr<ScanResults>> m_results;
  std::atomic<ScanResults*> m_current{nullptr};
  ScanResults* m_scanning = nullptr;  // scan thread only

  // --- selection and recovery ---
  std::mutex m_selectionMutex;
  bool m_selectAll = false;
  std::vector<EngineFileKey> m_selected;
  std::atomic<int32_t> m_recoverTotal{0};
  std::atomic<int32_t> m_recoverDone{0};

  // --- preview copies ---
  std::mutex m_previewMutex;
  std::vector<std::wstring> m_previewFiles;
  // The engine's private folder for preview copies lives while an engine does.
  platform::TempFolderHold m_tempFolderHold;

  // --- disks and letters ---
  DiskDirectory m_disks;
  std::mutex m_diskListMutex;
  std::string m_diskListText;
};
