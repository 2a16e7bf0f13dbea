// The compact JSON writer, the pull reader and the vector reader built on it.
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json_reader.hpp"
#include "core/json_writer.hpp"

namespace {
namespace test_core_json {

using namespace velunor::core;
using Vec = std::array<double, 3>;

// A quiet NaN, written by the JSON writer as null; two NaNs never compare equal with ==, so the
// tests look at the written text instead of the number.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Compares the 64-bit patterns, because == would accept 0.0 for -0.0 and so hide a lost sign. It
// also tells neighbouring doubles apart with no tolerance.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// ---- writer ------------------------------------------------------------------------------------

// The vector's JSON form as its owner writes it.
void write_vector(std::string& out, const Vec& v) {
    // Both compounds append to the same string, so they must be closed inside out. Ending object
    // before inner would put the brace ahead of the bracket and break the text.
    JsonCompound object = JsonCompound::object(out);
    JsonCompound inner = begin_json_array_field(object, "inner");
    for (double x : v) write_json_f64_element(inner, x);
    inner.end();
    object.end();
}

std::string f64_member(double value) {
    std::string out;
    JsonCompound c = JsonCompound::object(out);
    write_json_f64_field(c, "v", value);
    c.end();
    return out;
}

TEST(CoreJsonWriter, FloatMembers) {
    // The rows pin where the notation switches: 0.00001 and 9999999999999998.0 are still plain
    // decimals, while 1e-6 and 1e16 take an exponent. Plain whole numbers keep ".0", positive
    // exponents carry a plus sign, and NaN and both infinities become null because JSON has no
    // spelling for them.
    const struct {
        double value;
        const char* expected;
    } cases[] = {
        {0.0, "0.0"},         {-0.0, "-0.0"},       {100.0, "100.0"},       {12300.0, "12300.0"},
        {6378.137, "6378.137"}, {0.001234, "0.001234"}, {0.00001, "0.00001"}, {0.000001, "1e-6"},
        {2.5e-10, "2.5e-10"}, {1e16, "1e+16"},      {1.5e20, "1.5e+20"},    {-1e16, "-1e+16"},
        {9999999999999998.0, "9999999999999998.0"},  {kNaN, "null"},         {kInf, "null"},
        {-kInf, "null"},
    };
    for (const auto& c : cases) {
        // Only the number's own text comes from the table; the wrapper that f64_member adds is
        // rebuilt here, so an extra space or a missing brace fails too.
        EXPECT_EQ(f64_member(c.value), std::string("{\"v\":") + c.expected + "}") << c.expected;
    }
}

TEST(CoreJsonWriter, CommaRuleAndNesting) {
    std::string out;
    JsonCompound doc = JsonCompound::object(out);
    // first() is true until a member has been written. The state flips with the first member,
    // which is why that one has no comma in front and the later ones do.
    EXPECT_TRUE(doc.first());
    write_json_schema_version_field(doc, 1);
    EXPECT_FALSE(doc.first());
    // The two extremes of the 64-bit types show that integers are not routed through a double,
    // which holds only 53 significant bits and would change the last digits of the unsigned
    // maximum.
    write_json_i64_field(doc, "days", std::numeric_limits<std::int64_t>::min());
    write_json_u64_field(doc, "count", std::numeric_limits<std::uint64_t>::max());
    // An absent optional still produces its key, with null as value, so the set of members does
    // not depend on the data.
    write_json_optional_f64_field(doc, "mass", std::nullopt);
    write_json_optional_f64_field(doc, "area", 0.5);
    write_json_bool_field(doc, "ok", true);
    write_json_null_field(doc, "none");
    write_json_frame_field(doc, "reference_frame", ReferenceFrame::J2000);
    write_json_string_field(doc, "name", "ISS");
    // Closed with nothing written in between, this must give {} with no stray comma. The member
    // after it still gets its comma from doc, not from the empty child.
    JsonCompound empty_object = begin_json_object_field(doc, "empty");
    empty_object.end();
    JsonCompound rows = begin_json_array_field(doc, "rows");
    JsonCompound row = begin_json_object_element(rows);
    write_json_f64_field(row, "t", 1.0);
    row.end();
    // The second element of rows: the comma before it comes from the state of rows, while pair
    // starts afresh with its own. Each child is ended before its parent is written to again, as
    // all of them append to out.
    JsonCompound pair = begin_json_array_element(rows);
    write_json_f64_element(pair, 1.0);
    // The null rule for non-finite numbers holds for array elements as well as for members, so the
    // element keeps its place and the array its length.
    write_json_f64_element(pair, kNaN);
    pair.end();
    JsonCompound empty_array = begin_json_array_element(rows);
    empty_array.end();
    rows.end();
    doc.end();
    EXPECT_EQ(out,
              "{\"schema_version\":1,\"days\":-9223372036854775808,\"count\":18446744073709551615,"
              "\"mass\":null,\"area\":0.5,\"ok\":true,\"none\":null,\"reference_frame\":\"J2000\","
              "\"name\":\"ISS\",\"empty\":{},\"rows\":[{\"t\":1.0},[1.0,null],[]]}");
}

TEST(CoreJsonWriter, EveryFrameIsItsName) {
    // Pairs each listed enumerator with its exact spelling. The names are part of the written
    // format, so changing one here means changing what readers of the JSON must accept.
    const std::pair<ReferenceFrame, const char*> cases[] = {
        {ReferenceFrame::TEME, "TEME"}, {ReferenceFrame::ITRF, "ITRF"},   {ReferenceFrame::PEF, "PEF"},
        {ReferenceFrame::J2000, "J2000"}, {ReferenceFrame::GCRS, "GCRS"}, {ReferenceFrame::RIC, "RIC"},
    };
    for (const auto& [frame, name] : cases) {
        std::string out;
        JsonCompound c = JsonCompound::object(out);
        write_json_frame_field(c, "f", frame);
        c.end();
        EXPECT_EQ(out, std::string("{\"f\":\"") + name + "\"}");
    }
}

TEST(CoreJsonWriter, StringEscapes) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"plain", "\"plain\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\b", "\"a\\\\b\""},
        {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {std::string_view("\0\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
        {"\x7f/\xc3\xa9", "\"\x7f/\xc3\xa9\""},  // DEL, solidus and UTF-8 are copied
        {"", "\"\""},
    };
    for (const auto& [text, expected] : cases) {
        std::string out;
        append_json_string(out, text);
        EXPECT_EQ(out, expected);
        // Keys go through the same escaping.
        std::string keyed;
        // The expected text already includes its quotes, so the keyed form needs only braces and
        // :null around it.
        JsonCompound c = JsonCompound::object(keyed);
        write_json_null_field(c, text);
        c.end();
        EXPECT_EQ(keyed, "{" + std::string(expected) + ":null}");
    }
}

TEST(CoreJsonWriter, OptionalRecordMembers) {
    // Left empty on purpose. The writer callback must not be called for it, and the member is
    // written as null.
    const std::optional<Vec> velocity;
    const std::optional<Vec> acceleration = Vec{0.0, -1e-6, 1e16};
    std::string out;
    JsonCompound state = JsonCompound::object(out);
    write_json_optional_field(state, "velocity", velocity, write_vector);
    // With a value present, the key is written first and write_vector then appends a complete
    // object behind it. The callback therefore has to write exactly one JSON value.
    write_json_optional_field(state, "acceleration", acceleration, write_vector);
    state.end();
    EXPECT_EQ(out, "{\"velocity\":null,\"acceleration\":{\"inner\":[0.0,-1e-6,1e+16]}}");
}

// ---- reader: numbers, strings, descriptions -----------------------------------------------------

TEST(CoreJsonReader, NumbersReadAsF64) {
    // Underflow is a valid reading and gives a zero that keeps its sign, so -1e-400 is -0.0. The
    // exponent of twenty nines does not fit a 64-bit integer, yet must still end as 0.0.
    // 18446744073709551615 is 2^64-1, whose nearest double is 2^64, so it shares its result with
    // the next row.
    const struct {
        const char* text;
        double expected;
    } cases[] = {
        {"0", 0.0},
        {"-0", -0.0},
        {"-0.0", -0.0},
        {"7", 7.0},
        {"-7", -7.0},
        {"1e+16", 1e16},
        {"1E-2", 0.01},
        {"2.5e-3", 0.0025},
        {"6378.137", 6378.137},
        {"0.1", 0.1},
        {"18446744073709551615", 18446744073709551615.0},
        {"18446744073709551616", 18446744073709551616.0},
        {"-9223372036854775808", -9223372036854775808.0},
        {"-9223372036854775809", -9223372036854775808.0},
        // Integers become the nearest double (ties to even); fractions are rounded correctly even
        // where the tie is broken by a digit far behind.
        {"9007199254740993", 9007199254740992.0},
        {"9007199254740993.0", 9007199254740992.0},
        {"9007199254740993.0000000000000000001", 9007199254740994.0},
        {"3.14159265358979323846264338327950288", 3.141592653589793},
        {"2.2250738585072011e-308", 2.225073858507201e-308},
        {"1.7976931348623157e308", std::numeric_limits<double>::max()},
        {"5e-324", std::numeric_limits<double>::denorm_min()},
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
        {"0e400", 0.0},
        {"1e-99999999999999999999", 0.0},
        {"0.000000000000000000000000000000000000000000001e45", 1.0},
        {" \t\r\n 42 ", 42.0},
    };
    for (const auto& c : cases) {
        const auto value = read_json_document(c.text, [](JsonReader& r) { return r.read_f64(); });
        ASSERT_TRUE(value.ok()) << c.text << ": " << value.error().display();
        // With EXPECT_EQ the rows expecting -0.0 would also pass for 0.0.
        EXPECT_TRUE(same_bits(*value, c.expected)) << c.text << " read as " << *value;
    }
}

// Reads one value with `read` and returns the error's display text ("" on success).
template <class Read>
std::string error_of(std::string_view text, Read read, int depth = JsonReader::kDefaultDepth) {
    // The value read is dropped; only the outcome matters. An empty string stands for success, so
    // tables can mix accepted and refused texts. The depth is handed on to let tests shrink the
    // nesting budget.
    const auto result = read_json_document(text, read, depth);
    return result.ok() ? std::string() : result.error().display();
}

const auto kReadF64 = [](JsonReader& r) { return r.read_f64(); };
const auto kReadI64 = [](JsonReader& r) { return r.read_i64(); };
const auto kReadU64 = [](JsonReader& r) { return r.read_u64(); };
// Walks over one value and checks its grammar without converting it, so 1e400 passes here but is
// out of range for kReadF64.
const auto kSkip = [](JsonReader& r) { return r.skip_value(); };

// Random decimal texts around the borders of the exact fast path (mantissas near 2^53, powers
// of ten near ±22, long digit strings, subnormals) must read as glibc's correctly rounded strtod
// reads them.
TEST(CoreJsonReader, NumbersAgreeWithStrtod) {
    // A fixed start makes the sequence the same on each run, so a failing text can be reproduced.
    // Adding or removing a call to next changes the texts that follow it.
    std::uint64_t state = 99;
    const auto next = [&] {
        // One SplitMix64 step: the state advances by a constant, then shifts and multiplications
        // mix a copy of it. The unsigned arithmetic wraps modulo 2^64, which is well defined.
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    };
    for (int i = 0; i < 50000; ++i) {
        std::string text = next() % 2 ? "-" : "";
        // The random shift of 0 to 63 bits spreads the digit count from 1 to 20. Without it nearly
        // all numbers would have 19 or 20 digits and short mantissas would hardly be tried.
        std::string digits = std::to_string(next() >> (next() % 64));
        if (next() % 4 == 0) digits += std::to_string(next());  // beyond 64 bits
        // A leading zero arises when the shifted value was 0 and more digits were appended: "0"
        // followed by "57" becomes "157". A lone "0" is valid and stays.
        if (digits.size() > 1 && digits[0] == '0') digits[0] = '1';  // JSON has no leading zeros
        const std::size_t point = next() % (digits.size() + 1);
        // Both end positions mean no decimal point, since JSON allows neither ".5" nor "5.". With
        // digits 123, point 1 gives 1.23, while points 0 and 3 give 123.
        if (point == 0 || point == digits.size()) {
            text += digits;
        } else {
            text += digits.substr(0, point) + "." + digits.substr(point);
        }
        if (next() % 2) {
            // The exponent lies between -30 and 29, or with the extra -300 between -330 and -271,
            // which reaches subnormals and zero. With at most 40 digits the value stays below
            // 1e70, so no text overflows and each must be accepted.
            const int exponent = static_cast<int>(next() % 60) - 30 + (next() % 8 == 0 ? -300 : 0);
            text += "e" + std::to_string(exponent);
        }
        const auto mine = read_json_document(text, kReadF64);
        ASSERT_TRUE(mine.ok()) << text << ": " << mine.error().display();
        // strtod uses the decimal point of the current C locale, so the comparison relies on that
        // being a dot. Its range error on underflow is ignored; only the returned value counts.
        const double expected = std::strtod(text.c_str(), nullptr);
        ASSERT_TRUE(same_bits(*mine, expected)) << text << " read as " << *mine << ", strtod " << expected;
    }
}

TEST(CoreJsonReader, MalformedNumbers) {
    // The column is the byte where reading stopped: the offending byte, or the last one when the
    // text ends too early. So "1." fails at column 2 and "1.e5" at column 3, on the e. An overflow
    // is reported after the whole number, for 1e400 at column 5.
    const std::pair<const char*, const char*> cases[] = {
        {"+1", "expected value at line 1 column 1"},
        {".5", "expected value at line 1 column 1"},
        {"01", "invalid number at line 1 column 2"},
        {"-01", "invalid number at line 1 column 3"},
        {"1.", "invalid number at line 1 column 2"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e", "invalid number at line 1 column 2"},
        {"1e+", "invalid number at line 1 column 3"},
        {"-", "invalid number at line 1 column 1"},
        {"-x", "invalid number at line 1 column 2"},
        {"1e400", "number out of range at line 1 column 5"},
        {"-1e400", "number out of range at line 1 column 6"},
        {"1e99999999999999999999", "number out of range at line 1 column 22"},
        {"1.7976931348623159e308", "number out of range at line 1 column 22"},
        {"NaN", "expected value at line 1 column 1"},
        {"Infinity", "expected value at line 1 column 1"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(error_of(text, kReadF64), expected) << text;
}

TEST(CoreJsonReader, InvalidTypeNamesTheValueFound) {
    // A scalar is read to its end before the type error is raised, so null reports column 4. A
    // sequence or map is refused at its opening bracket, as in " {}" at column 2. A broken keyword
    // is a syntax error, not a type error, because no value was found.
    const std::pair<const char*, const char*> cases[] = {
        {"null", "invalid type: null, expected f64 at line 1 column 4"},
        {"true", "invalid type: boolean `true`, expected f64 at line 1 column 4"},
        {"false", "invalid type: boolean `false`, expected f64 at line 1 column 5"},
        {"\"x\"", "invalid type: string \"x\", expected f64 at line 1 column 3"},
        {"\"a\\nb\"", "invalid type: string \"a\\nb\", expected f64 at line 1 column 6"},
        {"[1]", "invalid type: sequence, expected f64 at line 1 column 1"},
        {" {}", "invalid type: map, expected f64 at line 1 column 2"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulL", "expected ident at line 1 column 4"},
        {"tru e", "expected ident at line 1 column 4"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(error_of(text, kReadF64), expected) << text;

    // A number is classified before it is matched with the target type. 9223372036854775808 still
    // fits u64, so it is an integer of invalid value; one below the i64 minimum fits neither type
    // and becomes a floating point. 1e3 is refused although it is whole, because it has an
    // exponent. The messages print 1e16 where the writer prints 1e+16.
    const std::pair<const char*, const char*> integer_cases[] = {
        {"9223372036854775807", ""},
        {"-9223372036854775808", ""},
        {"-0", ""},
        {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
        {"1.5", "invalid type: floating point `1.5`, expected i64 at line 1 column 3"},
        {"1e3", "invalid type: floating point `1000.0`, expected i64 at line 1 column 3"},
        {"1e16", "invalid type: floating point `1e16`, expected i64 at line 1 column 4"},
        {"-9223372036854775809",
         "invalid type: floating point `-9.223372036854776e18`, expected i64 at line 1 column 20"},
        {"\"1\"", "invalid type: string \"1\", expected i64 at line 1 column 3"},
    };
    for (const auto& [text, expected] : integer_cases) EXPECT_EQ(error_of(text, kReadI64), expected) << text;

    // A negative integer is the right kind of number with a value outside the range, so this is an
    // invalid value and not an invalid type.
    EXPECT_EQ(error_of("-1", kReadU64), "invalid value: integer `-1`, expected u64 at line 1 column 2");
    EXPECT_EQ(error_of("5", [](JsonReader& r) { return r.read_string(); }),
              "invalid type: integer `5`, expected a string at line 1 column 1");
    EXPECT_EQ(error_of("0", [](JsonReader& r) { return r.read_bool(); }),
              "invalid type: integer `0`, expected a boolean at line 1 column 1");
    EXPECT_EQ(error_of("false", [](JsonReader& r) { return r.read_null(); }),
              "invalid type: boolean `false`, expected unit at line 1 column 5");
}

TEST(CoreJsonReader, IntegersStayExact) {
    // 2^64-1 has no exact double, so a detour through floating point would return a wrong value or
    // overflow here.
    const auto max = read_json_document("18446744073709551615", kReadU64);
    ASSERT_TRUE(max.ok());
    EXPECT_EQ(*max, std::numeric_limits<std::uint64_t>::max());
    const auto min = read_json_document("-9223372036854775808", kReadI64);
    ASSERT_TRUE(min.ok());
    EXPECT_EQ(*min, std::numeric_limits<std::int64_t>::min());
    const auto number = read_json_document("-0", [](JsonReader& r) { return r.read_number(); });
    ASSERT_TRUE(number.ok());
    // An integer 0 cannot hold a sign, so the kind is the only place where the minus of "-0"
    // survives. Read as f64 the same text gives -0.0.
    EXPECT_EQ(number->kind, JsonNumber::Kind::Negative);
    EXPECT_EQ(number->negative_value, 0);
}

TEST(CoreJsonReader, Strings) {
    // Expected contents are raw UTF-8 bytes. A surrogate pair joins into one code point: d83d and
    // de00 give 0x10000 + (0x3d << 10) + 0x200 = U+1F600, four bytes. The decoded NUL needs an
    // explicit length to be part of the view.
    const std::pair<const char*, std::string_view> cases[] = {
        {R"("plain")", "plain"},
        {R"("")", ""},
        {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
        {R"("\u00e9\u00E9")", "\xc3\xa9\xc3\xa9"},
        {R"("\u20ac")", "\xe2\x82\xac"},
        {R"("\ud83d\ude00!")", "\xf0\x9f\x98\x80!"},
        {R"("\u0000")", std::string_view("\0", 1)},
        {"\"\xc3\xa9 raw\"", "\xc3\xa9 raw"},
    };
    for (const auto& [text, expected] : cases) {
        // The reader is kept in scope here because the content is a view and not an owned string.
        // It must be compared before the reader goes away or reads on.
        JsonReader reader(text);
        const auto content = reader.read_string();
        ASSERT_TRUE(content.ok()) << text << ": " << content.error().display();
        EXPECT_EQ(*content, expected) << text;
        EXPECT_TRUE(reader.finish().ok()) << text;
    }

    // Without escapes the content is a view of the text itself.
    const std::string_view text = R"("position")";
    JsonReader reader(text);
    const auto content = reader.read_string();
    ASSERT_TRUE(content.ok());
    // The content starts one byte behind the opening quote of the input, so nothing was copied.
    // Such a view lives only as long as the text it was read from.
    EXPECT_EQ(content->data(), text.data() + 1);

    const std::pair<const char*, const char*> errors[] = {
        {R"("abc)", "EOF while parsing a string at line 1 column 4"},
        {R"("a\q")", "invalid escape at line 1 column 4"},
        {R"("\u12G4")", "invalid escape at line 1 column 6"},
        {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {R"("\ud800")", "lone leading surrogate in hex escape at line 1 column 8"},
        {R"("\ud800\n")", "lone leading surrogate in hex escape at line 1 column 9"},
        {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
        {R"("\udc00")", "lone trailing surrogate in hex escape at line 1 column 7"},
    };
    for (const auto& [text, expected] : errors) {
        EXPECT_EQ(error_of(text, [](JsonReader& r) { return r.read_string(); }), expected) << text;
        // Skipping checks a string just as strictly.
        EXPECT_EQ(error_of(text, kSkip), expected) << text;
    }
}

TEST(CoreJsonReader, ErrorPositionsCountLinesAndBytes) {
    // Carriage returns are white space but not line breaks; columns count bytes.
    const std::pair<const char*, const char*> cases[] = {
        {"[1,\n 2,\r\n x]", "expected value at line 3 column 2"},
        {"{\"\xc3\xa9\": 1,\n\"b\" 2}", "expected `:` at line 2 column 5"},
        {"[1,2\n", "EOF while parsing a list at line 2 column 0"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(error_of(text, kSkip), expected) << text;
}

TEST(CoreJsonReader, SkipsAnyValueAndChecksIt) {
    // The EOF message depends on what was due next: after a colon or comma it is a value, after a
    // key or a finished member it is the object. So {"a": and {"a" fail with different words. The
    // surplus bracket in [1]] is found only after the value, by the check for trailing characters.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"a":[1,-2.5e3,true,false,null,"s\"",{"b":{}},[]],"c":{"d":[[]]}})", ""},
        {" [ ] ", ""},
        {R"({"a":[1,{"b":tru}]})", "expected ident at line 1 column 17"},
        {R"({"a":01})", "invalid number at line 1 column 7"},
        {R"({"a":1e400})", ""},  // a skipped number is checked against the grammar only
        {R"({"a" 1})", "expected `:` at line 1 column 6"},
        {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
        {R"({"a":1,})", "trailing comma at line 1 column 8"},
        {R"({a:1})", "key must be a string at line 1 column 2"},
        {R"({1:1})", "key must be a string at line 1 column 2"},
        {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
        {R"({"a")", "EOF while parsing an object at line 1 column 4"},
        {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
        {R"([1 2])", "expected `,` or `]` at line 1 column 4"},
        {R"([1,])", "trailing comma at line 1 column 4"},
        {R"([1,)", "EOF while parsing a value at line 1 column 3"},
        {R"([,1])", "expected value at line 1 column 2"},
        {R"([1]])", "trailing characters at line 1 column 4"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(error_of(text, kSkip), expected) << text;
}

TEST(CoreJsonReader, NestingBudget) {
    // Builds only brackets, so the column of an error equals the level that was refused.
    const auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    // The default budget is 128 open compounds: the 128th bracket is accepted and the 129th
    // refused at its own column, before anything inside it is read.
    EXPECT_EQ(error_of(nested(128), kSkip), "");
    EXPECT_EQ(error_of(nested(129), kSkip), "recursion limit exceeded at line 1 column 129");
    EXPECT_EQ(error_of(nested(3), kSkip, 2), "recursion limit exceeded at line 1 column 3");
    // Levels are given back when a compound closes: siblings do not add up.
    EXPECT_EQ(error_of("[[[]],[[]],{\"a\":[]}]", kSkip, 3), "");
    // Very deep input stops at the budget instead of exhausting the stack.
    EXPECT_EQ(error_of(std::string(100000, '['), kSkip), "recursion limit exceeded at line 1 column 129");
}

TEST(CoreJsonReader, UnknownVariantLists) {
    // The text is empty because nothing is parsed: the reader serves only to build errors. The
    // checks use message(), which has no position, where display() would add one if the error
    // carries it.
    JsonReader reader("");
    const std::string_view six[] = {"UTC", "TAI", "TT", "UT1", "TDB", "GPS"};
    const std::string_view two[] = {"A", "B"};
    const std::string_view one[] = {"A"};
    EXPECT_EQ(reader.unknown_variant("GMT", six).message(),
              "unknown variant `GMT`, expected one of `UTC`, `TAI`, `TT`, `UT1`, `TDB`, `GPS`");
    EXPECT_EQ(reader.unknown_variant("x", two).message(), "unknown variant `x`, expected `A` or `B`");
    EXPECT_EQ(reader.unknown_variant("x", one).message(), "unknown variant `x`, expected `A`");
    // An empty list gets its own wording, so the message does not end in a dangling "expected".
    // One, two and more names also differ in how they are joined.
    EXPECT_EQ(reader.unknown_variant("x", {}).message(), "unknown variant `x`, there are no variants");
    // An error made without a position shows the bare message, with no "at line" part.
    EXPECT_EQ(JsonError::without_position("missing field `days`").display(), "missing field `days`");
}

TEST(CoreJsonReader, UnknownFieldLists) {
    JsonReader reader("");
    const std::string_view three[] = {"url", "etag", "paused"};
    const std::string_view two[] = {"secs", "nanos"};
    EXPECT_EQ(reader.unknown_field("x", three).message(), "unknown field `x`, expected one of `url`, `etag`, `paused`");
    EXPECT_EQ(reader.unknown_field("x", two).message(), "unknown field `x`, expected `secs` or `nanos`");
    EXPECT_EQ(reader.unknown_field("x", {}).message(), "unknown field `x`, there are no fields");
}

// Differential check against an independent parser (nlohmann-json): over generated documents and
// their random mutations both must accept the same texts and read the same values.
class DocumentSource {
public:
    // Builds one random value as text, calling itself for elements and members. Beyond depth 4 the
    // draw is limited to cases 0 to 4, the scalars, so the recursion ends after at most five
    // nested compounds, far below the reader's budget of 128.
    std::string document(int depth = 0) {
        // The numbers include 1e400, which both parsers must refuse, and integers beyond 64 bits,
        // which both must turn into floating point. Unmutated documents can therefore be rejected
        // too.
        static constexpr const char* kNumbers[] = {"0", "-0", "1", "-12", "3.25", "1e5", "-2.5E-3", "1e400",
                                                   "1e-400", "18446744073709551616", "0.1", "6378.137",
                                                   "-9223372036854775808", "9007199254740993"};
        static constexpr const char* kStrings[] = {R"("a")", R"("\u00e9")", R"("\ud83d\ude00")", R"("\n\"")",
                                                   R"("")", R"("inner")"};
        switch (next() % (depth > 4 ? 5 : 8)) {
            case 0: return "null";
            case 1: return next() % 2 ? "true" : "false";
            case 2: return kNumbers[next() % std::size(kNumbers)];
            case 3:
            case 4: return kStrings[next() % std::size(kStrings)];
            case 5:
            case 6: {
                std::string text = "[";
                // The count is drawn once, before the loop, so the nested calls to next cannot
                // change it. Zero is possible and gives an empty array.
                for (std::uint64_t i = 0, n = next() % 4; i < n; ++i) {
                    if (i > 0) text += next() % 8 ? "," : " ,\n";
                    text += document(depth + 1);
                }
                return text + "]";
            }
            default: {
                std::string text = "{";
                for (std::uint64_t i = 0, n = next() % 4; i < n; ++i) {
                    if (i > 0) text += ",";
                    // With only three possible names, members of one object often share a key,
                    // which tests that both parsers settle duplicates in the same way.
                    text += "\"k" + std::to_string(next() % 3) + (next() % 4 ? "\":" : "\" :\t");
                    text += document(depth + 1);
                }
                return text + "}";
            }
        }
    }

    // Makes zero, one or two single-byte edits, so some documents stay as they were and the
    // damaged ones are still close to JSON, where two parsers are most likely to differ.
    void mutate(std::string& text) {
        // Only characters that mean something in JSON, plus a few that do not belong. All are
        // ASCII, so no edit inserts a broken UTF-8 sequence.
        static constexpr std::string_view kAlphabet = "{}[],:\"\\ -+.0123456789eEnultrfasx\t\n";
        // The check for an empty text guards the modulo below: erasing the only byte of "0" leaves
        // size 0, and a second edit would divide by zero.
        for (std::uint64_t m = 0, count = next() % 3; m < count && !text.empty(); ++m) {
            const std::size_t at = next() % text.size();
            const char c = kAlphabet[next() % kAlphabet.size()];
            switch (next() % 3) {
                case 0: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
                case 1: text.erase(at, 1); break;
                default: text[at] = c; break;
            }
        }
    }

private:
    std::uint64_t next() {  // SplitMix64
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // The fixed seed makes the documents repeatable. The state moves on with each draw, so one
    // source must serve the whole loop; a new one per round would give the same document again and
    // again.
    std::uint64_t state_ = 2024;
};

// Builds a nlohmann tree through the pull interface: look at the kind of the next value, then call
// the read that fits it. Compounds recurse, and the reader's nesting budget bounds the recursion,
// since entering one level too many returns an error. The first error is passed up unchanged.
JsonResult<nlohmann::json> read_tree(JsonReader& r) {
    using velunor::Err;
    using nlohmann::json;
    auto kind = r.peek_value();
    if (!kind) return Err(kind.error());
    switch (*kind) {
        case JsonValueKind::Null: {
            auto s = r.read_null();
            if (!s) return Err(s.error());
            return json(nullptr);
        }
        case JsonValueKind::Bool: {
            auto b = r.read_bool();
            if (!b) return Err(b.error());
            return json(*b);
        }
        case JsonValueKind::String: {
            auto s = r.read_string();
            if (!s) return Err(s.error());
            // The tree needs its own copy, because read_string hands out a view.
            return json(std::string(*s));
        }
        case JsonValueKind::Number: {
            auto n = r.read_number();
            if (!n) return Err(n.error());
            // The three kinds stay apart, so 64-bit integers reach the tree exactly and are not
            // rounded to a double first.
            if (n->kind == JsonNumber::Kind::Unsigned) return json(n->unsigned_value);
            if (n->kind == JsonNumber::Kind::Negative) return json(n->negative_value);
            return json(n->float_value);
        }
        case JsonValueKind::Array: {
            if (auto s = r.enter_array("a sequence"); !s) return Err(s.error());
            json array = json::array();
            for (;;) {
                auto more = r.next_element();
                if (!more) return Err(more.error());
                // A false value means the closing bracket has been read, which is the normal end
                // of the array. A failed result, tested just before, means broken text.
                if (!*more) return array;
                auto value = read_tree(r);
                if (!value) return value;
                array.push_back(std::move(*value));
            }
        }
        case JsonValueKind::Object: {
            if (auto s = r.enter_object("a map"); !s) return Err(s.error());
            json object = json::object();
            for (;;) {
                auto key = r.next_key();
                if (!key) return Err(key.error());
                // Two layers are unwrapped here: the result, which says whether reading worked,
                // and the optional inside it, which is empty once the object has closed.
                if (!*key) return object;
                // The key is copied before the recursive call, so that it stays valid while the
                // reader moves on through the member's value.
                std::string name(**key);
                auto value = read_tree(r);
                if (!value) return value;
                // Assignment lets a later duplicate replace an earlier one, as nlohmann's own
                // parser does. With insert or emplace the first would win and the trees would
                // differ.
                object[name] = std::move(*value);
            }
        }
    }
    // Each case above returns, so this line is reached only for a kind that is not listed there,
    // and gives a null value.
    return json();
}

TEST(CoreJsonReader, AgreesWithAnIndependentParser) {
    DocumentSource source;
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string text = source.document();
        source.mutate(text);
        const auto mine = read_json_document(text, read_tree);
        // Without exceptions a syntax error gives a discarded value, so both parsers can be
        // compared by a simple yes or no.
        const nlohmann::json peer = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
        ASSERT_EQ(mine.ok(), !peer.is_discarded()) << text << (mine.ok() ? "" : " -> " + mine.error().display());
        // At this point both have refused the text. The error messages are not compared, as each
        // parser has its own wording.
        if (!mine.ok()) continue;
        ++accepted;
        // This equality treats 0.0 and -0.0 as the same and compares integers with floats by
        // value. Signs of zero and exact bits are covered by the tests that use same_bits.
        ASSERT_EQ(*mine, peer) << text;
        // Skipping accepts whatever reading accepts.
        ASSERT_TRUE(read_json_document(text, kSkip).ok()) << text;
    }
    // Both outcomes must be well represented for the comparison to mean something.
    EXPECT_GT(accepted, 2000);
    // Together the bounds ask for 10 to 90 percent accepted texts out of 20000. A change to the
    // generator or the mutations that tips the balance fails here.
    EXPECT_LT(accepted, 18000);
}

// ---- vectors -----------------------------------------------------------------------------------

JsonResult<Vec> read_vector(std::string_view text, int depth = JsonReader::kDefaultDepth) {
    // Goes through read_json_document, so the vector has to be the entire text; anything but white
    // space behind it is an error.
    return read_json_document(text, read_json_vector3, depth);
}

TEST(CoreJsonVector, AcceptedForms) {
    const struct {
        std::string text;
        Vec expected;
    } cases[] = {
        {R"({"inner":[1.0,2.0,3.0]})", {1, 2, 3}},
        {R"({ "inner" : [ 1 , 2 , 3 ] })", {1, 2, 3}},
        {"[[1,2,3]]", {1, 2, 3}},
        {" \t\r\n[ [\n1,\t2 ,3\r]\n]\n", {1, 2, 3}},
        {"\n{\r\n\"inner\"\t:\n[1,2,3]\n}\t", {1, 2, 3}},
        {R"({"note":"x","inner":[0,0,1],"extra":{"a":[1,2]}})", {0, 0, 1}},
        {R"({"a":null,"b":[true,false,{"c":"]"}],"inner":[4,5,6],"d":-1e400})", {4, 5, 6}},
        {R"({"inner":[-0,1e+16,6378.137]})", {-0.0, 1e16, 6378.137}},
        {R"({"\u0069nner":[1,2,3]})", {1, 2, 3}},
        {R"({"inner":[1e-400,-1e-400,5e-324]})", {0.0, -0.0, std::numeric_limits<double>::denorm_min()}},
        {R"({"inner":[18446744073709551615,-9223372036854775808,1E2]})",
         {18446744073709551615.0, -9223372036854775808.0, 100.0}},
        // The object takes one level and the skipped arrays the other 127 of the default budget.
        {R"({"x":)" + std::string(127, '[') + std::string(127, ']') + R"(,"inner":[7,8,9]})", {7, 8, 9}},
    };
    for (const auto& c : cases) {
        const auto v = read_vector(c.text);
        ASSERT_TRUE(v.ok()) << c.text << ": " << v.error().display();
        for (int i = 0; i < 3; ++i) {
            // Bits are compared because two of the rows expect -0.0 in a component.
            EXPECT_TRUE(same_bits((*v)[i], c.expected[i])) << c.text << " component " << i << " = " << (*v)[i];
        }
    }
}

TEST(CoreJsonVector, Refusals) {
    // The place of a length error shows when it is noticed. With [1,2] it is the closing bracket,
    // column 14. With [1,2,3,4] it is the start of the fourth element, column 17, and the length
    // given is 3, the number of components read. That element is not parsed, so "x" as a fifth
    // changes nothing.
    const std::pair<std::string, std::string> cases[] = {
        {"{}", "missing field `inner` at line 1 column 2"},
        {R"({"Inner":[1,2,3]})", "missing field `inner` at line 1 column 17"},
        {R"({"inner ":[1,2,3]})", "missing field `inner` at line 1 column 18"},
        // The second "inner" is refused before its colon or value is looked at.
        {R"({"inner":[1,2,3],"inner":"x"})", "duplicate field `inner` at line 1 column 24"},
        {R"({"inner":[1,2,3],"inner")", "duplicate field `inner` at line 1 column 24"},
        {R"({"inner":[1,2,3],"inner":[1e400,)", "duplicate field `inner` at line 1 column 24"},
        {"[]", "invalid length 0, expected struct CartesianVector with 1 element at line 1 column 2"},
        {"[[1,2,3],[4,5,6]]", "trailing characters at line 1 column 10"},
        {"[[1,2,3],]", "trailing comma at line 1 column 10"},
        {"[[1,2,3],", "trailing characters at line 1 column 9"},
        {"[[1,2,3] x", "trailing characters at line 1 column 10"},
        {"[[1,2,3]", "EOF while parsing a list at line 1 column 8"},
        {"[5]", "invalid type: integer `5`, expected a matrix array at line 1 column 2"},
        {R"({"inner":[1,2]})", "invalid length 2, expected a matrix array at line 1 column 14"},
        {R"({"inner":[1]})", "invalid length 1, expected a matrix array at line 1 column 12"},
        {R"({"inner":[]})", "invalid length 0, expected a matrix array at line 1 column 11"},
        {R"({"inner":[1,2,3,4]})", "invalid length 3, expected a matrix array at line 1 column 17"},
        {R"({"inner":[1,2,3,4,"x"]})", "invalid length 3, expected a matrix array at line 1 column 17"},
        {R"({"inner":[1,2,3,"x"]})", "invalid type: string \"x\", expected f64 at line 1 column 19"},
        {R"({"inner":[1,2,3,]})", "trailing comma at line 1 column 17"},
        {R"({"inner":[1,2 3]})", "expected `,` or `]` at line 1 column 15"},
        {R"({"inner":[null,0,0]})", "invalid type: null, expected f64 at line 1 column 14"},
        {R"({"inner":[1e400,0,0]})", "number out of range at line 1 column 15"},
        {R"({"inner":[01,2,3]})", "invalid number at line 1 column 12"},
        {R"({"inner":[1.,2,3]})", "invalid number at line 1 column 13"},
        {R"({"inner":[1e,2,3]})", "invalid number at line 1 column 13"},
        {R"({"inner":[-,2,3]})", "invalid number at line 1 column 12"},
        {R"({"inner":[+1,2,3]})", "expected value at line 1 column 11"},
        {R"({"inner":{"x":1}})", "invalid type: map, expected a matrix array at line 1 column 10"},
        {R"({"inner":"x"})", "invalid type: string \"x\", expected a matrix array at line 1 column 12"},
        {"5", "invalid type: integer `5`, expected struct CartesianVector at line 1 column 1"},
        {"null", "invalid type: null, expected struct CartesianVector at line 1 column 4"},
        {"true", "invalid type: boolean `true`, expected struct CartesianVector at line 1 column 4"},
        {R"("v")", "invalid type: string \"v\", expected struct CartesianVector at line 1 column 3"},
        {"-2.5", "invalid type: floating point `-2.5`, expected struct CartesianVector at line 1 column 4"},
        {"x", "expected value at line 1 column 1"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {R"({"inner":[1,2,3]})" " x", "trailing characters at line 1 column 19"},
        {R"({"inner":[1,2,3])", "EOF while parsing an object at line 1 column 16"},
        {R"({"inner" [1,2,3]})", "expected `:` at line 1 column 10"},
        {R"({"inner":[1,2,3] "a":1})", "expected `,` or `}` at line 1 column 18"},
        {R"({"inner":[1,2,3],})", "trailing comma at line 1 column 18"},
        {R"({inner:[1,2,3]})", "key must be a string at line 1 column 2"},
        {"{\n  \"inner\": [1, 2]\n}", "invalid length 2, expected a matrix array at line 2 column 17"},
        // A member before "inner" fails with its own error, whatever follows it.
        {R"({"a":[1,2,"x\q"],"inner":[1,2,3]})", "invalid escape at line 1 column 14"},
        {R"({"a":[1,2,"x],"inner":[1,2,3]})", "expected `,` or `]` at line 1 column 16"},
        {R"({"x":)" + std::string(128, '[') + std::string(128, ']') + R"(,"inner":[7,8,9]})",
         "recursion limit exceeded at line 1 column 133"},
    };
    for (const auto& [text, expected] : cases) {
        const auto v = read_vector(text);
        ASSERT_FALSE(v.ok()) << text;
        EXPECT_EQ(v.error().display(), expected) << text;
    }
}

TEST(CoreJsonVector, EachOpenCompoundTakesALevel) {
    // The outer object or array takes one level and the triple inside it the second, so a budget
    // of 2 is just enough for both shapes.
    EXPECT_TRUE(read_vector(R"({"inner":[1,2,3]})", 2).ok());
    EXPECT_TRUE(read_vector("[[1,2,3]]", 2).ok());
    // With one level the outer brace still opens and the failure comes at the inner bracket,
    // column 10. In the array form that bracket is at column 2.
    EXPECT_EQ(read_vector(R"({"inner":[1,2,3]})", 1).error().display(),
              "recursion limit exceeded at line 1 column 10");
    EXPECT_EQ(read_vector("[[1,2,3]]", 1).error().display(), "recursion limit exceeded at line 1 column 2");
    // A budget of 0 refuses even the outermost brace, before the missing "inner" could be noticed.
    EXPECT_EQ(read_vector("{}", 0).error().display(), "recursion limit exceeded at line 1 column 1");
}

TEST(CoreJsonVector, ReaderStopsJustAfterTheValue) {
    // Record readers read vectors as members: the reader must leave the rest to them.
    JsonReader reader(R"({"position":{"inner":[1,2,3]} ,"velocity":[[4,5,6]]})");
    ASSERT_TRUE(reader.enter_object("struct CartesianState").ok());
    std::vector<Vec> vectors;
    // The usual loop for a record: next_key moves past commas and colons, then the vector reader
    // takes exactly one value. If it stopped short or swallowed the comma behind its value, the
    // following next_key would fail.
    for (;;) {
        auto key = reader.next_key();
        ASSERT_TRUE(key.ok()) << key.error().display();
        if (!*key) break;
        auto v = read_json_vector3(reader);
        ASSERT_TRUE(v.ok()) << v.error().display();
        vectors.push_back(*v);
    }
    EXPECT_TRUE(reader.finish().ok());
    // All levels taken by the outer object and by both vectors must have been given back. A level
    // kept by either shape would add up over a long list of records and end in a false recursion
    // error.
    EXPECT_EQ(reader.remaining_depth(), JsonReader::kDefaultDepth);
    EXPECT_EQ(vectors, (std::vector<Vec>{{1, 2, 3}, {4, 5, 6}}));
}

TEST(CoreJsonVector, WrittenVectorsReadBackBitForBit) {
    // Hand-picked values that are easily damaged by printing: 0.1 + 0.2 needs 17 significant
    // digits, the limits cover the largest, the smallest normal and the smallest subnormal double,
    // and 1e-5 and 9.999999999999999e15 lie next to the switch to exponent notation.
    std::vector<Vec> vectors = {
        {6378.137, -0.5, 1e-6},
        {-0.0, 0.0, 1e16},
        {0.1 + 0.2, 1.0 / 3.0, -2.0 / 3.0},
        {std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
         std::numeric_limits<double>::denorm_min()},
        {1e-5, 9.999999999999999e15, 123456789.123456789},
    };
    // And a spread of magnitudes from a fixed pseudo-random stream.
    std::uint64_t state = 7;
    for (int i = 0; i < 200; ++i) {
        Vec v{};
        for (double& x : v) {
            // A linear congruential step that wraps modulo 2^64. It runs once per component, so
            // the x, y and z of a vector differ.
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            // Shifting by 11 leaves 53 bits, which a double holds exactly. Scaling by 2^-53 gives
            // a number from 0 to just under 1, and subtracting 0.5 makes both signs appear. The
            // remainder then picks a power of two from -60 to 59; a remainder of 0, for example,
            // scales by 2^-60.
            x = std::ldexp(static_cast<double>(state >> 11) * 0x1p-53 - 0.5, static_cast<int>(state % 120) - 60);
        }
        vectors.push_back(v);
    }
    for (const Vec& v : vectors) {
        std::string text;
        write_vector(text, v);
        const auto back = read_vector(text);
        ASSERT_TRUE(back.ok()) << text << ": " << back.error().display();
        // The text must have enough digits to single out each double, so even a difference in the
        // last bit fails.
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(same_bits((*back)[i], v[i])) << text;
    }
}

// The round trip is one-way for NaN: the writer still produces valid JSON, but null is no f64, so
// the reader refuses it instead of making up a number. Column 14 is the last letter of null.
TEST(CoreJsonVector, NonFiniteComponentsDoNotReadBack) {
    std::string text;
    write_vector(text, Vec{kNaN, 1.0, 2.0});
    EXPECT_EQ(text, R"({"inner":[null,1.0,2.0]})");
    EXPECT_EQ(read_vector(text).error().display(), "invalid type: null, expected f64 at line 1 column 14");
}

}  // namespace test_core_json
}  // namespace
