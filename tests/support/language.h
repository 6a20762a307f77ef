#pragma once
// The language the suite's own expectations are written in.

namespace quelm::test {

// Makes this process, and every program a test starts without saying
// otherwise, speak English, whatever the machine's language: the tests
// compare texts. Called once, before any test runs.
void use_english_texts();

}  // namespace quelm::test
