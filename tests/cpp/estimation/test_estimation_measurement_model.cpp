// The measurement model and the observation residuals. Partials against central differences of the
// model's own values (with and without light time, monostatic and bistatic); values against
// independent formulas: the light-time equation iterated to convergence here, plain geometry, the
// RIC axes built from r and v, and hand-derived closures.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "elements/topocentric_state/light_time.hpp"
#include "estimation/ephemeris_residuals.hpp"
#include "estimation/measurement_partials.hpp"
#include "estimation/observation_residual.hpp"
#include "frames_fixtures.hpp"

namespace velunor::estimation {
namespace {
namespace test_estimation_measurement_model {

using core::ReferenceFrame;
using elements::CartesianState;
using elements::CartesianVector;
using elements::TopocentricElements;

// Kilometres per second, so distances in km divided by it give light times in seconds, and a
// frequency times range rate over it gives a shift in the frequency's own unit.
constexpr double kC = 299792.458;
// The second field is nanoseconds of the day: 25,000 s is 06:56:40. The messages compared in the
// residual failure test spell this epoch out, so a change here has to be carried into those
// strings.
const time::ModifiedJulianDate kEpoch{57745, 25'000'000'000'000LL, time::TimeSystem::UTC};

// Stamps the shared epoch on the state, which the residual functions need because they refuse an
// observation and a target at different epochs. A null `v` builds the velocity-less states used by
// the failure cases.
CartesianState state(CartesianVector r, std::optional<CartesianVector> v, ReferenceFrame frame = ReferenceFrame::TEME) {
    return CartesianState{kEpoch, r, v, std::nullopt, frame};
}

// A ground observer in TEME (moving with the Earth's rotation) and a LEO target.
const CartesianState kObserver = state({{5000.0, 3000.0, 2500.0}}, CartesianVector{{-0.22, 0.36, 0.0}});
const CartesianState kTarget = state({{6200.0, 3400.0, 3300.0}}, CartesianVector{{-3.1, 5.2, 3.4}});
// Seen from here the target is sqrt(1400² + 500² + 1400²) ≈ 2042.1 km away, against 1496.7 km from
// `kObserver`. The unequal legs keep the time and frequency differences well away from zero, so a
// swapped sign would show.
const CartesianState kSecondSite = state({{4800.0, 3900.0, 1900.0}}, CartesianVector{{-0.28, 0.35, 0.0}});

// The order is range, range rate, right ascension, declination and their two rates. For the
// measurement model these numbers only switch channels on, since its predictions come from
// geometry alone; the residual tests do subtract from them, so there the values count.
TopocentricElements all_angles_and_ranges() {
    return TopocentricElements{1.0, 0.1, 0.5, 0.3, 1e-3, -2e-3};
}

// The observation takes its frame from the observer, and the observer also serves as the origin
// state. Passing `signal` adds a second site, which turns range and range rate into sums over two
// legs.
Observation observation(TopocentricElements elements, bool light_time, std::optional<SignalMeasurement> signal = {},
                        const CartesianState& observer = kObserver) {
    Observation o;
    o.id = "o";
    o.topocentric_state = elements::TopocentricState{kEpoch, elements, observer.reference_frame, observer};
    o.light_time_correction = light_time;
    o.signal_measurement = std::move(signal);
    return o;
}

// Components 0 to 2 step the position in km and 3 to 5 the velocity in km/s, matching the column
// order of the Jacobian. The velocity is dereferenced unchecked, so `s` must carry one when
// `component` is 3 or more.
CartesianState perturbed(const CartesianState& s, int component, double step) {
    CartesianState p = s;
    if (component < 3) {
        p.position.inner[component] += step;
    } else {
        p.velocity->inner[component - 3] += step;
    }
    return p;
}

// Every row of the Jacobian against central differences of the predicted values. Steps of 1e-3 km
// and 1e-3 km/s keep both the truncation and the rounding error near 1e-8 of the row's scale
// (FDOA values reach 1e7 Hz); the tolerance is relative to that scale.
void expect_jacobian_matches(const Observation& o, const CartesianState& target) {
    const auto model = measurement_partials(o, target, true);
    // A failed ASSERT returns from this helper only; the calling test goes on to its next
    // configuration.
    ASSERT_TRUE(model.ok()) << model.error();
    const MeasurementPrediction& m = model.value();
    ASSERT_TRUE(m.has_jacobian);
    for (int j = 0; j < 6; ++j) {
        const double step = 1e-3;
        const auto plus = measurement_partials(o, perturbed(target, j, step), false);
        const auto minus = measurement_partials(o, perturbed(target, j, -step), false);
        ASSERT_TRUE(plus.ok() && minus.ok());
        for (std::size_t i = 0; i < m.count; ++i) {
            // The scale is the largest entry of the row, so a small entry is judged against its
            // row and not against itself. A row of zeros gives a scale of zero, and the added
            // 1e-15 then still leaves room for rounding.
            double scale = 0.0;
            for (double e : m.jacobian[i]) scale = std::max(scale, std::abs(e));
            const double numeric = (plus.value().values[i] - minus.value().values[i]) / (2.0 * step);
            EXPECT_NEAR(m.jacobian[i][j], numeric, 1e-6 * scale + 1e-15)
                << "channel " << static_cast<int>(m.channels[i]) << ", column " << j;
        }
    }
}

TEST(MeasurementPartials, JacobianMatchesCentralDifferences) {
    const SignalMeasurement signal{kSecondSite, 1e-4, 20.0, 2.2e9};
    // Three settings on the same target: six channels without light time, six with it, then eight
    // once the signal adds TDOA and FDOA. Going step by step shows which part of the derivative is
    // wrong when one of them fails.
    expect_jacobian_matches(observation(all_angles_and_ranges(), false), kTarget);
    expect_jacobian_matches(observation(all_angles_and_ranges(), true), kTarget);
    expect_jacobian_matches(observation(all_angles_and_ranges(), true, signal), kTarget);
    // A fast target far away makes the light-time terms large enough to matter.
    const CartesianState far = state({{40000.0, -30000.0, 12000.0}}, CartesianVector{{900.0, 1500.0, -700.0}});
    // The observer is about 49,000 km from this target, so light needs about 0.16 s, in which the
    // target moves some 300 km at 1884 km/s. For `kTarget` the same shift is only about 35 m, too
    // little to expose a wrong light-time term.
    expect_jacobian_matches(observation(all_angles_and_ranges(), true, signal), far);
}

// The light-time equation |d − v·τ| = c·τ by fixed-point iteration, independent of the closed form.
CartesianVector retarded(const CartesianVector& d, const CartesianVector& v) {
    double tau = 0.0;
    // Each pass shrinks the error by roughly |v|/c, about 2e-5 for the low-orbit target, so a few
    // passes reach rounding level and fifty are ample.
    for (int k = 0; k < 50; ++k) {
        const CartesianVector dp{{d.inner[0] - v.inner[0] * tau, d.inner[1] - v.inner[1] * tau,
                                  d.inner[2] - v.inner[2] * tau}};
        tau = elements::magnitude(dp) / kC;
    }
    return {{d.inner[0] - v.inner[0] * tau, d.inner[1] - v.inner[1] * tau, d.inner[2] - v.inner[2] * tau}};
}

TEST(MeasurementPartials, ValuesAgainstIndependentGeometry) {
    const CartesianVector d = kTarget.position - kObserver.position;
    const CartesianVector w = *kTarget.velocity - *kObserver.velocity;
    const double rho = elements::magnitude(d);
    const SignalMeasurement signal{kSecondSite, 1e-4, 20.0, 2.2e9};
    const CartesianVector d2 = kTarget.position - kSecondSite.position;
    const CartesianVector w2 = *kTarget.velocity - *kSecondSite.velocity;
    const double rho2 = elements::magnitude(d2);
    // A range rate is the relative velocity projected on the line of sight. Here the first leg
    // opens at about 0.80 km/s and the second closes at about 0.79 km/s.
    const double rate1 = dot(d, w) / rho, rate2 = dot(d2, w2) / rho2;

    for (bool light_time : {false, true}) {
        const auto m = measurement_partials(observation(all_angles_and_ranges(), light_time), kTarget, false);
        ASSERT_TRUE(m.ok()) << m.error();
        EXPECT_EQ(m.value().count, 6u);
        EXPECT_FALSE(m.value().has_jacobian);
        // Only the angles are compared with the retarded vector. The range and range rate below
        // are held to the same plain geometry in both passes of the loop.
        const CartesianVector p = light_time ? retarded(d, *kTarget.velocity) : d;
        EXPECT_NEAR(m.value().values[0], std::atan2(p.inner[1], p.inner[0]), 1e-14);
        EXPECT_NEAR(m.value().values[1], std::atan2(p.inner[2], std::hypot(p.inner[0], p.inner[1])), 1e-14);
        EXPECT_NEAR(m.value().values[2], rho, 1e-9);  // range never retarded
        EXPECT_NEAR(m.value().values[3], rate1, 1e-13);
    }
    // Retarding the angles moves them by about |v⊥|·τ/ρ, some 20 µrad here.
    const auto off = measurement_partials(observation(all_angles_and_ranges(), false), kTarget, false);
    const auto on = measurement_partials(observation(all_angles_and_ranges(), true), kTarget, false);
    EXPECT_GT(std::abs(on.value().values[0] - off.value().values[0]), 1e-6);

    const auto bistatic = measurement_partials(observation(all_angles_and_ranges(), false, signal), kTarget, false);
    ASSERT_TRUE(bistatic.ok());
    const MeasurementPrediction& b = bistatic.value();
    // The six element channels come first and the two signal channels follow, so TDOA sits at
    // index 6 and FDOA at index 7. With fewer elements set the indices move down, as later tests
    // rely on.
    ASSERT_EQ(b.count, 8u);
    EXPECT_EQ(b.channels[6], MeasurementChannel::Tdoa);
    EXPECT_EQ(b.channels[7], MeasurementChannel::Fdoa);
    // With a second site the range is the sum of both legs, 1496.7 + 2042.1 ≈ 3538.7 km, no longer
    // the distance to the observer.
    EXPECT_NEAR(b.values[2], rho + rho2, 1e-9);
    EXPECT_NEAR(b.values[3], rate1 + rate2, 1e-13);
    // The sign convention is second site minus observer: (2042.1 − 1496.7) / c ≈ +1.82 ms. The
    // FDOA below follows the same order, and with the second leg closing while the first opens it
    // is about −11.7 kHz at 2.2 GHz.
    EXPECT_NEAR(b.values[6], (rho2 - rho) / kC, 1e-18);
    EXPECT_NEAR(b.values[7], (rate2 - rate1) * 2.2e9 / kC, 1e-6);
}

TEST(MeasurementPartials, RangeOnlyAndChannelSelection) {
    TopocentricElements range_only{};
    range_only.range = 1.0;
    const auto m = measurement_partials(observation(range_only, true), kTarget, true);
    ASSERT_TRUE(m.ok());
    ASSERT_EQ(m.value().count, 1u);
    const CartesianVector d = kTarget.position - kObserver.position;
    const double rho = elements::magnitude(d);
    // The gradient of a distance with respect to the target position is the unit vector from
    // observer to target. The velocity columns are exactly zero even with light time on, because
    // the range is not retarded.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(m.value().jacobian[0][i], d.inner[i] / rho, 1e-15);
    for (int i = 3; i < 6; ++i) EXPECT_EQ(m.value().jacobian[0][i], 0.0);

    // An FDOA without a transmission frequency adds no channel; a signal payload alone adds TDOA.
    const auto no_frequency = measurement_partials(
        observation(TopocentricElements{}, true, SignalMeasurement{kSecondSite, 1e-4, 20.0, std::nullopt}), kTarget,
        false);
    ASSERT_TRUE(no_frequency.ok());
    ASSERT_EQ(no_frequency.value().count, 1u);
    EXPECT_EQ(no_frequency.value().channels[0], MeasurementChannel::Tdoa);

    // Angles only, light time on: the velocity part of each angle row is −τ times its position part.
    const auto angles = measurement_partials(observation(TopocentricElements{std::nullopt, std::nullopt, 0.5, 0.3,
                                                                             std::nullopt, std::nullopt},
                                                         true),
                                             kTarget, true);
    ASSERT_TRUE(angles.ok());
    const auto geometry = elements::light_time::solve(d, *kTarget.velocity - *kObserver.velocity, *kTarget.velocity);
    const double tau = geometry.geometry.light_time;
    // The relation is exact although τ itself depends on the state: position and velocity changes
    // reach the retarded vector, and τ through it, only in the combination δr − τ·δv. With τ near
    // 5 ms the velocity entries are about 200 times smaller than the position entries.
    for (int row = 0; row < 2; ++row) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(angles.value().jacobian[row][3 + i], -tau * angles.value().jacobian[row][i], 1e-20);
        }
    }
}

TEST(MeasurementPartials, PoleOfTheFrameAndFailures) {
    // Straight above the observer along +z: the angles are returned with zero rows.
    const CartesianState above = state(kObserver.position + CartesianVector{{0.0, 0.0, 800.0}},
                                       CartesianVector{{0.0, 7.0, 0.0}});
    const TopocentricElements angles{std::nullopt, std::nullopt, 0.0, 1.5, std::nullopt, std::nullopt};
    const auto pole = measurement_partials(observation(angles, false), above, true);
    ASSERT_TRUE(pole.ok());
    EXPECT_NEAR(pole.value().values[1], std::numbers::pi / 2.0, 1e-15);
    // On the axis the horizontal distance is zero, so the right ascension has no defined value or
    // slope. The model answers with zeros instead of a division by zero, and the angles contribute
    // no gradient at this point.
    for (int row = 0; row < 2; ++row) {
        for (double e : pole.value().jacobian[row]) EXPECT_EQ(e, 0.0);
    }
    // Unlike the angles, the angle rates end in an error here. The two copies set one rate each,
    // so that both messages are reached separately.
    TopocentricElements with_rate = angles;
    with_rate.right_ascension_rate = 0.0;
    EXPECT_EQ(measurement_partials(observation(with_rate, false), above, true).error(),
              "RA rate singularity: satellite near observer zenith/nadir");
    TopocentricElements dec_rate = angles;
    dec_rate.declination_rate = 0.0;
    EXPECT_EQ(measurement_partials(observation(dec_rate, false), above, true).error(), "Dec rate singularity");

    const CartesianState still_second = state(kSecondSite.position, std::nullopt);
    const SignalMeasurement no_velocity{still_second, 1e-4, std::nullopt, std::nullopt};
    TopocentricElements range_and_rate{};
    range_and_rate.range = 1.0;
    const auto range_ok = measurement_partials(observation(range_and_rate, true, no_velocity), kTarget, true);
    ASSERT_TRUE(range_ok.ok());
    EXPECT_EQ(range_ok.value().count, 2u);  // range and TDOA need no velocity of the second site
    // Adding the range rate to the request that has just succeeded is enough to make it fail,
    // because the second leg's rate needs that site's velocity.
    range_and_rate.range_rate = 1.0;
    EXPECT_EQ(measurement_partials(observation(range_and_rate, true, no_velocity), kTarget, true).error(),
              "bistatic range-rate requires velocity on satellite and second sensor");
    TopocentricElements range_only{};
    range_only.range = 1.0;
    const SignalMeasurement fdoa_only{still_second, std::nullopt, 20.0, 2.2e9};
    EXPECT_EQ(measurement_partials(observation(range_only, true, fdoa_only), kTarget, false).error(),
              "FDOA requires velocity on satellite and second sensor");
    // Using the observer as its own target makes the line of sight zero, which leaves no direction
    // to differentiate.
    EXPECT_EQ(measurement_partials(observation(range_only, true), kObserver, false).error(),
              "satellite too close to observer or state not finite");
    // The zero velocity is given on purpose: the state then has a velocity, and only the
    // coincident positions can cause the failure.
    const SignalMeasurement at_target{state(kTarget.position, CartesianVector{}), 1e-4, std::nullopt, std::nullopt};
    EXPECT_EQ(measurement_partials(observation(range_only, true, at_target), kTarget, false).error(),
              "satellite too close to second sensor");
    // A lone range does not depend on velocity, yet the call with light time on still requires the
    // target to carry one.
    EXPECT_EQ(measurement_partials(observation(range_only, true), state(kTarget.position, std::nullopt), false).error(),
              "Relative state requires velocity in secondary state");
}

TEST(MeasurementPartials, SatelliteInAnotherFrameIsConvertedFirst) {
    ASSERT_TRUE(testing::load_fixture_tables());
    // The conversions between the terrestrial and inertial frames come after the table load above,
    // which has to succeed first.
    const auto itrf =
        elements::to_reference_frame(kTarget, ReferenceFrame::ITRF, frames::PerformancePriority::Balanced);
    ASSERT_TRUE(itrf.ok());
    const auto back = elements::to_reference_frame(itrf.value(), ReferenceFrame::TEME,
                                                   frames::PerformancePriority::Balanced);
    const auto from_itrf = measurement_partials(observation(all_angles_and_ranges(), true), itrf.value(), true);
    // The reference is the state converted to ITRF and back, not `kTarget` itself. The round trip
    // leaves rounding differences, and the exact comparisons below hold only if both calls end up
    // with the same bits.
    const auto from_teme = measurement_partials(observation(all_angles_and_ranges(), true), back.value(), true);
    ASSERT_TRUE(from_itrf.ok() && from_teme.ok());
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(from_itrf.value().values[i], from_teme.value().values[i]);
        EXPECT_EQ(from_itrf.value().jacobian[i], from_teme.value().jacobian[i]);
    }
}

