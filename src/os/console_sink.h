#pragma once
// What each platform does to put bytes on a standard stream (used by console.cpp).

#include <optional>
#include <string_view>

#include "os/console.h"

namespace quelm::os {

// Writes all of `utf8` to the stream. Returns the error of a failure, a reader
// that has gone away included (the rest of the text is dropped); a stream that
// does not exist (Windows, a program without a console) drops the text.
std::optional<OsError> send(Stream stream, std::string_view utf8);

}  // namespace quelm::os
