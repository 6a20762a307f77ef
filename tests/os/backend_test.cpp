// The helpers the platform backends share, over made-up system calls.
#include "os/backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelm::os {
namespace {

// A system call that answers `text`, in one of the ways the systems tell a buffer too small.
struct Answer {
    enum class Style { NeededSize, NoSize, Fails } style;
    std::string text;
    std::vector<std::size_t> capacities;  // every capacity it was called with

    std::size_t operator()(char* data, std::size_t capacity) {
        capacities.push_back(capacity);
        if (style == Style::Fails) return 0;
        if (text.size() < capacity) {
            text.copy(data, text.size());
            data[text.size()] = '\0';
            return text.size();
        }
        // Win32: the size needed with the terminating zero; getcwd: only "too small".
        return style == Style::NeededSize ? text.size() + 1 : 2 * capacity;
    }
};

TEST(FillGrowing, GrowsUntilTheAnswerFitsAndReportsFailure) {
    struct Row {
        const char* name;
        Answer::Style style;
        std::size_t text_size, start;
        bool ok;
        std::vector<std::size_t> capacities;
    };
    const Row rows[] = {
        {"fits at once", Answer::Style::NeededSize, 5, 8, true, {8}},
        {"one size short", Answer::Style::NeededSize, 8, 8, true, {8, 10}},
        {"told the size", Answer::Style::NeededSize, 300, 8, true, {8, 302}},
        {"doubling", Answer::Style::NoSize, 40, 8, true, {8, 17, 35, 71}},
        {"failure", Answer::Style::Fails, 5, 8, false, {8}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Answer call{row.style, std::string(row.text_size, 'x'), {}};
        std::string buffer(row.start, '\0');
        const bool ok = fill_growing(buffer, [&](char* d, std::size_t c) { return call(d, c); });
        EXPECT_EQ(ok, row.ok);
        EXPECT_EQ(call.capacities, row.capacities);
        if (row.ok) {
            EXPECT_EQ(buffer, call.text);
        }
    }
}

}  // namespace
}  // namespace quelm::os
