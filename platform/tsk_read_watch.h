// Whether the device reads under a Sleuth Kit image failed, for the module's
// and the engine's copies of found files. The Sleuth Kit answers some failed
// reads with zeros and success (a read of less than its 64 KiB cache block
// that starts where the device fails comes back whole), so a copy cannot tell
// from its own reads that what it got is not on the medium. A watch stands between
// the image and its device while it lives. Header only, needing nothing but
// libtsk's headers. A watch is used by the thread that reads the image: The
// Sleuth Kit calls an image's read function on the thread that asked for the
// bytes, and gives it no context of ours, so each thread keeps its own table of
// the images it watches.
#pragma once

#include <tsk/libtsk.h>

#include <unordered_map>

class TskReadWatch {
 public:
  TskReadWatch() = default;
  ~TskReadWatch() { Stop(); }
  TskReadWatch(const TskReadWatch&) = delete;
  TskReadWatch& operator=(const TskReadWatch&) = delete;

  // Watches img's reads from now on; img stays open for the watch's life (or
  // until Stop), and is read on this thread.
  void Watch(TSK_IMG_INFO* img) {
    Stop();
    m_img = img;
    m_read = img->read;
    img->read = WatchedRead;
    Watches()[img] = this;
    Clear();
  }

  // Gives img back its own reads.
  void Stop() {
    if (m_img == nullptr) return;
    m_img->read = m_read;
    Watches().erase(m_img);
    m_img = nullptr;
  }

  // A read failed since the last Clear, and The Sleuth Kit did not read from
  // the same offset again (it reads a 64 KiB block for its cache and, when
  // that fails, the bytes asked for from the same offset).
  bool Failed() const { return m_failed || m_unanswered; }
  void Clear() { m_failed = m_unanswered = false; }

 private:
  using ReadFunction = ssize_t (*)(TSK_IMG_INFO*, TSK_OFF_T, char*, size_t);

  static std::unordered_map<TSK_IMG_INFO*, TskReadWatch*>& Watches() {
    static thread_local std::unordered_map<TSK_IMG_INFO*, TskReadWatch*> watches;
    return watches;
  }

  static ssize_t WatchedRead(TSK_IMG_INFO* img, TSK_OFF_T offset, char* buffer, size_t length) {
    const auto found = Watches().find(img);
    if (found == Watches().end()) return -1;  // read on another thread: refused, never unwatched
    return found->second->Read(offset, buffer, length);
  }

  // A short read needs no note: The Sleuth Kit hands its caller as many bytes
  // as came back. A failed one does, unless the same offset is read again.
  ssize_t Read(TSK_OFF_T offset, char* buffer, size_t length) {
    const ssize_t got = m_read(m_img, offset, buffer, length);
    if (got >= 0) {
      if (m_unanswered && offset == m_failedAt) m_unanswered = false;
    } else {
      if (m_unanswered && offset != m_failedAt) m_failed = true;
      m_unanswered = true;
      m_failedAt = offset;
    }
    return got;
  }

  TSK_IMG_INFO* m_img = nullptr;
  ReadFunction m_read = nullptr;
  bool m_failed = false;
  bool m_unanswered = false;  // the last failed read, at m_failedAt, was not read again
  TSK_OFF_T m_failedAt = 0;
};
