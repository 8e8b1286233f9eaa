#include <windows.h>

#include "platform/reserved_memory.h"

namespace platform {
namespace {

// Committed in steps of this many bytes, so that a growing list calls
// VirtualAlloc once per step rather than once per record.
constexpr size_t kCommitStep = 1 << 20;

}  // namespace

ReservedMemory::~ReservedMemory() {
  if (m_base != nullptr) VirtualFree(m_base, 0, MEM_RELEASE);
}

bool ReservedMemory::Reserve(size_t bytes) {
  void* room = VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
  if (room == nullptr) return false;
  m_base = room;
  m_reserved = bytes;
  return true;
}

bool ReservedMemory::Commit(size_t bytes) {
  if (m_base == nullptr || bytes > m_reserved) return false;
  if (bytes <= m_committed) return true;
  size_t upTo = (bytes + kCommitStep - 1) / kCommitStep * kCommitStep;
  if (upTo > m_reserved) upTo = m_reserved;
  if (VirtualAlloc(static_cast<char*>(m_base) + m_committed, upTo - m_committed, MEM_COMMIT, PAGE_READWRITE) == nullptr)
    return false;
  m_committed = upTo;
  return true;
}

}  // namespace platform