// ---- residuals ---------------------------------------------------------------------------------------

using observation_residual::from_observation;

// The RIC axes of a state, built here from r and v.
struct Axes {
    CartesianVector r, i, c;
};
CartesianVector cross(const CartesianVector& a, const CartesianVector& b) {
    return {{a.inner[1] * b.inner[2] - a.inner[2] * b.inner[1], a.inner[2] * b.inner[0] - a.inner[0] * b.inner[2],
             a.inner[0] * b.inner[1] - a.inner[1] * b.inner[0]}};
}
// A zero vector divides by zero and gives NaN components, so callers must pass a vector of
// non-zero length.
CartesianVector unit(const CartesianVector& a) {
    const double n = elements::magnitude(a);
    return {{a.inner[0] / n, a.inner[1] / n, a.inner[2] / n}};
}
// The cross-track axis follows r × v, and c × r then points forward along the motion. For r on +x
// and v on +y this gives c = +z and i = +y. The state needs a velocity that is not parallel to its
// position.
Axes axes_of(const CartesianState& s) {
    const CartesianVector r = unit(s.position);
    const CartesianVector c = unit(cross(s.position, *s.velocity));
    // `cross(c, r)` needs no normalising, as both inputs are unit vectors at right angles.
    return {r, cross(c, r), c};
}

