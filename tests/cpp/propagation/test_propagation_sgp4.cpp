// SGP4 against Vallado's verification set (Vallado, Crawford, Hujsak, Kelso 2006, "Revisiting
// Spacetrack Report #3"): tests/data/tle/SGP4-VER.TLE with the published TEME states of
// tests/data/sgp4_verification/tcppver.out, and the same sets through python-sgp4 2.27 in the
// AFSPC operation mode 'a' (tests/data/sgp4_verification/peer_afspc.out, see peer_afspc.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/core_error.hpp"
#include "elements/tle/tle.hpp"
#include "propagation/propagation_error.hpp"
#include "propagation/sgp4/sgp4.hpp"
#include "propagation/sgp4/sgp4_theory.hpp"
#include "propagation/sgp4/angles.hpp"
#include "scratch_dir.hpp"
#include "test_time_fixtures.hpp"
#include "eop/time_conversions.hpp"

namespace {
namespace test_propagation_sgp4 {

using velunor::CoreError;
using velunor::Result;
using velunor::CoreErrorKind;
using velunor::elements::TLE;
using velunor::propagation::SGP4;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSystem;

// ---- the verification files ---------------------------------------------------------------

struct VerificationSet {
    std::string line1, line2;
    double start = 0.0, stop = 0.0, step = 0.0;  // minutes, from line 2 after column 69
};

std::vector<VerificationSet> read_verification_sets() {
    std::istringstream in(velunor::testing::read_file(VELUNOR_TEST_DATA_DIR "tle/SGP4-VER.TLE"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::vector<VerificationSet> sets;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].starts_with("1 ") || !lines[i + 1].starts_with("2 ")) continue;
        VerificationSet set{lines[i].substr(0, 69), lines[i + 1].substr(0, 69)};
        std::istringstream tail(lines[i + 1].substr(69));
        tail >> set.start >> set.stop >> set.step;
        sets.push_back(set);
    }
    return sets;
}

struct Row {
    double t = 0.0;
    std::array<double, 6> rv{};
    int error = 0;  // the peer file marks a failed time with "t error <code>"
};
struct OutputSet {
    std::string satnum;
    std::vector<Row> rows;
};

std::vector<OutputSet> read_output(const char* path) {
    std::istringstream in(velunor::testing::read_file(path));
    std::vector<OutputSet> sets;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        if (line.find("xx") != std::string::npos) {
            sets.push_back({});
            fields >> sets.back().satnum;
            continue;
        }
        Row row;
        fields >> row.t;
        std::string word;
        fields >> word;
        if (word == "error") {
            fields >> row.error;
        } else {
            row.rv[0] = std::stod(word);
            for (int k = 1; k < 6; ++k) fields >> row.rv[k];
        }
        sets.back().rows.push_back(row);
    }
    return sets;
}

// The verification driver's times: 0, then start, start + step, ... with the last step cut to
// stop, accumulated in double as the driver does.
std::vector<double> driver_times(const VerificationSet& set) {
    std::vector<double> times{0.0};
    double t = set.start;
    if (std::fabs(t) > 1.0e-8) t -= set.step;
    while (t < set.stop) {
        t += set.step;
        if (t > set.stop) t = set.stop;
        times.push_back(t);
    }
    return times;
}

// Where the published output stops early, the propagation fails there: the time (minutes) and
// the error. The codes agree with python-sgp4's; 33334 fails already at the construction check.
struct ExpectedFailure {
    const char* satnum;
    double t;
    CoreErrorKind kind;
    const char* message;
};
constexpr ExpectedFailure kFailures[] = {
    {"22312", 494.2028672, CoreErrorKind::InvalidSGP4State, "produced an invalid eccentricity"},
    {"28350", 1560.0, CoreErrorKind::InvalidSGP4State, "produced an invalid eccentricity"},
    {"28872", 55.0, CoreErrorKind::SatelliteDecayed, "produced a decayed state with radius below one Earth radius"},
    {"29141", 440.0, CoreErrorKind::SatelliteDecayed, "produced a decayed state with radius below one Earth radius"},
    {"33333", 25.0, CoreErrorKind::InvalidSGP4State, "produced a negative semilatus rectum"},
    {"33334", 0.0, CoreErrorKind::InvalidSGP4State, "produced a perturbed eccentricity outside the valid range"},
    {"20413", 1844345.0, CoreErrorKind::SatelliteDecayed,
     "produced a decayed state with radius below one Earth radius"},
};

const ExpectedFailure* expected_failure(const std::string& satnum, double t) {
    for (const ExpectedFailure& f : kFailures) {
        if (satnum == f.satnum && std::fabs(t - f.t) < 1e-6) return &f;
    }
    return nullptr;
}

