// The elapsed-time text of the "data files ready" record: the largest unit the duration fills,
// with its exact decimal fraction.
#include <gtest/gtest.h>

#include <chrono>

#include "elements/data_files.hpp"

namespace {
namespace test_data_elapsed_text {

TEST(DataElapsedText, LargestUnitWithTheExactFraction) {
    using std::chrono::nanoseconds;
    const struct {
        long long ns;
        const char* text;
    } cases[] = {
        {0, "0ns"},
        {999, "999ns"},
        {1'000, "1\u00b5s"},
        {1'500, "1.5\u00b5s"},
        {840'200'000, "840.2ms"},
        {2'500'000'000, "2.5s"},
        {2'000'000'001, "2.000000001s"},
        {61'000'000'000, "61s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(velunor::data::elapsed_text(nanoseconds(c.ns)), c.text) << c.ns;
    }
}

}  // namespace test_data_elapsed_text
}  // namespace