TopocentricElements angles_only(double ra, double dec) {
    return TopocentricElements{std::nullopt, std::nullopt, ra, dec, std::nullopt, std::nullopt};
}

TEST(ObservationResidual, AnglesOnlyPseudoPositionAtTheExpectedRange) {
    const CartesianVector d = kTarget.position - kObserver.position;
    const double rho = elements::magnitude(d);
    const double ra_e = std::atan2(d.inner[1], d.inner[0]);
    const double dec_e = std::atan2(d.inner[2], std::hypot(d.inner[0], d.inner[1]));
    // Offsets of 1 mrad and −0.5 mrad from the predicted angles. At a declination near 0.564 rad
    // and a range of 1496.7 km they move the pseudo-position by about 1.47 km.
    const double ra = ra_e + 1e-3, dec = dec_e - 5e-4;
    const auto residual = from_observation(observation(angles_only(ra, dec), false), kTarget);
    ASSERT_TRUE(residual.ok()) << residual.error();
    const ObservationResidual& r = residual.value();
    EXPECT_FALSE(r.range);
    EXPECT_NEAR(*r.right_ascension, 1e-3, 1e-13);
    EXPECT_NEAR(*r.declination, -5e-4, 1e-13);
    const CartesianVector u{{std::cos(dec) * std::cos(ra), std::cos(dec) * std::sin(ra), std::sin(dec)}};
    // Pseudo-position minus expected position. Both start from the observer, so its position
    // cancels and the difference of the two line-of-sight vectors is enough.
    const CartesianVector miss{{rho * u.inner[0] - d.inner[0], rho * u.inner[1] - d.inner[1],
                                rho * u.inner[2] - d.inner[2]}};
    EXPECT_NEAR(*r.cross_line_of_sight, elements::magnitude(miss), 1e-9);
    EXPECT_NEAR(*r.angle, std::acos(dot(u, unit(d))), 1e-10);
    const Axes a = axes_of(kTarget);
    EXPECT_NEAR(r.radial, dot(miss, a.r), 1e-9);
    EXPECT_NEAR(r.in_track, dot(miss, a.i), 1e-9);
    EXPECT_NEAR(r.cross_track, dot(miss, a.c), 1e-9);
    const double speed = elements::magnitude(*kTarget.velocity), radius = elements::magnitude(kTarget.position);
    // The sign is opposite to the in-track component: an object seen ahead of its prediction
    // arrives early and gets a negative time. Beta and the leading term of the height are reversed
    // in the same way.
    EXPECT_NEAR(r.time, -r.in_track / speed, 1e-12);
    EXPECT_NEAR(r.beta, -std::atan2(r.cross_track, radius), 1e-15);
    EXPECT_NEAR(r.height, -r.radial - (r.cross_track * r.cross_track + r.in_track * r.in_track) / radius, 1e-12);
    EXPECT_EQ(r.velocity, 0.0);
    EXPECT_EQ(r.epoch, kEpoch);
}

