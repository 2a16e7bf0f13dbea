// Display texts of the error families that reach Python as exception messages.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "core/core_error.hpp"
#include "core/error_family.hpp"
#include "time/eop_error.hpp"
#include "objects/launch/launch_vehicle_error.hpp"
#include "propagation/epoch_list.hpp"
#include "schemas/ccsds/ccsds_error.hpp"
#include "eop/calendar.hpp"

namespace {
namespace test_error_families {

using namespace velunor;
using schemas::ccsds::CcsdsError;

// One row per record type, plus a second reference frame row holding a quote to show that quoted
// values are escaped: A"B prints as "A\"B". Free-text parts, such as the reason after the colon,
// are written without quotes.
TEST(ErrorFamilies, CcsdsTexts) {
    namespace c = schemas::ccsds;
    const std::pair<CcsdsError, const char*> cases[] = {
        {c::KvnSyntax{12, "expected '='", "EPOCH 2020"}, "KVN syntax error on line 12: expected '=' (line: \"EPOCH 2020\")"},
        {c::XmlSyntax{345, "unexpected end"}, "XML syntax error at offset 345: unexpected end"},
        {c::UnsupportedVersion{"OEM", "9.0"}, "unsupported OEM version \"9.0\""},
        {c::MissingField{"OBJECT_ID", "metadata"}, "missing required field \"OBJECT_ID\" in metadata block"},
        {c::InvalidValue{"X", "1.2.3", "not a number"}, "invalid value \"1.2.3\" for X: not a number"},
        {c::UnitMismatch{"X", "km", "m"}, "unit mismatch for X: expected \"km\", found \"m\""},
        {c::UnsupportedReferenceFrame{"ICRF"}, "unsupported reference frame \"ICRF\""},
        {c::UnsupportedReferenceFrame{"A\"B"}, "unsupported reference frame \"A\\\"B\""},
        {c::UnsupportedTimeSystem{"TCB"}, "unsupported time system \"TCB\""},
        {c::UnsupportedCenter{"MOON"}, "unsupported center of motion \"MOON\" (only EARTH is supported)"},
        {c::UnsupportedTheory{"DSST"}, "unsupported mean-element theory \"DSST\" (expected SGP4 or SGP4-XP)"},
        {c::InconsistentCovariance{"not symmetric"}, "inconsistent covariance: not symmetric"},
        {c::FrameTransform{"no EOP"}, "frame transform failed: no EOP"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.display(), text);
}

TEST(ErrorFamilies, CcsdsWrapsEarthOrientationTextAlone) {
    auto iso = time::from_iso("not a date");
    ASSERT_FALSE(iso.ok());
    // An Earth orientation error passes through with its own text and no prefix, unlike
    // FrameTransform, which puts "frame transform failed: " in front.
    const CcsdsError wrapped{iso.error()};
    EXPECT_EQ(wrapped.display(), iso.error().display());
    // The literal is needed as well: comparing the two display() results alone would also pass if
    // both were wrong in the same way.
    EXPECT_EQ(wrapped.display(), "Invalid ISO 8601 format: not a date");
}

TEST(ErrorFamilies, LaunchVehicleTexts) {
    using events::launch::LaunchVehicleError;
    using K = events::launch::LaunchVehicleErrorKind;
    // Zero is a fault for the stage dry mass, whose text asks for strictly positive, while the
    // tank and payload texts ask only for non-negative. NoStages takes a number through this
    // constructor but leaves it out of its text. Small values are written without an exponent, so
    // -1e-7 gives -0.0000001.
    const std::pair<LaunchVehicleError, const char*> cases[] = {
        {{K::StageDryMass, 0.0}, "stage dry mass 0 kg is not finite and strictly positive"},
        {{K::TankPropellantMass, -1.5}, "tank propellant mass -1.5 kg is not finite and non-negative"},
        {{K::ThrusterSpecificImpulse, std::numeric_limits<double>::quiet_NaN()},
         "thruster specific impulse NaN s is not finite and strictly positive"},
        {{K::ThrusterThrust, -std::numeric_limits<double>::infinity()},
         "thruster thrust -inf N is not finite and strictly positive"},
        {{K::NoStages, 3.0}, "launch vehicle must have at least one stage"},
        {{K::PayloadMass, -1e-7}, "payload mass -0.0000001 kg is not finite and non-negative"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.display(), text);
}

// The kind enumerations are checked against the alternatives at compile time; that check reads
// enumerator names from the compiler's function signatures, so make sure it is not silently off.
#if defined(__GNUC__)
static_assert(core::error_family_detail::kEnumeratorNamesKnown);
#endif
// Evaluated while compiling, so a change in how names are extracted stops the build instead of
// failing at run time.
static_assert(core::error_family_detail::enumerator_name<schemas::ccsds::CcsdsErrorKind::EarthOrientation>() ==
              "EarthOrientation");
// The count cast to a kind must lie just past the last enumerator and so have no name. An
// enumerator added at that value without raising the count would gain a name here and stop the
// build.
static_assert(core::error_family_detail::enumerator_name<static_cast<CoreErrorKind>(core::kCoreErrorKindCount)>()
                  .empty());

TEST(ErrorFamilies, KindAndKindNameFollowTheRecord) {
    using events::launch::LaunchVehicleError;
    using K = events::launch::LaunchVehicleErrorKind;
    // The list is written by hand, so a new kind is covered only once it is added here.
    for (const K kind : {K::StageDryMass, K::TankPropellantMass, K::ThrusterSpecificImpulse, K::ThrusterThrust,
                         K::NoStages, K::PayloadMass}) {
        const LaunchVehicleError error{kind, 2.5};
        EXPECT_EQ(error.kind(), kind);
        // The name can be had from an error or, through the static overload, from a bare kind; the
        // two must agree.
        EXPECT_EQ(error.kind_name(), LaunchVehicleError::kind_name(kind));
    }
    // An error built from a kind and a number equals one built from the typed record, so the kind
    // selects the record and the number fills its field.
    EXPECT_EQ(LaunchVehicleError(K::PayloadMass, 2.5), LaunchVehicleError(events::launch::PayloadMass{2.5}));
    // The 2.5 is dropped because NoStages has no field; were it kept, the two errors would compare
    // unequal.
    EXPECT_EQ(LaunchVehicleError(K::NoStages, 2.5), LaunchVehicleError(events::launch::NoStages{}));

    // kind() and kind_name() describe the outer error. The inner cause, LeapSecondsNotLoaded, is
    // reached only through the stored record, as the get_if call below does.
    const CcsdsError wrapped{eop::EopError(eop::LeapSecondsNotLoaded{})};
    EXPECT_EQ(wrapped.kind(), schemas::ccsds::CcsdsErrorKind::EarthOrientation);
    EXPECT_EQ(wrapped.kind_name(), "EarthOrientation");
    const auto* earth_orientation = wrapped.get_if<schemas::ccsds::EarthOrientation>();
    // get_if gives null when another record is stored, so the pointer must be checked before the
    // next line reads through it.
    ASSERT_NE(earth_orientation, nullptr);
    EXPECT_EQ(earth_orientation->error.kind(), eop::EopErrorKind::LeapSecondsNotLoaded);
    EXPECT_EQ(wrapped.get_if<schemas::ccsds::KvnSyntax>(), nullptr);
}

TEST(ErrorFamilies, DebugTextsInEveryForm) {
    using events::launch::LaunchVehicleError;
    using K = events::launch::LaunchVehicleErrorKind;
    // Debug text names the record and its fields and keeps the ".0" that display text drops. A
    // record without fields prints as its bare name.
    EXPECT_EQ(LaunchVehicleError(K::ThrusterThrust, -1.0).debug(), "ThrusterThrust { thrust_n: -1.0 }");
    EXPECT_EQ(LaunchVehicleError(K::NoStages).debug(), "NoStages");
    // The input holds a real tab, while the raw string expects a backslash followed by "t": debug
    // text escapes control characters inside quotes.
    EXPECT_EQ(CcsdsError(schemas::ccsds::MissingField{"OBJECT_ID", "meta\tdata"}).debug(),
              R"(MissingField { keyword: "OBJECT_ID", block: "meta\tdata" })");

    // A wrapped error of another family embeds its own debug text, indented in the multi-line form.
    const CcsdsError wrapped{eop::EopError(eop::InvalidISOFormat{"2024-13"})};
    EXPECT_EQ(wrapped.debug(), R"(EarthOrientation(InvalidISOFormat { input: "2024-13" }))");
    std::string multi_line;
    // The alternate option selects the multi-line form, with four more spaces per level. A comma
    // follows the field and the inner record, but not the outermost closing bracket.
    wrapped.append_debug(multi_line, core::DebugOptions{.alternate = true});
    EXPECT_EQ(multi_line,
              "EarthOrientation(\n"
              "    InvalidISOFormat {\n"
              "        input: \"2024-13\",\n"
              "    },\n"
              ")");
}

TEST(ErrorFamilies, EpochListCheck) {
    using propagation::validate_states_at_epochs_input;
    using time::ModifiedJulianDate;
    using time::TimeSystem;
    // Arguments are day, nanoseconds and time system. a and a_tai differ only in the system, while
    // b is 5 ns later than a on the same day.
    const ModifiedJulianDate a{1, 0, TimeSystem::UTC}, a_tai{1, 0, TimeSystem::TAI}, b{1, 5, TimeSystem::UTC};
    // Turns the result into one string, "ok" or the message, so that accepted and rejected lists
    // are checked in the same way.
    auto check = [](std::vector<ModifiedJulianDate> epochs) {
        auto r = validate_states_at_epochs_input(epochs);
        return r.ok() ? std::string("ok") : propagation::display(r.error());
    };
    EXPECT_EQ(check({}), "get_states_at_epochs requires at least one epoch");
    EXPECT_EQ(check({a}), "ok");
    EXPECT_EQ(check({a, b}), "ok");
    // A repeated epoch gets the same message as a reversed pair, because the order must be strict.
    EXPECT_EQ(check({a, a}), "get_states_at_epochs requires strictly increasing epochs");
    EXPECT_EQ(check({b, a}), "get_states_at_epochs requires strictly increasing epochs");
    EXPECT_EQ(check({a, a_tai}), "ok");  // equal days and nanoseconds: the time system orders them
}

}  // namespace test_error_families
}  // namespace
