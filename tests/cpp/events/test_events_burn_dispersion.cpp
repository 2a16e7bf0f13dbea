// Seeded burn dispersion. The expected values come from an independent transcription of the
// published algorithm (FNV-1a 64, SplitMix64, Box-Muller cosine branch) in plain Python floats,
// run on this platform; the operations are the same IEEE operations in the same order, so the
// comparison is exact.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "events/launch/burn_execution.hpp"

namespace velunor::events::launch {
namespace {
namespace test_events_burn_dispersion {

using propagation::Maneuver;
using time::ModifiedJulianDate;
using time::TimeSystem;

Maneuver maneuver(ModifiedJulianDate epoch, std::array<double, 3> direction, double magnitude) {
    return Maneuver{epoch, {direction}, core::ReferenceFrame::RIC, magnitude};
}

struct Case {
    ModifiedJulianDate epoch;
    std::array<double, 3> direction;
    double magnitude;
    const char* id;
    BurnDispersion dispersion;
    std::uint64_t stream_seed;
    double magnitude_out;
    std::array<double, 3> direction_out;
    std::int64_t offset_ns;
};

const Case kCases[] = {
    {{60000, 43200000000000, TimeSystem::UTC},
     {0.0, 2.0, 0.0},
     0.01,
     "SAT-1",
     {0.05, 0.01, 2.0, 42},
     0x3e4c33ee1132f8ce,
     0x1.3950a56594728p-7,
     {0x1.8ab69279ea554p-10, 0x1.fffd60de09485p-1, 0x1.929489d2cd217p-8},
     3288629634},
    // Along x: the reference axis is y; no pointing error leaves the unit direction.
    {{60000, 43200000000000, TimeSystem::TT},
     {3.0, 0.0, 0.0},
     0.25,
     "parent",
     {0.0, 0.0, 1.5, 7},
     0xf5aa1fb3b9197d3a,
     0.25,
     {1.0, 0.0, 0.0},
     -394411409},
    {{-5, 1, TimeSystem::UTC},
     {0.3, -0.4, 1.2},
     1.0,
     "",
     {0.1, 0.2, 0.0, std::numeric_limits<std::uint64_t>::max()},
     0x18e326c48578cdee,
     0x1.2d642233bf49ap+0,
     {0x1.cab74ee4f56e5p-2, -0x1.0b08c4fc1af52p-4, 0x1.c8891aab54d8cp-1},
     0},
};

TEST(BurnDispersion, MatchesTheIndependentTranscription) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(burn_stream_seed(c.dispersion.seed, c.epoch, c.id), c.stream_seed);
        const Maneuver out = disperse_burn(maneuver(c.epoch, c.direction, c.magnitude), c.id, c.dispersion);
        EXPECT_EQ(out.magnitude, c.magnitude_out);
        EXPECT_EQ(out.direction.inner, c.direction_out);
        EXPECT_EQ(out.reference_frame, core::ReferenceFrame::RIC);
        EXPECT_EQ(out.epoch, ModifiedJulianDate::from_parts(c.epoch.days, c.epoch.nanoseconds + c.offset_ns,
                                                            c.epoch.time_system));
    }
}

TEST(BurnDispersion, AbsentOrZeroDispersionReturnsTheManeuverUnchanged) {
    const Maneuver given = maneuver({60000, 5, TimeSystem::UTC}, {0.0, 2.0, 0.0}, 0.01);
    EXPECT_EQ(disperse_burn(given, "SAT-1", std::nullopt), given);
    EXPECT_EQ(disperse_burn(given, "SAT-1", BurnDispersion{0.0, -0.0, 0.0, 99}), given);
}

TEST(BurnDispersion, StreamDependsOnEveryInput) {
    const ModifiedJulianDate epoch{60000, 43200000000000, TimeSystem::UTC};
    const std::uint64_t base = burn_stream_seed(42, epoch, "SAT-1");
    EXPECT_NE(burn_stream_seed(43, epoch, "SAT-1"), base);
    EXPECT_NE(burn_stream_seed(42, {60000, 43200000000001, TimeSystem::UTC}, "SAT-1"), base);
    EXPECT_NE(burn_stream_seed(42, epoch, "SAT-2"), base);
    // The time system is not hashed: the days and nanoseconds are taken as stored.
    EXPECT_EQ(burn_stream_seed(42, {60000, 43200000000000, TimeSystem::TAI}, "SAT-1"), base);
}

TEST(BurnDispersion, MagnitudeFactorIsFlooredAboveZero) {
    // The first case's n1 is about −0.877, so a sigma of 10 drives 1 + σ·n1 far below zero.
    const Case& c = kCases[0];
    BurnDispersion wide = c.dispersion;
    wide.magnitude_sigma = 10.0;
    const Maneuver out = disperse_burn(maneuver(c.epoch, c.direction, c.magnitude), c.id, wide);
    EXPECT_EQ(out.magnitude, c.magnitude * 1e-12);
}

TEST(BurnDispersion, ZeroDirectionKeepsItsDirectionButIsOtherwiseDispersed) {
    const Case& c = kCases[0];
    const Maneuver out = disperse_burn(maneuver(c.epoch, {0.0, 0.0, 0.0}, c.magnitude), c.id, c.dispersion);
    EXPECT_EQ(out.direction.inner, (std::array<double, 3>{0.0, 0.0, 0.0}));
    EXPECT_EQ(out.magnitude, c.magnitude_out);
}

TEST(BurnDispersion, ConstructorChecksTheSigmasInOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(make_burn_dispersion(-0.0, 0.0, 0.0, 0).ok());
    EXPECT_EQ(make_burn_dispersion(-1.0, 0.0, nan, 0).error(), "magnitude_sigma must be finite and non-negative");
    EXPECT_EQ(make_burn_dispersion(0.0, nan, 0.0, 0).error(), "pointing_sigma must be finite and non-negative");
    EXPECT_EQ(make_burn_dispersion(0.0, 0.0, inf, 0).error(), "timing_sigma must be finite and non-negative");
}

}  // namespace test_events_burn_dispersion
}  // namespace
}  // namespace velunor::events::launch
