// CRC-32 (the polynomial of zlib and PNG), eight bytes per step. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// Continues crc (0 to begin) over n bytes.
uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t n);
