// Field-by-field debug texts: value kinds, the one-line and multi-line forms, nesting, precision.
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/debug_text.hpp"

namespace velunor_debug_test {

using namespace velunor::core;

// Records shaped like the library's own, written the way their owners write them.
struct Vector3 {
    std::array<double, 3> inner;
};

// The name in the text is the string passed here, not the C++ type's name. Overloads like this one
// sit in the namespace of their type, which is how the templates in `velunor::core` find them, by
// argument-dependent lookup.
void write_debug_text(std::string& out, const Vector3& v, const DebugOptions& options) {
    DebugStruct(out, "CartesianVector", options).field("inner", std::span<const double>(v.inner)).finish();
}

struct Epoch {
    std::int64_t days;
    std::int64_t nanoseconds;
};

// `time_system` has no member behind it: a writer may add fields of its own. `debug_verbatim`
// writes the text without quotes, as `UTC`, where an ordinary string would come out as `"UTC"`.
void write_debug_text(std::string& out, const Epoch& e, const DebugOptions& options) {
    DebugStruct(out, "ModifiedJulianDate", options)
        .field("days", e.days)
        .field("nanoseconds", e.nanoseconds)
        .field("time_system", debug_verbatim("UTC"))
        .finish();
}

struct State {
    Epoch epoch;
    Vector3 position;
    std::optional<Vector3> velocity;
    std::optional<Vector3> acceleration;
    ReferenceFrame reference_frame;
};

// Fields appear in the order of these calls, not in that of the members. Nested records go through
// their own writers, and an optional is wrapped as `Some(...)` or written as `None`.
void write_debug_text(std::string& out, const State& s, const DebugOptions& options) {
    DebugStruct(out, "CartesianState", options)
        .field("epoch", s.epoch)
        .field("position", s.position)
        .field("velocity", s.velocity)
        .field("acceleration", s.acceleration)
        .field("reference_frame", s.reference_frame)
        .finish();
}

struct Constraints {
    double maximum_target_angle;
    bool allow_target_eclipse;
    bool allow_sensor_eclipse;
    std::optional<double> range;
};

void write_debug_text(std::string& out, const Constraints& c, const DebugOptions& options) {
    DebugStruct(out, "SensorConstraints", options)
        .field("maximum_target_angle", c.maximum_target_angle)
        .field("allow_target_eclipse", c.allow_target_eclipse)
        .field("allow_sensor_eclipse", c.allow_sensor_eclipse)
        .field("range", c.range)
        // A value whose text comes from a writer of its own, as a span's does.
        .field("minimum_duration",
               [](std::string& text, const DebugOptions& o) {
                   // Uses the options handed to the callback, not the outer ones, because those
                   // belong to the place where this value is written.
                   DebugStruct(text, "TimeSpan", o).field("days", 0).field("nanoseconds", 0).finish();
               })
        .finish();
}

// `kEpochText` below is the text of this state's epoch, so the two have to be changed together.
const State kTemeState{{60000, 0}, {{1.0, 2.0, 3.0}}, std::nullopt, std::nullopt, ReferenceFrame::TEME};
constexpr char kEpochText[] = "ModifiedJulianDate { days: 60000, nanoseconds: 0, time_system: UTC }";

struct TextCase {
    std::string actual;
    std::string expected;
};

// A failed row is reported by its index from 0, and the rows after it are still checked.
void expect_cases(const std::vector<TextCase>& cases) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i].actual, cases[i].expected) << "case " << i;
    }
}

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(CoreDebugText, LeafValues) {
    // Very small and very large numbers switch to an exponent: 0.0001 is written out, 0.00001
    // becomes `1e-5` and 1e16 stays `1e16`. Whole floats keep `.0`, which tells them from
    // integers. A `uint8_t` is written as a number, not as a character. An optional that holds an
    // empty optional gives `Some(None)`, so the two levels stay distinct.
    expect_cases({
        {to_debug_text(0.0001), "0.0001"},
        {to_debug_text(0.00001), "1e-5"},
        {to_debug_text(1e16), "1e16"},
        {to_debug_text(12345.0), "12345.0"},
        {to_debug_text(2.5e-5), "2.5e-5"},
        {to_debug_text(-0.0), "-0.0"},
        {to_debug_text(6378.137), "6378.137"},
        {to_debug_text(std::numeric_limits<double>::quiet_NaN()), "NaN"},
        {to_debug_text(kInf), "inf"},
        {to_debug_text(-kInf), "-inf"},
        {to_debug_text(std::int64_t{-42}), "-42"},
        {to_debug_text(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {to_debug_text(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {to_debug_text(std::uint8_t{200}), "200"},
        {to_debug_text(true), "true"},
        {to_debug_text(false), "false"},
        {to_debug_text(std::string_view("ISS \"ZARYA\"\n")), "\"ISS \\\"ZARYA\\\"\\n\""},
        {to_debug_text(std::string("x")), "\"x\""},
        {to_debug_text(debug_verbatim("TEME")), "TEME"},
        {to_debug_text(ReferenceFrame::J2000), "J2000"},
        {to_debug_text(std::optional<double>(0.5)), "Some(0.5)"},
        {to_debug_text(std::optional<double>()), "None"},
        {to_debug_text(std::optional<std::optional<int>>(std::optional<int>())), "Some(None)"},
        {to_debug_text(std::vector<double>{}), "[]"},
        {to_debug_text(std::vector<int>{1, -2}), "[1, -2]"},
        {to_debug_text(std::array<bool, 2>{true, false}), "[true, false]"},
        {to_debug_text(std::vector<std::optional<double>>{0.5, std::nullopt}), "[Some(0.5), None]"},
    });
}

TEST(CoreDebugText, OneLineRecords) {
    // In the one-line form a record has spaces inside its braces and no comma after the last
    // field; lists have no inner spaces.
    expect_cases({
        {to_debug_text(Vector3{{1.0, 2.0, 3.0}}), "CartesianVector { inner: [1.0, 2.0, 3.0] }"},
        {to_debug_text(kTemeState),
         std::string("CartesianState { epoch: ") + kEpochText +
             ", position: CartesianVector { inner: [1.0, 2.0, 3.0] }, velocity: None, acceleration: None, "
             "reference_frame: TEME }"},
        {to_debug_text(State{{1, 2}, {{0.0, 0.0, 0.0}}, Vector3{{1e-5, 1e16, -0.5}}, std::nullopt,
                             ReferenceFrame::ITRF}),
         "CartesianState { epoch: ModifiedJulianDate { days: 1, nanoseconds: 2, time_system: UTC }, "
         "position: CartesianVector { inner: [0.0, 0.0, 0.0] }, "
         "velocity: Some(CartesianVector { inner: [1e-5, 1e16, -0.5] }), acceleration: None, "
         "reference_frame: ITRF }"},
        {to_debug_text(Constraints{0.5, true, false, std::nullopt}),
         "SensorConstraints { maximum_target_angle: 0.5, allow_target_eclipse: true, "
         "allow_sensor_eclipse: false, range: None, minimum_duration: TimeSpan { days: 0, nanoseconds: 0 } }"},
    });
}

TEST(CoreDebugText, EmptyRecordAndTuple) {
    std::string out;
    // Without fields just the name is written, with no braces or parentheses. The spaces come from
    // the test, as the writers add no separator of their own.
    DebugStruct(out, "Marker", {}).finish();
    out += ' ';
    DebugTuple(out, "Unit", {}).finish();
    out += ' ';
    DebugTuple(out, "Pair", {}).field(1).field(std::string_view("b")).finish();
    EXPECT_EQ(out, "Marker Unit Pair(1, \"b\")");

    std::string alternate;
    // With no fields there is nothing to break over lines, so the multi-line form gives the same
    // text.
    DebugStruct(alternate, "Marker", {.alternate = true}).finish();
    EXPECT_EQ(alternate, "Marker");
}

TEST(CoreDebugText, MultiLineForm) {
    const DebugOptions alternate{.alternate = true};
    // Each level indents by four spaces and each entry ends in a comma, the last one too. `Some(`
    // opens a level of its own: the velocity's 0.5 sits under the field, the `Some`, the record
    // and the list, so it has 4 x 4 = 16 spaces. Empty lists and `None` stay on one line.
    expect_cases({
        {to_debug_text(Vector3{{1.0, 2.0, 3.0}}, alternate),
         "CartesianVector {\n"
         "    inner: [\n"
         "        1.0,\n"
         "        2.0,\n"
         "        3.0,\n"
         "    ],\n"
         "}"},
        {to_debug_text(State{{60000, 0}, {{1.0, 2.0, 3.0}}, Vector3{{0.5, 0.0, 0.0}}, std::nullopt,
                             ReferenceFrame::TEME},
                       alternate),
         "CartesianState {\n"
         "    epoch: ModifiedJulianDate {\n"
         "        days: 60000,\n"
         "        nanoseconds: 0,\n"
         "        time_system: UTC,\n"
         "    },\n"
         "    position: CartesianVector {\n"
         "        inner: [\n"
         "            1.0,\n"
         "            2.0,\n"
         "            3.0,\n"
         "        ],\n"
         "    },\n"
         "    velocity: Some(\n"
         "        CartesianVector {\n"
         "            inner: [\n"
         "                0.5,\n"
         "                0.0,\n"
         "                0.0,\n"
         "            ],\n"
         "        },\n"
         "    ),\n"
         "    acceleration: None,\n"
         "    reference_frame: TEME,\n"
         "}"},
        {to_debug_text(std::vector<int>{}, alternate), "[]"},
        {to_debug_text(std::optional<double>(), alternate), "None"},
        {to_debug_text(std::optional<double>(0.5), alternate), "Some(\n    0.5,\n)"},
    });
}

TEST(CoreDebugText, MultiLineFormStartsAtTheGivenDepth) {
    // A record written as the value of a field two levels down indents relative to that level.
    const DebugOptions nested{.alternate = true, .indent = 2};
    // Fields sit one level below the given depth, at (2 + 1) x 4 = 12 spaces, and the closing
    // brace at 2 x 4 = 8. The first line gets no indent, because in a nested record it follows the
    // field's name.
    EXPECT_EQ(to_debug_text(Epoch{1, 2}, nested),
              "ModifiedJulianDate {\n"
              "            days: 1,\n"
              "            nanoseconds: 2,\n"
              "            time_system: UTC,\n"
              "        }");
}

TEST(CoreDebugText, PrecisionAppliesToEveryFloat) {
    const DebugOptions two{.precision = 2};
    // 0.125 and 1.25 are exact in binary, so they lie halfway between two results and go to the
    // even digit: 0.12 and 1.2. A precision also turns off the exponent, so 1e16 is written in
    // full and 1e-5 becomes `0.000` with three digits. Infinity and integers are unaffected, and
    // the setting reaches floats inside lists, optionals and nested records.
    expect_cases({
        {to_debug_text(0.125, two), "0.12"},
        {to_debug_text(-0.0, DebugOptions{.precision = 1}), "-0.0"},
        {to_debug_text(1e16, DebugOptions{.precision = 0}), "10000000000000000"},
        {to_debug_text(kInf, two), "inf"},
        {to_debug_text(std::int64_t{7}, two), "7"},
        {to_debug_text(State{{60000, 5}, {{1.0, 2.5, 1e-5}}, Vector3{{6378.137, 0.0, -1.0}}, std::nullopt,
                             ReferenceFrame::GCRS},
                       DebugOptions{.precision = 3}),
         "CartesianState { epoch: ModifiedJulianDate { days: 60000, nanoseconds: 5, time_system: UTC }, "
         "position: CartesianVector { inner: [1.000, 2.500, 0.000] }, "
         "velocity: Some(CartesianVector { inner: [6378.137, 0.000, -1.000] }), acceleration: None, "
         "reference_frame: GCRS }"},
        {to_debug_text(Vector3{{0.5, 1.25, 2.0}}, DebugOptions{.alternate = true, .precision = 1}),
         "CartesianVector {\n"
         "    inner: [\n"
         "        0.5,\n"
         "        1.2,\n"
         "        2.0,\n"
         "    ],\n"
         "}"},
    });
}

TEST(CoreDebugText, AppendsToExistingText) {
    std::string out = "no state at epoch ";
    // Writers append to the string and never clear it, so a caller can build a message around a
    // record.
    write_debug_text(out, kTemeState.epoch, DebugOptions{});
    EXPECT_EQ(out, std::string("no state at epoch ") + kEpochText);
}

}  // namespace velunor_debug_test
