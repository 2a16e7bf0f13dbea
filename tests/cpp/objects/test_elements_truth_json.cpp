// The JSON forms of ephemerides, truth objects, scenario artefacts and scenario events with their
// maneuver, separation and launch payloads: writing, bit-exact round trips, the reading rules and
// their error texts, and the event order of a built artefact.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "elements/cartesian_json.hpp"
#include "elements/ephemeris/ephemeris_json.hpp"
#include "objects/launch/launch_scenario_report.hpp"
#include "objects/maneuver_event.hpp"
#include "objects/truth_object/truth_object.hpp"
#include "time/epoch_json.hpp"

namespace velunor::elements {
namespace {
namespace test_elements_truth_json {

using core::ReferenceFrame;
using events::ManeuverEvent;
using events::launch::LaunchScenarioReport;
using time::ModifiedJulianDate;
using time::TimeSystem;

// This text is pasted into both the inputs and the expected output, so it must match the writer's
// member order and spacing to the character. It is 50 characters long, and the fixed column
// numbers in the error cases below count them.
constexpr const char* kEpoch = R"({"days":57745,"nanoseconds":0,"time_system":"UTC"})";

// The values are hard to print and read back: 0.1 + 0.2 is 0.30000000000000004 as a double, and
// the smallest subnormal and -1e-300 get lost if a writer rounds or uses a fixed number of
// decimals. Only the time and the first coordinate vary between knots.
CartesianState knot(std::int64_t nanoseconds, double x) {
    return CartesianState{ModifiedJulianDate{57745, nanoseconds, TimeSystem::UTC}, {{x, 0.1 + 0.2, -1e-300}},
                          CartesianVector{{7.5, std::numeric_limits<double>::denorm_min(), 1e-16}}, std::nullopt,
                          ReferenceFrame::TEME};
}

// Both optional parts, provenance and timeline, are filled in so that a round trip covers them.
// Tests that need an absent or bad member change a copy of this object.
TruthObject sample_truth() {
    TruthObject truth;
    // The quote and the line feed must be escaped when written, or the id would end its JSON
    // string early.
    truth.id = "SAT \"1\"\n";
    truth.provenance = TruthProvenance{"PARENT", ModifiedJulianDate{57745, 5, TimeSystem::TAI}};
    // The result is dereferenced without a check, so the two knots must stay acceptable to
    // from_states. They lie 60 s apart.
    truth.ephemeris = *Ephemeris::from_states("SAT", {knot(0, 7000.0), knot(60'000'000'000, 7000.5)});
    truth.ephemeris.norad_id = -5;
    // The numbers have to agree with each other. A 1 s leap step at 30 s turns the 60 s knot into
    // tag 61, and one interval over 61 s gives 1/61 knots per second. That factor is not written
    // to JSON, so the equality check after reading fails unless this value equals the recomputed
    // one.
    truth.ephemeris.continuous_timeline =
        ContinuousTimeline{ModifiedJulianDate{57745, 0, TimeSystem::UTC}, {{30.0, 1.0}}, {0.0, 61.0}, 1.0 / 61.0};
    // 9.999999999999998 is the double just below 10, so a writer that dropped the last digit would
    // turn it into 10.0 and the round trip would show it.
    truth.replay_properties = {10.0, 2.2, 9.999999999999998, 1.2, 1000.0};
    return truth;
}

// The expected texts that end in a line and column are compared with display(). Tests that leave
// the position out compare message() instead.
std::string error_text(const core::JsonError& error) { return error.display(); }

// Takes a reader from text to a result, so one helper serves the ephemeris, truth object, event,
// launch report and artefact tables.
template <class Read>
std::string read_error(std::string_view text, Read read) {
    auto result = read(text);
    // A read that succeeds by mistake gives a text that matches no expected error, so the table
    // reports a plain mismatch and error() is not called on a success.
    if (result.ok()) return "read without error";
    return error_text(result.error());
}

// Wraps the reader-level function in a whole-document read, which gives it the text-to-result
// shape that read_error needs.
core::JsonResult<Ephemeris> ephemeris_from(std::string_view text) {
    return core::read_json_document(text, [](core::JsonReader& r) { return read_json_ephemeris(r); });
}

// ---- the ephemeris form ------------------------------------------------------------------------

TEST(ElementsTruthJson, OneKnotEphemerisWritesNullStepAndReadsBackEqual) {
    // With no catalogue number given, the ephemeris is written with norad_id 99999. A single knot
    // has no spacing, so the step is null although the grid still counts as uniform.
    const Ephemeris e = Ephemeris::create("ISS", std::nullopt, knot(0, 7000.0));
    std::string out;
    write_json(out, e);
    // Both bounds are the radius of the one knot: sqrt(7000² + 0.3²) is about 7000 + 0.09 / 14000,
    // which is 7000.000006428571. The tiny third coordinate adds nothing at this precision.
    EXPECT_EQ(out, std::string(R"({"satellite_id":"ISS","norad_id":99999,"states":[)") + to_json(e.states[0]) +
                       R"(],"uniform_grid":{"start_epoch":)" + kEpoch +
                       R"(,"step_seconds":null,"is_uniform":true},"cached_radius_bounds":[7000.000006428571,)"
                       R"(7000.000006428571],"continuous_timeline":null})");
    // The null step and the null timeline must come back as absent optionals, or the equality
    // below fails.
    auto back = ephemeris_from(out);
    ASSERT_TRUE(back.ok()) << error_text(back.error());
    EXPECT_EQ(back.value(), e);
}

// Reading does not rebuild derived members from the knots. This matters to anyone adding a
// recompute step, because stored files would then change when read and written again.
TEST(ElementsTruthJson, EphemerisReadingKeepsWhatWasWrittenAndRecomputesOnlyTheGuessFactor) {
    // A uniform grid with a wrong step is kept, as are bounds that disagree with the knots.
    const std::string text = std::string(R"({"states":[],"comment":{"a":[1,{"b":null}]},"norad_id":-5,)") +
                             R"("uniform_grid":{"step_seconds":12.5,"start_epoch":)" + kEpoch +
                             R"(,"is_uniform":true},"satellite_id":"X","cached_radius_bounds":[1,2],)" +
                             R"("continuous_timeline":{"anchor_utc":)" + kEpoch +
                             R"(,"leap_steps":[[5,1]],"tags_seconds":[0,2,4.0]}})";
    // The members come in a different order from the written one, and the unknown "comment" member
    // with its nested array and object is skipped.
    auto e = ephemeris_from(text);
    ASSERT_TRUE(e.ok()) << error_text(e.error());
    EXPECT_EQ(e.value().norad_id, -5);
    // There are no knots at all here, so 12.5 can come from nowhere but the text.
    EXPECT_EQ(e.value().uniform_grid.step_seconds, 12.5);
    // The bounds are written as the integers 1 and 2 and are read as doubles.
    EXPECT_EQ(e.value().cached_radius_bounds, (std::pair{1.0, 2.0}));
    ASSERT_TRUE(e.value().continuous_timeline);
    EXPECT_EQ(e.value().continuous_timeline->leap_steps, (std::vector<LeapStep>{{5.0, 1.0}}));
    // Three tags from 0 to 4 s make two intervals, so the factor is 2 / 4 = 0.5 knots per second.
    EXPECT_EQ(e.value().continuous_timeline->knots_per_second, 0.5);
    // Five-element array: no timeline; null members read as absent.
    auto array = ephemeris_from(std::string(R"(["X",7,[],[)") + kEpoch + R"(,null,false],null])");
    // The optional sixth element may be left off the end of the array. The nested grid is an array
    // as well, in the order start epoch, step, uniform flag.
    ASSERT_TRUE(array.ok()) << error_text(array.error());
    EXPECT_FALSE(array.value().uniform_grid.step_seconds);
    EXPECT_FALSE(array.value().uniform_grid.is_uniform);
    EXPECT_FALSE(array.value().cached_radius_bounds);
    EXPECT_FALSE(array.value().continuous_timeline);
}

// The inputs are single lines and the columns count from 1, so changing one character of an input
// moves the expected column. A missing member is reported at the closing brace of its object, a
// duplicate at the end of the repeated key.
TEST(ElementsTruthJson, EphemerisErrors) {
    // The step is left out on purpose: an omitted step reads as absent, so the errors below come
    // from other members. This grid text is 84 characters long.
    const std::string grid = std::string(R"({"start_epoch":)") + kEpoch + R"(,"is_uniform":true})";
    // Two columns worked through: 2147483648 is one above the 32-bit maximum and its last digit is
    // character 41. In the duplicate case the second "states" key covers characters 33 to 40, so
    // the error stands at 40, before its value is read.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"satellite_id":"X","norad_id":2147483648,"states":[],"uniform_grid":)" + grid + "}",
         "invalid value: integer `2147483648`, expected i32 at line 1 column 41"},
        {R"({"satellite_id":"X","norad_id":1.5})",
         "invalid type: floating point `1.5`, expected i32 at line 1 column 34"},
        {R"({"norad_id":1,"uniform_grid":)" + grid + "}", "missing field `satellite_id` at line 1 column 114"},
        {R"({"satellite_id":"X","uniform_grid":)" + grid + "}", "missing field `norad_id` at line 1 column 120"},
        {R"({"satellite_id":"X","states":[],"states":[]})", "duplicate field `states` at line 1 column 40"},
        {R"(["X",1,[]])", "invalid length 3, expected struct Ephemeris with 6 elements at line 1 column 10"},
        {R"(["X",1,[],)" + grid + ",null,null,7]", "trailing characters at line 1 column 106"},
        {R"({"satellite_id":"X","norad_id":1,"states":[],"uniform_grid":{"start_epoch":)" + std::string(kEpoch) +
             R"(}})",
         "missing field `is_uniform` at line 1 column 126"},
        {R"({"satellite_id":"X","norad_id":1,"states":[],"uniform_grid":)" + grid +
             R"(,"continuous_timeline":{"anchor_utc":)" + kEpoch + R"(,"leap_steps":[],"tags_seconds":[0,null]}})",
         "invalid type: null, expected f64 at line 1 column 270"},
        {R"({"satellite_id":"X","norad_id":1,"states":[],"uniform_grid":)" + grid +
             R"(,"continuous_timeline":{"anchor_utc":)" + kEpoch + R"(,"leap_steps":[[1]],"tags_seconds":[]}})",
         "invalid length 1, expected a tuple of size 2 at line 1 column 249"},
        {R"({"satellite_id":"X","norad_id":1,"states":{},"uniform_grid":)" + grid + "}",
         "invalid type: map, expected a sequence at line 1 column 43"},
        {"7", "invalid type: integer `7`, expected struct Ephemeris at line 1 column 1"},
    };
    // The input is streamed on failure because several expected texts differ in little but the
    // column.
    for (const auto& [text, expected] : cases) EXPECT_EQ(read_error(text, ephemeris_from), expected) << text;
}

// ---- truth objects and artefacts ---------------------------------------------------------------

TEST(ElementsTruthJson, TruthObjectRoundTripsBitForBitInDeclaredOrder) {
    // No member is changed here, so the sample's escapes, negative number and awkward doubles all
    // go through the writer.
    const TruthObject truth = sample_truth();
    const std::string text = to_json(truth);
    // Checking the start and the end fixes the member order without spelling out the long knot
    // texts between them.
    EXPECT_TRUE(text.starts_with(R"({"schema_version":1,"id":"SAT \"1\"\n","provenance":{"parent_id":"PARENT",)"
                                 R"("separation_epoch":{"days":57745,"nanoseconds":5,"time_system":"TAI"}},)"
                                 R"("ephemeris":{"satellite_id":"SAT","norad_id":-5,"states":[)"))
        << text;
    // The timeline is written without its knots-per-second factor, and whole doubles keep a ".0",
    // so 30 appears as 30.0.
    EXPECT_TRUE(text.ends_with(R"("continuous_timeline":{"anchor_utc":)" + std::string(kEpoch) +
                               R"(,"leap_steps":[[30.0,1.0]],"tags_seconds":[0.0,61.0]}},"replay_properties":)"
                               R"({"drag_area":10.0,"drag_coefficient":2.2,"srp_area":9.999999999999998,)"
                               R"("srp_coefficient":1.2,"mass":1000.0}})"))
        << text;
    auto back = truth_object_from_json_text(text);
    ASSERT_TRUE(back.ok()) << error_text(back.error());
    EXPECT_EQ(back.value(), truth);
    // Writing the read object again must give the same characters, which also shows differences
    // that operator== on doubles does not see, such as the sign of a zero.
    EXPECT_EQ(to_json(back.value()), text);
}

// Covers the accepted forms first, then the version check, then the refusals with their positions.
TEST(ElementsTruthJson, TruthObjectReadingRules) {
    TruthObject truth = sample_truth();
    truth.provenance.reset();
    // The ephemeris text comes from the real writer, so its length is not fixed here. Columns that
    // fall after it are computed from ephemeris.size().
    const std::string ephemeris = [&] {
        std::string out;
        write_json(out, truth.ephemeris);
        return out;
    }();
    // Whole numbers are valid for double members. The text is 78 characters long, which the fixed
    // duplicate-field column below relies on: 21 + 78 + 1 + 19 = 119.
    const std::string replay = R"({"drag_area":1,"drag_coefficient":2,"srp_area":3,"srp_coefficient":4,"mass":5})";
    // Provenance null, absent, and the five-element array form all read alike.
    for (const std::string& text :
         {R"({"schema_version":1,"id":"A","provenance":null,"ephemeris":)" + ephemeris + R"(,"replay_properties":)" +
              replay + "}",
          R"({"x":[{}],"replay_properties":)" + replay + R"(,"ephemeris":)" + ephemeris +
              R"(,"id":"A","schema_version":1})",
          R"([1,"A",null,)" + ephemeris + "," + replay + "]  \r\n\t"}) {
        // The second form also has an unknown member and reversed order, and the third ends in
        // spaces, line ends and a tab, which do not count as trailing characters.
        auto read = truth_object_from_json_text(text);
        ASSERT_TRUE(read.ok()) << error_text(read.error());
        EXPECT_EQ(read.value().id, "A");
        EXPECT_FALSE(read.value().provenance);
        EXPECT_EQ(read.value().replay_properties, (TruthReplayProperties{1, 2, 3, 4, 5}));
    }
    // A layout this library does not know is not read as if it were its own.
    for (const char* version : {"7", "0"}) {
        // The rest of the document is complete and valid, so the version is the one possible
        // reason for refusal. 7 and 0 lie on either side of the supported range.
        auto other = truth_object_from_json_text(std::string(R"({"schema_version":)") + version +
                                                 R"(,"id":"A","ephemeris":)" + ephemeris + R"(,"replay_properties":)" +
                                                 replay + "}");
        // Stops the test before error() is called on a result that holds a value.
        ASSERT_FALSE(other.ok()) << version;
        EXPECT_EQ(other.error().message(),
                  std::string("schema_version ") + version + " is not supported (1 to 1 are)");
    }

    // Where two things are wrong, the one met first wins: the empty ephemeris object fails at its
    // own closing brace before the missing id is noticed. In the last case column 142 is the 128th
    // of the 200 opening brackets, after a 14-character prefix, so the nesting limit also covers a
    // member that is being skipped.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"schema_version":1,"ephemeris":{}})", "missing field `satellite_id` at line 1 column 34"},
        {R"({"schema_version":1})", "missing field `id` at line 1 column 20"},
        {R"({"provenance":null})", "missing field `schema_version` at line 1 column 19"},
        {R"({"schema_version":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 20"},
        {R"({"schema_version":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 28"},
        {R"({"schema_version":1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 21"},
        {R"({"replay_properties":)" + replay + R"(,"replay_properties":1})",
         "duplicate field `replay_properties` at line 1 column 119"},
        {R"({"replay_properties":{"drag_area":null}})", "invalid type: null, expected f64 at line 1 column 38"},
        {R"({"provenance":{"parent_id":"P"}})", "missing field `separation_epoch` at line 1 column 31"},
        {R"([1,"A",null,)" + ephemeris + "]",
         "invalid length 4, expected struct TruthObject with 5 elements at line 1 column " +
             std::to_string(13 + ephemeris.size())},
        {R"({"schema_version":1,"id":"A","ephemeris":)" + ephemeris + R"(,"replay_properties":)" + replay + "} x",
         "trailing characters at line 1 column " + std::to_string(ephemeris.size() + replay.size() + 65)},
        {R"({"id":"A","x":)" + std::string(200, '[') + std::string(200, ']') + "}",
         "recursion limit exceeded at line 1 column 142"},
    };
    for (const auto& [text, expected] : cases) {
        // The text-level entry point is passed directly here, so the trailing " x" after the
        // document is refused too.
        EXPECT_EQ(read_error(text, truth_object_from_json_text), expected) << text;
    }
}

// JSON has no NaN or infinity, so the writer puts null in their place. Required doubles refuse
// null, which means such an object can be written but not read again.
TEST(ElementsTruthJson, NonFiniteFloatsAreWrittenNullAndDoNotReadBack) {
    TruthObject truth = sample_truth();
    truth.replay_properties.mass = std::nan("");
    const std::string text = to_json(truth);
    EXPECT_TRUE(text.ends_with(R"("mass":null}})"));
    // The first 32 characters are exactly the message. Cutting there leaves out the position,
    // which depends on the length of the ephemeris text.
    EXPECT_EQ(read_error(text, truth_object_from_json_text).substr(0, 32), "invalid type: null, expected f64");

    // Starting again from a fresh sample restores the mass, so the second refusal must come from
    // the tags.
    truth = sample_truth();
    // Replaces the 61.0 tag, which shows that list elements follow the same null rule as plain
    // members.
    truth.ephemeris.continuous_timeline->tags_seconds[1] = std::numeric_limits<double>::infinity();
    const std::string tags = to_json(truth);
    EXPECT_NE(tags.find(R"("tags_seconds":[0.0,null])"), std::string::npos);
    EXPECT_EQ(read_error(tags, truth_object_from_json_text).substr(0, 32), "invalid type: null, expected f64");
}

// ---- events ------------------------------------------------------------------------------------

const ModifiedJulianDate kDay{60000, 0, TimeSystem::UTC};

// The day is fixed at 60000, so the nanoseconds alone decide the order between maneuvers in one
// time system.
ScenarioEvent maneuver(std::int64_t nanoseconds, const char* id, TimeSystem system = TimeSystem::UTC) {
    return ScenarioEvent{ManeuverEvent{id, ModifiedJulianDate{60000, nanoseconds, system}, {{0.1, -2.0, 3.5}}}};
}

// The frame argument describes the separation impulse; the parent and child states stay in TEME
// whatever it is.
ScenarioEvent separation(std::int64_t nanoseconds, ReferenceFrame frame = ReferenceFrame::RIC) {
    const CartesianState parent{ModifiedJulianDate{60000, nanoseconds, TimeSystem::UTC}, {{7000.0, 0.0, 0.0}},
                                CartesianVector{{0.0, 7.5, 0.0}}, std::nullopt, ReferenceFrame::TEME};
    CartesianState child = parent;
    // Writes through the optional velocity, which is there because the child is a copy of the
    // parent. The difference of 0.001 keeps the two states from being equal, so swapped members
    // would show up.
    child.velocity->inner[1] += 0.001;
    return ScenarioEvent{SeparationRecord{"P", "C", parent.epoch, {{0.0, 1.0, 0.0}}, frame, parent, child}};
}

// A report with an infinite closing speed does not equal its own read-back. Tests that compare for
// equality must first reset closing_speed on the expected side.
LaunchScenarioReport new_launch(std::int64_t launch_nanoseconds) {
    LaunchScenarioReport r;
    r.kind = events::launch::LaunchScenarioKind::NewLaunch;
    r.launch_epoch = ModifiedJulianDate{60000, launch_nanoseconds, TimeSystem::UTC};
    // Injection follows 600 s after launch. Nothing carries into the day, so the argument has to
    // leave room for those 600 s before the day's 86,400 s run out.
    r.injection_epoch = ModifiedJulianDate{60000, launch_nanoseconds + 600'000'000'000, TimeSystem::UTC};
    r.tail_end_epoch = ModifiedJulianDate{60001, 0, TimeSystem::UTC};
    // The injection epoch must be set before this line, because the optional is dereferenced here.
    r.transfer_burn_epochs = {r.launch_epoch, *r.injection_epoch};
    r.settle_epoch = r.tail_end_epoch;
    r.staged = true;
    r.departure_burn_duration = 120.0;
    r.propellant_consumed = 850.25;
    r.closing_speed = std::numeric_limits<double>::infinity();  // written null, read back absent
    return r;
}

// Same wrapping as ephemeris_from, so events can go through read_error.
core::JsonResult<ScenarioEvent> event_from(std::string_view text) {
    return core::read_json_document(text, [](core::JsonReader& r) { return read_json_scenario_event(r); });
}

std::string text_of(const ScenarioEvent& event) {
    std::string out;
    write_json(out, event);
    return out;
}

// The writer puts the type first, but a reader may meet the data first and then has to keep it
// until the tag says which payload it is. All three payload kinds take both paths.
TEST(ElementsTruthJson, EventsRoundTripTypeFirstAndReadDataFirst) {
    LaunchScenarioReport launch = new_launch(6'000'000'000);
    for (const ScenarioEvent& event : {maneuver(5, "SAT"), separation(7), ScenarioEvent{launch}}) {
        const std::string text = text_of(event);
        EXPECT_TRUE(text.starts_with(R"({"type":")" + std::string(event.tag()) + R"(","data":{)")) << text;
        ScenarioEvent expected = event;
        // The infinite closing speed is written as null and read back as absent, so the expected
        // copy drops it. For the other payloads get_if returns null and nothing changes.
        if (auto* report = std::get_if<LaunchScenarioReport>(&expected.payload)) report->closing_speed.reset();
        auto back = event_from(text);
        ASSERT_TRUE(back.ok()) << error_text(back.error());
        EXPECT_EQ(back.value(), expected);
        // The same event with its data first, an extra member on each side, and as [tag, data].
        const std::string data = text.substr(text.find(R"("data":)") + 7, text.size() - text.find(R"("data":)") - 8);
        for (const std::string& variant : {R"({"x":1,"data":)" + data + R"(,"y":[null],"type":")" +
                                               std::string(event.tag()) + R"(","z":{}})",
                                           R"([")" + std::string(event.tag()) + R"(",)" + data + "]"}) {
            // Unknown members stand before, between and after the two known ones, and none of them
            // may disturb the buffered data.
            auto read = event_from(variant);
            ASSERT_TRUE(read.ok()) << variant << ": " << error_text(read.error());
            EXPECT_EQ(read.value(), expected);
        }
    }
    // The whole text is fixed once for the shortest payload. The impulse is wrapped in an object
    // with an "inner" array rather than written as a bare array.
    EXPECT_EQ(text_of(maneuver(5, "SAT")),
              R"({"type":"maneuver","data":{"satellite_id":"SAT","epoch":{"days":60000,"nanoseconds":5,)"
              R"("time_system":"UTC"},"delta_v":{"inner":[0.1,-2.0,3.5]}}})");
    EXPECT_NE(text_of(separation(7)).find(R"("delta_v_frame":"RIC")"), std::string::npos);
    // Absent optionals are written as null rather than left out, and so is the infinite closing
    // speed next to them.
    EXPECT_NE(text_of(ScenarioEvent{launch}).find(
                  R"("departure_delta_v":null,"closing_speed":null,"transfer_burn_epochs":[{)"),
              std::string::npos);
}

// Covers errors in the envelope, such as tag, data and array length, and errors inside the
// payloads, including where a payload error is placed when the data came first.
TEST(ElementsTruthJson, EventErrors) {
    // Uses the array forms of the epoch and the impulse to stay short. It is exactly 60 characters
    // long, so {"data":…} without a type ends at column 8 + 60 + 1 = 69.
    const std::string maneuver_data = R"({"satellite_id":"S","epoch":[1,0,"UTC"],"delta_v":[[1,2,3]]})";
    const std::string launch_text = [] {
        std::string out;
        events::launch::write_json(out, new_launch(0));
        return out;
    }();
    const std::string separation_text = text_of(separation(7));
    // The prefix up to and including "data": is 28 characters for a separation. The 29 also drops
    // the outer closing brace.
    const std::string separation_data = separation_text.substr(28, separation_text.size() - 29);
    // Removes the text from the first mark up to, but not including, the second. The first mark
    // must occur, since erase throws when its start position is npos; if the second is not found,
    // everything to the end goes.
    auto without = [](std::string text, const std::string& member_start, const std::string& member_end) {
        const auto from = text.find(member_start);
        const auto to = text.find(member_end, from);
        return text.erase(from, to - from);
    };
    // The cut ends just before the parent_state key, so the comma after the frame goes with it and
    // the object stays valid JSON.
    const std::string missing_frame = R"({"type":"separation","data":)" +
                                      without(separation_data, R"("delta_v_frame")", R"("parent_state)") + "}";
    // Here the cut starts at the comma before the member and stops at the brace. This works
    // because endgame is the last member written.
    const std::string lean_launch = without(launch_text, R"(,"endgame")", "}");
    const std::string missing_endgame = R"({"type":"launch","data":)" + lean_launch + "}";
    const std::string endgame_data_first = R"({"data":)" + lean_launch + R"(,"type":"launch"})";
    // The computed columns use size() - 1: with the type first that is the closing brace of the
    // data, with the data first it is the closing quote of "launch". A null or a number in place
    // of a payload's variant name gives "expected value" at its first character, while a number as
    // the tag gives "invalid type".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"type":"burn","data":{}})",
         "unknown variant `burn`, expected one of `maneuver`, `separation`, `launch` at line 1 column 14"},
        {R"({"type":3,"data":{}})", "invalid type: integer `3`, expected variant identifier at line 1 column 9"},
        {R"({"data":)" + maneuver_data + "}", "missing field `type` at line 1 column 69"},
        {R"({"type":"maneuver"})", "missing field `data` at line 1 column 19"},
        {R"({"type":"maneuver","type":"maneuver"})", "duplicate field `type` at line 1 column 25"},
        {R"({"type":"maneuver","data":)" + maneuver_data + R"(,"data":1})",
         "duplicate field `data` at line 1 column 93"},
        {R"(["maneuver"])", "invalid length 1, expected adjacently tagged enum ScenarioEvent at line 1 column 12"},
        {R"([])", "invalid length 0, expected adjacently tagged enum ScenarioEvent at line 1 column 2"},
        {R"(["maneuver",)" + maneuver_data + ",1]", "trailing characters at line 1 column 74"},
        {"null", "invalid type: null, expected adjacently tagged enum ScenarioEvent at line 1 column 4"},
        {R"({"type":"maneuver","data":["S",[1,0,"UTC"]]})",
         "invalid length 2, expected struct ManeuverEvent with 3 elements at line 1 column 43"},
        {missing_frame, "missing field `delta_v_frame` at line 1 column " + std::to_string(missing_frame.size() - 1)},
        {R"({"type":"separation","data":{"delta_v_frame":null}})", "expected value at line 1 column 46"},
        {R"({"type":"separation","data":{"delta_v_frame":"ECI"}})",
         "unknown variant `ECI`, expected one of `TEME`, `ITRF`, `PEF`, `J2000`, `GCRS`, `RIC` at line 1 column 50"},
        {missing_endgame, "missing field `endgame` at line 1 column " + std::to_string(missing_endgame.size() - 1)},
        // With the data first the payload is read once the tag is known; its error is placed there.
        {endgame_data_first,
         "missing field `endgame` at line 1 column " + std::to_string(endgame_data_first.size() - 1)},
        {R"({"type":"launch","data":{"kind":"newlaunch"}})",
         "unknown variant `newlaunch`, expected one of `CoOrbital`, `HighVelocity`, `NewLaunch` at line 1 column 43"},
        {R"({"type":"launch","data":{"endgame":"Hit"}})",
         "unknown variant `Hit`, expected `KineticHit` or `Rendezvous` at line 1 column 40"},
        {R"({"type":"launch","data":{"kind":1}})", "expected value at line 1 column 33"},
        {R"({"type":"launch","data":{"kind":"NewLaunch"}})", "missing field `launch_epoch` at line 1 column 44"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(read_error(text, event_from), expected) << text;
}

// Covers what may be left out of a launch report, how its variants may be spelled, and how the
// array form maps to members.
TEST(ElementsTruthJson, LaunchReportFormsAndOptionalMembers) {
    const LaunchScenarioReport report = new_launch(0);
    std::string text;
    events::launch::write_json(text, report);
    // Optional members left out read as absent; {"NAME":null} names a variant.
    std::string lean = R"({"propellant_consumed":1,"kind":{"NewLaunch":null},"launch_epoch":[1,0,"UTC"],)"
                       R"("tail_end_epoch":[2,0,"UTC"],"transfer_burn_epochs":[],"departure_burn_duration":2,)"
                       R"("endgame":"Rendezvous","staged":null})";
    // Four optional members are missing and staged is an explicit null. The burn list is present
    // but empty, because it is required.
    auto read = events::launch::launch_report_from_json_text(lean);
    ASSERT_TRUE(read.ok()) << error_text(read.error());
    EXPECT_EQ(read.value().kind, events::launch::LaunchScenarioKind::NewLaunch);
    EXPECT_EQ(read.value().endgame, events::launch::InterceptEndgame::Rendezvous);
    EXPECT_FALSE(read.value().injection_epoch);
    // An explicit null gives the same result as the omitted injection epoch above.
    EXPECT_FALSE(read.value().staged);
    EXPECT_EQ(read.value().propellant_consumed, 1.0);
    // The 13-element array form, and the 12-element one refused.
    const std::string array = R"(["HighVelocity",[1,0,"UTC"],null,[2,0,"UTC"],[1,5,"UTC"],0.5,1.5,[],null,null,3,4,)"
                              R"("KineticHit"])";
    auto from_array = events::launch::launch_report_from_json_text(array);
    ASSERT_TRUE(from_array.ok()) << error_text(from_array.error());
    // 1.5 is the seventh element. Its neighbour is 0.5, so a reader that was off by one position
    // would give a different number.
    EXPECT_EQ(from_array.value().closing_speed, 1.5);
    // The last element is the required endgame, so a shorter array cannot be completed. An
    // ephemeris differs: its last element is optional and may be left off.
    EXPECT_EQ(read_error(R"(["HighVelocity",[1,0,"UTC"],null,[2,0,"UTC"],null,null,null,[],null,null,3,4])",
                         events::launch::launch_report_from_json_text),
              "invalid length 12, expected struct LaunchScenarioReport with 13 elements at line 1 column 77");
    // Null is not taken as an empty list. Other required members are missing too, but the wrong
    // type is met before the end of the object.
    EXPECT_EQ(read_error(R"({"kind":"NewLaunch","transfer_burn_epochs":null})",
                         events::launch::launch_report_from_json_text),
              "invalid type: null, expected a sequence at line 1 column 47");
}

TEST(ElementsTruthJson, NonFiniteBurnNumbersAreWrittenNullAndRefusedOnReading) {
    LaunchScenarioReport report = new_launch(0);
    // An absent closing speed leaves the two required burn numbers as the non-finite values under
    // test.
    report.closing_speed.reset();
    report.departure_burn_duration = std::numeric_limits<double>::quiet_NaN();
    report.propellant_consumed = -std::numeric_limits<double>::infinity();
    std::string text;
    events::launch::write_json(text, report);
    EXPECT_NE(text.find(R"("departure_burn_duration":null,"propellant_consumed":null,)"), std::string::npos);
    // The same report in both event layouts, so the null rule is tested on the direct path and on
    // the buffered one.
    const std::string event = text_of(ScenarioEvent{report});
    const std::string data_first = R"({"data":)" + text + R"(,"type":"launch"})";
    // Read directly, as an event (tag first), and from buffered data (data first): a burn duration
    // read as NaN would pass for a burn of unknown length.
    auto direct = events::launch::launch_report_from_json_text(text);
    ASSERT_FALSE(direct.ok());
    // Both numbers are null, and the error names the duration, which is written first. The launch
    // report has its own wording here instead of the "expected f64" text that truth objects give.
    EXPECT_EQ(direct.error().message(), "departure_burn_duration must not be null");
    for (const std::string& source : {event, data_first}) {
        auto back = event_from(source);
        ASSERT_FALSE(back.ok()) << source;
        EXPECT_EQ(back.error().message(), "departure_burn_duration must not be null") << source;
    }
}

// ---- artefacts -------------------------------------------------------------------------------

TEST(ElementsTruthJson, BuiltArtifactsOrderEventsByStoredEpochStably) {
    // 21,600 s is a quarter of a day. The report also holds a tail end on day 60001, so sorting by
    // that epoch would put the launch after the maneuver.
    const ScenarioEvent early_launch{new_launch(21'600'000'000'000)};  // 60000.25
    const ScenarioEvent late_maneuver = maneuver(43'200'000'000'000, "M");  // 60000.5
    // The events are passed in the wrong order, so the builder has to sort them.
    ScenarioArtifact artifact = make_scenario_artifact({}, {late_maneuver, early_launch});
    EXPECT_EQ(artifact.events, (std::vector<ScenarioEvent>{early_launch, late_maneuver}));
    EXPECT_EQ(artifact.schema_version, 1u);
    // Equal epochs keep their order (maneuvers before separations); a TAI epoch with the same
    // numbers sorts after the UTC one.
    const ScenarioEvent first = maneuver(7, "first");
    const ScenarioEvent second = maneuver(7, "second");
    const ScenarioEvent tai = maneuver(7, "tai", TimeSystem::TAI);
    // The TAI event is passed first and must end up last. TAI runs ahead of UTC, so the same
    // numbers in TAI are an earlier instant: the sort compares the stored numbers and then the
    // system, not physical time.
    artifact = make_scenario_artifact({}, {tai, first, second, separation(7)});
    EXPECT_EQ(artifact.events, (std::vector<ScenarioEvent>{first, second, separation(7), tai}));
}

// Reading must not sort. Ordering belongs to make_scenario_artifact, while an artefact read from
// text keeps the order it was stored in.
TEST(ElementsTruthJson, ArtifactRoundTripKeepsTextOrderAndEventTextsArePartsOfIt) {
    ScenarioArtifact artifact;
    // An artefact with version 2 reads back unchanged, in contrast to a truth object, whose
    // version is checked against a supported range.
    artifact.schema_version = 2;
    artifact.truth_objects = {sample_truth(), sample_truth()};
    artifact.truth_objects[1].id = "second";
    // The epochs run backwards, 9, 1 and 0 ns, so a reader that sorted would fail the equality
    // below.
    artifact.events = {maneuver(9, "late"), separation(1), ScenarioEvent{new_launch(0)}};
    // Index 2 has to stay the launch event, since std::get throws for another payload. Without the
    // reset, the infinite speed would break the equality.
    std::get<LaunchScenarioReport>(artifact.events[2].payload).closing_speed.reset();
    const std::string text = to_json(artifact);
    auto back = scenario_artifact_from_json_text(text);
    ASSERT_TRUE(back.ok()) << error_text(back.error());
    EXPECT_EQ(back.value(), artifact);
    // Single event texts must appear character for character in the artefact text, so both have to
    // come from the same form.
    for (const std::string& event : event_json_strings(artifact.events)) {
        EXPECT_NE(text.find(event), std::string::npos) << event;
    }
    EXPECT_TRUE(event_json_strings({}).empty());
    // Empty lists are written as [] and stay present, which matters because a missing events
    // member is refused below.
    EXPECT_EQ(to_json(ScenarioArtifact{}), R"({"schema_version":1,"truth_objects":[],"events":[]})");

    EXPECT_EQ(read_error(R"({"schema_version":1,"truth_objects":[],"events":{}})", scenario_artifact_from_json_text),
              "invalid type: map, expected a sequence at line 1 column 49");
    EXPECT_EQ(read_error(R"({"schema_version":1,"truth_objects":[]})", scenario_artifact_from_json_text),
              "missing field `events` at line 1 column 39");
    EXPECT_EQ(read_error(R"([1,[]])", scenario_artifact_from_json_text),
              "invalid length 2, expected struct ScenarioArtifact with 3 elements at line 1 column 6");
    // A second document after the first is refused at its opening brace, character 53, even though
    // it is valid JSON by itself.
    EXPECT_EQ(read_error(R"({"schema_version":1,"truth_objects":[],"events":[]} {})", scenario_artifact_from_json_text),
              "trailing characters at line 1 column 53");
}

}  // namespace test_elements_truth_json
}  // namespace
}  // namespace velunor::elements
