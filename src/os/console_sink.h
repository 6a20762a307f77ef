#pragma once
// What each platform does to put bytes on a standard stream and to take them
// from standard input (used by console.cpp).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "os/console.h"

namespace quelm::os {

// Writes all of `utf8` to the stream. Returns the error of a failure, a reader
// that has gone away included (the rest of the text is dropped); a stream that
// does not exist (Windows, a program without a console) drops the text.
std::optional<OsError> send(Stream stream, std::string_view utf8);

// The error a write would meet now because the stream's reader has gone away
// (a pipe or socket whose other end is closed: EPIPE); nullopt while it is
// there, and for terminals, files and streams that cannot tell.
std::optional<OsError> reader_gone(Stream stream);

// What one read of a single byte gave.
enum class ByteRead { Byte, End, Failed };
// read_line from a reader of single bytes: one at a time, so that what follows
// the line break stays in the stream for whoever reads next.
std::optional<std::string> read_line_by_bytes(const std::function<ByteRead(char&)>& read_byte);

}  // namespace quelm::os
