/*
 * Tabulates, for each byte value, what eight shift-and-reduce steps leave of it, and hands out
 * three shared instances, each built on its first call.
 */
#include "engine/carving/msb_crc.h"

MsbCrc::MsbCrc(unsigned width, uint32_t polynomial)
    : m_shift(width - 8), m_mask(width == 32 ? 0xFFFFFFFFu : (1u << width) - 1) {
  const uint32_t top = 1u << (width - 1);
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i << m_shift;
    for (int k = 0; k < 8; ++k) c = (c & top) ? (c << 1) ^ polynomial : c << 1;
    // Widths under 32 let shifted-out bits pile up above the register; the mask drops them.
    m_table[i] = c & m_mask;
  }
}

const MsbCrc& OggPageCrc() {
  static const MsbCrc crc(32, 0x04C11DB7u);
  return crc;
}

const MsbCrc& FlacCrc8() {
  static const MsbCrc crc(8, 0x07u);
  return crc;
}

const MsbCrc& FlacCrc16() {
  static const MsbCrc crc(16, 0x8005u);
  return crc;
}
