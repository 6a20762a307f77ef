#pragma once
// What each platform does to put bytes on a standard stream (used by console.cpp).

#include <optional>
#include <string_view>

#include "os/console.h"

namespace quelm::os {

enum class SendPolicy { EndOnClosedPipe, IgnoreFailures };

// Writes all of `utf8` to the stream. A reader that has gone away ends the
// process with status 1 under SendPolicy::EndOnClosedPipe; a stream that does not
// exist drops the text. Returns the error of any other failure (the rest of the
// text is dropped).
std::optional<OsError> send(Stream stream, std::string_view utf8, SendPolicy policy);

}  // namespace quelm::os
