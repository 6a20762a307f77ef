// The suite's entry point: texts in English on any machine, then every test.
#include <gtest/gtest.h>

#include "support/language.h"

int main(int argc, char** argv) {
    quelm::test::use_english_texts();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
