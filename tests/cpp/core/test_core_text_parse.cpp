// Fixed-column readers of the data-file parsers.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "core/text_parse.hpp"

namespace velunor::core {
namespace {
namespace test_core_text_parse {

TEST(CoreTextParse, RequiredAndOptionalColumns) {
    const struct {
        std::string_view line;
        std::size_t begin, end;
        std::optional<double> value;
    } cases[] = {
        {"MJD 57754.00  -0.5923", 4, 12, 57754.0},
        {"MJD 57754.00  -0.5923", 12, 21, -0.5923},        // trimmed before reading
        {"\xc2\xa0-3e2\xe3\x80\x80|", 0, 9, -300.0},       // Unicode blanks trim too
        {"MJD 57754.00  -0.5923", 12, 30, std::nullopt},   // ends past the line
        {"MJD 57754.00  -0.5923", 8, 4, std::nullopt},     // reversed
        {"MJD 57754.00          ", 12, 22, std::nullopt},  // blank
        {"MJD 57754.00  ab.cd  ", 12, 21, std::nullopt},   // not a number
        {"x\xc3\xa9" "12", 2, 5, std::nullopt},            // starts inside a character
        {"1\xc3\xa9", 0, 2, std::nullopt},                 // ends inside a character
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_column(c.line, c.begin, c.end), c.value) << c.line << " [" << c.begin << ", " << c.end << ")";
        EXPECT_EQ(parse_optional_column(c.line, c.begin, c.end), c.value.value_or(0.0)) << c.line;
    }
}

}  // namespace test_core_text_parse
}  // namespace
}  // namespace velunor::core

TEST(CoreTextParse, UnsignedIntegers) {
    using velunor::core::parse_u64;
    EXPECT_EQ(parse_u64("0"), 0u);
    EXPECT_EQ(parse_u64("+42"), 42u);
    EXPECT_EQ(parse_u64("18446744073709551615"), UINT64_MAX);
    for (const char* bad : {"", "+", "-1", "18446744073709551616", "12a", " 1", "1.0"}) {
        EXPECT_FALSE(parse_u64(bad).has_value()) << bad;
    }
}