// Sets held to the published states with another tolerance, or not at all (tolerance < 0), and
// why; every set is always held to python-sgp4 in mode 'a' at the standard tolerance.
struct PublishedException {
    const char* satnum;
    double position_tolerance;  // km
    double velocity_tolerance;  // km/s
};
constexpr PublishedException kPublishedExceptions[] = {
    // 23599 (inclination 6.9°) takes the Lyddane branch of the lunar-solar periodics, where the
    // AFSPC mode keeps the node in [0, 2π): 0.96 km from the mode-'i' output by 720 minutes.
    {"23599", -1.0, -1.0},
    // 23333 (WIND, e = 0.97, apogee about 477,000 km) magnifies the epoch's last bits: the published
    // driver forms the epoch through a full Julian date (about 4.7e-10 day of rounding). python-sgp4
    // given that rounded epoch reproduces the published states exactly; given the exact epoch it
    // differs from them by 4.1e-6 km and agrees with ours to 7e-8 km.
    {"23333", 5e-6, 2e-9},
};

const PublishedException* published_exception(const std::string& satnum) {
    for (const PublishedException& e : kPublishedExceptions) {
        if (satnum == e.satnum) return &e;
    }
    return nullptr;
}

// The published file prints 8 decimals of km and 9 of km/s.
constexpr double kPositionTolerance = 1e-6;  // km
constexpr double kVelocityTolerance = 1e-9;  // km/s

struct Tolerance {
    double position = kPositionTolerance;
    double velocity = kVelocityTolerance;
};

struct Deviation {
    double position = 0.0, velocity = 0.0;
};

// Propagates one set through the driver's times and compares each state with `expected`; returns
// the largest deviation. Every time past the end of `expected` must be the set's expected failure.
Deviation check_set(const VerificationSet& set, const OutputSet& expected, std::optional<Tolerance> tolerance) {
    Deviation worst;
    auto tle = TLE::from_lines(set.line1, set.line2);
    EXPECT_TRUE(tle.ok()) << set.line1;
    if (!tle.ok()) return worst;
    auto sgp4 = SGP4::create(*tle);
    const std::vector<double> times = driver_times(set);
    if (!sgp4.ok()) {
        const ExpectedFailure* failure = expected_failure(expected.satnum, 0.0);
        EXPECT_NE(failure, nullptr) << expected.satnum << ": " << sgp4.error().display();
        if (failure) {
            EXPECT_EQ(sgp4.error().kind(), failure->kind) << expected.satnum;
            EXPECT_EQ(sgp4.error().display(), failure->message) << expected.satnum;
        }
        return worst;
    }
    std::size_t row = 0;
    for (const double t : times) {
        auto state = sgp4->propagate_minutes(t);
        const bool listed = row < expected.rows.size() && expected.rows[row].error == 0;
        if (!listed) {
            // The published output ends here: the propagation must fail with the expected error.
            const ExpectedFailure* failure = expected_failure(expected.satnum, t);
            EXPECT_NE(failure, nullptr) << expected.satnum << " t=" << t << " beyond the published states";
            EXPECT_FALSE(state.ok()) << expected.satnum << " t=" << t;
            if (failure && !state.ok()) {
                EXPECT_EQ(state.error().kind(), failure->kind) << expected.satnum << " t=" << t;
                EXPECT_EQ(state.error().display(), failure->message) << expected.satnum << " t=" << t;
            }
            return worst;
        }
        const Row& r = expected.rows[row++];
        EXPECT_NEAR(r.t, t, 1e-7) << expected.satnum;
        EXPECT_TRUE(state.ok()) << expected.satnum << " t=" << t << ": " << state.error().display();
        if (!state.ok()) return worst;
        for (int k = 0; k < 3; ++k) {
            const double dp = std::fabs(state->position[k] - r.rv[k]);
            const double dv = std::fabs(state->velocity[k] - r.rv[3 + k]);
            worst.position = std::max(worst.position, dp);
            worst.velocity = std::max(worst.velocity, dv);
            if (tolerance) {
                EXPECT_LE(dp, tolerance->position) << expected.satnum << " t=" << t << " position " << k;
                EXPECT_LE(dv, tolerance->velocity) << expected.satnum << " t=" << t << " velocity " << k;
            }
        }
    }
    // Every driver time ran; the expected states must all have been used.
    EXPECT_EQ(row, expected.rows.size()) << expected.satnum;
    return worst;
}

