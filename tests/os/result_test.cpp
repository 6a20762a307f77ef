/*
 * Checks that a Result aborts the program when it is dropped before anyone looked at it, and that
 * results which are read, moved or copied let it end normally. Each case runs in a death test's
 * child process, so an abort there leaves the test program running. Both tests first skip
 * themselves where NDEBUG is set.
 */
#include "os/result.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

namespace quelm::os {
namespace {

Result<void> failed() { return OsError::found(ErrorKind::NotFound); }
Result<int> counted() { return 7; }

constexpr const char* DROPPED = "dropped without being checked";

#ifdef NDEBUG
// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave only the helper.
#define SKIP_WITHOUT_CHECKS() GTEST_SKIP() << "results are checked in debug builds only"
#else
#define SKIP_WITHOUT_CHECKS() (void)0
#endif

TEST(ResultDeathTest, AResultDroppedUncheckedAbortsTheProgram) {
    SKIP_WITHOUT_CHECKS();
    EXPECT_DEATH({ Result<void> r = failed(); }, DROPPED);
    // Success has to be looked at just like failure.
    EXPECT_DEATH({ Result<void> r = ok(); }, DROPPED);
    EXPECT_DEATH({ Result<int> r = counted(); }, DROPPED);
    // A copy takes over the duty: dropping it unchecked aborts though the original was never looked at either.
    EXPECT_DEATH(
        {
            Result<void> r = failed();
            Result<void> copy = r;
        },
        DROPPED);
    // Assigning over a result nobody looked at drops it.
    EXPECT_DEATH(
        {
            Result<void> r = failed();
            r = ok();
            EXPECT_TRUE(r.ok());
        },
        DROPPED);
}

TEST(ResultDeathTest, AResultLookedAtOrHandedOnGoesQuietly) {
    SKIP_WITHOUT_CHECKS();
    EXPECT_EXIT(
        {
            Result<void> checked = failed();
            EXPECT_FALSE(checked);
            Result<int> read = counted();
            EXPECT_EQ(*read, 7);
            Result<void> moved = failed();
            Result<void> taker = std::move(moved);
            EXPECT_EQ(taker.error().kind, ErrorKind::NotFound);
            Result<void> copied = ok();
            Result<void> copy = copied;
            EXPECT_TRUE(copy.ok());
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quelm::os
