// The KVN lexical layer (lines, keyword maps, typed values), the KVN line builder with its number
// forms, and the message texts of the CCSDS error kinds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/quoted_text.hpp"
#include "schemas/ccsds/ccsds_error.hpp"
#include "schemas/ccsds/kvn.hpp"
#include "schemas/ccsds/kvn_writer.hpp"

namespace velunor::schemas::ccsds {
namespace {
namespace test_ccsds_kvn {

using kvn::KvnLine;

// Uses a non-fatal check because gtest's ASSERT macros can't be used in a function that returns a
// value. A text the tokenizer refuses is reported with its error and comes back as an empty
// vector, so look at the size before indexing lines that may have failed.
std::vector<KvnLine> lines_of(std::string_view text) {
    auto lines = kvn::tokenize(text);
    EXPECT_TRUE(lines.ok()) << (lines.ok() ? "" : lines.error().display());
    return lines.ok() ? std::move(lines).value() : std::vector<KvnLine>{};
}

// Runs both stages, tokenizing and then indexing, and reports a failure of either without stopping
// the test; the caller then gets an empty map. The lines are destroyed on return, so the map must
// not depend on them.
kvn::KvnKeywordMap map_of(std::string_view text) {
    const auto lines = lines_of(text);
    auto map = kvn::index_keywords(lines);
    EXPECT_TRUE(map.ok()) << (map.ok() ? "" : map.error().display());
    return map.ok() ? std::move(map).value() : kvn::KvnKeywordMap{};
}

// Works for a result of whatever value type. A success gives the marker "<no error>", so a call
// that should have failed shows up as a text mismatch instead of reading an error that isn't
// there.
template <class R>
std::string error_text(const R& result) {
    return result.ok() ? std::string("<no error>") : result.error().display();
}

// ---- error texts ---------------------------------------------------------------------------

TEST(CcsdsError, MessageTextsQuoteOnlyTheReadTexts) {
    const struct {
        CcsdsError error;
        std::string_view text;
    } cases[] = {
        {KvnSyntax{7, "duplicated keyword \"OBJECT_NAME\"", "OBJECT_NAME = SAT"},
         R"(KVN syntax error on line 7: duplicated keyword "OBJECT_NAME" (line: "OBJECT_NAME = SAT"))"},
        {KvnSyntax{2, "bad \"x\" \\ y", "A = \"q\" \\ z"},
         R"(KVN syntax error on line 2: bad "x" \ y (line: "A = \"q\" \\ z"))"},
        {XmlSyntax{0, "OEM missing <header>"}, "XML syntax error at offset 0: OEM missing <header>"},
        {UnsupportedVersion{"OEM", "4.0"}, R"(unsupported OEM version "4.0")"},
        {MissingField{"CCSDS_OEM_VERS", "oem header"},
         R"(missing required field "CCSDS_OEM_VERS" in oem header block)"},
        {InvalidValue{"EPOCH", "abc", "epoch must contain a date/time 'T' separator"},
         R"(invalid value "abc" for EPOCH: epoch must contain a date/time 'T' separator)"},
        {UnitMismatch{"X", "km", "m"}, R"(unit mismatch for X: expected "km", found "m")"},
        {UnsupportedReferenceFrame{"FOO"}, R"(unsupported reference frame "FOO")"},
        {UnsupportedReferenceFrame{"a\tb\xcc\x81"}, R"(unsupported reference frame "a\tb\u{301}")"},
        {UnsupportedTimeSystem{"GMT"}, R"(unsupported time system "GMT")"},
        {UnsupportedCenter{"MARS"}, R"(unsupported center of motion "MARS" (only EARTH is supported))"},
        {UnsupportedTheory{"DSST"}, R"(unsupported mean-element theory "DSST" (expected SGP4 or SGP4-XP))"},
        {InconsistentCovariance{"covariance must be at least 6x6, got 3"},
         "inconsistent covariance: covariance must be at least 6x6, got 3"},
        {FrameTransform{"no such file"}, "frame transform failed: no such file"},
        {eop::EopError(eop::InvalidISOFormat{"2024-13-01T00:00:00"}), "Invalid ISO 8601 format: 2024-13-01T00:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.text);
}

// ---- tokenizer -----------------------------------------------------------------------------

TEST(CcsdsKvnTokenize, KeywordLinesSplitValueAndUnit) {
    // The first '=' splits the line, so "A = B = C" has the value "B = C". A unit is the last
    // bracket group at the end of the text: "1 [a] [b]" gives value "1 [a]" and unit "b", while
    // "a]" has no opening bracket and stays a plain value. Empty brackets give a unit that is
    // present but empty, which is not the same as no unit.
    const struct {
        std::string_view line;
        std::string_view keyword, value;
        std::optional<std::string_view> unit;
    } cases[] = {
        {"  object_name =  SAT 1  ", "OBJECT_NAME", "SAT 1", std::nullopt},
        {"SEMI_MAJOR_AXIS = 7000.0 [km]", "SEMI_MAJOR_AXIS", "7000.0", "km"},
        {"X = 1 [ km ]", "X", "1", "km"},
        {"X = 1 []", "X", "1", ""},
        {"X = [km]", "X", "", "km"},
        {"X = a]", "X", "a]", std::nullopt},
        {"X = 1 [a] [b]", "X", "1 [a]", "b"},
        {"A = B = C", "A", "B = C", std::nullopt},
        {"X =", "X", "", std::nullopt},
        {"mIxEd_\xc3\xa9 = v", "MIXED_\xc3\xa9", "v", std::nullopt},  // only ASCII letters change
        {"\xc2\xa0K\xe3\x80\x80=\tv\xc2\xa0", "K", "v", std::nullopt},  // Unicode blanks trim
    };
    for (const auto& c : cases) {
        const auto lines = lines_of(c.line);
        // Fatal, because the next line indexes the first element, which would be undefined for an
        // empty vector.
        ASSERT_EQ(lines.size(), 1u) << c.line;
        const KvnLine::KeyValue* kv = lines[0].as_key_value();
        ASSERT_NE(kv, nullptr) << c.line;
        EXPECT_EQ(kv->keyword.view(), c.keyword) << c.line;
        EXPECT_EQ(kv->value.view(), c.value) << c.line;
        // Presence is compared before content: "[]" must yield an empty unit and a bare value none
        // at all. The guard below then keeps an empty optional from being dereferenced.
        EXPECT_EQ(kv->unit.has_value(), c.unit.has_value()) << c.line;
        if (kv->unit && c.unit) {
            EXPECT_EQ(kv->unit->view(), *c.unit) << c.line;
        }
        // Line numbers count from 1; 0 is left for lines that come from XML.
        EXPECT_EQ(kv->line, 1u);
    }
}

// A line with a bracket group carries two readings. The value and unit fields hold it split for
// numeric keywords, and the written field holds it unsplit for text keywords, so a name that ends
// in brackets isn't cut. In "[ km ]" the inner blanks survive here, although the unit read from
// the same text is "km".
TEST(CcsdsKvnTokenize, LinesWithAGroupKeepTheirWholeText) {
    // What a text keyword reads: the trimmed text after '=', its bracket group included.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"OBJECT_NAME = STARLINK-11072 [DTC]  ", "STARLINK-11072 [DTC]"},
        {"X = 1 [a] [b]", "1 [a] [b]"},
        {"X = [ km ]", "[ km ]"},
    };
    for (const auto& [line, whole] : cases) {
        const auto lines = lines_of(line);
        ASSERT_EQ(lines.size(), 1u) << line;
        const KvnLine::KeyValue* kv = lines[0].as_key_value();
        ASSERT_TRUE(kv != nullptr && kv->written.has_value()) << line;
        EXPECT_EQ(kv->written->view(), whole) << line;
        // The lookup by keyword must give the same unsplit text as the line itself, which shows
        // that indexing carries the written field over into the map.
        EXPECT_EQ(kvn::optional_text(kvn::index_keywords(lines).value(), kv->keyword.view()), whole) << line;
    }
    // Without a group the written field stays empty, as the value already is the whole text.
    EXPECT_FALSE(lines_of("X = a]")[0].as_key_value()->written.has_value());
}

TEST(CcsdsKvnTokenize, CommentsRawLinesAndLineNumbers) {
    const std::string lf = "COMMENT\nCOMMENT  two\n\ncomment x\n  \nCOMMENTS = X\nMETA_START\nA = 1\n";
    std::string crlf;
    // The same text with CRLF endings has to give equal lines, numbers included, so a carriage
    // return just before the line feed belongs to the line end.
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const std::string& text : {lf, crlf}) {
        const std::vector<KvnLine> expected = {
            KvnLine::comment("", 1),       KvnLine::comment(" two", 2),
            KvnLine::raw("comment x", 4),  KvnLine::comment("S = X", 6),
            KvnLine::raw("META_START", 7), KvnLine::key_value("A", "1", std::nullopt, 8),
        };
        EXPECT_EQ(lines_of(text), expected);
    }
    // A tab after COMMENT is kept; a carriage return inside a line does not end it, and is refused:
    // it would be read into a text that no KVN writer can put back on one line.
    const auto tabbed = lines_of("COMMENT\tx\n");
    ASSERT_EQ(tabbed.size(), 1u);
    EXPECT_EQ(tabbed[0], KvnLine::comment("\tx", 1));
    for (const char* text : {"COMMENT\tx\nA = b\rc\n", "COMMENT\tx\nCOMMENT b\rc\n"}) {
        // The first 94 characters reach up to and including "(line: ", so the comparison leaves
        // out how the refused line itself is quoted. A shorter text such as "<no error>" is
        // compared whole and fails.
        EXPECT_EQ(error_text(kvn::tokenize(text)).substr(0, 94),
                  "KVN syntax error on line 2: carriage return inside a line (a line ends at a line feed) (line: ")
            << text;
    }
    // An empty text is a success with no lines, not an error, and so is one made of blank lines.
    EXPECT_TRUE(lines_of("").empty());
    EXPECT_TRUE(lines_of("\n  \r\n\t\n").empty());
}

TEST(CcsdsKvnTokenize, EmptyKeywordFailsOnItsLine) {
    // The error quotes the trimmed line, so the leading blank of " = 5" is gone.
    const auto first = kvn::tokenize(" = 5");
    EXPECT_EQ(error_text(first), R"(KVN syntax error on line 1: empty keyword before '=' (line: "= 5"))");
    // Comments and blank lines count towards the reported number. One bad line fails the whole
    // text: the good lines around it are not returned.
    const auto later = kvn::tokenize("A = 1\n\nCOMMENT ok\n  =x [km]\nB = 2");
    EXPECT_EQ(error_text(later), R"(KVN syntax error on line 4: empty keyword before '=' (line: "=x [km]"))");
}

// ---- keyword maps and lookups ----------------------------------------------------------------

TEST(CcsdsKvnMap, DuplicateKeywordFailsOnTheLaterLine) {
    const auto lines = lines_of("COMMENT c\nOBJECT_NAME = SAT\nX = 1 [km]\nobject_name = \"B\\\" [km]\n");
    const auto map = kvn::index_keywords(lines);
    EXPECT_EQ(error_text(map),
              R"(KVN syntax error on line 4: duplicated keyword "OBJECT_NAME" (line: "OBJECT_NAME = \"B\\\""))");
    // The same keyword in two blocks indexed separately is fine.
    EXPECT_TRUE(kvn::index_keywords(std::span(lines).subspan(0, 3)).ok());
    // The second block starts at index 3 and holds just the later OBJECT_NAME, so duplicates are
    // judged within the lines passed in, and the caller decides where a block ends.
    EXPECT_TRUE(kvn::index_keywords(std::span(lines).subspan(3)).ok());
    // Lines made from XML carry line 0.
    const std::vector<KvnLine> xml_lines = {KvnLine::key_value("A", "1", std::nullopt, 0),
                                            KvnLine::key_value("A", "2", std::nullopt, 0)};
    // With no line number to go by, order still decides: the second entry is the one reported.
    EXPECT_EQ(error_text(kvn::index_keywords(xml_lines)),
              R"(KVN syntax error on line 0: duplicated keyword "A" (line: "A = 2"))");
}

TEST(CcsdsKvnMap, KeepsLineOrderAndOutlivesTheText) {
    kvn::KvnKeywordMap map;
    {
        // Mixes in a comment and a raw line, which must leave no key behind, and two user keywords
        // that differ in the underscore after USER_DEFINED.
        std::string text = "Z = 1 [km]\nCOMMENT skip\nraw line\nA = two\nuser_defined_color = red [x]\nUSER_DEFINEDX = 3\n";
        map = map_of(text);
        text.assign(text.size(), '#');  // the map owns its entries
    }
    // The order is that of the lines, not alphabetical: Z comes before A.
    EXPECT_EQ(map.keywords, (std::vector<std::string>{"Z", "A", "USER_DEFINED_COLOR", "USER_DEFINEDX"}));
    // Fatal, since the next line dereferences the pointer and an unknown keyword gives null.
    ASSERT_NE(map.find("Z"), nullptr);
    // The entry holds the value, the unit, the line number and the unsplit text, in that order.
    EXPECT_EQ(*map.find("Z"), (kvn::KvnEntry{"1", "km", 1, "1 [km]"}));
    EXPECT_EQ(kvn::optional_text(map, "A"), "two");
    EXPECT_EQ(kvn::optional_text(map, "a"), std::nullopt);  // byte-wise keys
    // Read as text, a value keeps its bracket group: a text keyword carries no unit.
    EXPECT_EQ(kvn::optional_text(map, "USER_DEFINED_COLOR"), "red [x]");
    // The prefix includes its trailing underscore, so USER_DEFINEDX is left out. Each pair keeps
    // the full keyword and takes the value without its bracket group.
    EXPECT_EQ(kvn::user_defined(map).value(),
              (std::vector<std::pair<std::string, std::string>>{{"USER_DEFINED_COLOR", "red"}}));
    // The last argument has no part in the lookup; it just names the block in the error text.
    EXPECT_EQ(error_text(kvn::required_text(map, "ORIGINATOR", "oem header")),
              R"(missing required field "ORIGINATOR" in oem header block)");
    EXPECT_EQ(kvn::required_text(map, "A", "b").value(), "two");
}

TEST(CcsdsKvnMap, UnitCheck) {
    // A unit is compared when both sides have one. A value written without a unit passes, and so
    // does any unit when none is expected, but empty brackets count as a unit and fail against
    // "km". The whole text must match: "kms" is not accepted for "km".
    const struct {
        std::optional<std::string_view> found, expected;
        bool ok;
    } cases[] = {
        {"KM", "km", true},        {"km", "km", true},        {"kms", "km", false}, {"m", "km", false},
        {std::nullopt, "km", true}, {"whatever", std::nullopt, true}, {"", "km", false},
        {"\xc3\xa9", "\xc3\x89", false},  // only ASCII letters fold
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kvn::check_unit(c.found, "SMA", c.expected).ok(), c.ok)
            << c.found.value_or("<none>") << " vs " << c.expected.value_or("<none>");
    }
    EXPECT_EQ(error_text(kvn::check_unit("kms", "SEMI_MAJOR_AXIS", "km")),
              R"(unit mismatch for SEMI_MAJOR_AXIS: expected "km", found "kms")");
}

