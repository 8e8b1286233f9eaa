// The engine's holders for The Sleuth Kit's handles, and a device image as a
// carving source. A holder and a source belong to the thread that opened them.
#pragma once

#include <tsk/libtsk.h>

#include <memory>
#include <string>

#include "engine/carving/carve_source.h"

using TskImage = std::unique_ptr<TSK_IMG_INFO, decltype(&tsk_img_close)>;
using TskFileSystem = std::unique_ptr<TSK_FS_INFO, decltype(&tsk_fs_close)>;
using TskVolumeSystem = std::unique_ptr<TSK_VS_INFO, decltype(&tsk_vs_close)>;
using TskFile = std::unique_ptr<TSK_FS_FILE, decltype(&tsk_fs_file_close)>;

// Opens a device or image file as a raw image; empty on failure (the Sleuth Kit
// error of this thread is cleared).
TskImage OpenTskImage(const std::string& path);
TskFileSystem OpenTskFileSystem(TSK_IMG_INFO* image, TSK_OFF_T offset);

class TskImageSource final : public CarveSource {
 public:
  explicit TskImageSource(TSK_IMG_INFO* image) : m_image(image) {}
  size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t length) override;
  uint64_t Size() const override { return static_cast<uint64_t>(m_image->size); }

 private:
  TSK_IMG_INFO* m_image;
};
