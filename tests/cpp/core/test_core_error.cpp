// CoreError: kinds, payloads, display texts and diagnostic texts.
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/core_error.hpp"
#include "core/reference_frame.hpp"

namespace {
namespace test_core_error {

using velunor::CoreError;
using velunor::CoreErrorKind;
using velunor::core::ReferenceFrame;

// Checks CoreError through the values its named factories return: the numeric code, the kind name,
// the display text and the diagnostic text. One table carries a row per kind and the first test
// walks it; the tests after it take single payload types to their edge values, then the accessors,
// equality and the append forms. Expected texts are written out in full rather than built with the
// formatters, so a change in wording or layout shows up as a failed comparison. The tests share no
// mutable state and can run in any order.
struct ErrorCase {
    CoreError error;
    int code;
    std::string name;
    std::string display;
    std::string diagnostic;
};

// Rows follow the numeric codes, 0 to 20, and a factory call is paired with the exact texts it
// must yield. A text payload appears bare in the display and in quotes in the diagnostic: "25544"
// gives Satellite 25544 in one and MissingSatellite("25544") in the other.
std::vector<ErrorCase> every_kind() {
    // Codes 9 to 13 and 20 display their payload alone, with no words around it. Two such errors
    // with equal text look the same to a reader of the display, so the code, kind and diagnostic
    // have to tell them apart.
    return {
        {CoreError::missing_satellite("25544"), 0, "MissingSatellite",
         "Satellite 25544 was not found in the constellation", R"(MissingSatellite("25544"))"},
        {CoreError::missing_satellite_state("ISS"), 1, "MissingSatelliteState",
         "Satellite ISS has neither a TLE nor a Cartesian state",
         R"(MissingSatelliteState("ISS"))"},
        {CoreError::unsupported_reference_frame(ReferenceFrame::RIC), 2,
         "UnsupportedReferenceFrame",
         "Reference frame RIC is not supported for propagation", "UnsupportedReferenceFrame(RIC)"},
        {CoreError::velocity_required(), 3, "VelocityRequired",
         "Propagation requires a velocity state", "VelocityRequired"},
        {CoreError::state_conversion("the orbit is hyperbolic"), 4, "StateConversion",
         "State conversion failed because the orbit is hyperbolic",
         R"(StateConversion("the orbit is hyperbolic"))"},
        {CoreError::ephemeris_unavailable("the Moon"), 5, "EphemerisUnavailable",
         "Ephemeris data is unavailable for the Moon", R"(EphemerisUnavailable("the Moon"))"},
        {CoreError::eop_unavailable("finals.2000 ends at MJD 60500"), 6, "EOPUnavailable",
         "Earth-orientation data is unavailable for propagation: finals.2000 ends at MJD 60500",
         R"(EOPUnavailable("finals.2000 ends at MJD 60500"))"},
        {CoreError::invalid_step_size(-0.25), 7, "InvalidStepSize",
         "Integrator step size -0.25 is not valid", "InvalidStepSize(-0.25)"},
        {CoreError::unsupported_tle_ephemeris_type(4), 8, "UnsupportedTLEEphemerisType",
         "TLE ephemeris type 4 is not supported by internal SGP4, which requires type 0 or 2",
         "UnsupportedTLEEphemerisType(4)"},
        {CoreError::invalid_sgp4_state("mean eccentricity out of range"), 9, "InvalidSGP4State",
         "mean eccentricity out of range", R"(InvalidSGP4State("mean eccentricity out of range"))"},
        {CoreError::satellite_decayed("decayed at t=12.5 min"), 10, "SatelliteDecayed",
         "decayed at t=12.5 min", R"(SatelliteDecayed("decayed at t=12.5 min"))"},
        {CoreError::satellite_escaped("e >= 1"), 11, "SatelliteEscaped", "e >= 1",
         R"(SatelliteEscaped("e >= 1"))"},
        {CoreError::invalid_xp_state("xp failed"), 12, "InvalidXPState", "xp failed",
         R"(InvalidXPState("xp failed"))"},
        {CoreError::invalid_ppt3_state("ppt3 failed"), 13, "InvalidPPT3State", "ppt3 failed",
         R"(InvalidPPT3State("ppt3 failed"))"},
        {CoreError::gpu_unavailable(), 14, "GpuUnavailable", "No GPU is available for propagation",
         "GpuUnavailable"},
        {CoreError::gpu_unsupported_setting("drag model JacchiaRoberts71"), 15,
         "GpuUnsupportedSetting", "GPU propagation does not support drag model JacchiaRoberts71",
         R"(GpuUnsupportedSetting("drag model JacchiaRoberts71"))"},
        {CoreError::insufficient_data(), 16, "InsufficientData",
         "There is insufficient data for propagation", "InsufficientData"},
        {CoreError::fuel_exhausted(), 17, "FuelExhausted",
         "Fuel was exhausted before the maneuver completed", "FuelExhausted"},
        {CoreError::invalid_maneuver("the burn duration is negative"), 18, "InvalidManeuver",
         "Maneuver is invalid because the burn duration is negative",
         R"(InvalidManeuver("the burn duration is negative"))"},
        {CoreError::missing_thruster("main-1"), 19, "MissingThruster",
         "Thruster main-1 was not found", R"(MissingThruster("main-1"))"},
        {CoreError::generic("x"), 20, "Generic", "x", R"(Generic("x"))"},
    };
}

TEST(CoreError, EveryKindHasItsNumberNameDisplayAndDiagnostic) {
    const auto cases = every_kind();
    // Ties the 21 rows to the library's own count: a kind added there without a row here fails at
    // this point. Being an ASSERT, it ends the test before the loop.
    ASSERT_EQ(cases.size(), velunor::core::kCoreErrorKindCount);
    for (const auto& c : cases) {
        // The rows share the expectations below, so the trace adds the kind's name to a failure
        // and shows which row it came from.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.code(), c.code);
        EXPECT_EQ(velunor::core::kind_name(c.error.kind()), c.name);
        EXPECT_EQ(c.error.display(), c.display);
        EXPECT_EQ(c.error.diagnostic(), c.diagnostic);
    }
}

// The payload is written in two float forms. The display drops an empty fraction and spells out
// the digits, while the diagnostic keeps ".0" and may use an exponent: 60.0 gives 60 and 60.0, and
// 1e-7 gives 0.0000001 and 1e-7.
TEST(CoreError, FloatPayloadUsesDisplayFormInMessagesAndDebugFormInDiagnostics) {
    struct Case {
        double step;
        std::string display;
        std::string diagnostic;
    };
    // Both zeros are listed because -0.0 == 0.0 is true, so a sign lost on the way shows up in the
    // text alone. NaN is unequal even to itself, which is another reason to compare texts here
    // rather than step values.
    const Case cases[] = {
        {0.0, "Integrator step size 0 is not valid", "InvalidStepSize(0.0)"},
        {-0.0, "Integrator step size -0 is not valid", "InvalidStepSize(-0.0)"},
        {60.0, "Integrator step size 60 is not valid", "InvalidStepSize(60.0)"},
        {1e-7, "Integrator step size 0.0000001 is not valid", "InvalidStepSize(1e-7)"},
        {2.5e16, "Integrator step size 25000000000000000 is not valid",
         "InvalidStepSize(2.5e16)"},
        {std::numeric_limits<double>::quiet_NaN(), "Integrator step size NaN is not valid",
         "InvalidStepSize(NaN)"},
        {-std::numeric_limits<double>::infinity(), "Integrator step size -inf is not valid",
         "InvalidStepSize(-inf)"},
    };
    for (const auto& c : cases) {
        const CoreError error = CoreError::invalid_step_size(c.step);
        EXPECT_EQ(error.display(), c.display);
        EXPECT_EQ(error.diagnostic(), c.diagnostic);
    }
}

TEST(CoreError, FramePayloadShowsTheFrameName) {
    // The order of this array matters: a frame's position is its expected enumerator value, from
    // TEME at 0 to RIC at 5. Reordering the enumeration, or inserting a frame before the last one,
    // requires the same change here.
    const std::pair<ReferenceFrame, const char*> frames[] = {
        {ReferenceFrame::TEME, "TEME"},   {ReferenceFrame::ITRF, "ITRF"},
        {ReferenceFrame::PEF, "PEF"},     {ReferenceFrame::J2000, "J2000"},
        {ReferenceFrame::GCRS, "GCRS"},   {ReferenceFrame::RIC, "RIC"},
    };
    for (std::size_t i = 0; i < std::size(frames); ++i) {
        const auto& [frame, name] = frames[i];
        EXPECT_EQ(static_cast<std::size_t>(frame), i);
        EXPECT_EQ(velunor::core::variant_name(frame), name);
        // The sum has to start from a std::string, since name is a const char* and a literal plus
        // a pointer does not compile.
        EXPECT_EQ(CoreError::unsupported_reference_frame(frame).display(),
                  std::string("Reference frame ") + name + " is not supported for propagation");
    }
}

// 0 and 255 are the ends of an unsigned 8-bit range. A one-byte integer streamed as a character
// would put a raw byte in the text, not digits. The factory formats 0 as well, although the
// message lists it among the supported types: judging the number is left to the caller.
TEST(CoreError, TypeNumberIsPlainDecimal) {
    EXPECT_EQ(CoreError::unsupported_tle_ephemeris_type(0).diagnostic(),
              "UnsupportedTLEEphemerisType(0)");
    EXPECT_EQ(CoreError::unsupported_tle_ephemeris_type(255).display(),
              "TLE ephemeris type 255 is not supported by internal SGP4, which requires type 0 "
              "or 2");
}

TEST(CoreError, TextPayloadIsVerbatimInDisplayAndQuotedInDiagnostic) {
    // The payload holds a real newline, quotes, a tab and a backslash. In the raw literal expected
    // from the diagnostic, the same characters appear as two-character escapes, so the result
    // stays on one line.
    const CoreError error = CoreError::generic("line 1\n\"two\"\t\\");
    EXPECT_EQ(error.display(), "line 1\n\"two\"\t\\");
    EXPECT_EQ(error.diagnostic(), R"(Generic("line 1\n\"two\"\t\\"))");
    EXPECT_EQ(CoreError::generic("").display(), "");
    // An empty payload keeps its quotes, which sets it apart from a kind without payload, whose
    // diagnostic is the bare name, as in FuelExhausted.
    EXPECT_EQ(CoreError::generic("").diagnostic(), R"(Generic(""))");
}

TEST(CoreError, PayloadAccessorsAnswerOnlyForTheirKinds) {
    // Static storage keeps the array alive for the whole program. The error refers to these very
    // bytes, as the pointer comparison below demands, so the text must outlive it.
    static constexpr char kWhat[] = "the Sun";
    const CoreError fixed = CoreError::ephemeris_unavailable(kWhat);
    // Stops the test on an empty optional, because the next lines dereference it.
    ASSERT_TRUE(fixed.text().has_value());
    EXPECT_EQ(fixed.text()->data(), kWhat);  // refers to the raising site's text, not a copy
    EXPECT_EQ(*fixed.text(), "the Sun");

    const CoreError owned = CoreError::missing_thruster("rcs-2");
    // Comparing an optional with a plain value is false when the optional is empty, so presence
    // and content are checked in one step, here and for the frame, float and type number below.
    EXPECT_EQ(owned.text(), "rcs-2");
    EXPECT_FALSE(owned.frame().has_value());

    EXPECT_EQ(CoreError::unsupported_reference_frame(ReferenceFrame::GCRS).frame(),
              ReferenceFrame::GCRS);
    EXPECT_EQ(CoreError::invalid_step_size(0.5).float_value(), 0.5);
    EXPECT_EQ(CoreError::unsupported_tle_ephemeris_type(4).type_number(), 4);

    const CoreError bare = CoreError::fuel_exhausted();
    EXPECT_FALSE(bare.text().has_value());
    EXPECT_FALSE(bare.float_value().has_value());
    EXPECT_FALSE(bare.type_number().has_value());
}

// The pairs vary one thing at a time: first the payload, then the kind. The last pair would both
// display "m" and must still differ.
TEST(CoreError, EqualityComparesKindAndPayload) {
    EXPECT_EQ(CoreError::missing_satellite("1"), CoreError::missing_satellite("1"));
    EXPECT_NE(CoreError::missing_satellite("1"), CoreError::missing_satellite("2"));
    EXPECT_NE(CoreError::missing_satellite("1"), CoreError::missing_satellite_state("1"));
    EXPECT_NE(CoreError::invalid_sgp4_state("m"), CoreError::generic("m"));
}

TEST(CoreError, AppendFormsKeepExistingText) {
    std::string out = "propagation failed: ";
    CoreError::missing_satellite("7").append_display(out);
    out += " / ";
    CoreError::invalid_step_size(1e-5).append_diagnostic(out);
    EXPECT_EQ(out, "propagation failed: Satellite 7 was not found in the constellation / "
                   "InvalidStepSize(1e-5)");
}

}  // namespace test_core_error
}  // namespace
