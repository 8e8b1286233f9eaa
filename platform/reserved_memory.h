// Address space reserved in one piece for an array that must never move while
// it grows (the engine's found-file lists): the room is reserved up front and
// made usable from its start as the array fills, so a long scan of a large
// disk costs memory for what it found, not for its worst case. On Linux one
// anonymous mapping without reserved swap, whose pages the kernel supplies on
// first touch; on Windows VirtualAlloc's MEM_RESERVE, then MEM_COMMIT in steps.
// One owner thread grows it; any thread may read what was committed.
#pragma once

#include <cstddef>

namespace platform {

class ReservedMemory {
 public:
  ReservedMemory() = default;
  ~ReservedMemory();
  ReservedMemory(const ReservedMemory&) = delete;
  ReservedMemory& operator=(const ReservedMemory&) = delete;

  // Reserves bytes of address space, nothing usable yet; false when the
  // address space has no such room.
  bool Reserve(size_t bytes);
  // Makes at least the first bytes usable (readable, writable, zero-filled);
  // false when they pass the reservation or the system has no memory for them.
  bool Commit(size_t bytes);

  void* Base() const { return m_base; }
  size_t Reserved() const { return m_reserved; }
  size_t Committed() const { return m_committed; }

 private:
  void* m_base = nullptr;
  size_t m_reserved = 0;
  size_t m_committed = 0;
};

}  // namespace platform
