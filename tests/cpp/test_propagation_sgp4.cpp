// SGP4 against Vallado's verification set (Vallado, Crawford, Hujsak, Kelso 2006, "Revisiting
// Spacetrack Report #3"): tests/data/tle/SGP4-VER.TLE with the published TEME states of
// tests/data/sgp4_verification/tcppver.out, and the same sets through python-sgp4 2.27 in the
// AFSPC operation mode 'a' (tests/data/sgp4_verification/peer_afspc.out, see peer_afspc.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/core_error.hpp"
#include "elements/tle/tle.hpp"
#include "propagation/propagation_error.hpp"
#include "propagation/sgp4/sgp4.hpp"
#include "propagation/sgp4/sgp4_theory.hpp"
#include "test_time_fixtures.hpp"
#include "time/time_conversions.hpp"

namespace {

using velunor::CoreError;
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
    std::ifstream in(VELUNOR_TEST_DATA_DIR "tle/SGP4-VER.TLE");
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
    std::ifstream in(path);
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

}  // namespace
