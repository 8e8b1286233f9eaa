// The paths shown for the quick scan's records, with Linux mount folders (the
// Windows volume roots follow the drive-letter rule instead).
#include "tavrodisk/catalog/display_paths.h"

#include <gtest/gtest.h>

namespace {

// The path prefix of a record by where it was read: one for the whole catalog
// of a plain target, one per partition after a volume target's retry.
TEST(DisplayPrefixes, EachPartitionShowsUnderItsOwnMount) {
  EXPECT_EQ(TargetPrefixes("-").For(0), "");
  EXPECT_EQ(TargetPrefixes("/media/card/").For(1048576), "/media/card/");
  // The targeted partition is mounted twice, the one after it nowhere.
  const DisplayPrefixes retry = RetryPrefixes("/mnt/target/", {{1048576, "/mnt/other-view/"},
                                                               {1048576, "/mnt/target/"},
                                                               {58720256, "/mnt/third/"},
                                                               {58720256, "/mnt/third-again/"}});
  const struct {
    int64_t offset;
    const char* prefix;
  } cases[] = {{1048576, "/mnt/target/"}, {17825792, ""}, {58720256, "/mnt/third/"}, {0, ""}};
  for (const auto& c : cases) EXPECT_EQ(retry.For(c.offset), c.prefix) << c.offset;
  EXPECT_EQ(RetryPrefixes("/mnt/target/", {}).For(1048576), "");
}

}  // namespace