TEST(Sgp4Verification, PublishedStatesAndFailures) {
    const auto sets = read_verification_sets();
    const auto published = read_output(VELUNOR_TEST_DATA_DIR "sgp4_verification/tcppver.out");
    const auto peer = read_output(VELUNOR_TEST_DATA_DIR "sgp4_verification/peer_afspc.out");
    ASSERT_EQ(sets.size(), 33u);
    ASSERT_EQ(published.size(), sets.size());
    ASSERT_EQ(peer.size(), sets.size());
    for (std::size_t i = 0; i < sets.size(); ++i) {
        ASSERT_EQ(published[i].satnum, peer[i].satnum);
        const PublishedException* exception = published_exception(published[i].satnum);
        std::optional<Tolerance> published_tolerance = Tolerance{};
        if (exception) {
            published_tolerance = exception->position_tolerance < 0.0
                                      ? std::nullopt
                                      : std::optional(Tolerance{exception->position_tolerance,
                                                                exception->velocity_tolerance});
        }
        const Deviation p = check_set(sets[i], published[i], published_tolerance);
        const Deviation a = check_set(sets[i], peer[i], Tolerance{});
        std::printf("  %6s  published: %.2e km %.2e km/s   python-sgp4 'a': %.2e km %.2e km/s\n",
                    published[i].satnum.c_str(), p.position, p.velocity, a.position, a.velocity);
    }
}

// ---- construction and dispatch --------------------------------------------------------------

// Vallado's 00005 set (tests/data/tle/SGP4-VER.TLE) and one of its published states.
constexpr const char* kLine1 = "1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753";
constexpr const char* kLine2 = "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667";
// tcppver.out at 360 minutes.
constexpr std::array<double, 6> kState360 = {-7154.03120202, -3783.17682504, -3536.19412294,
                                             4.741887409,    -4.151817765,   -2.093935425};

TLE vanguard() { return TLE::from_lines(kLine1, kLine2).value(); }

ModifiedJulianDate minutes_after(const ModifiedJulianDate& epoch, double minutes) {
    return epoch + velunor::time::TimeSpan::from_seconds(minutes * 60.0);
}

void expect_error(const Result<SGP4, CoreError>& result, CoreErrorKind kind, const std::string& message) {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), kind);
    EXPECT_EQ(result.error().display(), message);
}

TEST(Sgp4Construction, EphemerisTypeChoosesTheTheory) {
    struct Case {
        std::uint8_t type;
        std::optional<CoreErrorKind> kind;  // none: an SGP4 object
        const char* message;
    };
    const Case cases[] = {
        {0, std::nullopt, ""},
        {2, std::nullopt, ""},
        {3, CoreErrorKind::UnsupportedTLEEphemerisType,
         "TLE ephemeris type 3 is not supported by internal SGP4, which requires type 0 or 2"},
        {6, CoreErrorKind::InvalidSGP4State,
         "ephemeris type 6 (osculating) is not propagated by SGP4; use the numerical integrator"},
        // The SGP4-XP element sets: XP objects, no SGP4 record.
        {1, std::nullopt, "xp"},
        {4, std::nullopt, "xp"},
        {5, std::nullopt, "xp"},
        {9, std::nullopt, "xp"},
        {255, std::nullopt, "xp"},
    };
    for (const Case& c : cases) {
        TLE tle = vanguard();
        tle.ephemeris_type = c.type;
        auto sgp4 = SGP4::create(tle);
        if (!c.kind) {
            ASSERT_TRUE(sgp4.ok()) << int(c.type);
            const bool is_xp = std::string_view(c.message) == "xp";
            EXPECT_EQ(sgp4->satrec() == nullptr, is_xp);
            EXPECT_EQ(std::holds_alternative<velunor::propagation::xp::XpState>(sgp4->theory()), is_xp);
            EXPECT_EQ(sgp4->tle(), tle);
            continue;
        }
        SCOPED_TRACE(int(c.type));
        expect_error(sgp4, *c.kind, c.message);
    }
}

TEST(Sgp4Construction, ResonanceFlagIsTheRecordsAndStaysFixed) {
    // Every set of the verification file that builds: the flag is the record's irez != 0 (one-day
    // sets such as 24208 and 28626, half-day ones such as 08195), and propagating the object or a
    // copy of it never changes it. SGP4-XP objects have no resonant record.
    int resonant = 0, other = 0;
    for (const VerificationSet& set : read_verification_sets()) {
        const auto tle = TLE::from_lines(set.line1, set.line2);
        if (!tle.ok()) continue;
        auto sgp4 = SGP4::create(*tle);
        if (!sgp4.ok()) continue;
        const bool expected = sgp4->satrec()->irez != 0;
        EXPECT_EQ(sgp4->resonant(), expected) << set.line1;
        (expected ? resonant : other) += 1;
        static_cast<void>(sgp4->propagate_minutes(set.stop));
        const SGP4 copy = *sgp4;
        EXPECT_EQ(sgp4->resonant(), expected) << set.line1;
        EXPECT_EQ(copy.resonant(), expected) << set.line1;
    }
    EXPECT_GE(resonant, 3);
    EXPECT_GE(other, 3);
    TLE xp = vanguard();
    xp.ephemeris_type = 4;
    EXPECT_FALSE(SGP4::create(xp)->resonant());
}