TEST(CcsdsKvnValues, Numbers) {
    // A leading plus, a missing digit on one side of the point and surrounding blanks are
    // accepted. A number too small for a double, such as 1e-400, is read as zero and is not an
    // error.
    const struct {
        std::string_view value;
        double expected;
    } good[] = {
        {"1e3", 1000.0}, {"+.5", 0.5}, {"-0", -0.0}, {"1E-5", 1e-5}, {"5.", 5.0}, {" 7000.25 ", 7000.25},
        {"1e-400", 0.0}, {"0.1", 0.1}, {"-6.378137E3", -6378.137},
    };
    for (const auto& c : good) {
        const auto number = kvn::parse_number("X", c.value);
        ASSERT_TRUE(number.ok()) << c.value << ": " << error_text(number);
        EXPECT_EQ(*number, c.expected) << c.value;
        // Needed for "-0": -0.0 and 0.0 compare equal, so the check above can't see a lost sign.
        EXPECT_EQ(std::signbit(*number), std::signbit(c.expected)) << c.value;
    }
    // There are two separate reasons. Text that isn't a plain decimal number, such as "1.0d0" or
    // "0x10", is refused as unreadable, while text that reads as NaN or infinity is refused as not
    // finite. "1e400" belongs to the second group because it overflows.
    const struct {
        std::string_view value, reason;
    } bad[] = {
        {"1.0d0", "expected a floating-point number"}, {"0x10", "expected a floating-point number"},
        {"1,5", "expected a floating-point number"},   {"", "expected a floating-point number"},
        {"1 000", "expected a floating-point number"}, {"+-1", "expected a floating-point number"},
        {"nan(1)", "expected a floating-point number"}, {".", "expected a floating-point number"},
        {"NaN", "value must be finite"},               {"inf", "value must be finite"},
        {"-Infinity", "value must be finite"},         {"1e400", "value must be finite"},
    };
    for (const auto& c : bad) {
        const auto number = kvn::parse_number("X", c.value);
        EXPECT_EQ(error_text(number), "invalid value " + core::quoted(c.value) + " for X: " + std::string(c.reason));
    }
    // The error carries the value as given, blanks included.
    EXPECT_EQ(error_text(kvn::parse_number("X", " a ")), R"(invalid value " a " for X: expected a floating-point number)");
}