TEST(ObservationResidual, HandDerivedClosures) {
    // Observer at the centre, target on the x axis moving along y: a range 1 km long puts the
    // pseudo-position 1 km up; 1 mrad of right ascension moves it 7 km along track.
    const CartesianState centre = state({{0.0, 0.0, 0.0}}, CartesianVector{});
    const CartesianState target = state({{7000.0, 0.0, 0.0}}, CartesianVector{{0.0, 7.5, 0.0}});
    TopocentricElements range_only{};
    range_only.range = 7001.0;
    // With no angles observed, the 1 km range excess is laid along the expected line of sight,
    // which here is the radial direction.
    const auto up = from_observation(observation(range_only, false, {}, centre), target);
    ASSERT_TRUE(up.ok()) << up.error();
    EXPECT_NEAR(up.value().radial, 1.0, 1e-9);
    EXPECT_NEAR(up.value().height, -1.0, 1e-9);
    EXPECT_NEAR(*up.value().range, 1.0, 1e-9);
    EXPECT_NEAR(up.value().in_track, 0.0, 1e-12);

    TopocentricElements angles = angles_only(1e-3, 0.0);
    angles.range = 7000.0;
    const auto along = from_observation(observation(angles, false, {}, centre), target);
    ASSERT_TRUE(along.ok());
    // The arc bends away from the tangent: 1 mrad at 7000 km gives almost 7 km in track but also
    // −3.5 m radially. At 7.5 km/s the time residual is about −0.933 s.
    EXPECT_NEAR(along.value().in_track, 7000.0 * std::sin(1e-3), 1e-9);
    EXPECT_NEAR(along.value().radial, 7000.0 * (std::cos(1e-3) - 1.0), 1e-9);
    EXPECT_NEAR(along.value().time, -7000.0 * std::sin(1e-3) / 7.5, 1e-9);
    EXPECT_NEAR(*along.value().angle, 1e-3, 1e-12);  // acos near 1 loses digits

    // A lone right ascension leaves the pseudo-position on the expected one.
    TopocentricElements ra_only{};
    ra_only.right_ascension = 2.0 * std::numbers::pi - 0.05;
    const CartesianState ahead = state({{7000.0 * std::cos(0.05), 7000.0 * std::sin(0.05), 0.0}},
                                       CartesianVector{{-7.5 * std::sin(0.05), 7.5 * std::cos(0.05), 0.0}});
    const auto wrapped = from_observation(observation(ra_only, false, {}, centre), ahead);
    ASSERT_TRUE(wrapped.ok());
    // Observed 2π − 0.05 minus expected 0.05 is 2π − 0.1, which must wrap to −0.1. Without the
    // wrap a small miss across zero would look like almost a full turn.
    EXPECT_NEAR(*wrapped.value().right_ascension, -0.1, 1e-12);
    EXPECT_NEAR(*wrapped.value().cross_line_of_sight, 0.0, 1e-9);
    // The wrapped interval is closed at −π and open at +π, so both ends map to −π.
    EXPECT_EQ(observation_residual::wrap_angle(std::numbers::pi), -std::numbers::pi);
    EXPECT_EQ(observation_residual::wrap_angle(-std::numbers::pi), -std::numbers::pi);
}

