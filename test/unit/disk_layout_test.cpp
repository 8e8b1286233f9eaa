// The partition arithmetic that every number read from a partition table goes
// through: ranges cut at the device's end, and starts or lengths whose bytes
// overflow passed over instead of wrapping.
#include "platform/disk_layout.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kDevice = 64 * kMiB;

struct Case {
  const char* what;
  uint64_t start;
  uint64_t blocks;
  uint64_t blockSize;
  bool inside;
  uint64_t offset;
  uint64_t length;
};

const Case kCases[] = {
    {"inside", 2048, 4096, 512, true, kMiB, 2 * kMiB},
    {"up to the end", 0, kDevice / 512, 512, true, 0, kDevice},
    {"past the end is cut there", 2048, 1ull << 40, 512, true, kMiB, kDevice - kMiB},
    {"starting at the end", kDevice / 512, 1, 512, false, 0, 0},
    {"starting past the end", kDevice, 1, 512, false, 0, 0},
    {"empty", 2048, 0, 512, false, 0, 0},
    {"start at 2^63 sectors", 1ull << 63, 2048, 512, false, 0, 0},
    {"start whose bytes reach 2^63", (1ull << 63) / 512, 1, 512, false, 0, 0},
    {"length that overflows is cut at the end", 2048, UINT64_MAX, 4096, true, 2048 * 4096, kDevice - 2048 * 4096},
    {"byte units, as Windows gives them", kMiB, kMiB, 1, true, kMiB, kMiB},
};

TEST(PartitionInside, TableOfRanges) {
  for (const Case& c : kCases) {
    platform::PartitionEntry range;
    const bool inside = platform::PartitionInside(c.start, c.blocks, c.blockSize, kDevice, range);
    EXPECT_EQ(inside, c.inside) << c.what;
    if (!inside || !c.inside) continue;
    EXPECT_EQ(range.offset, c.offset) << c.what;
    EXPECT_EQ(range.length, c.length) << c.what;
    EXPECT_LE(range.offset + range.length, kDevice) << c.what;
  }
}

}  // namespace
