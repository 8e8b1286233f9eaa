#include "platform/disk_layout.h"

#include <limits>

namespace platform {

bool PartitionInside(uint64_t startBlock, uint64_t blocks, uint64_t blockSize, uint64_t deviceSize,
                     PartitionEntry& range) {
  constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t offset = 0;
  if (blocks == 0 || __builtin_mul_overflow(startBlock, blockSize, &offset) || offset >= kLimit || offset >= deviceSize)
    return false;
  uint64_t length = 0;
  // A length that overflows runs past any device: it is cut at its end.
  if (__builtin_mul_overflow(blocks, blockSize, &length) || length > deviceSize - offset) length = deviceSize - offset;
  range = PartitionEntry{offset, length};
  return true;
}

}  // namespace platform
