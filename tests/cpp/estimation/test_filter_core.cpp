// The sequential-filter core: construction and settings, the equinoctial state conversions and
// checks, and the measurement channels. Conversions are checked against the direct equinoctial
// formulas of Broucker & Cefola (1972), written out here independently of the library's
// Keplerian route; texts against the messages the filters promise.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "estimation/kalman/equinoctial_state.hpp"
#include "estimation/kalman/filter_core.hpp"
#include "estimation/kalman/measurement_channels.hpp"
#include "estimation/measurement_partials.hpp"

namespace velunor::estimation {
namespace {
namespace test_filter_core {

using core::ReferenceFrame;
using time::ModifiedJulianDate;
using time::TimeSystem;
namespace kc = kalman_common;

constexpr double kPi = std::numbers::pi;
const ModifiedJulianDate kEpoch{60000, 0, TimeSystem::UTC};

// Sizes the vector from the list at run time, since the tests need states of six, seven and eight
// elements as well as shorter ones that must be refused.
FilterVector vec(std::initializer_list<double> values) {
    FilterVector v(static_cast<Eigen::Index>(values.size()));
    Eigen::Index i = 0;
    for (double x : values) v(i++) = x;
    return v;
}

// Position and velocity from [a, af, ag, chi, psi, L] by the direct equinoctial formulas: the
// eccentric longitude F from Kepler's equation in equinoctial form, then the equinoctial frame
// (f, g) rotated into the inertial axes.
std::array<double, 6> direct_cartesian(const std::array<double, 6>& x, double mu) {
    // h comes from slot 2 and k from slot 1. Reading them in slot order would swap the two
    // eccentricity components and turn the periapsis to another direction.
    const double a = x[0], h = x[2], k = x[1], p = x[3], q = x[4], l = x[5];
    // The library's af = e cos ϖ is Broucker's k-like term and ag = e sin ϖ the h-like one.
    double f = l;
    // Newton's method started at the longitude l, with a fixed 50 steps and no convergence test.
    // The slope dg is at least 1 - e, so it stays positive for an ellipse and the division is well
    // defined.
    for (int i = 0; i < 50; ++i) {
        const double g = f + h * std::cos(f) - k * std::sin(f) - l;
        const double dg = 1.0 - h * std::sin(f) - k * std::cos(f);
        f -= g / dg;
    }
    // Needs h² + k² below 1, otherwise the square root is NaN. For a circular orbit b is 1/2.
    const double b = 1.0 / (1.0 + std::sqrt(1.0 - h * h - k * k));
    // Mean motion, which needs a positive semi-major axis.
    const double n = std::sqrt(mu / (a * a * a));
    // At the solution this equals a times the slope dg of the loop above, so r stays positive for
    // an ellipse.
    const double r = a * (1.0 - k * std::cos(f) - h * std::sin(f));
    const double x1 = a * ((1.0 - h * h * b) * std::cos(f) + h * k * b * std::sin(f) - k);
    const double y1 = a * ((1.0 - k * k * b) * std::sin(f) + h * k * b * std::cos(f) - h);
    // This is the time derivative of x1: the rate of F is n·a/r, and the other factor a comes from
    // differentiating x1 with respect to F. The line for vy1 follows the same way from y1.
    const double vx1 = n * a * a / r * (h * k * b * std::cos(f) - (1.0 - h * h * b) * std::sin(f));
    const double vy1 = n * a * a / r * ((1.0 - k * k * b) * std::cos(f) - h * k * b * std::sin(f));
    // Equinoctial frame with chi = tan(i/2) sin Ω = p, psi = tan(i/2) cos Ω = q.
    const double s = 1.0 + p * p + q * q;
    // With p = q = 0, an equatorial orbit, fhat is the x axis and ghat the y axis. Both stay unit
    // length and perpendicular for finite p and q, so the rotation changes no lengths.
    const std::array<double, 3> fhat{(1.0 - p * p + q * q) / s, 2.0 * p * q / s, -2.0 * p / s};
    const std::array<double, 3> ghat{2.0 * p * q / s, (1.0 + p * p - q * q) / s, 2.0 * q / s};
    std::array<double, 6> out{};
    for (int i = 0; i < 3; ++i) {
        out[i] = x1 * fhat[i] + y1 * ghat[i];
        out[3 + i] = vx1 * fhat[i] + vy1 * ghat[i];
    }
    return out;
}

// About 6779 km from the centre at about 7.63 km/s, a little under circular speed, so the orbit is
// a bound ellipse.
elements::CartesianState leo_state() {
    elements::CartesianState s;
    s.epoch = kEpoch;
    s.position = elements::CartesianVector{{6778.137, 120.0, -35.0}};
    s.velocity = elements::CartesianVector{{-0.12, 4.9, 5.85}};
    s.reference_frame = ReferenceFrame::TEME;
    return s;
}

// The drag and radiation pressure coefficients keep their defaults. Tests that need them read them
// from the satellite instead of repeating the numbers.
bodies::Satellite leo_satellite() {
    bodies::Satellite satellite;
    satellite.id = "leo";
    satellite.cartesian_state = leo_state();
    return satellite;
}

// ---- construction and settings ---------------------------------------------------------------

TEST(FilterCoreInit, RefusesAnAPrioriWithoutCartesianState) {
    bodies::Satellite satellite;
    // One observation is passed so that the refusal can come from nothing but the absent Cartesian
    // state.
    const auto core = kc::init_filter({Observation{}}, satellite);
    ASSERT_FALSE(core.ok());
    EXPECT_EQ(core.error(), "a_priori must have a cartesian_state to initialize the Kalman filter");
}

TEST(FilterCoreInit, KeepsObservationsAsGivenAndStartsAtTheDefaults) {
    Observation late, early;
    late.id = "late";
    late.topocentric_state.epoch = {60001, 0, TimeSystem::UTC};
    early.id = "early";
    early.topocentric_state.epoch = kEpoch;
    const auto made = kc::init_filter({late, early}, leo_satellite());
    ASSERT_TRUE(made.ok());
    const KalmanFilterCore& core = *made;
    ASSERT_EQ(core.observations.size(), 2u);
    // The late observation was given first and must stay first: construction does not sort.
    // Ordering by epoch is the work of prepare_observations.
    EXPECT_EQ(core.observations[0].id, "late");
    EXPECT_FALSE(core.current_state.has_value());
    EXPECT_EQ(core.consistency_window, 100u);
    EXPECT_EQ(core.adaptive_window, 20u);
    EXPECT_EQ(core.adaptive_scale_max, 1e6);
    // The setting is an optional, so this also checks that escalation starts switched on, with its
    // default values, rather than empty.
    EXPECT_EQ(core.innovation_gate_escalation, InnovationGateEscalation{});
    EXPECT_EQ(core.process_noise, ProcessNoise::default_cartesian());
    EXPECT_EQ(core.process_noise_scale, 1.0);
    EXPECT_EQ(core.measurement_noise_scale, 1.0);
    EXPECT_FALSE(core.estimate_drag || core.estimate_srp || core.skip_failed_updates ||
                 core.adaptive_process_noise || core.bounded_inflation);
    // An empty observation list is accepted; the a priori state is what construction insists on.
    EXPECT_TRUE(kc::init_filter({}, leo_satellite()).ok());
}

// Out-of-range settings are corrected, not refused. The two counts are raised to at least 1. A
// fraction above 1 is cut to 1, while a negative or NaN one falls back to 0.8. A factor below 1 or
// NaN becomes 1. The last row is already in range and must pass unchanged.
TEST(FilterCoreSettings, EscalationIsBroughtIntoItsDomain) {
    struct Case {
        InnovationGateEscalation given;
        InnovationGateEscalation stored;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {{0, 1.5, 0.5, 0}, {1, 1.0, 1.0, 1}},
        {{40, -0.2, 16.0, 4}, {40, 0.8, 16.0, 4}},
        {{40, nan, nan, 4}, {40, 0.8, 1.0, 4}},
        {{7, 0.3, 2.0, 9}, {7, 0.3, 2.0, 9}},
    };
    for (const Case& c : cases) {
        KalmanFilterCore core;
        // Leaves traces of an earlier run, so that the checks below can tell which of them the
        // setter clears.
        core.escalation_window = {true, false};
        core.escalation_rung = 3;
        core.escalation_rung_count = 5;
        kc::set_innovation_gate_escalation(core, c.given);
        ASSERT_TRUE(core.innovation_gate_escalation.has_value());
        EXPECT_EQ(*core.innovation_gate_escalation, c.stored);
        EXPECT_TRUE(core.escalation_window.empty());
        EXPECT_EQ(core.escalation_rung, 0u);
        // The window and the current rung start afresh, but this count survives a change of
        // settings.
        EXPECT_EQ(core.escalation_rung_count, 5u);
    }
    KalmanFilterCore core;
    // No value turns escalation off, which differs from passing a default-constructed setting.
    kc::set_innovation_gate_escalation(core, std::nullopt);
    EXPECT_FALSE(core.innovation_gate_escalation.has_value());
}

TEST(FilterCoreSettings, ConsistencyWindowTrimsAtOnceAndAdaptiveTogglesReset) {
    KalmanFilterCore core;
    // Entry i carries the value i and is accepted when i is even, so the numbers left after
    // trimming show which end was dropped.
    for (int i = 0; i < 50; ++i) core.consistency_history.push_back({static_cast<double>(i), i % 2 == 0});
    kc::set_consistency_window(core, 10);
    ASSERT_EQ(core.consistency_history.size(), 10u);
    EXPECT_EQ(core.consistency_history.front().normalized_nis, 40.0);
    // The oldest entries go first. 40 to 49 remain, with mean 44.5, and the five odd ones among
    // them are the rejections, which makes the fraction 0.5.
    EXPECT_DOUBLE_EQ(*kc::recent_normalized_nis_mean(core), 44.5);
    EXPECT_DOUBLE_EQ(*kc::recent_rejection_fraction(core), 0.5);
    // A window of 0 is raised to 1, so the newest entry is kept.
    kc::set_consistency_window(core, 0);
    EXPECT_EQ(core.consistency_window, 1u);
    EXPECT_EQ(core.consistency_history.size(), 1u);

    core.measurement_noise_scale = 2.0;
    core.process_noise_scale = 7.0;
    core.adaptive_nis_history = {1.0, 2.0};
    // Switching on puts both noise scales back to 1 and empties the history, so adaptation does
    // not start from values left by an earlier run.
    kc::set_adaptive_process_noise(core, true);
    EXPECT_EQ(core.measurement_noise_scale, 1.0);
    EXPECT_EQ(core.process_noise_scale, 1.0);
    EXPECT_TRUE(core.adaptive_nis_history.empty());
    core.measurement_noise_scale = 3.0;
    core.process_noise_scale = 4.0;
    kc::set_adaptive_process_noise(core, false);
    // Switching off resets the process noise scale but leaves the measurement noise scale at 3.
    // The two directions are not symmetric, and code that toggles the setting must allow for that.
    EXPECT_EQ(core.measurement_noise_scale, 3.0);
    EXPECT_EQ(core.process_noise_scale, 1.0);
}

TEST(FilterCoreSettings, DiagnosticsOfAnEmptyAndASkippedOnlyWindow) {
    KalmanFilterCore core;
    // An empty window gives no value rather than 0, which would read as "nothing rejected".
    EXPECT_FALSE(kc::recent_rejection_fraction(core).has_value());
    EXPECT_FALSE(kc::recent_normalized_nis_mean(core).has_value());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN entries stand for updates without a usable statistic. They are left out of the mean,
    // which then has nothing to average, but they still count as rejections, so the fraction is 1.
    core.consistency_history = {{nan, false}, {nan, false}};
    EXPECT_FALSE(kc::recent_normalized_nis_mean(core).has_value());
    EXPECT_EQ(*kc::recent_rejection_fraction(core), 1.0);
}

// ---- equinoctial state ------------------------------------------------------------------------

TEST(EquinoctialState, RoundTripMatchesTheDirectFormulas) {
    // e = 0.1, i = 50°, Ω = 30°, ω = 40°, M = 200°: the library's equinoctial vector, mapped by the
    // direct formulas, must give back the Cartesian input.
    elements::KeplerianElements k{7500.0, 0.1, 50.0 * kPi / 180, 30.0 * kPi / 180, 40.0 * kPi / 180,
                                  200.0 * kPi / 180};
    const auto s = elements::to_cartesian(k, kEpoch, ReferenceFrame::TEME, kc::kMu);
    ASSERT_TRUE(s.ok());
    // Slots 6 and 7 hold two extra coefficients, which must pass through both conversions
    // untouched.
    FilterVector c = vec({s->position.x(), s->position.y(), s->position.z(), s->velocity->x(), s->velocity->y(),
                          s->velocity->z(), 2.2, 1.3});
    const auto x = kc::cartesian_to_equinoctial_vector(c, kEpoch, kc::kMu);
    ASSERT_TRUE(x.ok()) << x.error();
    // The longitude of periapsis is 30° + 40° = 70°, so this slot is 0.1·cos 70°, about 0.0342.
    EXPECT_NEAR((*x)(1), 0.1 * std::cos(70.0 * kPi / 180), 1e-12);
    // tan(i/2)·cos Ω with i/2 = 25°, about 0.4038. Checking single slots pins the element order,
    // which a round trip alone would not do.
    EXPECT_NEAR((*x)(4), std::tan(25.0 * kPi / 180) * std::cos(30.0 * kPi / 180), 1e-12);
    EXPECT_EQ((*x)(6), 2.2);
    EXPECT_EQ((*x)(7), 1.3);
    // The direct formulas solve Kepler's equation from slot 5, so this also proves that the slot
    // holds the mean longitude, here 30° + 40° + 200° = 270°, and not the true one.
    const auto direct = direct_cartesian({(*x)(0), (*x)(1), (*x)(2), (*x)(3), (*x)(4), (*x)(5)}, kc::kMu);
    // The first three slots are positions in km and get the looser bound of 1e-7, a tenth of a
    // millimetre. The velocities in km/s get 1e-10.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(direct[i], c(i), i < 3 ? 1e-7 : 1e-10) << i;
    const auto back = kc::equinoctial_to_cartesian_vector(*x, kEpoch, kc::kMu);
    ASSERT_TRUE(back.ok()) << back.error();
    for (int i = 0; i < 8; ++i) EXPECT_NEAR((*back)(i), c(i), i < 3 ? 1e-7 : 1e-10) << i;
}

TEST(EquinoctialState, CircularEquatorialAndHyperbolicStates) {
    // Circular speed at a radius of 7000 km. In the equatorial plane the node and the periapsis
    // are both undefined, yet the four equinoctial elements in slots 1 to 4 must come out as zero,
    // not NaN.
    const double v = std::sqrt(kc::kMu / 7000.0);
    const auto x = kc::cartesian_to_equinoctial_vector(vec({7000.0, 0, 0, 0, v, 0}), kEpoch, kc::kMu);
    ASSERT_TRUE(x.ok());
    for (int i = 1; i <= 4; ++i) EXPECT_NEAR((*x)(i), 0.0, 1e-12);
    EXPECT_NEAR((*x)(0), 7000.0, 1e-6);
    // Escape speed is √2 times circular speed, so twice the circular speed gives positive orbital
    // energy and no ellipse.
    const auto hyperbolic = kc::cartesian_to_equinoctial_vector(vec({7000.0, 0, 0, 0, 2.0 * v, 0}), kEpoch, kc::kMu);
    ASSERT_FALSE(hyperbolic.ok());
    EXPECT_EQ(hyperbolic.error(), "non-elliptic state is unsupported");
    // An unclamped |(af, ag)| ≥ 1 has no Cartesian form.
    EXPECT_FALSE(kc::equinoctial_to_cartesian_vector(vec({7000.0, 0.6, 0.8, 0, 0, 1.0}), kEpoch, kc::kMu).ok());
}

TEST(EquinoctialState, ClampAndPerturbation) {
    // Three slots are out of range at once: a is below 1, the eccentricity is exactly 1 since 0.6²
    // + 0.8² = 1, and the longitude is negative.
    FilterVector x = vec({0.5, 0.6, 0.8, 3.0, -4.0, -0.1});
    kc::clamp_equinoctial(x);
    EXPECT_EQ(x(0), 1.0);
    // Both components are scaled by the same factor, 0.6·0.999999 here, so the eccentricity drops
    // just below 1 while the direction of periapsis is kept.
    EXPECT_NEAR(x(1), 0.5999994, 1e-15);
    EXPECT_NEAR(x(2), 0.7999992, 1e-15);
    // Slots 3 and 4 have no bound to keep, as tan(i/2) can take large values.
    EXPECT_EQ(x(3), 3.0);
    // The longitude gains one turn: -0.1 becomes about 6.183.
    EXPECT_NEAR(x(5), 2.0 * kPi - 0.1, 1e-15);
    FilterVector nan_a = vec({std::numeric_limits<double>::quiet_NaN(), 0, 0, 0, 0, 0});
    kc::clamp_equinoctial(nan_a);
    // NaN must land on the floor as well. Comparisons with NaN are false, so the way the floor is
    // written decides this: std::max(a, 1.0) would return the NaN, std::max(1.0, a) returns 1.
    EXPECT_EQ(nan_a(0), 1.0);

    std::array<double, 6> e{7000.0, 0.01, 0.02, 0.1, 0.2, 6.2};
    kc::perturb_equinoctial_element(e, 5, 0.2);
    // 6.2 + 0.2 = 6.4 passes 2π, about 6.283, so the longitude wraps to about 0.117.
    EXPECT_NEAR(e[5], 6.4 - 2.0 * kPi, 1e-12);
    kc::perturb_equinoctial_element(e, 0, -8000.0);
    // 7000 - 8000 is negative, and the same floor of 1 applies as in the clamp. The real change
    // can therefore be smaller than the requested step.
    EXPECT_EQ(e[0], 1.0);
    kc::perturb_equinoctial_element(e, 3, 0.5);
    EXPECT_DOUBLE_EQ(e[3], 0.6);
}

// A covariance grows when a coefficient joins the state and shrinks when one leaves. The leading
// block is kept in both directions, and new rows and columns start at zero, so the caller has to
// supply the variance of an added element.
TEST(EquinoctialState, ResizeKeepsTheOverlap) {
    // Filled with 2 throughout, so that a wrong copy into the new rows or columns would show up in
    // the sums below.
    FilterMatrix p = FilterMatrix::Constant(6, 6, 2.0);
    const FilterMatrix grown = kc::resize_covariance(p, 8);
    ASSERT_EQ(grown.rows(), 8);
    EXPECT_EQ(grown.topLeftCorner(6, 6), p);
    EXPECT_EQ(grown.row(7).cwiseAbs().sum() + grown.col(6).cwiseAbs().sum(), 0.0);
    const FilterMatrix shrunk = kc::resize_covariance(FilterMatrix::Identity(8, 8), 6);
    EXPECT_EQ(shrunk, FilterMatrix::Identity(6, 6));
}

TEST(EquinoctialState, FinitenessTexts) {
    // Half a day in TT. The text keeps the epoch's own system: converting to UTC would take off
    // 69.184 s and change the fourth decimal.
    const ModifiedJulianDate t{60000, 43'200'000'000'000, TimeSystem::TT};
    EXPECT_EQ(kc::mjd_text(t), "60000.500000");
    EXPECT_TRUE(kc::check_finite_vector(vec({1, 2}), t, "x").ok());
    // The caller's label opens the message, which is how a failure tells the stage it came from.
    const auto bad = kc::check_finite_vector(vec({1, std::numeric_limits<double>::infinity()}), t,
                                             "filter initialization: seed state");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "filter initialization: seed state is non-finite (NaN or infinity) at MJD 60000.500000");
    FilterMatrix p = FilterMatrix::Identity(6, 6);
    // A single off-diagonal entry must be enough, so a check of the diagonal alone would not do.
    p(2, 3) = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(kc::check_finite_matrix(p, t, "c").error(), "c is non-finite (NaN or infinity) at MJD 60000.500000");
}

// The meaning of slot 6 depends on the flags: it is the drag coefficient when drag is estimated,
// otherwise the radiation pressure coefficient. A coefficient whose slot is absent is taken from
// the a priori satellite.
TEST(EquinoctialState, SatelliteFromStateVectorTakesTheEstimatedCoefficients) {
    const bodies::Satellite a_priori = leo_satellite();
    struct Case {
        FilterVector v;
        bool drag, srp;
        double expected_drag, expected_srp;
    };
    // In the first row both flags are set but there is one extra slot, so 3.0 goes to drag and the
    // other coefficient falls back. The third row has the same length without drag, so its 1.7
    // goes to radiation pressure.
    const Case cases[] = {
        {vec({7000, 0, 0, 0, 7.5, 0, 3.0}), true, true, 3.0, a_priori.srp_coefficient},
        {vec({7000, 0, 0, 0, 7.5, 0}), true, true, a_priori.drag_coefficient, a_priori.srp_coefficient},
        {vec({7000, 0, 0, 0, 7.5, 0, 1.7}), false, true, a_priori.drag_coefficient, 1.7},
        {vec({7000, 0, 0, 0, 7.5, 0, 3.0, 1.7}), true, true, 3.0, 1.7},
    };
    for (const Case& c : cases) {
        const auto s = kc::satellite_from_state_vector(c.v, kEpoch, a_priori, c.drag, c.srp);
        ASSERT_TRUE(s.ok());
        EXPECT_EQ(s->drag_coefficient, c.expected_drag);
        EXPECT_EQ(s->srp_coefficient, c.expected_srp);
        ASSERT_TRUE(s->cartesian_state.has_value());
        EXPECT_EQ(s->cartesian_state->position.x(), 7000.0);
        EXPECT_EQ(s->cartesian_state->epoch, kEpoch);
    }
    // Five elements can't hold a position and a velocity, and this must give an error rather than
    // a read past the end.
    EXPECT_EQ(kc::satellite_from_state_vector(vec({1, 2, 3, 4, 5}), kEpoch, a_priori, false, false).error(),
              "cartesian state vector must have at least 6 elements");
}

TEST(EquinoctialState, StateVectorFromCartesianNeedsVelocity) {
    elements::CartesianState s = leo_state();
    // With drag off there is no gap in the vector: it has 7 elements, and slot 6 holds 1.2, not
    // the drag value 2.2. This is the layout that satellite_from_state_vector reads back.
    const auto v = kc::state_vector_from_cartesian(s, 2.2, 1.2, false, true);
    ASSERT_TRUE(v.ok());
    ASSERT_EQ(v->size(), 7);
    EXPECT_EQ((*v)(6), 1.2);
    // The velocity is optional in a Cartesian state, so its absence has to be reported before it
    // is read.
    s.velocity.reset();
    EXPECT_EQ(kc::state_vector_from_cartesian(s, 2.2, 1.2, false, false).error(), "state is missing velocity");
}

TEST(EquinoctialState, SecondsBetweenEpochs) {
    const ModifiedJulianDate a{60000, 1'000'000'000, TimeSystem::UTC};
    const ModifiedJulianDate b{59999, 86'399'000'000'000, TimeSystem::UTC};
    // The result is the first epoch minus the second. a lies 1 s after midnight and b 1 s before
    // it on the previous day, so the difference crosses the day boundary and gives 2 s.
    EXPECT_DOUBLE_EQ(*kc::seconds_between(a, b), 2.0);
    EXPECT_DOUBLE_EQ(*kc::seconds_between(b, a), -2.0);
    // TT and TAI differ by a constant, without any table.
    const ModifiedJulianDate tt{60000, 32'184'000'000, TimeSystem::TT};
    const ModifiedJulianDate tai{60000, 0, TimeSystem::TAI};
    // 32.184 s TT and 0 s TAI are the same instant; subtracting the raw fields would give 32.184.
    EXPECT_NEAR(*kc::seconds_between(tt, tai), 0.0, 1e-9);
}

// ---- measurement channels ---------------------------------------------------------------------

Observation at(const char* id, double day) {
    Observation o;
    o.id = id;
    o.topocentric_state.epoch = ModifiedJulianDate::from_parts(
        static_cast<std::int64_t>(std::floor(day)),
        static_cast<std::int64_t>((day - std::floor(day)) * 86'400'000'000'000.0), TimeSystem::UTC);
    // A right ascension makes this an angle observation, which is what the residual wrapping below
    // looks for.
    o.topocentric_state.elements.right_ascension = 1.0;
    return o;
}

TEST(MeasurementChannels, PreparationSortsStablyByEpoch) {
    // "a" and "b" share an epoch and must keep their given order, while "c" is later but stands
    // first. An unstable sort could swap the equal pair.
    const std::vector<Observation> given = {at("c", 10.5), at("a", 10.25), at("b", 10.25)};
    const auto prepared = kc::prepare_observations(given);
    ASSERT_TRUE(prepared.ok()) << prepared.error();
    ASSERT_EQ(prepared->size(), 3u);
    EXPECT_EQ((*prepared)[0].id, "a");
    EXPECT_EQ((*prepared)[1].id, "b");
    EXPECT_EQ((*prepared)[2].id, "c");
}

TEST(MeasurementChannels, AngleWrapAndResidualWrap) {
    // The result lies in [-π, π): 3.5 becomes about -2.783, -π stays as it is, and +π maps to -π,
    // so the upper end is excluded.
    EXPECT_NEAR(kc::wrap_angle(3.5), 3.5 - 2.0 * kPi, 1e-15);
    EXPECT_NEAR(kc::wrap_angle(-kPi), -kPi, 1e-15);
    EXPECT_NEAR(kc::wrap_angle(kPi), -kPi, 1e-15);
    Observation range_only;
    range_only.topocentric_state.elements.range = 1000.0;
    const std::vector<Observation> observations = {at("a", 1.0), range_only, at("b", 1.0)};
    // One flat list for all observations, cut into blocks by the counts 2, 1 and 1: {3.5, 0.1},
    // {3.5} and {3.5}.
    std::vector<double> residuals = {3.5, 0.1, 3.5, 3.5};
    const std::size_t counts[] = {2, 1, 1};
    // The first entry of a block is wrapped when its observation has a right ascension. Counts and
    // observations must run in step, or the wrap would hit the wrong entry, such as the range of
    // 3.5.
    kc::wrap_angle_residuals(residuals, counts, observations);
    EXPECT_NEAR(residuals[0], 3.5 - 2.0 * kPi, 1e-15);
    EXPECT_EQ(residuals[1], 0.1);
    EXPECT_EQ(residuals[2], 3.5);  // the range-only block
    EXPECT_NEAR(residuals[3], 3.5 - 2.0 * kPi, 1e-15);
}

TEST(MeasurementChannels, FiniteDifferenceSteps) {
    const FilterVector both = kc::finite_difference_steps(true, true, 2.2, -1e-9);
    ASSERT_EQ(both.size(), 8);
    EXPECT_EQ(both(0), 1e-3);
    EXPECT_EQ(both(5), 1e-6);
    EXPECT_DOUBLE_EQ(both(6), 1.1);
    // Half of 1e-9 would be far too small for a difference quotient. The step stops at 5e-7
    // instead, and it is positive although the coefficient is negative.
    EXPECT_DOUBLE_EQ(both(7), 5e-7);
    const FilterVector srp = kc::finite_difference_steps(false, true, 2.2, 1.2);
    ASSERT_EQ(srp.size(), 7);
    // Without drag the radiation pressure step moves up to slot 6, matching the layout of the
    // state vector.
    EXPECT_DOUBLE_EQ(srp(6), 0.6);
}

// The ISS on its element set (SGP4, TEME, no data tables needed), seen from a point on the ground.
TEST(MeasurementChannels, ModelWritesPredictionsWithTheRightAscensionNearTheMeasuredOne) {
    auto tle = elements::TLE::from_lines("1 25544U 98067A   26150.51748228  .00011776  00000+0  21767-3 0  9998",
                                         "2 25544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014");
    ASSERT_TRUE(tle.ok());
    bodies::Satellite iss = bodies::Satellite::from_tle(*tle);
    // The element set's epoch is day 150.51748 of 2026, that is MJD 61190.51748, so this is about
    // 290 s later and SGP4 has little to propagate.
    const ModifiedJulianDate t{61190, 45'000'000'000'000, TimeSystem::UTC};
    Observation o;
    o.id = "radar";
    // With light time off, the prediction uses the satellite's state at t itself, the same state
    // from which the expected values are computed.
    o.light_time_correction = false;
    o.topocentric_state.epoch = t;
    o.topocentric_state.reference_frame = ReferenceFrame::TEME;
    o.topocentric_state.origin_state.epoch = t;
    o.topocentric_state.origin_state.position = elements::CartesianVector{{4000.0, 3000.0, 3500.0}};
    // The velocity of a point turning with the Earth: 7.292e-5 rad/s times the position's x and y
    // gives about 0.29 and -0.22 km/s.
    o.topocentric_state.origin_state.velocity = elements::CartesianVector{{-0.22, 0.29, 0.0}};
    // Setting these three fields, even to zero, is what gives the observation its three channels.
    // The measured values are passed separately below.
    o.topocentric_state.elements.right_ascension = 0.0;
    o.topocentric_state.elements.declination = 0.0;
    o.topocentric_state.elements.range = 0.0;
    auto state = iss.get_state_at_epoch(t, ReferenceFrame::TEME);
    ASSERT_TRUE(state.ok());
    const auto truth = measurement_partials(o, *state, false);
    ASSERT_TRUE(truth.ok()) << truth.error();
    ASSERT_EQ(truth->count, 3u);

    // A measured right ascension one turn away (less 0.05 rad) pulls the prediction along.
    const double measured[3] = {truth->values[0] + 2.0 * kPi - 0.05, truth->values[1], truth->values[2]};
    double predicted[3] = {};
    ASSERT_TRUE(kc::evaluate_measurement_model(o, iss, measured, predicted).ok());
    // The prediction is shifted by a whole turn to lie next to the measured value, so the residual
    // is -0.05 rad. Left unshifted, it would be about 6.23 and look like a gross error.
    EXPECT_NEAR(predicted[0], truth->values[0] + 2.0 * kPi, 1e-9);
    EXPECT_NEAR(predicted[1], truth->values[1], 1e-12);
    EXPECT_NEAR(predicted[2], truth->values[2], 1e-9);

    // One entry too few for three channels. In the first call both the measured values and the
    // output are short, and the measured length is reported; in the second just the output is.
    double short_buffer[2] = {};
    EXPECT_EQ(kc::evaluate_measurement_model(o, iss, std::span<const double>(measured, 2), short_buffer).error(),
              "observation residual vector length mismatch");
    EXPECT_EQ(kc::evaluate_measurement_model(o, iss, measured, short_buffer).error(),
              "predicted output buffer length mismatch");
    bodies::Satellite no_orbit;
    no_orbit.id = "none";
    // The satellite has no orbit to evaluate. The test asks for an error with some text and leaves
    // the wording open.
    EXPECT_FALSE(kc::evaluate_measurement_model(o, no_orbit, measured, predicted).error().empty());
}

}  // namespace test_filter_core
}  // namespace
}  // namespace velunor::estimation
