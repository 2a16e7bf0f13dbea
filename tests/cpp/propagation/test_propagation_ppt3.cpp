// PPT3: construction checks and their texts, resonance classes, the epoch handling of
// get_state_at_epoch, the resonance cache against fresh integrations, continuity and the
// position/velocity consistency of the states, drag from the first mean-motion derivative, and
// the failure paths of propagation. The element sets are real ones from Vallado's verification
// file (tests/data/tle/SGP4-VER.TLE) re-typed to ephemeris type 3.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "elements/keplerian.hpp"
#include "elements/tle/tle.hpp"
#include "propagation/ppt3/ppt3.hpp"
#include "propagation/ppt3/ppt3_theory.hpp"
#include "test_time_fixtures.hpp"

namespace velunor::propagation {
namespace {
namespace test_propagation_ppt3 {

using elements::TLE;
using testing::kFixtureTables;
using testing::kNoLeapSeconds;

struct Lines {
    const char* name;
    const char* line1;
    const char* line2;
};

// From tests/data/tle/SGP4-VER.TLE (columns 1-69).
constexpr Lines kXm3 = {"XM-3 (GEO, i < 3 deg)",
                        "1 28626U 05008A   06176.46683397 -.00000205  00000-0  10000-3 0  2190",
                        "2 28626   0.0019 286.9433 0000335  13.7918  55.6504  1.00270176  4891"};
constexpr Lines kItalsat = {"ITALSAT 2 (GEO, i > 3 deg)",
                            "1 24208U 96044A   06177.04061740 -.00000094  00000-0  10000-3 0  1600",
                            "2 24208   3.8536  80.0121 0026640 311.0977  48.3000  1.00778054 36119"};
constexpr Lines kMolniya = {"MOLNIYA 2-14", "1 08195U 75081A   06176.33215444  .00000099  00000-0  11873-3 0   813",
                            "2 08195  64.1586 279.0717 6877146 264.7651  20.2257  2.00491383225656"};
constexpr Lines kMolniyaHigh = {"MOLNIYA 1-83", "1 21897U 92011A   06176.02341244 -.00001273  00000-0 -13525-3 0  3044",
                                "2 21897  62.1749 198.0096 7421690 253.0462  20.1561  2.01269994104880"};
constexpr Lines kCosmos = {"COSMOS 1024 DEB", "1 26975U 78066F   06174.85818871  .00000620  00000-0  10000-3 0  6809",
                           "2 26975  68.4714 236.1303 5602877 123.7484 302.5767  2.05657553 67521"};
constexpr Lines kNavstar = {"NAVSTAR 53", "1 28129U 03058A   06175.57071136 -.00000104  00000-0  10000-3 0   459",
                            "2 28129  54.7298 324.8098 0048506 266.2640  93.1663  2.00562768 18443"};
constexpr Lines kSl12 = {"SL-12 R/B", "1 20413U 83020D   05363.79166667  .00000000  00000-0  00000+0 0  7041",
                         "2 20413  12.3514 187.4253 7864447 196.3027 356.5478  0.24690082  7978"};
constexpr Lines kTeme = {"00005", "1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753",
                         "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667"};

const Lines kAll[] = {kXm3, kItalsat, kMolniya, kMolniyaHigh, kCosmos, kNavstar, kSl12, kTeme};
const Lines kResonant[] = {kXm3, kItalsat, kMolniya, kMolniyaHigh, kCosmos};

// The set read with its ephemeris type (column 63) set to `type`.
TLE read(const Lines& lines, char type = '3') {
    std::string line1 = lines.line1;
    line1[62] = type;
    auto tle = TLE::from_lines(line1, lines.line2);
    EXPECT_TRUE(tle.ok()) << lines.name;
    return tle.ok() ? *tle : TLE{};
}

PPT3 build(const TLE& tle) {
    auto ppt3 = PPT3::create(tle, kFixtureTables);
    if (!ppt3) ADD_FAILURE() << ppt3.error().display();
    return std::move(ppt3).value();
}
PPT3 build(const Lines& lines) { return build(read(lines)); }

std::string error_text(const Result<PPT3PositionVelocity, CoreError>& result) {
    return result ? std::string("<no error>") : result.error().display();
}

bool same_state(const PPT3PositionVelocity& a, const PPT3PositionVelocity& b) {
    return a.position == b.position && a.velocity == b.velocity;
}

// ---- construction ----------------------------------------------------------------------------

TEST(Ppt3Create, ResonanceClassOfRealSets) {
    const struct {
        Lines lines;
        PPT3Resonance expected;
    } cases[] = {
        {kXm3, PPT3Resonance::Synchronous},  {kItalsat, PPT3Resonance::Synchronous},
        {kMolniya, PPT3Resonance::HalfDay},  {kMolniyaHigh, PPT3Resonance::HalfDay},
        {kCosmos, PPT3Resonance::HalfDay},   {kNavstar, PPT3Resonance::None},  // 12 h but e < 0.5
        {kSl12, PPT3Resonance::None},        {kTeme, PPT3Resonance::None},
    };
    for (const auto& c : cases) {
        const PPT3 ppt3 = build(c.lines);
        EXPECT_EQ(ppt3.elements().resonance, c.expected) << c.lines.name;
        EXPECT_EQ(ppt3.tle().satellite_number, read(c.lines).satellite_number);
    }
}

TEST(Ppt3Create, ResonanceClassBounds) {
    using ppt3::resonance_class;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double n_tu, e0;
        PPT3Resonance expected;
    } cases[] = {
        {0.04693851223461522, 0.0, PPT3Resonance::None},  // both synchronous bounds are exclusive
        {std::nextafter(0.04693851223461522, 1.0), 0.0, PPT3Resonance::Synchronous},
        {std::nextafter(0.07040776835192282, 0.0), 0.9, PPT3Resonance::Synchronous},
        {0.07040776835192282, 0.0, PPT3Resonance::None},
        {0.11117016055566761, 0.6, PPT3Resonance::HalfDay},  // half-day bounds are inclusive
        {0.11117016055566761, 0.5, PPT3Resonance::None},     // and need e > 0.5
        {0.12424900297398146, 0.6, PPT3Resonance::HalfDay},
        {std::nextafter(0.12424900297398146, 1.0), 0.6, PPT3Resonance::None},
        {0.09, 0.6, PPT3Resonance::None},
        {nan, 0.6, PPT3Resonance::None},
    };
    for (const auto& c : cases) EXPECT_EQ(resonance_class(c.n_tu, c.e0), c.expected) << c.n_tu << " " << c.e0;
}

// The ephemeris type, B*, the second derivative and agom are not read: the same elements give
// the same propagator whatever those fields hold.
TEST(Ppt3Create, IgnoresTypeAndTermsPropagationDoesNotUse) {
    const TLE base = read(kMolniya);
    const auto reference = build(base).propagate_minutes(1234.5);
    ASSERT_TRUE(reference);
    for (std::uint8_t type : {0, 2, 4, 6}) {
        TLE other = base;
        other.ephemeris_type = type;
        other.keplerian_state.keplerian_type = elements::keplerian_type_from_ephemeris_type(type);
        other.force_terms.b_term = 0.5;
        other.force_terms.mean_motion_dot_dot = 1e-3;
        other.force_terms.agom = 0.02;
        const auto state = build(other).propagate_minutes(1234.5);
        ASSERT_TRUE(state);
        EXPECT_TRUE(same_state(*state, *reference)) << int(type);
    }
}

TEST(Ppt3Create, FailureTexts) {
    // A near-parabolic low orbit: the recovery's correction swamps the axis.
    TLE parabolic = read(kTeme);
    parabolic.keplerian_state.keplerian_elements.eccentricity = 0.9999999;
    auto result = PPT3::create(parabolic, kFixtureTables);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), CoreErrorKind::InvalidPPT3State);
    EXPECT_EQ(result.error().display(), "recovered a non-positive semi-major axis");

