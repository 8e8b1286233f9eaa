// DiskAddon: the module's one object per Node environment. It owns the catalog
// of found files (catalog.h), the scan target and flags, the timer queue and
// the device watcher, and carries the 51 JavaScript methods.
//
// Names the JavaScript interface fixes:
//   _QX         a method of the engine side (the deep scan's records); its
//               partner without a suffix (_TSK in log lines) is the quick-scan
//               side, the records of The Sleuth Kit's walk.
//   known, unknown  the quick scan's list (vecKnownFiles) and the engine's
//               (vecUnknownFiles) in the catalog.
//   pTest       the engine object that getInstance gave.
//   OrphanFile  a record's flag: true for an engine record, false for a
//               quick-scan one.
//   filenumber  an opaque key of a record within the catalog (catalog.h).
//
// Threads: every JavaScript method, the constructor, the destructor and the
// device reactions run on the JavaScript thread. The scan thread, the timer
// thread (the deep-scan poll) and the recovery, preview and format workers touch
// the fields below as each area's source says.
//
// Locks: the catalog's two mutexes, in the order its header gives;
// m_recoverPathMutex, m_scanThreadMutex and m_pauseMutex are each taken alone.
// Flags and counters shared between threads are atomics (m_paused and
// m_stopScan change under m_pauseMutex, so that a held scan thread sees them).
// What a lock guards is marked GUARDED_BY, for clang's analysis.
#pragma once

#include <napi.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "devices/device_notification.h"
#include "drives/drive_record.h"
#include "engine/recover_engine.h"
#include "platform/disk_layout.h"
#include "platform/mutex.h"
#include "platform/platform.h"
#include "tavrodisk/catalog.h"
#include "tavrodisk/engine_use.h"
#include "tavrodisk/file_record.h"
#include "tavrodisk/quick_scan_copy.h"
#include "platform/tsk_handles.h"
#include "tavrodisk/timer_queue.h"
#include "tavrodisk/worker_group.h"

// One SelectFile run's source, folder and buffer (recovery.cpp).
struct RecoverRun;

class DiskAddon : public DeviceNotification, public Napi::Addon<DiskAddon> {
 public:
  DiskAddon(Napi::Env env, Napi::Object exports);
  ~DiskAddon() override;

  // Instance-data finalizer: deletes the addon once its threads have ended.
  static void Finalize(Napi::Env env, DiskAddon* addon);

  void OnDeviceArrival(const std::string& name, const DeviceNotificationHeader* header) override;
  void OnDeviceRemoval(const std::string& name, const DeviceNotificationHeader* header) override;

  // The 51 JavaScript methods (ReturnWorld serves four names), grouped by the
  // file that holds them.
  // minor_methods.cpp
  Napi::Value ReturnWorld(const Napi::CallbackInfo& info);  // SetFileMonitorCallback, Scan, SelectAll1, SelectAll2
  Napi::Value CreateDesktopShortcut(const Napi::CallbackInfo& info);
  Napi::Value PassArray(const Napi::CallbackInfo& info);
  Napi::Value Scan_QX(const Napi::CallbackInfo& info);
  Napi::Value GetProgressAndAllFiles(const Napi::CallbackInfo& info);
  Napi::Value GetLanguage(const Napi::CallbackInfo& info);
  // callback_channel.cpp
  Napi::Value Test(const Napi::CallbackInfo& info);
  Napi::Value SetCallback(const Napi::CallbackInfo& info);
  // scan_thread.cpp
  Napi::Value SetTargetPhysicalDisk(const Napi::CallbackInfo& info);
  Napi::Value SetTargetLogicalDisk(const Napi::CallbackInfo& info);
  Napi::Value Stop(const Napi::CallbackInfo& info);
  Napi::Value Pause(const Napi::CallbackInfo& info);
  Napi::Value Restore(const Napi::CallbackInfo& info);
  Napi::Value GetPauseSatus(const Napi::CallbackInfo& info);
  Napi::Value IsRunning(const Napi::CallbackInfo& info);
  // catalog_queries.cpp
  Napi::Value GetFileInfo(const Napi::CallbackInfo& info);
  Napi::Value GetFiles(const Napi::CallbackInfo& info);
  Napi::Value GetProgressAndNewFiles(const Napi::CallbackInfo& info);
  Napi::Value GetProgressAndNewFiles_QX(const Napi::CallbackInfo& info);
  // filter.cpp
  Napi::Value SetFilter(const Napi::CallbackInfo& info);
  Napi::Value SetFilter_QX(const Napi::CallbackInfo& info);
  Napi::Value SortFiles(const Napi::CallbackInfo& info);
  // selection.cpp
  Napi::Value SelectAllFile(const Napi::CallbackInfo& info);
  Napi::Value SelectSingleFile(const Napi::CallbackInfo& info);
  Napi::Value SelectSingleFile_QX(const Napi::CallbackInfo& info);
  Napi::Value SelectChildAll(const Napi::CallbackInfo& info);
  Napi::Value SelectWholeFile(const Napi::CallbackInfo& info);
  Napi::Value SelectWholeFile_QX(const Napi::CallbackInfo& info);
  Napi::Value GetInfoWhenSelect(const Napi::CallbackInfo& info);
  Napi::Value GetInfoWhenSelect_QX(const Napi::CallbackInfo& info);
  Napi::Value GetSelectState(const Napi::CallbackInfo& info);
  // recovery.cpp
  Napi::Value SetRecoverPath(const Napi::CallbackInfo& info);
  Napi::Value SelectFile(const Napi::CallbackInfo& info);
  Napi::Value SelectFile_QX(const Napi::CallbackInfo& info);
  Napi::Value BeginRecover(const Napi::CallbackInfo& info);
  Napi::Value RecoverStop(const Napi::CallbackInfo& info);
  Napi::Value GetRecoverProgress(const Napi::CallbackInfo& info);
  Napi::Value GetRecoverProgress_QX(const Napi::CallbackInfo& info);
  // preview.cpp
  Napi::Value PreviewFile(const Napi::CallbackInfo& info);
  Napi::Value PreviewFile_QX(const Napi::CallbackInfo& info);
  Napi::Value CancelPreviewFile(const Napi::CallbackInfo& info);
  Napi::Value GetPreviewFileProgress(const Napi::CallbackInfo& info);
  Napi::Value DeletePreviewFile(const Napi::CallbackInfo& info);
  // engine_bridge.cpp
  Napi::Value GetDiskListInfo(const Napi::CallbackInfo& info);
  Napi::Value SetTempPath(const Napi::CallbackInfo& info);
  Napi::Value ReleaseResource(const Napi::CallbackInfo& info);
  Napi::Value FormatDrive(const Napi::CallbackInfo& info);
  Napi::Value GetFormatProgress(const Napi::CallbackInfo& info);

