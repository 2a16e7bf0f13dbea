// Float text forms and the quoted text form.
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/float_text.hpp"
#include "core/quoted_text.hpp"

namespace {
namespace test_core_float_text {

using namespace velunor::core;

// Pins the exact text of the double formatters and of the string quoting. Tables fix the output at
// the points where a layout changes: signed zeros, the exponent limits, the extremes of the type
// and non-finite values. A generated run then checks the display, debug and JSON forms for exact
// round trips and for layout over many magnitudes. The quoting tests do the same for escapes,
// ill-formed UTF-8 and the classification of code points as printable.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The smallest positive double, about 4.9e-324. One digit is enough to identify it, so its
// shortest text is a 5 after 323 zeros, or 5e-324.
constexpr double kMinSubnormal = std::numeric_limits<double>::denorm_min();

// Spells out long runs of zeros by count. The parentheses matter: with braces, the arguments would
// be taken as a list of characters.
std::string zeros(std::size_t n) { return std::string(n, '0'); }

struct FloatCase {
    double value;
    std::string expected;
};

// Takes the formatter as a plain function pointer, so one loop serves three forms. The streamed
// value has six significant digits by default: the double just below 1e-4 prints as 0.0001, and
// the expected text is what identifies the row.
void expect_table(std::string (*form)(double), const std::vector<FloatCase>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(form(c.value), c.expected) << "value " << c.value;
    }
}

TEST(CoreFloatText, DisplayFormIsPositionalShortest) {
    // The digits are the fewest that read back to the same double, padded with zeros to the right
    // place and without an exponent. DBL_MAX shows this: 17 digits and 292 zeros make its 309
    // digits. The sign of a zero is kept, that of a NaN is dropped.
    expect_table(float_display,
                 {
                     {0.0, "0"},
                     {-0.0, "-0"},
                     {2.0, "2"},
                     {-3.0, "-3"},
                     {100.0, "100"},
                     {0.5, "0.5"},
                     {-0.25, "-0.25"},
                     {6378.137, "6378.137"},
                     {0.1 + 0.2, "0.30000000000000004"},
                     {1e-7, "0.0000001"},
                     {1e21, "1" + zeros(21)},
                     {1e16, "10000000000000000"},
                     {1000000000000000.5, "1000000000000000.5"},
                     {1.2345678901234568e17, "123456789012345680"},
                     {DBL_MAX, "17976931348623157" + zeros(292)},
                     {DBL_MIN, "0." + zeros(307) + "22250738585072014"},
                     {kMinSubnormal, "0." + zeros(323) + "5"},
                     {-kMinSubnormal, "-0." + zeros(323) + "5"},
                     {kNaN, "NaN"},
                     {-kNaN, "NaN"},
                     {kInf, "inf"},
                     {-kInf, "-inf"},
                 });
}

TEST(CoreFloatText, DebugFormSwitchesToExponentOutside1eMinus4To1e16) {
    // The lower limit is inclusive and the upper one exclusive: 1e-4 stays positional, while its
    // lower neighbour from nextafter becomes 9.999999999999999e-5. Doubles just under 1e16 are 2
    // apart, so 9999999999999998.0 is the last positional value. Zero lies below the lower limit
    // but is still written as 0.0.
    expect_table(float_debug,
                 {
                     {0.0, "0.0"},
                     {-0.0, "-0.0"},
                     {1.0, "1.0"},
                     {2.0, "2.0"},
                     {0.25, "0.25"},
                     {12345.0, "12345.0"},
                     {6378.137, "6378.137"},
                     {0.1 + 0.2, "0.30000000000000004"},
                     {1e-4, "0.0001"},
                     {-1e-4, "-0.0001"},
                     {std::nextafter(1e-4, 0.0), "9.999999999999999e-5"},
                     {1e-5, "1e-5"},
                     {2.5e-5, "2.5e-5"},
                     {-1e-7, "-1e-7"},
                     {1e15, "1000000000000000.0"},
                     {9999999999999998.0, "9999999999999998.0"},
                     {1e16, "1e16"},
                     {-1e16, "-1e16"},
                     {2.5e16, "2.5e16"},
                     {1e100, "1e100"},
                     {DBL_MAX, "1.7976931348623157e308"},
                     {kMinSubnormal, "5e-324"},
                     {kNaN, "NaN"},
                     {kInf, "inf"},
                     {-kInf, "-inf"},
                 });
}

TEST(CoreFloatText, JsonFormSwitchesToSignedExponentOutside1eMinus5To1e16) {
    // Differs from the debug form in three ways: positional text reaches down to 1e-5, a positive
    // exponent carries a plus sign, and NaN and the infinities become null, as JSON has no number
    // for them.
    expect_table(float_json,
                 {
                     {0.0, "0.0"},
                     {-0.0, "-0.0"},
                     {100.0, "100.0"},
                     {12300.0, "12300.0"},
                     {6378.137, "6378.137"},
                     {-2.5, "-2.5"},
                     {0.001234, "0.001234"},
                     {1e-4, "0.0001"},
                     {1e-5, "0.00001"},
                     {std::nextafter(1e-5, 0.0), "9.999999999999999e-6"},
                     {1e-6, "1e-6"},
                     {2.5e-10, "2.5e-10"},
                     {9999999999999998.0, "9999999999999998.0"},
                     {1e16, "1e+16"},
                     {-1e16, "-1e+16"},
                     {1.5e20, "1.5e+20"},
                     {DBL_MAX, "1.7976931348623157e+308"},
                     {kMinSubnormal, "5e-324"},
                     {kNaN, "null"},
                     {kInf, "null"},
                     {-kInf, "null"},
                 });
}

TEST(CoreFloatText, DebugFixedPrecisionRoundsToEvenOnTheExactValue) {
    struct Case {
        double value;
        int precision;
        std::string expected;
    };
    // A tie goes to the even digit: 0.125 gives 0.12 and 0.375 gives 0.38. Rounding works on the
    // stored binary value, so 0.1 at 20 places shows the excess as ...00555. A negative precision
    // acts like 0, which also drops the point, and large or small magnitudes stay positional.
    const Case cases[] = {
        {0.125, 2, "0.12"},  // exact tie
        {0.375, 2, "0.38"},  // exact tie
        {2.5, 0, "2"},
        {-0.0, 1, "-0.0"},
        {1e-5, 3, "0.000"},
        {1e20, 1, "100000000000000000000.0"},
        {0.1, 20, "0.10000000000000000555"},
        {3.0, -2, "3"},
        {kNaN, 3, "NaN"},
        {-kInf, 3, "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(float_debug_fixed(c.value, c.precision), c.expected)
            << c.value << " precision " << c.precision;
    }
}

TEST(CoreFloatText, AppendKeepsWhatIsAlreadyInTheBuffer) {
    // The buffer starts with text and gains separators between calls, so a formatter that cleared
    // or overwrote it would lose a piece of the final string.
    std::string out = "x=";
    append_float_display(out, 0.5);
    out += ", ";
    append_float_debug(out, 1e-5);
    out += ", ";
    append_float_json(out, 1e16);
    out += ", ";
    append_float_debug_fixed(out, 1.0, 2);
    EXPECT_EQ(out, "x=0.5, 1e-5, 1e+16, 1.00");
}

// Every form must read back to the same double (sign of zero included) and keep its layout
// rules; doubles are drawn both from all bit patterns and from the magnitudes where the forms
// switch layout.
TEST(CoreFloatText, EveryFormRoundTripsAndKeepsItsLayout) {
    // Rejects leading zeros, a trailing zero in the fraction, a bare point and an exponent: "05",
    // "0.50", "1." and "1e5" all fail.
    const std::regex display_shape(R"(-?(0|[1-9][0-9]*)(\.[0-9]*[1-9])?)");
    // Positional text must have a fraction, if only ".0". Exponent text has one nonzero digit
    // before the point and no plus sign, so 1e16 matches and 1e+16 does not.
    const std::regex debug_shape(
        R"(-?((0|[1-9][0-9]*)\.[0-9]+|[1-9](\.[0-9]*[1-9])?e-?[1-9][0-9]*))");
    // Here the sign of the exponent is mandatory, the reverse of the debug rule: 1e+16 matches and
    // 1e16 does not.
    const std::regex json_shape(
        R"(-?((0|[1-9][0-9]*)\.[0-9]+|[1-9](\.[0-9]*[1-9])?e[+-][1-9][0-9]*))");

    // A fixed seed makes the sequence the same on each run, so a failing value can be reproduced.
    std::uint64_t state = 0x5eed;
    // Each call advances the captured state, so the order of draws decides the values. The
    // arithmetic relies on unsigned 64-bit wraparound.
    auto next = [&state] {  // SplitMix64
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    };
    // Requires the parse to consume the whole text, then compares bytes, since == would accept 0.0
    // for -0.0.
    auto reads_back = [](const std::string& text, double expected) {
        double parsed = 0.0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
        return ec == std::errc() && end == text.data() + text.size() &&
               std::memcmp(&parsed, &expected, sizeof parsed) == 0;
    };

    for (int i = 0; i < 20000; ++i) {
        double value;
        if (i % 2 == 0) {
            const std::uint64_t bits = next();
            std::memcpy(&value, &bits, sizeof value);
            // Non-finite patterns are skipped, not redrawn: they match none of the shapes above,
            // and JSON writes them as null.
            if (!std::isfinite(value)) continue;
        } else {
            // The top 53 bits scaled by 2^-53 lie in [0, 1), so adding 0.5 gives a mantissa from
            // 0.5 up to 1.5. With exponents from -50 to 79, the values cross the layout limits at
            // both ends.
            const double mantissa = static_cast<double>(next() >> 11) * 0x1p-53 + 0.5;
            const int exponent = static_cast<int>(next() % 130) - 50;  // about 1e-15 .. 1e24
            value = std::ldexp(next() & 1 ? -mantissa : mantissa, exponent);
        }
        const double magnitude = std::fabs(value);

        const std::string display = float_display(value);
        EXPECT_TRUE(reads_back(display, value)) << display;
        EXPECT_TRUE(std::regex_match(display, display_shape)) << display;

        const std::string debug = float_debug(value);
        EXPECT_TRUE(reads_back(debug, value)) << debug;
        EXPECT_TRUE(std::regex_match(debug, debug_shape)) << debug;
        // Works out the expected layout from the number itself, not from the text. Searching for
        // 'e' suffices because finite values contain no other letter.
        const bool debug_exponent = magnitude != 0.0 && (magnitude < 1e-4 || magnitude >= 1e16);
        EXPECT_EQ(debug.find('e') != std::string::npos, debug_exponent) << debug;

        const std::string json = float_json(value);
        EXPECT_TRUE(reads_back(json, value)) << json;
        EXPECT_TRUE(std::regex_match(json, json_shape)) << json;
        // The lower limit is ten times smaller than in the debug form: 2e-5 has an exponent there
        // but is written 0.00002 here.
        const bool json_exponent = magnitude != 0.0 && (magnitude < 1e-5 || magnitude >= 1e16);
        EXPECT_EQ(json.find('e') != std::string::npos, json_exponent) << json;
    }
}

TEST(CoreQuotedText, EscapesAndCopies) {
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    using namespace std::string_view_literals;
    const Case cases[] = {
        {"", R"("")"},
        {"ICRF", R"("ICRF")"},
        {"it's", R"("it's")"},
        {R"(a"b)", R"("a\"b")"},
        {R"(a\b)", R"("a\\b")"},
        {"\t\r\n", R"("\t\r\n")"},
        {"a\0b"sv, R"("a\0b")"},
        {"\x01\x1b\x1f", R"("\u{1}\u{1b}\u{1f}")"},
        {"\x7f", R"("\u{7f}")"},
        {"\xc2\x85", R"("\u{85}")"},                       // C1 control NEL
        {"\xc2\xa0", R"("\u{a0}")"},                       // no-break space
        {"\xc2\xad", R"("\u{ad}")"},                       // soft hyphen (format)
        {"\xe2\x80\x8b", R"("\u{200b}")"},                 // zero-width space (format)
        {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u{2028}\u{2029}")"},
        {"\xef\xbb\xbf", R"("\u{feff}")"},                 // byte-order mark
        {"\xee\x80\x80", R"("\u{e000}")"},                 // private use
        {"\xcd\xb8", R"("\u{378}")"},                      // unassigned
        {"e\xcc\x81", R"("e\u{301}")"},                    // combining acute accent (Mn)
        {"\xe0\xa6\xbe", R"("\u{9be}")"},                  // Bengali vowel sign AA (Other_Grapheme_Extend)
        {"\xf4\x8f\xbf\xbf", R"("\u{10ffff}")"},           // noncharacter
        {"caf\xc3\xa9 \xce\x94v \xe2\x82\xac \xf0\x9f\x9b\xb0",
         "\"caf\xc3\xa9 \xce\x94v \xe2\x82\xac \xf0\x9f\x9b\xb0\""},  // printable non-ASCII kept
        {"\xff", R"("\x{ff}")"},                           // never a UTF-8 byte
        {"a\x80z", R"("a\x{80}z")"},                       // stray continuation
        {"\xc0\x80", R"("\x{c0}\x{80}")"},                 // overlong NUL
        {"\xe0\x80\xaf", R"("\x{e0}\x{80}\x{af}")"},       // overlong '/'
        {"\xed\xa0\x80", R"("\x{ed}\x{a0}\x{80}")"},       // encoded surrogate
        {"\xf4\x90\x80\x80", R"("\x{f4}\x{90}\x{80}\x{80}")"},  // beyond U+10FFFF
        {"\xe2\x82", R"("\x{e2}\x{82}")"},                 // truncated at the end
        {"\xe2\x82x", R"("\x{e2}\x{82}x")"},               // truncated before ASCII
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quoted(c.input), c.expected) << "input " << std::string(c.input);
    }
}

TEST(CoreQuotedText, AppendsAfterExistingText) {
    std::string out = "unsupported reference frame ";
    append_quoted(out, "IC\"RF");
    EXPECT_EQ(out, R"(unsupported reference frame "IC\"RF")");
}

TEST(CoreQuotedText, PrintableClassification) {
    // Neighbouring pairs mark the edges: 0x7E and 0x7F, 0xA0 and 0xA1, 0xFFFD and 0xFFFE. The
    // ASCII space is printable, but the no-break space 0xA0 and the ideographic space 0x3000 are
    // not. Surrogates such as 0xD800 can be asked about directly, though valid UTF-8 does not
    // encode them.
    const std::pair<std::uint32_t, bool> cases[] = {
        {0x20, true},    {0x7E, true},   {0x1F, false},   {0x7F, false},  {0x9F, false},
        {0xA0, false},   {0xA1, true},   {0x394, true},   {0x3000, false}, {0x4E2D, true},
        {0xD800, false}, {0xFFFD, true}, {0xFFFE, false}, {0x1F6F0, true}, {0xE0001, false},
        {0x10FFFF, false}, {0x300, false},  {0x20DD, false}, {0x9BE, false},  {0x903, true},
    };
    for (const auto& [code_point, printable] : cases) {
        EXPECT_EQ(is_printable_code_point(code_point), printable) << std::hex << code_point;
    }
}

}  // namespace test_core_float_text
}  // namespace
