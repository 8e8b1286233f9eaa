#include <sys/mman.h>

#include "platform/reserved_memory.h"

namespace platform {

ReservedMemory::~ReservedMemory() {
  if (m_base != nullptr) munmap(m_base, m_reserved);
}

bool ReservedMemory::Reserve(size_t bytes) {
  // Readable and writable from the start: with MAP_NORESERVE no swap is set
  // aside, and a page costs memory only once it is written.
  void* room = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) return false;
  m_base = room;
  m_reserved = bytes;
  return true;
}

bool ReservedMemory::Commit(size_t bytes) {
  if (m_base == nullptr || bytes > m_reserved) return false;
  if (bytes > m_committed) m_committed = bytes;
  return true;
}

}  // namespace platform