 private:
  // Asks every thread that the addon started to stop and waits for them, bounded.
  // False when one is still running when the wait runs out.
  bool StopThreads();
  // process.exit() ends the process without tearing the environment down:
  // StopThreads then runs on the process's 'exit' event, before the C++ runtime
  // destroys the static tables that the threads still read.
  void StopThreadsAtProcessExit(Napi::Env env);
  static Napi::Value OnProcessExit(const Napi::CallbackInfo& info);
  // The device watch polls on the environment's loop, so it ends when the
  // environment is torn down, before that loop closes, even if the addon
  // outlives it (module.cpp).
  void EndWatchAtTeardown(Napi::Env env);
  static void OnEnvironmentTeardown(void* addon);
  napi_env m_watchEnv = nullptr;  // where that hook is registered; null when it is not

  // The engine, or null when getInstance gave none or ReleaseResource gave it
  // back. Every engine call on the JavaScript thread goes through it:
  // if (RecoverEngine* engine = Engine()) ...
  RecoverEngine* Engine() const { return pTest.load(std::memory_order_acquire); }
  // The same for every other thread (scan thread, timer, workers): the token
  // keeps ReleaseResource from giving the engine back during the call.
  // if (EngineUse engine = UseEngine()) engine->...
  EngineUse UseEngine() { return m_engineUsers.Use(pTest); }

  // --- drive list (callback_channel.cpp) ---
  void RefreshDrives();

  // --- deep-scan import (deep_scan_import.cpp), on the timer thread ---
  void QxPollHandler(uint32_t timerId);
  void timer_get_qx_file();
  // After RealThreadDoScan has returned (not after a Stop): takes in every engine
  // record that the periodic poll has not imported yet.
  void FinishEngineImport();
  // One import of what the engine has listed; periodic: the poll's own rules
  // (its log line, the position, nothing at position 100).
  void ImportEngineRecords(bool periodic);
  // Takes in the records of the four lists past m_importedCount.
  void ImportEngineLists(EngineFileList* const (&lists)[4]) REQUIRES(m_catalog.filesMutex);

  // --- engine controls and formatting (engine_bridge.cpp) ---
  void FormatDriveThread(const std::string& ansiDrive, int32_t fileSystem);