TEST(Sgp4Construction, BrouwerMeanMotionIsUsedUnchanged) {
    // Type 0 and type 2 read the same mean motion differently.
    TLE brouwer = vanguard();
    brouwer.ephemeris_type = 2;
    auto kozai = SGP4::create(vanguard());
    auto as_brouwer = SGP4::create(brouwer);
    ASSERT_TRUE(kozai.ok() && as_brouwer.ok());
    EXPECT_EQ(as_brouwer->satrec()->no_unkozai, as_brouwer->satrec()->no_kozai);
    EXPECT_LT(kozai->satrec()->no_unkozai, kozai->satrec()->no_kozai);
    const auto a = kozai->propagate_minutes(1440.0);
    const auto b = as_brouwer->propagate_minutes(1440.0);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_GT(std::fabs(a->position[0] - b->position[0]), 1.0);

    // Given the Brouwer mean motion the Kozai set converts to, type 2 is the very same orbit.
    using velunor::propagation::Sgp4Elements;
    Sgp4Elements elements = velunor::propagation::sgp4_elements(vanguard(), vanguard().keplerian_state.epoch);
    auto from_kozai = velunor::propagation::sgp4_init(elements);
    ASSERT_TRUE(from_kozai.ok());
    elements.no = from_kozai->no_unkozai;
    elements.brouwer_mean_motion = true;
    auto from_brouwer = velunor::propagation::sgp4_init(elements);
    ASSERT_TRUE(from_brouwer.ok());
    for (const double t : {0.0, 720.0, -2000.0}) {
        const auto x = velunor::propagation::propagate_minutes(*from_kozai, t);
        const auto y = velunor::propagation::propagate_minutes(*from_brouwer, t);
        ASSERT_TRUE(x.ok() && y.ok());
        EXPECT_EQ(x->position, y->position) << t;
        EXPECT_EQ(x->velocity, y->velocity) << t;
    }
}

