// The one entry point of velunor_tests: GoogleTest's own main, run from the binary's folder, against
// which every path of the tests is relative (see executable_directory.hpp).
#include <gtest/gtest.h>

#include "executable_directory.hpp"

int main(int argc, char** argv) {
    if (!velunor::testing::enter_executable_directory()) return 1;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