TEST(CcsdsKvnValues, TypedLookups) {
    const auto map = map_of(
        "N1 = +7\nN2 = 4294967295\nN3 = 4294967296\nN4 = -1\nN5 = +\nN6 = 1.0\n"
        "SMA = 7000 [KM]\nBAD_UNIT = 1 [m]\nNO_UNIT = 2\nNOT_NUM = x [km]\n"
        "F1 = yes\nF2 = NO\nF3 = Y\n");
    // The range ends at 4294967295, the largest 32-bit unsigned value. One more, in N3, is refused
    // and not wrapped to 0. A plus sign is allowed, but not a plus alone (N5) or a decimal point
    // (N6).
    EXPECT_EQ(kvn::optional_unsigned(map, "N1").value(), 7u);
    EXPECT_EQ(kvn::optional_unsigned(map, "N2").value(), 4294967295u);
    // An absent keyword is a success holding nothing; an error means the keyword is there but
    // can't be read.
    EXPECT_EQ(kvn::optional_unsigned(map, "ABSENT").value(), std::nullopt);
    for (std::string_view key : {"N3", "N4", "N5", "N6"}) {
        const auto value = kvn::optional_unsigned(map, key);
        ASSERT_FALSE(value.ok()) << key;
        // Compares just the end of the message, from the keyword on, so the four values need no
        // texts of their own.
        EXPECT_TRUE(error_text(value).ends_with(" for " + std::string(key) + ": expected a non-negative integer")) << key;
    }
    EXPECT_EQ(kvn::required_number(map, "SMA", "omm", "km").value(), 7000.0);
    // A missing unit is taken as the expected one, so 2 is read as 2 km.
    EXPECT_EQ(kvn::required_number(map, "NO_UNIT", "omm", "km").value(), 2.0);
    EXPECT_EQ(kvn::optional_number(map, "BAD_UNIT").value(), 1.0);  // no unit asked, none checked
    EXPECT_EQ(error_text(kvn::optional_number(map, "BAD_UNIT", "km")),
              R"(unit mismatch for BAD_UNIT: expected "km", found "m")");
    EXPECT_EQ(error_text(kvn::required_number(map, "MISSING", "omm mean elements", "km")),
              R"(missing required field "MISSING" in omm mean elements block)");
    // The unit is checked before the value is read.
    EXPECT_EQ(error_text(kvn::optional_number(map, "NOT_NUM", "deg")), R"(unit mismatch for NOT_NUM: expected "deg", found "km")");
    EXPECT_EQ(kvn::optional_number(map, "ABSENT", "km").value(), std::nullopt);

    EXPECT_EQ(kvn::optional_yes_no(map, "F1").value(), true);
    EXPECT_EQ(kvn::optional_yes_no(map, "F2").value(), false);
    EXPECT_EQ(kvn::optional_yes_no(map, "ABSENT").value(), std::nullopt);
    // The two words match in any letter case, but they have no short forms.
    EXPECT_EQ(error_text(kvn::optional_yes_no(map, "F3")), R"(invalid value "Y" for F3: expected YES or NO)");
}

