// The engine's openers of Sleuth Kit images and file systems, and a device image
// as a carving source. A holder and a source belong to the thread that opened
// them.
#pragma once

#include <string>

#include "engine/carving/carve_source.h"
#include "platform/tsk_handles.h"

// Opens a device or image file as a raw image; empty on failure (the Sleuth Kit
// error of this thread is cleared).
TskImgHandle OpenTskImage(const std::string& path);
TskFsHandle OpenTskFileSystem(TSK_IMG_INFO* image, TSK_OFF_T offset);

class TskImageSource final : public CarveSource {
 public:
  explicit TskImageSource(TSK_IMG_INFO* image) : m_image(image) {}
  size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t length) override;
  uint64_t Size() const override { return static_cast<uint64_t>(m_image->size); }

 private:
  TSK_IMG_INFO* m_image;
};
