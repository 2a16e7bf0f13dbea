// Insertion onto a suspected orbit: mode selection, the texts of ill-formed inputs and of an
// unsafe transfer, and the truth arc of a staged impulsive insertion, which must pass through the
// target orbit's point with its velocity at the settle epoch. Integration runs within the
// Sun, Moon and Earth-orientation excerpts of tests/data/sun_moon.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "elements/ephemeris/ephemeris.hpp"
#include "elements/sun_moon.hpp"
#include "events/launch/insertion.hpp"

namespace velunor::events::launch {
namespace {
namespace test_events_insertion {

using elements::CartesianState;
using elements::CartesianVector;
using elements::KeplerianElements;
using time::ModifiedJulianDate;
using time::TimeSpan;
using time::TimeSystem;

constexpr double kMu = 398600.4418;
const ModifiedJulianDate kEpoch{57750, 0, TimeSystem::UTC};

// The interceptor flies the default force model, which needs the Sun and Moon tables;
// tests/data/sun_moon holds them with the leap-second and finals.1980 excerpts that cover their
// span. Every table stays loaded for the process.
::testing::AssertionResult load_tables() {
    ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_TEST_DATA_DIR "sun_moon", 1);
    const auto priority = frames::PerformancePriority::Precision;  // the tables, not the series
    if (bodies::Sun::get_position_at_epoch(kEpoch, priority) && bodies::Moon::get_position_at_epoch(kEpoch, priority)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "Sun or Moon table not loaded";
}

CartesianState injection_state() {
    CartesianState state;
    state.epoch = kEpoch;
    state.position = {{6778.0, 0.0, 0.0}};
    state.velocity = CartesianVector{{0.0, 5.0, 5.8}};
    return state;
}

InsertionConfig impulsive_config() {
    InsertionConfig config;
    config.burn_mode = BurnExecutionMode::Impulsive;
    config.settled_tail = TimeSpan::from_seconds(600.0);
    return config;
}

class Insertion : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(load_tables());
    }
};

TEST_F(Insertion, InjectionOnTheSettlePointFliesNoBurn) {
    const KeplerianElements target = *elements::to_keplerian(injection_state(), kMu);
    auto result = insert_onto_orbit(injection_state(), target, impulsive_config());
    ASSERT_TRUE(result.ok()) << result.error().display();
    EXPECT_FALSE(result->is_staged);
    EXPECT_TRUE(result->burn_durations.empty());
    EXPECT_TRUE(result->transfer_burn_epochs.empty());
    EXPECT_EQ(result->propellant_consumed, 0.0);
    EXPECT_EQ(result->injection_epoch, kEpoch);
    EXPECT_EQ(result->settle_epoch, kEpoch);
    ASSERT_NE(result->satellite.ephemeris, nullptr);
    EXPECT_EQ(result->satellite.ephemeris->states.front().epoch, kEpoch);
    EXPECT_EQ(result->satellite.ephemeris->states.back().epoch, kEpoch + TimeSpan::from_seconds(600.0));
    EXPECT_EQ(result->satellite.id, "interceptor");
}

TEST_F(Insertion, FailuresCarryTheirTexts) {
    KeplerianElements circular{6978.0, 0.0, 0.9, 0.2, 0.0, 1.0};
    KeplerianElements hyperbolic = circular;
    hyperbolic.eccentricity = 1.2;
    KeplerianElements buried = circular;  // the transfer down to it would dip under the safe perigee
    buried.semi_major_axis = 6400.0;
    KeplerianElements underground = circular;  // no orbit: it passes through the Earth
    underground.semi_major_axis = 6000.0;
    CartesianState no_velocity = injection_state();
    no_velocity.velocity.reset();
    struct Case {
        CartesianState injection;
        KeplerianElements target;
        const char* text;
    };
    const Case cases[] = {
        {injection_state(), hyperbolic, "ill-formed injection or target elements: eccentricity must be in [0,1)"},
        {no_velocity, circular, "ill-formed injection or target elements: state is missing velocity"},
        {injection_state(), underground,
         "ill-formed injection or target elements: target's perigee radius 6000 km (semi_major_axis 6000 km, "
         "eccentricity 0) lies below the Earth's surface (6378.137 km)"},
        {injection_state(), buried,
         "the corrected staged transfer's osculating perigee (%) is below the safe minimum (6478.137 km); the "
         "departure geometry has no physical arc; the target orbit's point lies below the safe minimum, so no "
         "transfer reaches it safely: raise the target orbit's perigee"},
    };
    for (const Case& c : cases) {
        auto result = insert_onto_orbit(c.injection, c.target, impulsive_config());
        ASSERT_FALSE(result.ok()) << c.text;
        const std::string text = result.error().display();
        const std::string expected = c.text;
        const std::size_t hole = expected.find('%');
        if (hole == std::string::npos) {
            EXPECT_EQ(text, expected);
        } else {
            EXPECT_EQ(text.substr(0, hole), expected.substr(0, hole));
            EXPECT_EQ(text.substr(text.size() - (expected.size() - hole - 1)), expected.substr(hole + 1));
            EXPECT_EQ(result.error().kind(), InsertionErrorKind::PerigeeBelowSafeMinimum);
        }
    }
}

// A staged impulsive insertion onto a higher, rotated orbit: the truth arc is one continuous,
// strictly increasing sequence through the settle epoch, where it sits on the target orbit's
// point with its velocity.
TEST_F(Insertion, StagedInsertionEndsOnTheTargetOrbit) {
    const KeplerianElements target{7078.0, 0.001, 0.8, 0.1, 0.3, 2.0};
    auto result = insert_onto_orbit(injection_state(), target, impulsive_config());
    ASSERT_TRUE(result.ok()) << result.error().display();
    EXPECT_TRUE(result->is_staged);
    ASSERT_EQ(result->transfer_burn_epochs.size(), 1u);
    EXPECT_GT(result->transfer_burn_epochs[0], kEpoch);
    EXPECT_EQ(result->burn_durations, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(result->propellant_consumed, 0.0);
    EXPECT_TRUE(result->satellite.thrusters.empty());

    const elements::Ephemeris& arc = *result->satellite.ephemeris;
    EXPECT_EQ(arc.satellite_id, "interceptor");
    EXPECT_EQ(arc.norad_id, 99999);
    EXPECT_EQ(arc.states.front().epoch, kEpoch);
    for (std::size_t i = 1; i < arc.states.size(); ++i) {
        ASSERT_LT(arc.states[i - 1].epoch, arc.states[i].epoch) << i;
    }
    EXPECT_EQ(arc.states.back().epoch, result->settle_epoch + impulsive_config().settled_tail);

    const CartesianState settle = *elements::to_cartesian(target, kEpoch, core::ReferenceFrame::TEME, kMu);
    const CartesianState* at_settle = nullptr;
    for (const CartesianState& state : arc.states) {
        if (state.epoch == result->settle_epoch) at_settle = &state;
    }
    ASSERT_NE(at_settle, nullptr);
    EXPECT_LT(elements::distance(at_settle->position, settle.position), 1e-5);
    EXPECT_LT(elements::distance(*at_settle->velocity, *settle.velocity), 1e-9);
}

}  // namespace test_events_insertion
}  // namespace
}  // namespace velunor::events::launch