TEST(CcsdsKvnValues, MatchesAnyIsExact) {
    // No trimming or case folding happens here, so a caller has to pass the marker exactly as it
    // is written.
    constexpr std::string_view markers[] = {"META_START", "META_STOP"};
    EXPECT_TRUE(kvn::matches_any("META_STOP", markers));
    EXPECT_FALSE(kvn::matches_any("meta_stop", markers));
    EXPECT_FALSE(kvn::matches_any("META_STOP ", markers));
}

// ---- writer and number forms ----------------------------------------------------------------

TEST(CcsdsKvnWriter, NumberForms) {
    // 1234.5678 would round to 1.234568E3 at seven digits and read back changed, so it gets eight.
    // 0.00012345 needs five and is padded to 1.234500E-4. The smallest double keeps seven digits,
    // 4.940656E-324, since they read back. Exponents carry neither a plus sign nor leading zeros.
    const struct {
        double value;
        std::string_view text;
    } exponent[] = {
        // Seven significant digits where they read back bit for bit, else the shortest that do.
        {1234.5678, "1.2345678E3"},  {0.00012345, "1.234500E-4"}, {0.0, "0.000000E0"},
        {-2.5, "-2.500000E0"},       {9.9999999, "9.9999999E0"},  {1e-300, "1.000000E-300"},
        {6378.137, "6.378137E3"},    {0.5, "5.000000E-1"},        {1.0000005, "1.0000005E0"},
        {1234567.5, "1.2345675E6"},  {1234568.5, "1.2345685E6"},  {-0.0, "-0.000000E0"},
        {1.7976931348623157e308, "1.7976931348623157E308"}, {5e-324, "4.940656E-324"},
        {std::numeric_limits<double>::infinity(), "inf"}, {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
    };
    for (const auto& c : exponent) EXPECT_EQ(format_exp(c.value), c.text) << c.text;
    // The decimals asked for are a minimum: 0.125 at two decimals can't read back, so it is
    // written in full, while 15.5 at eight is padded with zeros. Large values such as 1e20 are
    // written out without an exponent.
    const struct {
        double value;
        int decimals;
        std::string_view text;
    } fixed[] = {
        // The n decimals where they read back, else the shortest plain digits that do.
        {7000.1234, 3, "7000.1234"}, {1e20, 3, "100000000000000000000.000"}, {15.5, 8, "15.50000000"},
        {0.125, 2, "0.125"},         {2.5, 0, "2.5"},                        {3.5, 0, "3.5"},
        {-0.001, 2, "-0.001"},       {-7.25, 1, "-7.25"},                    {-std::numeric_limits<double>::infinity(), 3, "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), 3, "NaN"},
    };
    for (const auto& c : fixed) EXPECT_EQ(format_fixed(c.value, c.decimals), c.text) << c.text;
}

TEST(CcsdsKvnWriter, LinesAndSeparators) {
    EXPECT_EQ(KvnWriter().text(), "");
    // A single line has no line feed after it: the writer puts line feeds between lines, not
    // behind them.
    KvnWriter one;
    one.write_text("CCSDS_OMM_VERS", "3.0");
    EXPECT_EQ(one.text(), "CCSDS_OMM_VERS = 3.0");

    KvnWriter w;
    // An empty value still leaves the blank after '=', whereas an empty comment leaves none after
    // COMMENT.
    w.write_text("EMPTY", "");
    w.write_comment("");
    w.write_comment("a b");
    w.write_exp("BSTAR", 0.00012345);
    w.write_exp_with_unit("SEMI_MAJOR_AXIS", 6378.137, "km");
    w.write_fixed_with_unit("INCLINATION", 51.6, 4, "deg");
    // Keyword and value go out as given, with no upper-casing, trimming or reading of brackets.
    w.write_text("object_name", " raw [x] ");
    // Adds its text with no separator of its own, which is how the output gets its final line
    // feed.
    w.raw("\n");
    EXPECT_EQ(std::move(w).finish().value(),
              "EMPTY = \nCOMMENT\nCOMMENT a b\nBSTAR = 1.234500E-4\nSEMI_MAJOR_AXIS = 6.378137E3 [km]\n"
              "INCLINATION = 51.6000 [deg]\nobject_name =  raw [x] \n");
}

TEST(CcsdsKvnWriter, RefusesTextsThatWouldStartALine) {
    // A line break inside a value, comment or keyword would forge a line of its own on reading;
    // the first one met is the error, and no text comes out.
    const struct {
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*write)(KvnWriter&);
        std::string_view message;
    } cases[] = {
        {[](KvnWriter& w) { w.write_text("ORIGINATOR", "ME\nMESSAGE_ID = FORGED"); },
         R"(invalid value "ME\nMESSAGE_ID = FORGED" for ORIGINATOR: KVN values must be single-line)"},
        {[](KvnWriter& w) { w.write_text("OBJECT_NAME", "SAT\r"); },
         R"(invalid value "SAT\r" for OBJECT_NAME: KVN values must be single-line)"},
        {[](KvnWriter& w) { w.write_comment("one\nMETA_STOP"); },
         R"(invalid value "one\nMETA_STOP" for COMMENT: KVN values must be single-line)"},
        {[](KvnWriter& w) { w.write_text("USER_DEFINED_A\nX", "1"); },
         R"(invalid value "USER_DEFINED_A\nX" for keyword: KVN values must be single-line)"},
        {[](KvnWriter& w) {
             // Two bad writes in a row: the error must name COMMENT, from the first, and not
             // LATER.
             w.write_comment("first\r\n");
             w.write_text("LATER", "\n");
         },
         R"(invalid value "first\r\n" for COMMENT: KVN values must be single-line)"},
    };
    for (const auto& c : cases) {
        KvnWriter w;
        w.write_text("CCSDS_OMM_VERS", "3.0");
        c.write(w);
        // A good line after the bad one must not clear the stored error.
        w.write_text("AFTER", "fine");
        EXPECT_EQ(error_text(std::move(w).finish()), c.message);
    }
}

TEST(CcsdsKvnWriter, WrittenLinesReadBack) {
    KvnWriter w;
    w.write_comment("made here");
    w.write_exp_with_unit("X", -1.0 / 3.0, "km");
    w.write_fixed_with_unit("Y", 2.0 / 3.0, 9, "km/s");
    const auto map = map_of(w.text());
    // Neither seven digits nor nine decimals hold a third: the written digits are the shortest
    // that read back, so the values come back exactly.
    EXPECT_EQ(kvn::required_number(map, "X", "b", "km").value(), -1.0 / 3.0);
    // Written as km/s and asked for as KM/S, so the unit check is seen to ignore letter case on
    // written lines too.
    EXPECT_EQ(kvn::required_number(map, "Y", "b", "KM/S").value(), 2.0 / 3.0);
}

}  // namespace test_ccsds_kvn
}  // namespace
}  // namespace velunor::schemas::ccsds
