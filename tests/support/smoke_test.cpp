/*
 * Checks that os/path.h compiles and kKeySeparator is a slash or backslash.
 */
#include <gtest/gtest.h>
#include "os/path.h"
TEST(Skeleton, Links) { EXPECT_EQ(quelm::os::kKeySeparator == '/' || quelm::os::kKeySeparator == '\\', true); }
