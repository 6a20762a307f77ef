// The rendering of errors, the same on every platform.
#include <string>

#include "os/result.h"

namespace quelm::os {

std::string OsError::display() const { return message + " (os error " + std::to_string(code) + ")"; }

}  // namespace quelm::os
