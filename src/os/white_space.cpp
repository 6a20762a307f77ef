/*
 * Lists code points as cases and leaves the run 0x2000 to 0x200A to the default branch; 0x200B is
 * already outside it.
 */
#include "os/white_space.h"

namespace quelm::os {

bool is_white_space(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

}  // namespace quelm::os
