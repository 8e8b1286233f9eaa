// Where carving reads from: a device, an image file or a buffer in memory.
// A source is used by one thread at a time (the scan thread, or one recovery).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class CarveSource {
 public:
  virtual ~CarveSource() = default;
  // Reads up to length bytes at offset into buffer; returns how many were read.
  // Fewer than asked means the end of the source or a read error; 0 says nothing
  // could be read at that offset.
  virtual size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t length) = 0;
  virtual uint64_t Size() const = 0;
};

// A source over bytes that the caller keeps alive (tests, the fuzz target).
class MemorySource final : public CarveSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t length) override {
    if (offset >= m_size) return 0;
    size_t n = length < m_size - offset ? length : static_cast<size_t>(m_size - offset);
    std::memcpy(buffer, m_data + offset, n);
    return n;
  }
  uint64_t Size() const override { return m_size; }

 private:
  const uint8_t* m_data;
  size_t m_size;
};
