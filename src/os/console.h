#pragma once
// Text on the standard streams. Output is UTF-8; where the stream is a
// Windows console it is written as Unicode characters (WriteConsoleW).
// A missing stream drops output silently (Windows, no console); every other
// failure, a closed pipe and a stream closed at start included, is kept for
// write_error and never ends the process.

#include <optional>

#include "os/result.h"
#include <string>
#include <string_view>

namespace quelm::os {

enum class Stream { Out, Err };

// Writes UTF-8 text. Whole lines reach the stream at once: text is buffered
// until its line break (or until flush).
void write_text(Stream stream, std::string_view utf8);
// Writes `utf8` followed by a line break.
inline void write_line(Stream stream, std::string_view utf8) {
    std::string line(utf8);
    line += '\n';
    write_text(stream, line);
}
// Sends buffered text on.
void flush(Stream stream);
// The first failure to put text on the stream (a full disk, a broken device,
// a reader that has gone away, a stream closed when the program started),
// nullopt while all went out. A missing stream is no failure.
std::optional<OsError> write_error(Stream stream);

// Looks whether the stream's reader is still there, as a write would: a pipe
// whose reading end was closed after all our text fitted into it keeps its
// failure for write_error. Text that went into a pipe has not reached anyone
// once the reader is gone, so a question must not follow it.
void check_reader(Stream stream);

// Makes the standard streams safe to use, once at the start of the program:
// POSIX: a closed pipe gives an error instead of SIGPIPE, and a standard
// stream that was closed is held by /dev/null (so that no file opened later
// gets its number and receives our text) while writes to it fail. Nothing on
// Windows.
void claim_standard_streams();

// The width of the terminal or console behind the stream in columns; nullopt
// when it is none or does not tell.
std::optional<std::size_t> terminal_columns(Stream stream);

// Standard error is a terminal / console, where a line may be rewritten in place.
bool stderr_is_terminal();

// Standard input is a console / terminal (or an MSYS/Cygwin pty pipe on Windows).
bool stdin_is_interactive();
// One line from standard input up to and including its line break, or to the
// end of input, as UTF-8. nullopt on a read error or invalid UTF-8; "" at end
// of input; a missing standard input reads as end of input.
std::optional<std::string> read_line();

}  // namespace quelm::os