TEST(ObservationResidual, RatesAndLightTime) {
    const CartesianVector d = kTarget.position - kObserver.position;
    const CartesianVector w = *kTarget.velocity - *kObserver.velocity;
    TopocentricElements all = all_angles_and_ranges();
    const auto r = from_observation(observation(all, true), kTarget);
    ASSERT_TRUE(r.ok()) << r.error();
    const CartesianVector p = retarded(d, *kTarget.velocity);
    EXPECT_NEAR(*r.value().right_ascension, observation_residual::wrap_angle(0.5 - std::atan2(p.inner[1], p.inner[0])),
                1e-13);
    EXPECT_NEAR(*r.value().range, 1.0 - elements::magnitude(d), 1e-9);
    EXPECT_NEAR(*r.value().range_rate, 0.1 - dot(d, w) / elements::magnitude(d), 1e-13);
    // The rates predicted by the measurement model are the ones differenced.
    const auto m = measurement_partials(observation(all, true), kTarget, false);
    EXPECT_NEAR(*r.value().right_ascension_rate, 1e-3 - m.value().values[4], 1e-16);
    EXPECT_NEAR(*r.value().declination_rate, -2e-3 - m.value().values[5], 1e-16);
    // The cosine takes the observed declination, 0.3, and not the predicted one; it scales the
    // right ascension rate to an angle on the sky.
    EXPECT_NEAR(*r.value().angular_rate,
                std::hypot(*r.value().declination_rate, std::cos(0.3) * *r.value().right_ascension_rate), 1e-18);

    TopocentricElements rate_only{};
    // Zero is a real measurement here; the channel counts as present because the optional is set.
    // A range rate alone fixes no position, so the position components stay at zero and no
    // line-of-sight miss is reported.
    rate_only.range_rate = 0.0;
    const auto rr = from_observation(observation(rate_only, true), kTarget);
    ASSERT_TRUE(rr.ok());
    EXPECT_FALSE(rr.value().cross_line_of_sight);
    EXPECT_EQ(rr.value().radial, 0.0);
    EXPECT_EQ(rr.value().time, 0.0);
    EXPECT_NEAR(*rr.value().range_rate, -dot(d, w) / elements::magnitude(d), 1e-13);
}

