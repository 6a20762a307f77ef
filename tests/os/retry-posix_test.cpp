// A call cut short by a signal is made again; any other failure is not.
#include "os/posix/util-posix.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace quelm::os::posix {
namespace {

TEST(RetryAfterSignal, RepeatsOnlyCallsInterruptedBySignals) {
    struct Row {
        const char* name;
        std::vector<int> failures;  // errno of each failing call before the one that succeeds
        int calls;
        int result;
        int error;
    };
    const Row rows[] = {
        {"at once", {}, 1, 7, 0},
        {"interrupted twice", {EINTR, EINTR}, 3, 7, 0},
        {"another error", {EIO}, 1, -1, EIO},
        {"interrupted, then another error", {EINTR, EACCES}, 2, -1, EACCES},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int calls = 0;
        const auto call = [&](int value) {
            if (calls < int(row.failures.size())) {
                errno = row.failures[std::size_t(calls++)];
                return -1;
            }
            ++calls;
            return value;
        };
        const int result = retry_after_signal(-1, call, 7);
        EXPECT_EQ(calls, row.calls);
        EXPECT_EQ(result, row.result);
        if (row.result == -1) {
            EXPECT_EQ(errno, row.error);
        }
    }
}

}  // namespace
}  // namespace quelm::os::posix