TEST(Sgp4Construction, CheckPropagationFailures) {
    struct Case {
        const char* what;
        std::uint8_t type;
        double semi_major_axis, eccentricity, mean_anomaly;
        CoreErrorKind kind;
        const char* message;
    };
    const Case cases[] = {
        // Perigee 5,940 km and the set at perigee: below one Earth radius at its epoch.
        {"decayed at epoch", 0, 6600.0, 0.1, 0.0, CoreErrorKind::SatelliteDecayed,
         "produced a decayed state with radius below one Earth radius"},
        // Hyperbolic: the coefficients stay zero and the eccentricity test fails.
        {"eccentricity above 1", 2, 8000.0, 1.2, 0.3, CoreErrorKind::InvalidSGP4State,
         "produced an invalid eccentricity"},
        // Kozai's mean motion of a hyperbolic set converts to NaN, which fails the mean-motion test
        // first.
        {"eccentricity above 1, Kozai", 0, 8000.0, 1.2, 0.3, CoreErrorKind::InvalidSGP4State,
         "encountered an invalid mean motion that is less than or equal to zero"},
        // A non-positive axis gives a NaN mean motion.
        {"no mean motion", 0, -7000.0, 0.1, 0.3, CoreErrorKind::InvalidSGP4State,
         "encountered an invalid mean motion that is less than or equal to zero"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TLE tle = vanguard();
        tle.ephemeris_type = c.type;
        tle.keplerian_state.keplerian_elements.semi_major_axis = c.semi_major_axis;
        tle.keplerian_state.keplerian_elements.eccentricity = c.eccentricity;
        tle.keplerian_state.keplerian_elements.mean_anomaly = c.mean_anomaly;
        expect_error(SGP4::create(tle), c.kind, c.message);
    }
}

TEST(Sgp4Construction, DeepSpaceFromAPeriodOf225Minutes) {
    using velunor::propagation::Sgp4Elements;
    constexpr double kTwoPi = 6.283185307179586;
    Sgp4Elements elements = velunor::propagation::sgp4_elements(vanguard(), vanguard().keplerian_state.epoch);
    elements.brouwer_mean_motion = true;
    double n = kTwoPi / 225.0;
    while (kTwoPi / n < 225.0) n = std::nextafter(n, 0.0);
    while (kTwoPi / std::nextafter(n, 1.0) >= 225.0) n = std::nextafter(n, 1.0);
    ASSERT_EQ(kTwoPi / n, 225.0);
    elements.no = n;
    auto exactly = velunor::propagation::sgp4_init(elements);
    elements.no = std::nextafter(n, 1.0);  // period just below 225 minutes
    auto shorter = velunor::propagation::sgp4_init(elements);
    ASSERT_TRUE(exactly.ok() && shorter.ok());
    EXPECT_EQ(exactly->method, 'd');
    EXPECT_EQ(exactly->isimp, 1);
    EXPECT_EQ(shorter->method, 'n');
    EXPECT_EQ(exactly->init, 'n');
}

TEST(Sgp4Construction, EpochNotConvertibleToUtc) {
    TLE tle = vanguard();
    tle.keplerian_state.epoch.time_system = TimeSystem::TAI;
    expect_error(SGP4::create(tle, velunor::testing::kNoLeapSeconds), CoreErrorKind::InvalidSGP4State,
                 "failed to convert the epoch to UTC");
    // With the leap seconds the TAI epoch is 32 s later in UTC terms than the same digits in UTC.
    auto sgp4 = SGP4::create(tle, velunor::testing::kFixtureTables);
    ASSERT_TRUE(sgp4.ok());
    EXPECT_EQ(sgp4->epoch_utc()->nanoseconds + 32'000'000'000, tle.keplerian_state.epoch.nanoseconds);
}

// ---- state at an epoch ------------------------------------------------------------------------

TEST(Sgp4State, AtAnEpochInAnyTimeSystem) {
    auto sgp4 = SGP4::create(vanguard());
    ASSERT_TRUE(sgp4.ok());
    const ModifiedJulianDate epoch = vanguard().keplerian_state.epoch;

    // At the element-set epoch: the check propagation's state, stamped with the request.
    const auto at_epoch = sgp4->get_state_at_epoch(epoch);
    const auto zero = sgp4->propagate_minutes(0.0);
    ASSERT_TRUE(at_epoch.ok() && zero.ok());
    EXPECT_EQ(at_epoch->position.inner, zero->position);
    EXPECT_EQ(at_epoch->velocity->inner, zero->velocity);
    EXPECT_EQ(at_epoch->epoch, epoch);
    EXPECT_EQ(at_epoch->reference_frame, velunor::core::ReferenceFrame::TEME);
    EXPECT_FALSE(at_epoch->acceleration.has_value());

    // 360 minutes later, in UTC and as the same instant in TT: the published state, stamped with
    // the epoch as requested.
    const ModifiedJulianDate utc = minutes_after(epoch, 360.0);
    const ModifiedJulianDate tt =
        velunor::time::to_system(utc, TimeSystem::TT, velunor::testing::kFixtureTables).value();
    const auto from_utc = sgp4->get_state_at_epoch(utc);
    const auto from_tt = sgp4->get_state_at_epoch(tt, velunor::testing::kFixtureTables);
    ASSERT_TRUE(from_utc.ok() && from_tt.ok());
    EXPECT_EQ(from_tt->epoch, tt);
    EXPECT_EQ(from_tt->epoch.time_system, TimeSystem::TT);
    EXPECT_EQ(from_tt->position, from_utc->position);
    EXPECT_EQ(from_tt->velocity, from_utc->velocity);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(from_utc->position.inner[k], kState360[k], 1e-6);
        EXPECT_NEAR(from_utc->velocity->inner[k], kState360[3 + k], 1e-9);
    }

    // A target the tables cannot convert fails; the object stays usable.
    const auto failed = sgp4->get_state_at_epoch(tt, velunor::testing::kNoLeapSeconds);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind(), CoreErrorKind::InvalidSGP4State);
    EXPECT_EQ(failed.error().display(), "failed to convert the target epoch to UTC");
    EXPECT_TRUE(sgp4->get_state_at_epoch(utc).ok());
}

TEST(Sgp4State, MinutesFromTheCanonicalDifference) {
    const ModifiedJulianDate epoch{51723, 67'819'733'568'000, TimeSystem::UTC};
    EXPECT_EQ(velunor::propagation::minutes_between(epoch, {51724, 67'819'733'568'000, TimeSystem::UTC}), 1440.0);
    // 1 ns before the epoch is the canonical −1 day + (D − 1) ns: −1e-9 s, read in one rounding.
    EXPECT_EQ(velunor::propagation::minutes_between(epoch, {51723, 67'819'733'567'999, TimeSystem::UTC}),
              -1e-9 / 60.0);
    EXPECT_EQ(velunor::propagation::minutes_between(epoch, {51722, 67'819'733'568'000, TimeSystem::UTC}), -1440.0);
}

