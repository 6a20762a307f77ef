#pragma once
// The console's progress line during a run.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "lang/lang.h"
#include "os/console.h"
#include "os/interrupt.h"
#include "wipe/wipe.h"

namespace quelm {

// A run that lasts shows where it is, on standard error at a terminal only:
// one line, rewritten at most ten times a second, gone before the report.
// Stops when the user asks for it (Ctrl-C and the like).
class ConsoleObserver final : public RunObserver {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto QUIET_START = std::chrono::seconds(1);
    static constexpr auto REDRAW_EVERY = std::chrono::milliseconds(100);

    // What the line shows of a run.
    struct Counts {
        std::uint64_t done, total, bytes_done, bytes_total, rate;
        double seconds;
    };
    using LineText = std::function<std::string(const Counts&)>;

    ConsoleObserver(bool show_progress, LineText text)
        : show_(show_progress), start_(Clock::now()), text_(std::move(text)) {}

    void started(std::uint64_t entries, std::uint64_t bytes) override {
        total_ = entries;
        bytes_total_ = bytes;
        start_ = Clock::now();
    }
    void chunk_written(std::uint64_t bytes) override {
        bytes_done_ += bytes;
        show();
    }
    void entry_finished() override {
        ++done_;
        show();
    }
    bool stop_requested() override { return os::stop_requested(); }

    // Takes the line away, leaving the cursor where it was before it.
    void erase() {
        if (width_ == 0) return;
        std::string blank(width_ + 2, ' ');
        blank.front() = blank.back() = '\r';
        os::write_text(os::Stream::Err, blank);
        os::flush(os::Stream::Err);
        width_ = 0;
    }

private:
    void show() {
        if (!show_) return;
        const Clock::time_point now = Clock::now();
        if (now - start_ < QUIET_START || (width_ != 0 && now - last_ < REDRAW_EVERY)) return;
        last_ = now;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const auto rate = static_cast<std::uint64_t>(static_cast<double>(bytes_done_) / seconds);
        const std::string text = text_(Counts{done_, total_, bytes_done_, bytes_total_, rate, seconds});
        // One row short of the terminal's width: a line that reaches the last
        // column wraps, and every redraw would leave a row behind.
        const std::optional<std::size_t> room = os::terminal_columns(os::Stream::Err);
        const std::string shown = room ? cut_to_columns(text, *room > 1 ? *room - 1 : 1) : text;
        const std::size_t width = columns(shown);
        // Spaces cover what is left of a longer line before.
        const std::string pad(width_ > width ? width_ - width : 0, ' ');
        os::write_text(os::Stream::Err, "\r" + shown + pad);
        os::flush(os::Stream::Err);
        width_ = width;
    }
    // Characters of UTF-8 text: every one in this line takes one column.
    static std::size_t columns(std::string_view utf8) {
        std::size_t n = 0;
        for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return n;
    }
    // The first `limit` characters of the line.
    static std::string cut_to_columns(const std::string& utf8, std::size_t limit) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < utf8.size(); ++i) {
            if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && n++ == limit) return utf8.substr(0, i);
        }
        return utf8;
    }

    bool show_;
    Clock::time_point start_;
    LineText text_;
    Clock::time_point last_{};
    std::size_t width_ = 0;  // columns of the line on screen; 0: none shown
    std::uint64_t done_ = 0, total_ = 0, bytes_done_ = 0, bytes_total_ = 0;
};

}  // namespace quelm
