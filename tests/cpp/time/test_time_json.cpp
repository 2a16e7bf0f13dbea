// The JSON form of epochs: writing and reading.
#include <gtest/gtest.h>

#include "time/epoch_json.hpp"

namespace velunor::time {
namespace {
namespace test_time_json {

using TS = TimeSystem;
// Epochs are written to JSON, read back, and read from hand-written text in both accepted and
// refused forms. The canonical form runs through all the cases: days from -M to M and nanoseconds
// from 0 to D - 1. Reading brings other integer values into that form, while malformed input comes
// back as an error result whose message is compared where the wording matters.
constexpr std::int64_t D = kNanosPerDay;
constexpr std::int64_t M = kMaxDays;

TEST(TimeJson, WritesCompactMembersInOrder) {
    EXPECT_EQ(epoch_to_json({60000, 0, TS::TT}), R"({"days":60000,"nanoseconds":0,"time_system":"TT"})");
    EXPECT_EQ(epoch_to_json({-M, 0, TS::GPS}), R"({"days":-106751991167300,"nanoseconds":0,"time_system":"GPS"})");
    std::string document;
    core::JsonCompound object = core::JsonCompound::object(document);
    // An epoch that is present nests as an object, and an absent one is still written, as null, so
    // the member never disappears. The document is complete only after end() has closed the
    // object.
    write_json_optional_epoch_field(object, "epoch", ModifiedJulianDate{1, 2, TS::UTC});
    write_json_optional_epoch_field(object, "until", std::nullopt);
    object.end();
    EXPECT_EQ(document, R"({"epoch":{"days":1,"nanoseconds":2,"time_system":"UTC"},"until":null})");
}

TEST(TimeJson, RoundTripsEveryCanonicalEpoch) {
    for (TS system : kAllTimeSystems) {
        // Three samples per time system: the last nanosecond of the greatest day, the first of the
        // least day, and an ordinary value between them.
        for (const ModifiedJulianDate e : {ModifiedJulianDate{M, D - 1, system}, ModifiedJulianDate{-M, 0, system},
                                           ModifiedJulianDate{60000, 123'456'789, system}}) {
            const std::string text = epoch_to_json(e);
            EXPECT_EQ(epoch_from_json_text(text).value(), e) << text;
        }
    }
}

// Members may come in any order, or as an array in the order days, nanoseconds, time system.
// Nanoseconds outside a day carry into the days: 0 days and -1 ns become day -1 with D - 1 ns, and
// 5 days plus 86400000000000 ns become day 6 with 0 ns. A day count beyond M that still fits 64
// bits clamps to the last canonical instant. Unknown members are skipped, and the time system may
// also be an object with one key holding null.
TEST(TimeJson, AcceptedShapes) {
    const struct {
        const char* text;
        ModifiedJulianDate expected;
    } cases[] = {
        {R"({"time_system":"UTC","nanoseconds":0,"days":60000})", {60000, 0, TS::UTC}},
        {R"([60000, 0, "UTC"])", {60000, 0, TS::UTC}},
        {R"({"days":0,"nanoseconds":-1,"time_system":"TAI"})", {-1, D - 1, TS::TAI}},
        {R"({"days":5,"nanoseconds":86400000000000,"time_system":"TT"})", {6, 0, TS::TT}},
        {R"({"days":1,"nanoseconds":2,"time_system":"UTC","note":[1,2]})", {1, 2, TS::UTC}},
        {R"({"note":{"deep":[{"x":null}]},"days":1,"nanoseconds":2,"time_system":{"UT1":null}})", {1, 2, TS::UT1}},
        {R"({"days":9223372036854775807,"nanoseconds":0,"time_system":"TDB"})", {M, D - 1, TS::TDB}},
        {" \n [ -1 , 5 , {\"GPS\" : null} ] \t", {-1, 5, TS::GPS}},
    };
    // The assertion stops the test before a failed result is dereferenced.
    for (const auto& c : cases) {
        auto from_text = epoch_from_json_text(c.text);
        ASSERT_TRUE(from_text.ok()) << c.text << ": " << from_text.error().display();
        EXPECT_EQ(*from_text, c.expected) << c.text;
    }
}

TEST(TimeJson, RefusalsFromText) {
    // Shared tail of the unknown-variant messages; names match case-sensitively, so "utc" is
    // refused like "GMT".
    const std::string variants = "expected one of `UTC`, `TAI`, `TT`, `UT1`, `TDB`, `GPS`";
    const struct {
        const char* text;
        std::string message;  // without the position
    } cases[] = {
        {R"({"nanoseconds":0,"time_system":"UTC"})", "missing field `days`"},
        {R"({"days":0,"time_system":"UTC"})", "missing field `nanoseconds`"},
        {R"({"days":0,"nanoseconds":0})", "missing field `time_system`"},
        {R"({"days":0,"days":1,"nanoseconds":0,"time_system":"UTC"})", "duplicate field `days`"},
        {R"([1, 2])", "invalid length 2, expected struct RawModifiedJulianDate with 3 elements"},
        {R"([])", "invalid length 0, expected struct RawModifiedJulianDate with 3 elements"},
        {R"({"days":0,"nanoseconds":0,"time_system":"utc"})", "unknown variant `utc`, " + variants},
        {R"({"days":0,"nanoseconds":0,"time_system":"GMT"})", "unknown variant `GMT`, " + variants},
        {R"({"days":0,"nanoseconds":0,"time_system":{"GMT":null}})", "unknown variant `GMT`, " + variants},
        {R"({"days":1.5,"nanoseconds":0,"time_system":"UTC"})", "invalid type: floating point `1.5`, expected i64"},
        {R"({"days":"1","nanoseconds":0,"time_system":"UTC"})", "invalid type: string \"1\", expected i64"},
    };
    for (const auto& c : cases) {
        auto parsed = epoch_from_json_text(c.text);
        ASSERT_FALSE(parsed.ok()) << c.text;
        EXPECT_EQ(parsed.error().message(), c.message) << c.text;
        EXPECT_NE(parsed.error().display().find(" at line 1 column "), std::string::npos) << parsed.error().display();
    }
    // Refused by the reader's own rules: extra elements, exponents, out-of-range integers,
    // wrong root, time-system indices, trailing text, deep nesting.
    for (const char* text : {R"([1, 2, "UTC", 4])", R"({"days":1e3,"nanoseconds":0,"time_system":"UTC"})",
                             R"({"days":9223372036854775808,"nanoseconds":0,"time_system":"UTC"})", "5", "null",
                             R"([1, 2, 2])", R"([1, 2, "UTC"] x)", R"({"days":1,"nanoseconds":2,"time_system":{"UTC":1}})"}) {
        // Only the refusal is checked here, not its wording. The day count 9223372036854775808 is
        // one past the 64-bit maximum, so it fails, whereas 9223372036854775807 is accepted and
        // clamped.
        EXPECT_FALSE(epoch_from_json_text(text).ok()) << text;
    }
    // The 200 brackets are balanced and sit under an unknown member, so depth alone is left as the
    // ground for refusal: skipped values count towards the nesting limit too.
    std::string deep = R"({"days":1,"nanoseconds":2,"time_system":"UTC","x":)";
    for (int k = 0; k < 200; ++k) deep += '[';
    for (int k = 0; k < 200; ++k) deep += ']';
    deep += '}';
    EXPECT_FALSE(epoch_from_json_text(deep).ok());
}

}  // namespace test_time_json
}  // namespace
}  // namespace velunor::time