TEST(Sgp4State, ResonanceIntegratorContinuesOrRestarts) {
    // 24208 (ITALSAT 2), a one-day resonant geosynchronous set of the verification file.
    const auto sets = read_verification_sets();
    const auto it = std::find_if(sets.begin(), sets.end(), [](const VerificationSet& s) {
        return s.line1.starts_with("1 24208");
    });
    ASSERT_NE(it, sets.end());
    const TLE tle = TLE::from_lines(it->line1, it->line2).value();
    auto fresh_state = [&](double t) {
        auto fresh = SGP4::create(tle);
        return fresh->propagate_minutes(t).value();
    };
    auto sgp4 = SGP4::create(tle);
    ASSERT_TRUE(sgp4.ok());
    ASSERT_EQ(sgp4->satrec()->irez, 1);

    struct Step {
        double t;
        double atime_after;  // the integrator's stored time after the call
    };
    // Later times continue from the stored state, nearer ones and the other side of the epoch
    // restart from the epoch; each state equals that of a fresh propagator.
    const Step steps[] = {{3000.0, 2880.0}, {5000.0, 4320.0}, {1000.0, 720.0}, {-1000.0, -720.0},
                          {-3000.0, -2880.0}, {100.0, 0.0}};
    for (const Step& step : steps) {
        const auto state = sgp4->propagate_minutes(step.t);
        ASSERT_TRUE(state.ok());
        EXPECT_EQ(sgp4->satrec()->atime, step.atime_after) << step.t;
        const auto expected = fresh_state(step.t);
        EXPECT_EQ(state->position, expected.position) << step.t;
        EXPECT_EQ(state->velocity, expected.velocity) << step.t;
    }
}

TEST(Sgp4State, BatchEqualsSingleCallsAndStopsAtTheFirstFailure) {
    using velunor::propagation::TemeState;
    auto single = SGP4::create(vanguard());
    auto batch = SGP4::create(vanguard());
    ASSERT_TRUE(single.ok() && batch.ok());
    const std::vector<double> minutes{0.0, 17.5, 360.0, 1440.0, -720.0};
    std::vector<TemeState> out(minutes.size());
    ASSERT_TRUE(batch->propagate_minutes(minutes, out).ok());
    for (std::size_t i = 0; i < minutes.size(); ++i) {
        const auto expected = single->propagate_minutes(minutes[i]).value();
        EXPECT_EQ(out[i].position, expected.position);
        EXPECT_EQ(out[i].velocity, expected.velocity);
    }
    std::vector<TemeState> too_short(2);
    const auto refused = batch->propagate_minutes(minutes, too_short);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().error.kind(), CoreErrorKind::Generic);

    // 28872 (MINOTAUR R/B) decays between 50 and 55 minutes.
    const auto sets = read_verification_sets();
    const auto it = std::find_if(sets.begin(), sets.end(), [](const VerificationSet& s) {
        return s.line1.starts_with("1 28872");
    });
    ASSERT_NE(it, sets.end());
    auto decaying = SGP4::create(TLE::from_lines(it->line1, it->line2).value());
    ASSERT_TRUE(decaying.ok());
    const std::vector<double> late{40.0, 50.0, 55.0, 60.0};
    std::vector<TemeState> states(late.size());
    const auto failed = decaying->propagate_minutes(late, states);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().index, 2u);
    EXPECT_EQ(failed.error().error.kind(), CoreErrorKind::SatelliteDecayed);
    EXPECT_EQ(decaying->satrec()->error, 6);
    // The failed query leaves the propagator usable.
    EXPECT_TRUE(decaying->propagate_minutes(50.0).ok());
    EXPECT_EQ(decaying->satrec()->error, 0);
}

// The sweep against the loop it stands for: the same states bit for bit, the same first error
// and the same record afterwards (the resonance integrator continues from the last epoch).
void expect_same_record(const velunor::propagation::Satrec& a, const velunor::propagation::Satrec& b,
                        const std::string& label) {
    EXPECT_EQ(a.t, b.t) << label;
    EXPECT_EQ(a.error, b.error) << label;
    EXPECT_EQ(a.atime, b.atime) << label;
    EXPECT_EQ(a.xli, b.xli) << label;
    EXPECT_EQ(a.xni, b.xni) << label;
    EXPECT_EQ(a.am, b.am) << label;
    EXPECT_EQ(a.em, b.em) << label;
    EXPECT_EQ(a.mm, b.mm) << label;
    EXPECT_EQ(a.nm, b.nm) << label;
}

