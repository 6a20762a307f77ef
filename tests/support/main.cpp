// The suite's entry point: texts in English on any machine, then every test.
#include <gmock/gmock.h>

#include "support/language.h"

int main(int argc, char** argv) {
    quelm::test::use_english_texts();
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