TEST(ObservationResidual, SignalMeasurements) {
    const CartesianVector d = kTarget.position - kObserver.position;
    const CartesianVector d2 = kTarget.position - kSecondSite.position;
    const double rho = elements::magnitude(d), rho2 = elements::magnitude(d2);
    const double dt_obs = 2e-4;
    const auto tdoa_only = from_observation(
        observation(TopocentricElements{}, true, SignalMeasurement{kSecondSite, dt_obs, std::nullopt, std::nullopt}),
        kTarget);
    ASSERT_TRUE(tdoa_only.ok()) << tdoa_only.error();
    // The prediction is about 1.82 ms, so the residual is 0.2 − 1.82 ≈ −1.62 ms.
    const double dt = dt_obs - (rho2 - rho) / kC;
    EXPECT_NEAR(*tdoa_only.value().tdoa, dt, 1e-18);
    // This is the gradient of the range difference with respect to the target position. Dividing
    // the range-difference error of about 485 km by its length, about 0.55, gives the shortest
    // displacement that would explain it, roughly 888 km.
    const CartesianVector g = unit(d) - unit(d2);
    EXPECT_NEAR(*tdoa_only.value().cross_line_of_sight, std::abs(dt) * kC / elements::magnitude(g), 1e-9);
    EXPECT_EQ(tdoa_only.value().radial, 0.0);

    // Bistatic range with angles: the closure moves along the expected line of sight.
    TopocentricElements bistatic = angles_only(0.5, 0.3);
    bistatic.range = rho + rho2 + 2.0;
    // The second site alone, without any timing or frequency data, is enough to make the range
    // bistatic.
    const SignalMeasurement geometry_only{kSecondSite, std::nullopt, std::nullopt, std::nullopt};
    const auto b = from_observation(observation(bistatic, false, geometry_only), kTarget);
    ASSERT_TRUE(b.ok());
    EXPECT_NEAR(*b.value().range, 2.0, 1e-9);
    // The observed angles are about 0.3 rad from the predicted ones and would move the closure by
    // hundreds of kilometres. The result of 2 km shows that only the range excess enters it.
    EXPECT_NEAR(*b.value().cross_line_of_sight, 2.0, 1e-9);
    EXPECT_FALSE(b.value().tdoa);

    // Without the second site's velocity neither the bistatic range rate nor the FDOA exists.
    TopocentricElements rate{};
    rate.range_rate = 1.0;
    const auto no_velocity = from_observation(
        observation(rate, true, SignalMeasurement{state(kSecondSite.position, std::nullopt), std::nullopt, 3.0, 1e9}),
        kTarget);
    ASSERT_TRUE(no_velocity.ok());
    // The residual leaves out channels it cannot form, while `measurement_partials` returns an
    // error for a bistatic range rate without the second velocity.
    EXPECT_FALSE(no_velocity.value().range_rate);
    EXPECT_FALSE(no_velocity.value().fdoa);
    const auto with_velocity =
        from_observation(observation(rate, true, SignalMeasurement{kSecondSite, std::nullopt, 3.0, 1e9}), kTarget);
    const auto model = measurement_partials(
        observation(rate, true, SignalMeasurement{kSecondSite, std::nullopt, 3.0, 1e9}), kTarget, false);
    ASSERT_TRUE(with_velocity.ok() && model.ok());
    // Without a measured TDOA the model has just two channels, so range rate is at index 0 and
    // FDOA at index 1.
    EXPECT_NEAR(*with_velocity.value().range_rate, 1.0 - model.value().values[0], 1e-13);
    EXPECT_NEAR(*with_velocity.value().fdoa, 3.0 - model.value().values[1], 1e-7);
}

