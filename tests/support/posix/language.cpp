/*
 * Overwrites QUELM_LANG with "en" in this process's environment, which child_environment passes
 * on.
 */
#include "support/language.h"

#include <cstdlib>

namespace quelm::test {

void use_english_texts() { ::setenv("QUELM_LANG", "en", 1); }

}  // namespace quelm::test