  // --- targeting and the scan thread (scan_thread.cpp) ---
  // What a scan thread scans: copied when SetTargetLogicalDisk starts it, so a
  // new target set meanwhile on the JavaScript thread never changes a running walk.
  struct ScanTarget {
    std::string volume;  // a volume root or "-"
    int32_t disk = -1;
  };
  // Sets the state of a new scan and starts its thread, Scan_QX_Thread.
  void StartScanThread();
  void Scan_QX_Thread();
  // Asks a scan thread that is still running to end and waits for it, bounded;
  // false when it is still running afterwards.
  bool StopPreviousScan();
  // Pause holds the scan thread in these two, until Restore or a stop request;
  // both are false when the scan is to end. EnterDeepPhase also moves the scan
  // state to the engine phase.
  bool WaitWhilePaused();
  bool EnterDeepPhase();
  bool HoldWhilePaused() REQUIRES(m_pauseMutex);
  // Sets m_stopScan and wakes a paused scan thread so that it sees it.
  void RequestScanStop();
  // The poll's removal, by whichever of Stop and the scan thread comes first.
  void RemoveQxPoll();
  int64_t GetDiskSize(int32_t disk);
  int64_t MeasureTarget(const std::wstring& volume);
  bool driveExists(const std::string& mount);

  // --- quick scan (quick_scan.cpp), on the scan thread ---
  void ScanReal();
  bool OpenScanImage(const std::string& destdisk);
  // Which disk the catalog's records are read from, for recovery and preview.
  void RememberScannedDevice(const std::string& device, bool wholeDiskRetry) EXCLUDES(m_catalog.filesMutex);
  bool procVs(TSK_IMG_INFO* image);
  bool procVs2(TSK_IMG_INFO* image);
  bool WalkVolumeSystem(TSK_IMG_INFO* image, const char* logName, bool refuseVolumeSystem);
  // Where The Sleuth Kit finds no volume system: the partitions of the system's
  // reading of the table, else the file system at offset 0.
  bool WalkSystemPartitions(TSK_IMG_INFO* image, bool refuseVolumeSystem);
  // procFs on one partition of a walk; false once the scan is to stop.
  bool ScanPartition(TSK_IMG_INFO* image, const platform::PartitionEntry& entry);
  static TSK_WALK_RET_ENUM procPart(TSK_VS_INFO* vs, const TSK_VS_PART_INFO* part, void* ctx);
  bool procFs(TSK_IMG_INFO* image, int64_t offset);
  static TSK_WALK_RET_ENUM fileWalkThunk(TSK_FS_FILE* file, const char* path, void* ctx);
  TSK_WALK_RET_ENUM procFile(TSK_FS_FILE* file, const char* path);
  // Hands the records of the walk's batch to the catalog.
  void FlushWalkBatch();
  // The device that recovery and preview read the records of vecKnownFiles back
  // from: the whole disk that the scan's retry walked, else the target.
  CopyTarget KnownFilesSource() const REQUIRES(m_catalog.filesMutex);
  // The devices that the engine's records of the catalog are read back from,
  // with the disks that stood there when its deep scan began.
  std::vector<ScannedDevice> EngineFilesSource() EXCLUDES(m_catalog.filesMutex);

  // --- filter (filter.cpp) ---
  // Rebuilds vecAllFiles_Filter; takes both catalog mutexes.
  void SetFilter_New();
  // Reads the four filter numbers of SetFilter and SetFilter_QX (and the suffix,
  // argument 4, for SetFilter), stores them in the catalog and logs them.
  void StoreFilterSettings(const Napi::CallbackInfo& info, bool withSuffix);

  // --- selection (selection.cpp), on the JavaScript thread ---
  // Flags the first record of each list that the single-file methods search.
  void SelectSingle(bool engineSide, int32_t filetype, int64_t filenumber, bool selected);
  // SelectChildAll for the quick-scan (first = kKnownList) or engine side.
  void SelectChildAllIn(CatalogList first, bool check);

  // --- recovery (recovery.cpp), on the recovery worker ---
  void SelectFileThread_TSK(const std::vector<FileRecord>& known, const std::vector<EngineFileKey>& keys,
                            const CopyTarget& target, const std::vector<ScannedDevice>& engineDevices,
                            const std::wstring& root);
  void ThreadBeginRecover_TSK(const std::vector<FileRecord>& known, const CopyTarget& target, const std::wstring& root);
  // Copies one record into the run's folder; Complete only for a whole copy.
  CopyEnd RecoverOne(RecoverRun& run, const FileRecord& record);
  void SelectFileThread_QX(const std::vector<ScannedDevice>& engineDevices);
  // The engine-only run of SelectFile_QX (keys: what it selects) and
  // BeginRecover (null: the engine's selection as it stands), refused when
  // another disk stands where the engine found its files.
  void EngineOnlyRecovery(const std::vector<EngineFileKey>* keys, const std::vector<ScannedDevice>& engineDevices);
  // On the JavaScript thread: true, logged, when no recovery folder was
  // accepted, so that the engine-only run of logName writes nothing; selected
  // is what such a run would have recovered.
  bool RefuseEngineRecovery(const char* logName, int32_t selected);
  std::wstring RecoverPath();
  // On the JavaScript thread: true, logged, when a path from JavaScript holds a
  // NUL, which no OS call could take whole.
  static bool RefuseNulPath(const char* logName, const std::string& path);