TEST(ObservationResidual, Failures) {
    TopocentricElements range_only{};
    range_only.range = 1000.0;
    CartesianState late = kTarget;
    // One nanosecond is enough to be refused: the epochs must be equal, not merely close.
    late.epoch.nanoseconds += 1;
    EXPECT_EQ(from_observation(observation(range_only, true), late).error(),
              "observation and expected state epochs must match");
    // A zero velocity makes r × v vanish, so no cross-track axis can be built.
    EXPECT_EQ(from_observation(observation(range_only, false), state(kTarget.position, CartesianVector{})).error(),
              "reference state angular momentum magnitude 0.000e0 km²/s is below singularity tolerance (r and v are "
              "nearly parallel)");
    EXPECT_EQ(from_observation(observation(range_only, true), kObserver).error(),
              "expected observation range is non-positive (0 km) at 2016-12-23T06:56:40.000000000Z (bad geometry)");
    const CartesianState nan_state = state({{NAN, 0.0, 0.0}}, CartesianVector{{0.0, 1.0, 0.0}});
    // NaN has its own message, apart from the non-positive range above it, so a diverged
    // prediction can be told from coincident positions.
    EXPECT_EQ(from_observation(observation(range_only, true), nan_state).error(),
              "expected observation range is non-finite (NaN) at 2016-12-23T06:56:40.000000000Z (diverged "
              "prediction or bad ephemeris)");
    EXPECT_EQ(from_observation(observation(range_only, true), state(kTarget.position, std::nullopt)).error(),
              "Relative state requires velocity in secondary state");
}

