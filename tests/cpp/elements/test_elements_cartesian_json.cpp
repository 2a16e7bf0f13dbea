// The JSON forms of Cartesian vectors and states: writing, reading and their round trip.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "elements/cartesian_json.hpp"

namespace velunor::elements {
namespace {
namespace test_elements_cartesian_json {

using core::ReferenceFrame;
using time::ModifiedJulianDate;
using time::TimeSystem;

// Text and value of one instant: days 60000, nanoseconds 5, UTC. The writing tests splice this
// text into their expected output, so its key order and lack of spaces must match what to_json
// produces. Change it together with kEpochValue.
constexpr const char* kEpoch = R"({"days":60000,"nanoseconds":5,"time_system":"UTC"})";
const ModifiedJulianDate kEpochValue{60000, 5, TimeSystem::UTC};

// Parses the text into a JsonContent tree first, so a test can feed the same document to the
// read_buffered_ functions. The result is unwrapped with value() without a check, so the text has
// to be well-formed JSON; refusals under test must come from the later step.
core::JsonContent buffered(std::string_view text) {
    return core::read_json_document(text, [](core::JsonReader& r) { return core::read_json_content(r); }).value();
}

// Puts kEpoch in place of the first '@' and leaves later ones alone, so {"epoch":@} becomes
// {"epoch":{"days":60000,...}}. The format must contain an '@': without one, find gives npos and
// replace throws std::out_of_range.
std::string with_epoch(const char* format) {
    std::string text = format;
    const auto at = text.find('@');
    return text.replace(at, 1, kEpoch);
}

TEST(ElementsCartesianJson, WritesCompactFormsInKeyOrder) {
    // Whole numbers keep a trailing .0, so they still read as floating point in the text.
    EXPECT_EQ(to_json(CartesianVector{{6778.137, 0.0, 0.0}}), R"({"inner":[6778.137,0.0,0.0]})");
    // The sign of negative zero survives, and 0.000015 is still written positionally, while 2.5e-7
    // in the next check takes an exponent.
    EXPECT_EQ(to_json(CartesianVector{{1.0, -0.0, 0.000015}}), R"({"inner":[1.0,-0.0,0.000015]})");
    // From 1e16 upward the exponent form appears, with an explicit plus sign; a negative exponent
    // is not padded with zeros.
    EXPECT_EQ(to_json(CartesianVector{{1e16, 1.5e16, 2.5e-7}}), R"({"inner":[1e+16,1.5e+16,2.5e-7]})");
    // 9999999999999998.0 is the largest double below 1e16, since doubles are 2 apart there. It
    // pins the upper edge of the positional form.
    EXPECT_EQ(to_json(CartesianVector{{-1e300, 100.0, 9999999999999998.0}}),
              R"({"inner":[-1e+300,100.0,9999999999999998.0]})");

    const CartesianState full{kEpochValue, {{7000.0, -1.5, 0.25}}, CartesianVector{{0.0, 7.5, 1.0}},
                              CartesianVector{{-0.008, 0.0, 0.0}}, ReferenceFrame::GCRS};
    EXPECT_EQ(to_json(full), std::string(R"({"epoch":)") + kEpoch +
                                 R"(,"position":{"inner":[7000.0,-1.5,0.25]},"velocity":{"inner":[0.0,7.5,1.0]},)"
                                 R"("acceleration":{"inner":[-0.008,0.0,0.0]},"reference_frame":"GCRS"})");
    // Absent velocity and acceleration are written as null, not left out, so the output has the
    // same five keys whatever the state holds.
    const CartesianState bare{kEpochValue, {{1.0, 2.0, 3.0}}, std::nullopt, std::nullopt, ReferenceFrame::RIC};
    EXPECT_EQ(to_json(bare), std::string(R"({"epoch":)") + kEpoch +
                                 R"(,"position":{"inner":[1.0,2.0,3.0]},"velocity":null,"acceleration":null,)"
                                 R"("reference_frame":"RIC"})");

    // Appends to what is there, as when embedded in a larger document.
    std::string out = "[";
    write_json(out, CartesianVector{{1.0, 2.0, 3.0}});
    EXPECT_EQ(out, R"([{"inner":[1.0,2.0,3.0]})");
}

TEST(ElementsCartesianJson, RoundTripsBitForBit) {
    // Values that expose a lossy writer or reader: 0.1 + 0.2 needs 17 significant digits,
    // denorm_min and max sit at the ends of the double range, and 9.999999999999999e15 lies just
    // below the switch to exponent form.
    const double awkward[] = {0.1 + 0.2, std::numeric_limits<double>::denorm_min(),
                              std::numeric_limits<double>::max(), -std::numeric_limits<double>::min(), 1e-5,
                              9.999999999999999e15, -0.0, 6778.137};
    // Each frame is tried with all four combinations of present and absent velocity and
    // acceleration, so null and object forms occur in both optional fields.
    for (ReferenceFrame frame : core::kReferenceFrames) {
        for (const bool with_velocity : {false, true}) {
            for (const bool with_acceleration : {false, true}) {
                CartesianState state{kEpochValue, {{awkward[0], awkward[1], awkward[2]}}, std::nullopt, std::nullopt,
                                     frame};
                if (with_velocity) state.velocity = CartesianVector{{awkward[3], awkward[4], awkward[5]}};
                if (with_acceleration) state.acceleration = CartesianVector{{awkward[6], awkward[7], -awkward[0]}};
                const std::string text = to_json(state);
                auto back = state_from_json_text(text);
                ASSERT_TRUE(back.ok()) << text << ": " << back.error().display();
                EXPECT_EQ(*back, state) << text;
                // Comparing the text again catches what == on doubles cannot: -0.0 == 0.0 is true,
                // but the two are written differently.
                EXPECT_EQ(to_json(*back), text);
            }
        }
    }
}

TEST(ElementsCartesianJson, NonFiniteComponentsAreWrittenNullAndRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // JSON has no spelling for NaN or infinity, so all three become null and the distinction
    // between them is lost.
    EXPECT_EQ(to_json(CartesianVector{{nan, inf, -inf}}), R"({"inner":[null,null,null]})");
    const CartesianState state{kEpochValue, {{nan, 1.0, 2.0}}, std::nullopt, std::nullopt, ReferenceFrame::TEME};
    const std::string text = to_json(state);
    EXPECT_NE(text.find(R"("position":{"inner":[null,1.0,2.0]})"), std::string::npos) << text;
    auto back = state_from_json_text(text);
    ASSERT_FALSE(back.ok());
    // Null stands for an absent velocity or acceleration, but inside a component array it is a
    // type error. A state with a non-finite component can therefore be written but not read back.
    EXPECT_EQ(back.error().message(), "invalid type: null, expected f64");
}

TEST(ElementsCartesianJson, AcceptedStateShapes) {
    const CartesianVector p{{1.0, 2.0, 3.0}};
    const CartesianVector v{{4.0, 5.0, 6.0}};
    const struct {
        // The accepted shapes cover objects with keys in any order, positional arrays for state,
        // vector and epoch, integers as components, skipped unknown keys, and optional fields that
        // are null or missing.
        std::string text;
        CartesianState expected;
    } cases[] = {
        {with_epoch(R"([@, {"inner":[1,2,3]}, null, null, "GCRS"])"),
         {kEpochValue, p, std::nullopt, std::nullopt, ReferenceFrame::GCRS}},
        {with_epoch(R"({"reference_frame":"TEME","position":{"inner":[1,2,3]},"epoch":@})"),
         {kEpochValue, p, std::nullopt, std::nullopt, ReferenceFrame::TEME}},
        {with_epoch(R"({"epoch":@,"comment":{"a":[1,null]},"position":[[1.0,2,3]],"velocity":{"inner":[4,5,6]},)"
                    R"("acceleration":null,"reference_frame":"J2000"})"),
         {kEpochValue, p, v, std::nullopt, ReferenceFrame::J2000}},
        {with_epoch(R"( { "epoch" : @ , "position" : {"x":1,"inner":[1,2,3]} , "acceleration" : [[4,5,6]] ,)"
                    "\n\t\"reference_frame\" : \"ITRF\" } \r\n"),
         {kEpochValue, p, std::nullopt, v, ReferenceFrame::ITRF}},
        {with_epoch(R"([@,[[1,2,3]],[[4,5,6]],{"inner":[1,2,3]},"PEF"])"), {kEpochValue, p, v, p, ReferenceFrame::PEF}},
        {R"({"epoch":[60000,5,"UTC"],"position":{"inner":[1,2,3]},"reference_frame":"RIC"})",
         {kEpochValue, p, std::nullopt, std::nullopt, ReferenceFrame::RIC}},
    };
    for (const auto& c : cases) {
        auto state = state_from_json_text(c.text);
        // ASSERT leaves the whole test at the first refusal, because the next line dereferences
        // the result.
        ASSERT_TRUE(state.ok()) << c.text << ": " << state.error().display();
        EXPECT_EQ(*state, c.expected) << c.text;
        // The same text goes through the buffered reader as well, which must give the same state
        // as reading directly from the text.
        auto from_content = read_buffered_state(buffered(c.text));
        ASSERT_TRUE(from_content.ok()) << c.text << ": " << from_content.error().display();
        EXPECT_EQ(*from_content, c.expected) << c.text;
    }
    auto vector = vector_from_json_text(R"({"inner":[1,2,3]})");
    ASSERT_TRUE(vector.ok());
    EXPECT_EQ(*vector, p);
}

TEST(ElementsCartesianJson, RefusalsWithTheirTexts) {
    // The names stand in the order of their variant indices, as the later index test shows for
    // GCRS at 4.
    const std::string frames = "expected one of `TEME`, `ITRF`, `PEF`, `J2000`, `GCRS`, `RIC`";
    const struct {
        std::string text;
        std::string message;           // without the position
        // Empty means both readers give the same message. They differ on a sixth array element:
        // the text reader stops after five and finds trailing characters, while the buffered
        // reader already knows the length is 6.
        std::string buffered_message = {};  // from buffered content, when it differs
    } state_cases[] = {
        {with_epoch(R"({"epoch":@,"position":{"inner":[1,2,3]}})"), "missing field `reference_frame`"},
        {R"({"reference_frame":"TEME"})", "missing field `epoch`"},
        {with_epoch(R"({"epoch":@,"reference_frame":"TEME"})"), "missing field `position`"},
        {with_epoch(R"({"epoch":@,"position":{"inner":[1,2,3]},"position":{"inner":[1,2,3]},)"
                    R"("reference_frame":"TEME"})"),
         "duplicate field `position`"},
        {with_epoch(R"({"epoch":@,"velocity":null,"velocity":null})"), "duplicate field `velocity`"},
        {with_epoch(R"({"epoch":@,"position":{"inner":[1,2,3]},"reference_frame":"teme"})"),
         "unknown variant `teme`, " + frames},
        {with_epoch(R"({"epoch":@,"position":{"inner":[1,2,3]},"reference_frame":-1})"),
         "invalid type: integer `-1`, expected enum ReferenceFrame"},
        {with_epoch(R"({"epoch":@,"position":{"inner":[1,2,3]},"reference_frame":["TEME"]})"),
         "invalid type: sequence, expected enum ReferenceFrame"},
        {with_epoch(R"({"epoch":@,"position":{"inner":[1,2]},"reference_frame":"TEME"})"),
         "invalid length 2, expected a matrix array"},
        {with_epoch(R"({"epoch":@,"position":{"inner":[1,2,3]},"velocity":"fast","reference_frame":"TEME"})"),
         "invalid type: string \"fast\", expected struct CartesianVector"},
        {with_epoch(R"({"epoch":@,"position":{},"reference_frame":"TEME"})"), "missing field `inner`"},
        {with_epoch(R"([@, {"inner":[1,2,3]}, null, null])"),
         "invalid length 4, expected struct CartesianState with 5 elements"},
        {"[]", "invalid length 0, expected struct CartesianState with 5 elements"},
        {with_epoch(R"([@, {"inner":[1,2,3]}, null, null, "GCRS", 1])"), "trailing characters",
         "invalid length 6, expected struct CartesianState with 5 elements"},
        {"5", "invalid type: integer `5`, expected struct CartesianState"},
        {"null", "invalid type: null, expected struct CartesianState"},
    };
    for (const auto& c : state_cases) {
        auto parsed = state_from_json_text(c.text);
        ASSERT_FALSE(parsed.ok()) << c.text;
        EXPECT_EQ(parsed.error().message(), c.message) << c.text;
        EXPECT_NE(parsed.error().display().find(" at line 1 column "), std::string::npos) << parsed.error().display();
        auto from_content = read_buffered_state(buffered(c.text));
        ASSERT_FALSE(from_content.ok()) << c.text;
        // Buffered content carries no positions, so here display() must equal the bare message
        // exactly.
        EXPECT_EQ(from_content.error().display(), c.buffered_message.empty() ? c.message : c.buffered_message)
            << c.text;
    }
    const struct {
        const char* text;
        const char* message;
        // Null means the messages agree. For [1,2,3,4] the text reader reports length 3, the
        // number it consumed before meeting another element, while the buffered reader reports the
        // full 4.
        const char* buffered_message = nullptr;  // when it differs
    } vector_cases[] = {
        {R"({"inner":[1,2]})", "invalid length 2, expected a matrix array"},
        {R"({"inner":[1,2,3,4]})", "invalid length 3, expected a matrix array",
         "invalid length 4, expected a matrix array"},
        {R"({"inner":[1,"2",3]})", "invalid type: string \"2\", expected f64"},
        {R"({"inner":[1,2,3],"inner":[1,2,3]})", "duplicate field `inner`"},
        {R"({"other":1})", "missing field `inner`"},
        {"[]", "invalid length 0, expected struct CartesianVector with 1 element"},
        {"[[1,2,3],[4,5,6]]", "trailing characters",
         "invalid length 2, expected struct CartesianVector with 1 element"},
        {"true", "invalid type: boolean `true`, expected struct CartesianVector"},
    };
    for (const auto& c : vector_cases) {
        auto parsed = vector_from_json_text(c.text);
        ASSERT_FALSE(parsed.ok()) << c.text;
        EXPECT_EQ(parsed.error().message(), c.message) << c.text;
        auto from_content = read_buffered_vector(buffered(c.text));
        ASSERT_FALSE(from_content.ok()) << c.text;
        EXPECT_EQ(from_content.error().display(), c.buffered_message ? c.buffered_message : c.message) << c.text;
    }
    // The position names the offending value's last character.
    auto misspelt = state_from_json_text("{\"reference_frame\":\n \"gcrs\"}");
    ASSERT_FALSE(misspelt.ok());
    EXPECT_EQ(misspelt.error().display(), "unknown variant `gcrs`, " + frames + " at line 2 column 7");
}

TEST(ElementsCartesianJson, BufferedContentTakesFieldAndVariantIndices) {
    using core::JsonContent;
    // Builds an object from content pairs directly, because JSON text allows only string keys and
    // these tests need integer ones.
    const auto object = [](std::vector<std::pair<JsonContent, JsonContent>> members) {
        JsonContent content;
        content.kind = core::JsonValueKind::Object;
        content.members = std::move(members);
        return content;
    };
    // Names the factory function itself, so index(n) makes an unsigned integer that can serve as a
    // key (field index) or as a value (variant index, or a plain number).
    const auto index = JsonContent::unsigned_integer;
    // Fields out of order by index: 2 is time_system with variant 3 (UT1), 0 is days, 1 is
    // nanoseconds.
    const JsonContent epoch = object({{index(2), index(3)}, {index(0), index(60000)}, {index(1), index(5)}});
    const JsonContent position = object({{index(0), buffered("[1,2,3]")}});
    // A unit variant may also be written as a map with one key, the variant name, whose value is
    // null.
    const JsonContent frame_names = object({{JsonContent::string("GCRS"), JsonContent::null()}});

    // Field index 9 matches no field and is skipped like an unknown name. The last pair uses 4
    // twice: as the key it selects reference_frame, as the value it selects GCRS.
    auto state = read_buffered_state(object({{index(0), epoch}, {index(9), JsonContent::string("skipped")},
                                             {index(1), position}, {index(2), JsonContent::null()},
                                             {index(3), position}, {index(4), index(4)}}));
    ASSERT_TRUE(state.ok()) << state.error().display();
    EXPECT_EQ(*state, (CartesianState{{60000, 5, TimeSystem::UT1}, {{1, 2, 3}}, std::nullopt,
                                      CartesianVector{{1, 2, 3}}, ReferenceFrame::GCRS}));
    for (std::uint64_t i = 0; i < 6; ++i) {
        EXPECT_EQ(core::read_buffered_frame(index(i)).value(), core::kReferenceFrames[i]);
    }
    EXPECT_EQ(core::read_buffered_frame(frame_names).value(), ReferenceFrame::GCRS);
    EXPECT_EQ(read_buffered_vector(buffered(R"({"inner":[1,2,3]})")).value(), (CartesianVector{{1, 2, 3}}));

    const struct {
        JsonContent content;
        const char* message;
    } frame_refusals[] = {
        {index(6), "invalid value: integer `6`, expected variant index 0 <= i < 6"},
        {JsonContent::floating(1.5), "invalid type: floating point `1.5`, expected enum ReferenceFrame"},
        {buffered(R"({"teme":null})"),
         "unknown variant `teme`, expected one of `TEME`, `ITRF`, `PEF`, `J2000`, `GCRS`, `RIC`"},
        {buffered(R"({"TEME":1})"), "invalid type: integer `1`, expected unit"},
        {buffered(R"({"TEME":null,"RIC":null})"), "invalid value: map, expected map with a single key"},
    };
    for (const auto& c : frame_refusals) {
        auto frame = core::read_buffered_frame(c.content);
        ASSERT_FALSE(frame.ok()) << c.message;
        EXPECT_EQ(frame.error().display(), c.message);
    }
    // Index 1 and the name "position" select the same field, so mixing the two spellings counts as
    // a duplicate. It is reported ahead of the missing epoch.
    auto duplicate = read_buffered_state(object({{index(1), position}, {JsonContent::string("position"), position}}));
    ASSERT_FALSE(duplicate.ok());
    EXPECT_EQ(duplicate.error().display(), "duplicate field `position`");
    auto missing = read_buffered_state(object({{index(0), epoch}, {index(1), position}}));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().display(), "missing field `reference_frame`");
}

TEST(ElementsCartesianJson, DeepNestingInSkippedKeysHitsTheRecursionLimit) {
    // All required fields are present and valid, so the depth under the unknown key x is the sole
    // reason for refusal: skipping a value still counts its nesting.
    std::string deep = with_epoch(R"({"epoch":@,"position":{"inner":[1,2,3]},"reference_frame":"TEME","x":)");
    for (int k = 0; k < 200; ++k) deep += '[';
    for (int k = 0; k < 200; ++k) deep += ']';
    deep += '}';
    auto parsed = state_from_json_text(deep);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message(), "recursion limit exceeded");
    // Calls the reader directly instead of through buffered(), because the failure itself is
    // wanted here and that helper unwraps the result.
    auto content = core::read_json_document(deep, [](core::JsonReader& r) { return core::read_json_content(r); });
    ASSERT_FALSE(content.ok());
    EXPECT_EQ(content.error().message(), "recursion limit exceeded");
}

}  // namespace test_elements_cartesian_json
}  // namespace
}  // namespace velunor::elements
