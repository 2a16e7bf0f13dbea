// Topocentric and horizon states: the rate routines and their thresholds, the epoch refusals, and
// the re-expression of a direction and its rate between frames. The geometry against independent
// peers (pyerfa, python-sgp4, an east-north-up build in numpy) is in the Python suite.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "elements/keplerian.hpp"
#include "elements/horizon_state/horizon_state.hpp"
#include "elements/horizon_state/local_horizon.hpp"
#include "elements/topocentric_state/topocentric_state.hpp"
#include "frames/j2000.hpp"
#include "frames_fixtures.hpp"

namespace velunor::elements {
namespace {
namespace test_elements_observation_states {

using core::ReferenceFrame;
using testing::load_fixture_tables;
using time::ModifiedJulianDate;
using time::TimeSystem;

const ModifiedJulianDate kEpoch{57745, 25'000'000'000'000, TimeSystem::UTC};  // inside tests/data/eop

CartesianState state(ReferenceFrame frame, CartesianVector position, std::optional<CartesianVector> velocity = {},
                     ModifiedJulianDate epoch = kEpoch) {
    return CartesianState{epoch, position, velocity, std::nullopt, frame};
}

TEST(LineOfSightRates, FormulasAndThresholds) {
    // Straight along z: no right-ascension or declination rate, range rate = the z velocity.
    const LineOfSightRates polar = topocentric_state::line_of_sight_rates({{0.0, 0.0, 5.0}}, {{1.0, 2.0, 3.0}});
    EXPECT_EQ(polar, (LineOfSightRates{std::nullopt, 3.0, std::nullopt}));
    // Zero relative position: range rate 0, no angle rates.
    EXPECT_EQ(topocentric_state::line_of_sight_rates({}, {{1.0, 2.0, 3.0}}),
              (LineOfSightRates{std::nullopt, 0.0, std::nullopt}));
    // h = x² + y² exactly at the 1e-9 km² threshold is not above it; just above it is.
    const double edge = std::sqrt(1e-9);
    EXPECT_FALSE(topocentric_state::line_of_sight_rates({{edge, 0.0, 1.0}}, {{0.0, 1.0, 0.0}}).right_ascension_rate);
    EXPECT_TRUE(topocentric_state::line_of_sight_rates({{edge * 1.001, 0.0, 1.0}}, {{0.0, 1.0, 0.0}})
                    .right_ascension_rate);
    // A circle in the x-y plane at 2 rad/s: right-ascension rate 2, declination rate 0, range rate 0.
    const LineOfSightRates circle = topocentric_state::line_of_sight_rates({{3.0, 4.0, 0.0}}, {{-8.0, 6.0, 0.0}});
    EXPECT_DOUBLE_EQ(*circle.right_ascension_rate, 2.0);
    EXPECT_EQ(*circle.declination_rate, 0.0);
    EXPECT_EQ(circle.range_rate, 0.0);
}

TEST(HorizonRates, FormulasAndThresholds) {
    const HorizonRates overhead = horizon_state::rates_from_enu({{0.0, 0.0, 10.0}}, {{1.0, 1.0, -2.0}});
    EXPECT_EQ(overhead, (HorizonRates{-2.0, std::nullopt, std::nullopt}));
    EXPECT_EQ(horizon_state::rates_from_enu({}, {{1.0, 1.0, 1.0}}), (HorizonRates{0.0, std::nullopt, std::nullopt}));
    // East at 1 km/s of a target 1 km due north: azimuth turns at 1 rad/s.
    const HorizonRates north = horizon_state::rates_from_enu({{0.0, 1.0, 0.0}}, {{1.0, 0.0, 0.0}});
    EXPECT_EQ(*north.azimuth_rate, 1.0);
    EXPECT_EQ(*north.elevation_rate, 0.0);
}

TEST(WrapTwoPi, IntoTheHalfOpenCircle) {
    EXPECT_DOUBLE_EQ(elements::wrap_two_pi(-0.1), kTwoPi - 0.1);
    EXPECT_EQ(elements::wrap_two_pi(kTwoPi), 0.0);
    EXPECT_EQ(elements::wrap_two_pi(-1e-20), 0.0);  // kTwoPi - 1e-20 would round to 2π itself
    EXPECT_EQ(elements::wrap_two_pi(1.0), 1.0);
}

TEST(LocalHorizon, AxesOnTheEquatorAndAtThePole) {
    const LocalHorizon equator = local_horizon_at({{6378.137, 0.0, 0.0}});
    EXPECT_EQ(equator.to_enu({{1.0, 2.0, 3.0}}), (CartesianVector{{2.0, 3.0, 1.0}}));
    EXPECT_EQ(equator.from_enu({{2.0, 3.0, 1.0}}), (CartesianVector{{1.0, 2.0, 3.0}}));
    const LocalHorizon south = local_horizon_at({{0.0, 0.0, -6356.0}});
    EXPECT_EQ(south.sin_lat, -1.0);
    EXPECT_EQ(south.sin_lon, 0.0);
}

TEST(ObservationStates, EpochMismatchIsAPreconditionAndNothingIsConverted) {
    // The observer in RIC cannot be converted: the epoch is refused first.
    const CartesianState observer =
        state(ReferenceFrame::RIC, {{1.0, 0.0, 0.0}}, std::nullopt, ModifiedJulianDate{60000, 0, TimeSystem::TAI});
    const ModifiedJulianDate utc{60000, 0, TimeSystem::UTC};
    const auto topo = topocentric_state::make(utc, {}, ReferenceFrame::TEME, observer);
    ASSERT_FALSE(topo.ok());
    EXPECT_EQ(topo.error().kind(), ObservationStateErrorKind::EpochMismatch);
    EXPECT_EQ(topo.error().display(), "topocentric epoch must match origin_state epoch");
    const auto horizon = horizon_state::make(utc, {}, observer);
    ASSERT_FALSE(horizon.ok());
    EXPECT_EQ(horizon.error().display(), "horizon epoch must match origin_state epoch");
    // With matching epochs the conversion's own text comes through as a Conversion.
    const auto ric = horizon_state::make(observer.epoch, {}, observer);
    ASSERT_FALSE(ric.ok());
    EXPECT_EQ(ric.error().kind(), ObservationStateErrorKind::Conversion);
    EXPECT_EQ(ric.error().display(), "Unsupported reference frame transformation from RIC to ITRF");
}

TEST(ObservationStates, DirectionRateFollowsTheFrameBias) {
    // GCRS and J2000 differ by a fixed rotation B: the direction's rate rotates with it.
    const frames::Matrix3& b = frames::j2000::frame_bias_matrix;
    TopocentricElements e;
    e.right_ascension = 1.2;
    e.declination = -0.4;
    e.range = 2000.0;
    e.range_rate = -1.5;
    e.right_ascension_rate = 1e-3;
    e.declination_rate = -2e-3;
    const auto gcrs = topocentric_state::make(kEpoch, e, ReferenceFrame::GCRS,
                                              state(ReferenceFrame::GCRS, {{6000.0, 100.0, -900.0}}));
    ASSERT_TRUE(gcrs.ok());
    const auto j2000 = topocentric_state::to_frame(*gcrs, ReferenceFrame::J2000);
    ASSERT_TRUE(j2000.ok());

    const double ca = std::cos(1.2), sa = std::sin(1.2), cd = std::cos(-0.4), sd = std::sin(-0.4);
    const frames::Vector3 rho{2000.0 * cd * ca, 2000.0 * cd * sa, 2000.0 * sd};
    const frames::Vector3 w{2000.0 * (-1e-3 * cd * sa + 2e-3 * sd * ca), 2000.0 * (1e-3 * cd * ca + 2e-3 * sd * sa),
                            2000.0 * -2e-3 * cd};
    const LineOfSightRates expected = topocentric_state::line_of_sight_rates(
        CartesianVector{frames::multiply(b, rho)}, CartesianVector{frames::multiply(b, w)});
    EXPECT_NEAR(*j2000->elements.right_ascension_rate, *expected.right_ascension_rate, 1e-15);
    EXPECT_NEAR(*j2000->elements.declination_rate, *expected.declination_rate, 1e-15);
    EXPECT_EQ(j2000->elements.range_rate, -1.5);
    EXPECT_NEAR(*j2000->elements.range, 2000.0, 1e-9);
}

TEST(ObservationStates, GeostationaryLookStandsStillInItrf) {
    ASSERT_TRUE(load_fixture_tables());
    // A satellite fixed over the ground, seen from a site: no drift in ITRF whether the observer
    // carries a velocity or not.
    const CartesianState site = state(ReferenceFrame::ITRF, {{-4460.97, 2682.5, -3674.6}}, CartesianVector{});
    const CartesianState geo = state(ReferenceFrame::ITRF, {{42164.0 * std::cos(2.6), 42164.0 * std::sin(2.6), 0.0}},
                                     CartesianVector{});
    const auto look = horizon_state::from_cartesian(site, geo);
    ASSERT_TRUE(look.ok());
    const auto teme = topocentric_state::from_horizon_state(*look, ReferenceFrame::TEME);
    ASSERT_TRUE(teme.ok());
    ASSERT_TRUE(teme->elements.right_ascension_rate);
    EXPECT_NEAR(*teme->elements.right_ascension_rate, 7.2921158553e-5, 2e-6);
    for (const bool with_velocity : {true, false}) {
        TopocentricState source = *teme;
        if (!with_velocity) source.origin_state.velocity.reset();
        const auto fixed = topocentric_state::to_frame(source, ReferenceFrame::ITRF);
        ASSERT_TRUE(fixed.ok());
        EXPECT_NEAR(*fixed->elements.right_ascension_rate, 0.0, 1e-15);
        EXPECT_NEAR(*fixed->elements.declination_rate, 0.0, 1e-15);
        EXPECT_EQ(fixed->elements.range_rate, teme->elements.range_rate);
        EXPECT_EQ(fixed->origin_state.velocity.has_value(), with_velocity);
    }
}

}  // namespace test_elements_observation_states
}  // namespace
}  // namespace velunor::elements
