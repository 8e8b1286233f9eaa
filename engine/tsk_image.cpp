/*
 * Opens and reads through The Sleuth Kit so that a failure shows only as an empty handle or a read
 * of 0 bytes, with the library's error state cleared.
 */
#include "engine/tsk_image.h"

#include "platform/tsk_open.h"

TskImgHandle OpenTskImage(const std::string& path) {
  TskImgHandle image(path.empty() ? nullptr : tsk_img_open_utf8_sing(path.c_str(), TSK_IMG_TYPE_DETECT, 0));
  if (!image) tsk_error_reset();
  return image;
}

TskFsHandle OpenTskFileSystem(TSK_IMG_INFO* image, TSK_OFF_T offset) {
  TskFsHandle fs = OpenTskFileSystemAt(image, offset);
  if (!fs) tsk_error_reset();
  return fs;
}

size_t TskImageSource::ReadAt(uint64_t offset, uint8_t* buffer, size_t length) {
  if (offset >= Size()) return 0;
  // Comparing with the bytes left avoids the overflow that offset + length could have; the check
  // above keeps the subtraction from wrapping.
  if (length > Size() - offset) length = static_cast<size_t>(Size() - offset);
  ssize_t got = tsk_img_read(m_image, static_cast<TSK_OFF_T>(offset), reinterpret_cast<char*>(buffer), length);
  if (got < 0) {
    tsk_error_reset();
    return 0;
  }
  return static_cast<size_t>(got);
}