  // --- preview (preview.cpp), on the preview worker ---
  void PreviewFileThread_TSK(const std::string& name, uint64_t filenumber, int64_t imgoffset, const CopyTarget& target);
  void PreviewFileReal(const std::string& name, uint64_t filenumber, int64_t imgoffset, const CopyTarget& target);
  // Sets "errormsg" of a result object to ""; false, with the JavaScript error
  // pending, when that fails.
  static bool SetEmptyErrorMsg(Napi::Object result);

  // --- fields, in the addon's declaration order ---
  TimerQueue m_timerQueue;
  Catalog m_catalog;
  std::atomic<uint32_t> m_qxTimerId{0};
  std::vector<DriveRecord> m_drives;
  bool m_deviceLost = false;
  std::atomic<RecoverEngine*> pTest{nullptr};
  int64_t m_diskSize = 0;
  std::atomic<bool> m_stopScan{false};
  std::atomic<bool> m_paused{false};
  std::atomic<int32_t> m_progress{0};
  std::wstring m_recoverPath GUARDED_BY(m_recoverPathMutex);
  std::atomic<bool> m_recoverStop{false};
  bool bIsSelectingAllFile = false;
  std::atomic<uint32_t> m_recoverTotal{0};
  std::atomic<uint32_t> m_recoverDone{0};       // quick-scan files copied whole
  std::atomic<uint32_t> m_recoverHandled{0};    // quick-scan files copied whole, failed or cut short
  std::atomic<uint32_t> m_engineKeys{0};        // engine files of the SelectFile run
  std::atomic<int32_t> m_engineRunProgress{0};  // their engine progress, 100 once it returned
  std::atomic<bool> m_recoverStarted{false};
  std::atomic<bool> m_engineRecovering{false};
  // The engine-only run (SelectFile_QX, BeginRecover): its engine progress, and
  // whether it was refused for want of a folder or of the disk it scanned
  // (with the files it had).
  std::atomic<int32_t> m_engineOnlyProgress{0};
  std::atomic<bool> m_engineOnlyRefused{false};
  std::atomic<int32_t> m_engineOnlyRefusedTotal{0};
  std::atomic<bool> m_previewCancel{false};
  TskImgHandle m_img;  // the image of the current scan
  std::atomic<int32_t> rapid_scan{0};
  std::atomic<int32_t> deep_scan{0};
  std::atomic<int32_t> m_engineProgress{0};
  std::atomic<int32_t> m_physicaldisk{-1};
  std::string m_logicaldisk;
  std::atomic<bool> isRunning{false};
  int64_t m_curOffset = 0;

  // Set while a SelectFile run (its copy, then its engine part) goes on: a
  // second SelectFile meanwhile is refused, so one run owns the counters.
  std::atomic<bool> m_recoverRunning{false};
  Mutex m_recoverPathMutex;  // m_recoverPath is read by the recovery worker

  // Scan thread state (scan_thread.cpp, quick_scan.cpp). m_scanTarget and
  // m_walkFolder belong to the scan thread while it runs; m_scanThreadLive is
  // under m_scanThreadMutex.
  ScanTarget m_scanTarget;
  SharedString m_walkFolder;            // the last folder path of the walk, shared by its files
  std::vector<FileRecord> m_walkBatch;  // records of the walk not yet in the catalog
  uint32_t m_fileSystemOrdinal = 0;     // of the file system being walked, from 0 per scan
  std::string m_scanDevice;             // the device whose image m_img holds
  bool m_depthLimitTold = false;        // the walk's depth limit has been logged in this scan
  Mutex m_scanThreadMutex;
  std::condition_variable m_scanThreadIdle;
  // m_paused and the phase change to the engine phase are moved under
  // m_pauseMutex; m_pauseChanged wakes the scan thread held by a Pause.
  Mutex m_pauseMutex;
  std::condition_variable m_pauseChanged;
  bool m_scanThreadLive GUARDED_BY(m_scanThreadMutex) = false;
  // Set once m_qxTimerId holds the running scan's poll; cleared by its removal.
  std::atomic<bool> m_qxTimerStored{false};

  // Threads the addon starts (scan thread and workers), waited for at teardown.
  WorkerGroup m_workers;

  // The calls into the engine that threads other than the JavaScript thread are
  // making (UseEngine), which ReleaseResource waits for.
  EngineUsers m_engineUsers;

  // The module's private folder for preview copies lives while an addon does.
  platform::TempFolderHold m_tempFolderHold;
};
