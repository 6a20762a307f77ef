#pragma once
// Text on the standard streams. Output is UTF-8; where the stream is a
// Windows console it is written as Unicode characters (WriteConsoleW).
// A missing stream drops output silently; a closed pipe ends the process
// with a non-zero status.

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
// The first failure to put text on the stream (a full disk, a broken device),
// nullopt while all went out. A missing stream is no failure, and a reader
// that has gone away ends the process instead.
std::optional<OsError> write_error(Stream stream);

// Standard error is a terminal / console, where a line may be rewritten in place.
bool stderr_is_terminal();

// Standard input is a console / terminal (or an MSYS/Cygwin pty pipe on Windows).
bool stdin_is_interactive();
// One line from standard input up to and including its line break, or to the
// end of input, as UTF-8. nullopt on a read error or invalid UTF-8; "" at end
// of input; a missing standard input reads as end of input.
std::optional<std::string> read_line();

}  // namespace quelm::os
