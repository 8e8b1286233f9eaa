// ReservedMemory on either platform: room reserved in one piece, usable from
// its start as far as it was committed, never past the reservation, and
// written records staying where they were as it grows.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/reserved_memory.h"

namespace {

constexpr size_t kRoom = size_t{64} << 20;

TEST(ReservedMemory, CommitsFromTheStartUpToTheReservation) {
  platform::ReservedMemory memory;
  EXPECT_FALSE(memory.Commit(1));  // nothing reserved yet
  ASSERT_TRUE(memory.Reserve(kRoom));
  ASSERT_NE(memory.Base(), nullptr);
  EXPECT_EQ(memory.Reserved(), kRoom);
  char* base = static_cast<char*>(memory.Base());

  ASSERT_TRUE(memory.Commit(100));
  EXPECT_GE(memory.Committed(), 100u);
  std::memset(base, 0x5A, 100);
  // Growing keeps what was written, and what is new reads as zeros.
  ASSERT_TRUE(memory.Commit(kRoom / 2 + 1));
  EXPECT_EQ(base[99], 0x5A);
  EXPECT_EQ(base[kRoom / 2], 0);
  base[kRoom / 2] = 1;
  ASSERT_TRUE(memory.Commit(kRoom));
  base[kRoom - 1] = 2;
  EXPECT_EQ(memory.Committed(), kRoom);
  // Never past the reservation, and a smaller commit changes nothing.
  EXPECT_FALSE(memory.Commit(kRoom + 1));
  EXPECT_TRUE(memory.Commit(10));
  EXPECT_EQ(memory.Committed(), kRoom);
  EXPECT_EQ(memory.Base(), base);
}

TEST(ReservedMemory, AnImpossibleReservationFails) {
  platform::ReservedMemory memory;
  EXPECT_FALSE(memory.Reserve(SIZE_MAX - 4095));
  EXPECT_EQ(memory.Base(), nullptr);
  EXPECT_FALSE(memory.Commit(1));
}

}  // namespace
