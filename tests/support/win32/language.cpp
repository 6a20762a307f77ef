/*
 * Sets QUELM_LANG to "en" in this process's environment, which children normally inherit.
 */
#include "support/language.h"

#include <windows.h>

namespace quelm::test {

void use_english_texts() { SetEnvironmentVariableW(L"QUELM_LANG", L"en"); }

}  // namespace quelm::test