TEST(ObservationResidual, SequenceAgainstAnEphemeris) {
    // Two knots 60 s apart; observations at both knots (exact hits) and one outside every state.
    CartesianState second_knot = kTarget;
    second_knot.epoch.nanoseconds += 60'000'000'000LL;
    // Sixty seconds of straight flight at the target's velocity: 60 × (−3.1, 5.2, 3.4) km.
    second_knot.position = second_knot.position + CartesianVector{{-186.0, 312.0, 204.0}};
    const auto ephemeris = elements::Ephemeris::from_states("sat", {kTarget, second_knot});
    ASSERT_TRUE(ephemeris);
    TopocentricElements range_only{};
    range_only.range = 1000.0;
    Observation at_first = observation(range_only, true);
    CartesianState later_site = kObserver;
    later_site.epoch = second_knot.epoch;
    Observation at_second = at_first;
    at_second.topocentric_state = elements::TopocentricState{second_knot.epoch, range_only, ReferenceFrame::TEME,
                                                             later_site};
    const std::vector<Observation> observations{at_first, at_second, at_first};
    // The third observation takes a precomputed state at the wrong epoch: its residual fails.
    const std::vector<std::optional<std::size_t>> index{std::nullopt, 5, 0};
    const std::vector<CartesianState> states{second_knot};
    // `next()` returns nothing both at the end and on a failure; this flag, set by the sequence,
    // is what tells the two apart, so a caller has to read it after the loop.
    bool failed = false;
    EphemerisResiduals sequence(observations, *ephemeris, index, states, failed);
    const auto first = sequence.next();
    ASSERT_TRUE(first);
    // The first entry has no index, so the state comes from the ephemeris. Exact equality requires
    // a lookup at a knot to return the stored state unchanged.
    EXPECT_EQ(*first, *observation_residual::from_observation(at_first, kTarget));
    const auto second = sequence.next();  // index 5 is outside the table: the ephemeris is used
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *observation_residual::from_observation(at_second, second_knot));
    EXPECT_FALSE(failed);
    // Index 0 is valid and selects the second knot, 60 s later than this observation, so the epoch
    // check refuses it. Unlike an index outside the table, this does not fall back to the
    // ephemeris.
    EXPECT_FALSE(sequence.next());
    EXPECT_TRUE(failed);
    // The sequence stays ended after a failure, and calling it again is allowed.
    EXPECT_FALSE(sequence.next());
}

}  // namespace test_estimation_measurement_model
}  // namespace
}  // namespace velunor::estimation