TEST(Sgp4State, SweepEqualsTheLoopBitForBit) {
    const auto sets = read_verification_sets();
    // 06251 near Earth with the full drag terms; 24208 one-day and 08195 half-day resonant.
    for (const char* satnum : {"06251", "24208", "08195"}) {
        const auto it = std::find_if(sets.begin(), sets.end(), [&](const VerificationSet& s) {
            return s.line1.starts_with(std::string("1 ") + satnum);
        });
        ASSERT_NE(it, sets.end()) << satnum;
        const TLE tle = TLE::from_lines(it->line1, it->line2).value();
        // From before the element-set epoch across it (the integrator restarts) to three days
        // after; every fifth epoch is the same instant stamped TT.
        std::vector<ModifiedJulianDate> epochs;
        for (int k = 0; k < 120; ++k) {
            const ModifiedJulianDate utc = minutes_after(tle.keplerian_state.epoch, -30.0 + 37.0 * k);
            epochs.push_back(k % 5 == 4
                                 ? velunor::time::to_system(utc, TimeSystem::TT, velunor::testing::kFixtureTables).value()
                                 : utc);
        }
        auto swept = SGP4::create(tle).value();
        auto looped = SGP4::create(tle).value();
        const auto states = swept.get_states_at_epochs(epochs, velunor::testing::kFixtureTables);
        ASSERT_TRUE(states.ok()) << satnum;
        ASSERT_EQ(states->size(), epochs.size());
        for (std::size_t i = 0; i < epochs.size(); ++i) {
            const auto single = looped.get_state_at_epoch(epochs[i], velunor::testing::kFixtureTables);
            ASSERT_TRUE(single.ok());
            EXPECT_EQ((*states)[i], *single) << satnum << " epoch " << i;  // every field, bitwise
        }
        expect_same_record(*swept.satrec(), *looped.satrec(), satnum);

        // A TT epoch the tables cannot convert ends the sweep after the epochs before it, with
        // the loop's error.
        auto failing = SGP4::create(tle).value();
        auto failing_loop = SGP4::create(tle).value();
        const auto failed = failing.get_states_at_epochs(epochs, velunor::testing::kNoLeapSeconds);
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error().display(), "failed to convert the target epoch to UTC");
        for (std::size_t i = 0; i < 4; ++i) ASSERT_TRUE(failing_loop.get_state_at_epoch(epochs[i]).ok());
        expect_same_record(*failing.satrec(), *failing_loop.satrec(), satnum);
    }

    // A propagation failure (28872 decays between 50 and 55 minutes) is the sweep's error.
    const auto it = std::find_if(sets.begin(), sets.end(), [](const VerificationSet& s) {
        return s.line1.starts_with("1 28872");
    });
    ASSERT_NE(it, sets.end());
    const TLE decaying = TLE::from_lines(it->line1, it->line2).value();
    std::vector<ModifiedJulianDate> epochs;
    for (double m : {40.0, 50.0, 55.0, 60.0}) epochs.push_back(minutes_after(decaying.keplerian_state.epoch, m));
    auto sgp4 = SGP4::create(decaying).value();
    const auto failed = sgp4.get_states_at_epochs(epochs);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind(), CoreErrorKind::SatelliteDecayed);
    EXPECT_EQ(sgp4.satrec()->error, 6);
}

TEST(Sgp4Kepler, SolvesTheLongPeriodKeplerEquation) {
    using velunor::propagation::sgp4_solve_kepler;
    struct Case {
        double u, axnl, aynl;
    };
    // Circular, moderate and near-parabolic eccentricities; the last needs clamped corrections.
    const Case cases[] = {{1.0, 0.0, 0.0}, {2.5, 0.1, -0.05}, {0.3, 0.6, 0.3}, {0.1, 0.99, 0.0}, {6.2, -0.7, 0.5}};
    for (const Case& c : cases) {
        const auto k = sgp4_solve_kepler(c.u, c.axnl, c.aynl);
        const double e = k.eccentric_longitude;
        EXPECT_NEAR(e - c.axnl * std::sin(e) + c.aynl * std::cos(e), c.u, 1e-12) << c.u << " " << c.axnl;
        EXPECT_NEAR(k.sin_e, std::sin(e), 1e-15);
        EXPECT_NEAR(k.cos_e, std::cos(e), 1e-15);
    }
    // e = 0.999999 from u = 1e-4 does not settle within ten corrections: the tenth iterate comes
    // back with its own sine and cosine.
    const auto k = sgp4_solve_kepler(1e-4, 0.999999, 0.0);
    EXPECT_TRUE(std::isfinite(k.eccentric_longitude));
    EXPECT_EQ(k.sin_e, std::sin(k.eccentric_longitude));
    EXPECT_EQ(k.cos_e, std::cos(k.eccentric_longitude));
}

