// The recovery engine's public interface: the boundary between the module and
// the engine library (datarecover). The module includes only this header and
// reaches the engine through the object that getInstance() returns; the engine
// never includes module code.
//
// Threads: no lock is held around engine calls. GetScanResult, StopScan,
// PauseScan, ResumeScan and IsPaused come from other threads while
// RealThreadDoScan runs; BeginRecover, StartPreview and FormatVolume run on
// worker threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && defined(DATARECOVER_BUILD)
#define DATARECOVER_API extern "C" __declspec(dllexport)
#elif defined(_WIN32)
#define DATARECOVER_API extern "C" __declspec(dllimport)
#else
#define DATARECOVER_API extern "C" __attribute__((visibility("default")))
#endif

// One found file as the engine hands it out. The module writes `selected` in
// place; everything else is the engine's.
struct EngineFileRecord {
  char name[24];  // NUL-terminated
  int64_t size;
  int64_t time;      // seconds since 1970
  int32_t filetype;  // 1 picture, 16 audio, 256 video, 4096 other
  int32_t document;  // 1 = document
  int32_t filenumber;
  uint8_t selected;
  uint8_t reserved[3];
};
static_assert(sizeof(EngineFileRecord) == 56, "EngineFileRecord is 56 bytes");
static_assert(offsetof(EngineFileRecord, size) == 24, "size at 24");
static_assert(offsetof(EngineFileRecord, time) == 32, "time at 32");
static_assert(offsetof(EngineFileRecord, filetype) == 40, "filetype at 40");
static_assert(offsetof(EngineFileRecord, document) == 44, "document at 44");
static_assert(offsetof(EngineFileRecord, filenumber) == 48, "filenumber at 48");
static_assert(offsetof(EngineFileRecord, selected) == 52, "selected at 52");

// An engine-owned list. Records never move once handed out; `filecount` grows
// (release store by the engine, acquire load by readers) only after the record
// at that index is complete.
struct EngineFileList {
  EngineFileRecord* items;
  std::atomic<int32_t> filecount;
};
static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t), "filecount is a plain i32 in memory");
#if defined(_WIN32) && !defined(_WIN64)
static_assert(offsetof(EngineFileList, filecount) == 4, "filecount at 4 in the 32-bit layout");
#endif

struct EngineFileKey {
  int32_t filetype;
  int32_t filenumber;
};
static_assert(sizeof(EngineFileKey) == 8, "EngineFileKey is 8 bytes");

// b is the progress, a is only logged.
typedef void (*EngineProgressCallback)(int32_t a, int32_t b);

// The progress by which a preview tells that it failed: StartPreview reports it
// through its callback, and the module's preview of a quick-scan file ends
// with it as well.
constexpr int32_t kPreviewFailed = 200107;

// Virtual operations in slot order; the Reserved slots keep the layout of the
// engine's table and are never called.
class RecoverEngine {
 public:
  virtual void Reserved0() = 0;
  virtual void Release() = 0;
  virtual void Reserved2() = 0;
  virtual void Reserved3() = 0;
  virtual void SetTargetPhysicalDisk(int32_t disk) = 0;
  virtual void SetTargetLogicalDisk(const char* volume) = 0;
  virtual const char* GetDiskListInfo() = 0;
  virtual void SetPath(const char* folder) = 0;
  virtual void RealThreadDoScan() = 0;
  virtual void GetScanResult(int32_t* position, int32_t* fileCount, EngineFileList** pictures, EngineFileList** videos,
                             EngineFileList** audio, EngineFileList** other) = 0;
  virtual void Reserved10() = 0;
  virtual void StopScan() = 0;
  virtual void Reserved12() = 0;
  virtual void PauseScan() = 0;
  virtual void ResumeScan() = 0;
  virtual bool IsPaused() = 0;
  virtual void SelectFiles(const EngineFileKey* keys, int32_t count) = 0;
  virtual void Reserved17() = 0;
  virtual void BeginRecover(EngineProgressCallback progress) = 0;
  virtual void Reserved19() = 0;
  virtual void Reserved20() = 0;
  virtual void GetRecoverResult(int32_t* total, int32_t* successful) = 0;
  virtual void StartPreview(int32_t filetype, int32_t filenumber, EngineProgressCallback progress) = 0;
  virtual void Reserved23() = 0;
  virtual void DeletePreviewFile() = 0;
  virtual void FormatVolume(uint32_t driveLetter, int32_t fileSystem, EngineProgressCallback progress) = 0;

 protected:
  ~RecoverEngine() = default;  // the engine is given back through Release()
};

DATARECOVER_API RecoverEngine* getInstance();