    // An epoch in TT needs the leap-second table to reach UTC.
    TLE in_tt = read(kNavstar);
    in_tt.keplerian_state.epoch.time_system = time::TimeSystem::TT;
    result = PPT3::create(in_tt, kNoLeapSeconds);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), CoreErrorKind::InvalidPPT3State);
    EXPECT_EQ(result.error().display(), "failed to convert the epoch to UTC");

    result = PPT3::create(std::shared_ptr<const TLE>{}, kFixtureTables);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), "no element set was given");
}

// A TT epoch is converted once at construction: 2006 had TT - UTC = 65.184 s.
TEST(Ppt3Create, EpochIsKeptInUtc) {
    const TLE utc = read(kNavstar);
    TLE in_tt = utc;
    in_tt.keplerian_state.epoch = time::add_span(utc.keplerian_state.epoch, time::TimeSpan{0, 65'184'000'000});
    in_tt.keplerian_state.epoch.time_system = time::TimeSystem::TT;
    const PPT3 from_tt = build(in_tt);
    EXPECT_EQ(from_tt.epoch_utc(), utc.keplerian_state.epoch);
    EXPECT_EQ(from_tt.tle().keplerian_state.epoch, in_tt.keplerian_state.epoch);
    const auto a = from_tt.propagate_minutes(100.0);
    const auto b = build(utc).propagate_minutes(100.0);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(same_state(*a, *b));
}

// A set that shares its record: copies of the propagator keep the same element set.
TEST(Ppt3Create, SharesTheElementSet) {
    const auto shared = std::make_shared<const TLE>(read(kItalsat));
    auto ppt3 = PPT3::create(shared, kFixtureTables);
    ASSERT_TRUE(ppt3);
    const PPT3 copy = *ppt3;
    EXPECT_EQ(copy.shared_tle().get(), shared.get());
    EXPECT_EQ(&copy.tle(), shared.get());
}

// Sets the construction accepts although no propagation of them can succeed.
TEST(Ppt3Create, DegenerateSetsFailAtPropagation) {
    const struct {
        const char* what;
        double semi_major_axis;  // km; 0 keeps the set's own
        double inclination;      // rad; negative keeps the set's own
    } cases[] = {
        {"negative axis", -7000.0, -1.0},
        {"zero axis", 0.0, -1.0},
        {"equatorial", 0.0, 0.0},  // the δI coefficient of cos 2ω divides by sin i
    };
    for (const auto& c : cases) {
        TLE tle = read(kNavstar);
        auto& k = tle.keplerian_state.keplerian_elements;
        if (c.semi_major_axis != 0.0 || std::string(c.what) == "zero axis") k.semi_major_axis = c.semi_major_axis;
        if (c.inclination >= 0.0) k.inclination = c.inclination;
        const auto ppt3 = PPT3::create(tle, kFixtureTables);
        ASSERT_TRUE(ppt3) << c.what;
        for (double t : {0.0, 100.0, -100.0}) {
            EXPECT_EQ(error_text(ppt3->propagate_minutes(t)), "produced a non-finite state") << c.what << " " << t;
        }
    }
}

// K = (1 - exp(-100x²))/x, computed without the division, is 0 at the critical inclination.
TEST(Ppt3Create, CriticalInclinationFactor) {
    using ppt3::critical_inclination_factor;
    EXPECT_EQ(critical_inclination_factor(0.0), 0.0);
    for (double x : {1.0, -4.0, 0.5, -0.3, 0.1, 0.02, -0.02, 1e-3, 1e-6}) {
        const double direct = -std::expm1(-100.0 * x * x) / x;
        // The product of eleven factors with P squared ten times carries a few 1e-13 of rounding.
        EXPECT_NEAR(critical_inclination_factor(x), direct, 1e-12 * std::max(1.0, std::fabs(direct))) << x;
    }
    // A set at the critical inclination (cos²i = 0.2 up to the last bit) propagates.
    TLE critical = read(kMolniya);
    critical.keplerian_state.keplerian_elements.inclination = std::acos(std::sqrt(0.2));
    const auto state = build(critical).propagate_minutes(600.0);
    EXPECT_TRUE(state) << error_text(state);
}

// Below 3° of inclination the lunisolar node terms are dropped, so the node rate jumps there.
TEST(Ppt3Create, LunisolarNodeTermsBelowThreeDegrees) {
    TLE tle = read(kItalsat);
    const auto node_rate = [&tle](double sin_i) {
        tle.keplerian_state.keplerian_elements.inclination = std::asin(sin_i);
        return build(tle).elements().raan_rate_ratio;
    };
    const double threshold = ppt3::kSin3Degrees;
    const double below = node_rate(threshold * (1.0 - 1e-6));
    const double further_below = node_rate(threshold * (1.0 - 2e-6));
    const double above = node_rate(threshold * (1.0 + 1e-6));
    const double further_above = node_rate(threshold * (1.0 + 1e-7));
    // Smooth on either side, a step across the threshold.
    const double jump = std::fabs(above - below);
    EXPECT_LT(std::fabs(below - further_below), 1e-4 * jump);
    EXPECT_LT(std::fabs(above - further_above), 1e-4 * jump);
    EXPECT_GT(jump, 1e-2 * std::fabs(below));
}

// ---- propagation -----------------------------------------------------------------------------

TEST(Ppt3Propagate, StateAtEpochStampsTheRequestedEpoch) {
    const PPT3 ppt3 = build(kMolniya);
    const time::ModifiedJulianDate epoch = ppt3.epoch_utc();
    const time::ModifiedJulianDate later = time::add_span(epoch, time::TimeSpan{1, 3'600'000'000'000});  // +25 h

    auto state = ppt3.get_state_at_epoch(later, kFixtureTables);
    ASSERT_TRUE(state) << state.error().display();
    EXPECT_EQ(state->epoch, later);
    EXPECT_EQ(state->reference_frame, core::ReferenceFrame::TEME);
    EXPECT_FALSE(state->acceleration.has_value());
    ASSERT_TRUE(state->velocity.has_value());
    const auto direct = ppt3.propagate_minutes(1500.0);
    ASSERT_TRUE(direct);
    EXPECT_EQ(state->position, direct->position);
    EXPECT_EQ(*state->velocity, direct->velocity);

    // The same instant in TT: stamped TT, computed from the UTC difference.
    time::ModifiedJulianDate later_tt = time::add_span(later, time::TimeSpan{0, 65'184'000'000});
    later_tt.time_system = time::TimeSystem::TT;
    state = ppt3.get_state_at_epoch(later_tt, kFixtureTables);
    ASSERT_TRUE(state) << state.error().display();
    EXPECT_EQ(state->epoch, later_tt);
    EXPECT_EQ(state->position, direct->position);

    state = ppt3.get_state_at_epoch(later_tt, kNoLeapSeconds);
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error().kind(), CoreErrorKind::InvalidPPT3State);
    EXPECT_EQ(state.error().display(), "failed to convert the target epoch to UTC");

    // Before the epoch the minutes are negative.
    const time::ModifiedJulianDate earlier = time::sub_span(epoch, time::TimeSpan{0, 90'000'000'000});  // -1.5 min
    state = ppt3.get_state_at_epoch(earlier, kFixtureTables);
    const auto before = ppt3.propagate_minutes(-1.5);
    ASSERT_TRUE(state && before);
    EXPECT_EQ(state->position, before->position);
}

TEST(Ppt3Propagate, EpochTakesNoResonanceStep) {
    for (const Lines& lines : kResonant) {
        const PPT3 ppt3 = build(lines);
        ResonanceCache cache;
        const auto at_zero = ppt3.propagate_minutes(0.0, cache);
        ASSERT_TRUE(at_zero) << lines.name << ": " << error_text(at_zero);
        EXPECT_FALSE(cache.filled) << lines.name;
        const auto state = ppt3.get_state_at_epoch(ppt3.epoch_utc(), kFixtureTables);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->position, at_zero->position) << lines.name;
    }
}

// A cache kept across a sweep changes only the work done: every state equals a fresh call's,
// bit for bit, forward, backward, after a change of direction and across propagators.
TEST(Ppt3Propagate, ResonanceCacheGivesTheFreshStates) {
    std::vector<double> sweep;
    for (double t = 0.0; t <= 6000.0; t += 97.25) sweep.push_back(t);
    sweep.push_back(6000.0);
    sweep.push_back(6000.0);  // the same time again
    for (double t = -10.0; t >= -4000.0; t -= 333.0) sweep.push_back(t);
    sweep.push_back(2000.0);  // forward again
    sweep.push_back(1000.0);  // forward but before the point reached

    ResonanceCache shared_cache;  // one cache over all propagators too
    for (const Lines& lines : kResonant) {
        const PPT3 ppt3 = build(lines);
        ResonanceCache cache;
        for (double t : sweep) {
            const auto fresh = ppt3.propagate_minutes(t);
            const auto cached = ppt3.propagate_minutes(t, cache);
            const auto across = ppt3.propagate_minutes(t, shared_cache);
            ASSERT_TRUE(fresh && cached && across) << lines.name << " " << t;
            EXPECT_TRUE(same_state(*fresh, *cached)) << lines.name << " " << t;
            EXPECT_TRUE(same_state(*fresh, *across)) << lines.name << " " << t;
        }
    }
}

TEST(Ppt3Propagate, ResonanceCacheKeepsWholeStepsOnly) {
    const PPT3 ppt3 = build(kMolniya);
    const double t0 = ppt3.elements().t0;
    const double step = ppt3::kResonanceStep;
    ResonanceCache cache;
    ASSERT_TRUE(ppt3.propagate_minutes(1000.0, cache));
    EXPECT_TRUE(cache.filled);
    EXPECT_TRUE(cache.forward);
    EXPECT_EQ(cache.time, t0 + step);  // one whole 720-minute step, then a partial one
    ASSERT_TRUE(ppt3.propagate_minutes(2000.0, cache));
    EXPECT_EQ(cache.time, t0 + step + step);
    ASSERT_TRUE(ppt3.propagate_minutes(-1500.0, cache));
    EXPECT_FALSE(cache.forward);
    EXPECT_EQ(cache.time, t0 - step - step);
    ASSERT_TRUE(ppt3.propagate_minutes(-700.0, cache));  // behind the point reached: restarts
    EXPECT_FALSE(cache.filled);
}

// The velocity is the time derivative of the position (central differences over ±0.5 s), and
// the position has no jumps: across the epoch, the 720-minute resonance steps and the angle
// wraps of a scan over three days. The tolerance is the theory's own inconsistency: its velocity
// is the two-body velocity of the osculating elements, which leaves out the lunisolar secular
// drift and long-period terms (python-sgp4 2.27's SDP4, which has the same structure, shows
// 1.8e-4 of the speed for MOLNIYA 2-14 and 1.9e-3 for the SL-12 R/B, whose apogee is at 30 Earth
// radii, over the same scan). A jump of 1 m anywhere would show as 1e-3 of these speeds.
TEST(Ppt3Propagate, VelocityIsTheDerivativeOfPosition) {
    const double h = 0.5 / 60.0;
    for (const Lines& lines : kAll) {
        const PPT3 ppt3 = build(lines);
        double worst = 0.0;
        double worst_t = 0.0;
        for (double t = -720.0; t <= 2880.0; t += 7.5) {
            for (double at : {t, std::round(t / 720.0) * 720.0}) {
                const auto before = ppt3.propagate_minutes(at - h);
                const auto here = ppt3.propagate_minutes(at);
                const auto after = ppt3.propagate_minutes(at + h);
                ASSERT_TRUE(before && here && after) << lines.name << " " << at;
                const elements::CartesianVector slope = after->position - before->position;
                const double speed = elements::magnitude(here->velocity);
                double error = 0.0;
                for (int k = 0; k < 3; ++k) {
                    error = std::max(error, std::fabs(slope.inner[k] / (2.0 * h * 60.0) - here->velocity.inner[k]));
                }
                if (error / speed > worst) {
                    worst = error / speed;
                    worst_t = at;
                }
            }
        }
        const double tolerance = std::string(lines.name) == kSl12.name ? 3e-3 : 1e-4;
        EXPECT_LT(worst, tolerance) << lines.name << " at " << worst_t << " min";
    }
}

// The state at the epoch reproduces the mean elements up to the size of the periodic
// corrections, which are not zeroed at the epoch: J2 short-period terms of order γ2 and the full
// lunisolar long-period terms (about 1e-3 for these orbits). The SL-12 R/B reaches 30 Earth radii,
// where the lunisolar terms are ten times larger; python-sgp4 2.27's SDP4 puts the same set's
// osculating e 0.0072 and i 0.0144 rad below the mean values at the epoch, as PPT3 does here.
TEST(Ppt3Propagate, EpochStateMatchesTheMeanElements) {
    for (const Lines& lines : kAll) {
        const double tolerance = std::string(lines.name) == kSl12.name ? 2e-2 : 2e-3;
        const TLE tle = read(lines);
        const auto state = build(tle).get_state_at_epoch(tle.keplerian_state.epoch, kFixtureTables);
        ASSERT_TRUE(state);
        const auto osculating = elements::to_keplerian(*state, ppt3::kMu);
        ASSERT_TRUE(osculating) << lines.name;
        const auto& mean = tle.keplerian_state.keplerian_elements;
        EXPECT_NEAR(osculating->semi_major_axis / mean.semi_major_axis, 1.0, tolerance) << lines.name;
        EXPECT_NEAR(osculating->eccentricity, mean.eccentricity, tolerance) << lines.name;
        EXPECT_NEAR(osculating->inclination, mean.inclination, tolerance) << lines.name;
        // The mean longitude M + ω + Ω, which stays defined for the near-circular, near-equatorial sets.
        const double longitude =
            osculating->mean_anomaly + osculating->argument_of_periapsis + osculating->ascending_node;
        const double mean_longitude = mean.mean_anomaly + mean.argument_of_periapsis + mean.ascending_node;
        double difference = elements::wrap_two_pi(longitude - mean_longitude);
        difference = std::min(difference, elements::kTwoPi - difference);
        EXPECT_LT(difference, tolerance) << lines.name;
    }
}

// Drag is driven by the first-derivative field, half the derivative of the mean motion in
// rev/day²: after d days the mean anomaly has gained 2π·ṅ/2·d² radians, which moves the
// satellite along its orbit by that angle (plus the small share the perigee and node take).
TEST(Ppt3Propagate, DragAdvancesTheMeanAnomalyQuadratically) {
    TLE no_drag = read(kNavstar);
    no_drag.force_terms.mean_motion_dot = 0.0;
    TLE drag = no_drag;
    drag.force_terms.mean_motion_dot = 2e-5;
    const PPT3 plain = build(no_drag);
    const PPT3 dragged = build(drag);
    for (double days : {0.5, 1.0, 2.0}) {
        const auto a = plain.propagate_minutes(days * 1440.0);
        const auto b = dragged.propagate_minutes(days * 1440.0);
        ASSERT_TRUE(a && b);
        const double cos_angle = elements::dot(a->position, b->position) /
                                 (elements::magnitude(a->position) * elements::magnitude(b->position));
        const double angle = std::acos(std::min(1.0, cos_angle));
        const double expected = elements::kTwoPi * 2e-5 * days * days;
        EXPECT_NEAR(angle / expected, 1.0, 0.02) << days;
        // The drag also shrinks the orbit.
        EXPECT_LT(elements::magnitude(b->position) - elements::magnitude(a->position), 0.0) << days;
    }
    EXPECT_LT(dragged.elements().a_dot, 0.0);
    EXPECT_EQ(plain.elements().a_dot, 0.0);
}

TEST(Ppt3Propagate, FailureTexts) {
    // The secular eccentricity leaves [0, 1) far enough from the epoch: NAVSTAR 53's falls by
    // 1.08e-10 per minute from 0.00485 (below 0 after 4.5e7 minutes, above 1 before -9.2e9).
    // For XM-3 the check answers at once instead of after 1.4e9 resonance steps.
    const PPT3 navstar = build(kNavstar);
    const PPT3 xm3 = build(kXm3);
    for (const auto& [ppt3, t] : {std::pair{&navstar, 5e7}, std::pair{&navstar, -1e10}, std::pair{&xm3, 1e12}}) {
        const auto result = ppt3->propagate_minutes(t);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), CoreErrorKind::InvalidPPT3State);
        EXPECT_EQ(error_text(result), "eccentricity outside [0,1)") << t;
    }

    // A perigee below the surface makes the short-period corrections non-physical.
    TLE grazing = read(kMolniya);
    grazing.keplerian_state.keplerian_elements.eccentricity = 0.995;
    const PPT3 low = build(grazing);
    bool non_physical = false;
    for (double t = 0.0; t < 720.0 && !non_physical; t += 5.0) {
        const auto result = low.propagate_minutes(t);
        if (!result) {
            const std::string text = error_text(result);
            EXPECT_TRUE(text == "non-physical osculating elements" || text == "produced a non-finite state") << text;
            non_physical = non_physical || text == "non-physical osculating elements";
        }
    }
    EXPECT_TRUE(non_physical);

    // A time that is not a number, or infinite, ends in an error and does not loop.
    const PPT3 geo = build(kXm3);
    EXPECT_EQ(error_text(geo.propagate_minutes(std::numeric_limits<double>::quiet_NaN())),
              "produced a non-finite state");
    ResonanceCache cache;
    EXPECT_FALSE(geo.propagate_minutes(std::numeric_limits<double>::infinity(), cache));
    EXPECT_FALSE(geo.propagate_minutes(-std::numeric_limits<double>::infinity(), cache));
    EXPECT_FALSE(cache.filled);
}

// ---- building blocks -------------------------------------------------------------------------

TEST(Ppt3Theory, KeplerIterationSolvesKeplersEquation) {
    for (double e : {0.0, 0.001, 0.1, 0.5, 0.75, 0.9, 0.97}) {
        for (double m = 0.0; m < elements::kTwoPi; m += 0.01) {
            const double ea = ppt3::solve_kepler(m, e);
            EXPECT_NEAR(ea - e * std::sin(ea), m, 1e-8) << e << " " << m;
        }
    }
}

// The rates and offsets of the table agree with the time unit and with the Earth-rotation
// and calendar values they come from.
TEST(Ppt3Theory, ConstantsAreConsistent) {
    using namespace ppt3;
    EXPECT_NEAR(kMinutesPerRevolution, 1440.0 / elements::kTwoPi, 1e-12);
    EXPECT_NEAR(kMeanMotionDotFactor, 1440.0 * 1440.0 / elements::kTwoPi, 1e-9);
    EXPECT_NEAR(kTuFrom1900, 36525.0 * 1440.0 / kTimeUnit, 1e-8);
    EXPECT_NEAR(kResonanceStep, 720.0 / kTimeUnit, 1e-13);
    EXPECT_NEAR(kResonanceHalfStepSquared, kResonanceStep * kResonanceStep / 2.0, 1e-10);
    EXPECT_NEAR(kEarthRotation / (60.0 * kTimeUnit), 7.29211585e-5, 1e-13);
    EXPECT_NEAR(kSin3Degrees, std::sin(3.0 * M_PI / 180.0), 1e-16);
    EXPECT_NEAR(kSunSinG * kSunSinG + kSunCosG * kSunCosG, 1.0, 1e-13);
    EXPECT_NEAR(kSunSinI * kSunSinI + kSunCosI * kSunCosI, 1.0, 1e-13);
    EXPECT_NEAR(kSynchronousHigh, 0.0052359877 * kTimeUnit, 1e-9);  // SDP4's bounds in rad/min
    EXPECT_NEAR(kSynchronousLow, 0.0034906585 * kTimeUnit, 1e-9);
    // The Greenwich angle is zero at its offset and turns at ω⊕.
    EXPECT_EQ(greenwich_angle(kGreenwichOffset), 0.0);
    EXPECT_NEAR(greenwich_angle(kGreenwichOffset + 1.0), kEarthRotation, 1e-15);
}

}  // namespace test_propagation_ppt3
}  // namespace
}  // namespace velunor::propagation
