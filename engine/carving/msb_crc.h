// Table-driven CRCs that shift the most significant bit first, with neither
// reflection nor a final inversion: the CRC-32 of Ogg pages and the CRC-8 and
// CRC-16 of FLAC frames. The tables are built once; any thread may use them.
#pragma once

#include <cstddef>
#include <cstdint>

class MsbCrc {
 public:
  // width in bits, 8 to 32.
  MsbCrc(unsigned width, uint32_t polynomial);

  uint32_t Update(uint32_t crc, uint8_t byte) const {
    return ((crc << 8) ^ m_table[((crc >> m_shift) ^ byte) & 0xFF]) & m_mask;
  }
  uint32_t Update(uint32_t crc, const uint8_t* data, size_t n) const {
    while (n-- > 0) crc = Update(crc, *data++);
    return crc;
  }

 private:
  unsigned m_shift;
  uint32_t m_mask;
  uint32_t m_table[256];
};

const MsbCrc& OggPageCrc();
const MsbCrc& FlacCrc8();
const MsbCrc& FlacCrc16();
