// Placeholder engine: every operation is a no-op until the carving engine
// lands. It finds nothing, recovers nothing and formats nothing.
#include "engine/recover_engine.h"

#include <initializer_list>

namespace {

class IdleEngine final : public RecoverEngine {
 public:
  void Reserved0() override {}
  void Release() override {}
  void Reserved2() override {}
  void Reserved3() override {}
  void SetTargetPhysicalDisk(int32_t) override {}
  void SetTargetLogicalDisk(const char*) override {}
  const char* GetDiskListInfo() override { return ""; }
  void SetPath(const char*) override {}
  void RealThreadDoScan() override {}
  void GetScanResult(int32_t* position, int32_t* fileCount, EngineFileList** pictures, EngineFileList** videos,
                     EngineFileList** audio, EngineFileList** other) override {
    if (position) *position = 100;
    if (fileCount) *fileCount = 0;
    for (EngineFileList** list : {pictures, videos, audio, other})
      if (list) *list = nullptr;
  }
  void Reserved10() override {}
  void StopScan() override {}
  void Reserved12() override {}
  void PauseScan() override {}
  void ResumeScan() override {}
  bool IsPaused() override { return false; }
  void SelectFiles(const EngineFileKey*, int32_t) override {}
  void Reserved17() override {}
  void BeginRecover(EngineProgressCallback) override {}
  void Reserved19() override {}
  void Reserved20() override {}
  void GetRecoverResult(int32_t* total, int32_t* successful) override {
    if (total) *total = 0;
    if (successful) *successful = 0;
  }
  void StartPreview(int32_t, int32_t, EngineProgressCallback) override {}
  void Reserved23() override {}
  void DeletePreviewFile() override {}
  void FormatVolume(uint32_t, int32_t, EngineProgressCallback) override {}
};

}  // namespace

DATARECOVER_API RecoverEngine* getInstance() {
  static IdleEngine engine;
  return &engine;
}