// The reduction by multiplication is the division form bit for bit, also next to whole turns
// (where the division decides), for negative angles and past a million turns.
TEST(Sgp4Angles, ReductionEqualsTheDivisionForm) {
    const double two_pi = velunor::propagation::sgp4_constants::kTwoPi;
    std::vector<double> angles = {0.0, -0.0, 1e-300, -1e-300, 3.0, -3.0, 700.25, -7000.5, 2e7, 1e300, 7e6, -7e6};
    for (int k : {1, 2, 3, 1000, 123456, 12345678, -1, -57, -2997}) {
        const double whole = k * two_pi;
        for (double x : {whole, std::nextafter(whole, 0.0), std::nextafter(whole, 1e9), whole + 1e-10, whole - 1e-10}) {
            angles.push_back(x);
        }
    }
    for (double x : angles) {
        const double expected = x - two_pi * std::floor(x / two_pi);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(velunor::propagation::sgp4_angles::reduce_angle(x)),
                  std::bit_cast<std::uint64_t>(expected))
            << x;
    }
    EXPECT_TRUE(std::isnan(velunor::propagation::sgp4_angles::reduce_angle(std::nan(""))));
}

// The pairs SGP4 turns by small corrections instead of evaluating: against long-double sine and
// cosine of the exact sum, over the three series lengths and the fall-back to evaluation. An ulp of
// a value near 1 is 2.2e-16; the turned pair is held to 1.5 of them.
TEST(Sgp4Angles, TurnedPairsAgreeWithEvaluationToAnUlp) {
    namespace trig = velunor::propagation::sgp4_angles;
    const double bases[] = {0.0, 0.3, 1.5707963267948966, 2.0, 3.1, 4.5, -1.0, 6.2};
    const double corrections[] = {1e-13, 7e-9, 1.4e-5, 1.6e-5, 1e-3, 3.8e-3, 4e-3, 0.05, 0.1098, 0.125, 0.2};
    for (double x : bases) {
        const trig::SinCos base = trig::sincos(x);
        for (double magnitude : corrections) {
            for (double d : {magnitude, -magnitude}) {
                const trig::SinCos turned = trig::turned(base, d, x + d);
                const long double exact = static_cast<long double>(x) + static_cast<long double>(d);
                EXPECT_NEAR(turned.sin, static_cast<double>(std::sin(exact)), 3.3e-16) << x << " " << d;
                EXPECT_NEAR(turned.cos, static_cast<double>(std::cos(exact)), 3.3e-16) << x << " " << d;
            }
        }
    }
    // Past 1/8 rad (and for a correction that is not a number) the sum is evaluated.
    const trig::SinCos far = trig::turned(trig::sincos(1.0), 0.2, 1.2);
    EXPECT_EQ(far.sin, std::sin(1.2));
    EXPECT_EQ(far.cos, std::cos(1.2));
    EXPECT_TRUE(std::isnan(trig::turned(trig::sincos(1.0), std::nan(""), std::nan("")).sin));
}

// ---- satellite context -------------------------------------------------------------------------

TEST(PropagationError, FmtWithSatellite) {
    using velunor::propagation::propagation_error::fmt_with_satellite;
    const ModifiedJulianDate utc{60000, 3'600'000'000'000, TimeSystem::UTC};
    const ModifiedJulianDate tt{60000, 3'600'000'000'000, TimeSystem::TT};
    struct Case {
        CoreError error;
        ModifiedJulianDate epoch;
        CoreErrorKind kind;
        std::string message;
    };
    const Case cases[] = {
        {CoreError::invalid_sgp4_state("produced an invalid eccentricity"), utc, CoreErrorKind::InvalidSGP4State,
         "Satellite 25544 SGP4 propagation produced an invalid eccentricity when propagated to "
         "2023-02-25T01:00:00.000000000Z"},
        {CoreError::satellite_decayed("produced a decayed state with radius below one Earth radius"), utc,
         CoreErrorKind::SatelliteDecayed,
         "Satellite 25544 SGP4 propagation produced a decayed state with radius below one Earth radius when "
         "propagated to 2023-02-25T01:00:00.000000000Z"},
        {CoreError::invalid_xp_state("produced a non-finite state"), tt, CoreErrorKind::InvalidXPState,
         "Satellite 25544 XP propagation produced a non-finite state when propagated to "
         "2023-02-25T01:00:00.000000000 TT"},
        {CoreError::invalid_ppt3_state("recovered a non-positive semi-major axis"), utc,
         CoreErrorKind::InvalidPPT3State,
         "Satellite 25544 PPT3 propagation recovered a non-positive semi-major axis when propagated to "
         "2023-02-25T01:00:00.000000000Z"},
        {CoreError::velocity_required(), utc, CoreErrorKind::VelocityRequired, "Propagation requires a velocity state"},
        {CoreError::generic("produced an invalid eccentricity"), utc, CoreErrorKind::Generic,
         "produced an invalid eccentricity"},
    };
    for (const Case& c : cases) {
        const CoreError rewritten = fmt_with_satellite(c.error, "25544", c.epoch);
        EXPECT_EQ(rewritten.kind(), c.kind);
        EXPECT_EQ(rewritten.display(), c.message);
    }
}

}  // namespace test_propagation_sgp4
}  // namespace
