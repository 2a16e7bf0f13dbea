// The planner's parameter grid: element order per family, the dwell duration fitted to the period
// and horizon, and degenerate inputs giving fewer elements instead of failures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <variant>
#include <vector>

#include "planning/rpo/parameter_grid.hpp"

namespace {
namespace test_rpo_parameter_grid {

using velunor::propagation::rpo::DriftParameters;
using velunor::propagation::rpo::FamilyParameters;
using velunor::propagation::rpo::FMCParameters;
using velunor::propagation::rpo::NMCParameters;
using velunor::propagation::rpo::PerchParameters;
using velunor::propagation::rpo::RelativeOrbitFamily;
using velunor::propagation::rpo::planner::family_parameter_grid;
using velunor::propagation::rpo::planner::grid_dwell_seconds;
using velunor::propagation::rpo::planner::GridInputs;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSpan;
using velunor::time::TimeSystem;

// Used as an angular rate in radians per second: kPeriod is 2 pi / kN, about 86164 s, and the
// expected durations below are written as multiples of it.
constexpr double kN = 7.292115e-5;
const double kPeriod = 2.0 * std::numbers::pi / kN;
const ModifiedJulianDate kStart{60000, 0, TimeSystem::UTC};

// Fills GridInputs by position, so the order of the values must follow the order of its fields.
// The horizon is passed as an offset from kStart and may be negative, which puts the deadline
// before the start. Both minimum durations default to zero.
GridInputs inputs(double range_boundary, double horizon_s, double rendezvous_s = 0.0, double proximity_s = 0.0) {
    return {range_boundary,
            TimeSpan::from_seconds(rendezvous_s),
            TimeSpan::from_seconds(proximity_s),
            kN,
            kStart,
            velunor::time::add_span(kStart, TimeSpan::from_seconds(horizon_s))};
}

// std::get throws std::bad_variant_access when an element holds another family's parameters, so
// the conversion also checks that the whole grid is of type P.
template <class P>
std::vector<P> as(const std::vector<FamilyParameters>& grid) {
    std::vector<P> out;
    for (const auto& g : grid) out.push_back(std::get<P>(g));
    return out;
}

TEST(RpoParameterGrid, DwellDurationIsFittedToPeriodAndHorizon) {
    struct Case {
        const char* name;
        GridInputs in;
        double expected;
    };
    // The expected values follow a fit with a ceiling and a floor. A horizon of 10/9 period plus 1
    // s has a ceiling of 0.9 times that, just over one period, so one full period fits. A
    // three-period minimum against two periods of horizon is cut to 0.9 * 2 = 1.8. With 0.05 of a
    // period the ceiling would be 0.045, so the floor of 0.1 wins, as it does for a negative
    // horizon.
    const std::vector<Case> cases = {
        {"zero minimums, ample horizon: one period", inputs(1.0, 10.0 / 9.0 * kPeriod + 1.0), kPeriod},
        {"long minimum cut to 0.9 of the horizon", inputs(1.0, 2.0 * kPeriod, 3.0 * kPeriod), 1.8 * kPeriod},
        {"longer of the two minimums", inputs(1.0, 10.0 * kPeriod, 1.5 * kPeriod, 2.5 * kPeriod), 2.5 * kPeriod},
        {"short horizon still a tenth of a period", inputs(1.0, 0.05 * kPeriod), 0.1 * kPeriod},
        {"no horizon at all", inputs(1.0, -3600.0), 0.1 * kPeriod},
    };
    for (const Case& c : cases) EXPECT_NEAR(grid_dwell_seconds(c.in), c.expected, 1e-6) << c.name;
}

TEST(RpoParameterGrid, FamiliesListTheirElementsInSearchOrder) {
    // Two periods of horizon allow up to 1.8 periods of dwell, so with zero minimums the dwell
    // stays at one period. That is where the kPeriod durations and the single revolution below
    // come from. With a boundary of 1.0, the expected lengths can be read as ratios to it.
    const GridInputs in = inputs(1.0, 2.0 * kPeriod);
    const auto fmc = as<FMCParameters>(family_parameter_grid(in, RelativeOrbitFamily::FMC));
    ASSERT_EQ(fmc.size(), 2U);
    EXPECT_DOUBLE_EQ(fmc[0].range, 0.3);
    EXPECT_DOUBLE_EQ(fmc[1].range, 0.6);
    for (const auto& p : fmc) {
        EXPECT_EQ(p.duration, TimeSpan::from_seconds(kPeriod));
        EXPECT_EQ(p.leg_count, 8U);
        EXPECT_DOUBLE_EQ(p.arc_span, 2.0 * std::numbers::pi);
        EXPECT_EQ(p.plane_angle, 0.0);
    }

    const auto nmc = as<NMCParameters>(family_parameter_grid(in, RelativeOrbitFamily::NMC));
    ASSERT_EQ(nmc.size(), 12U);
    const double axes[] = {0.3, 0.5, 0.8};
    // Three axes with four variants each: i / 4 selects the axis and i % 4 the variant, so
    // cross-track amplitude changes fastest, then centre offset, then axis. For i = 7 the axis is
    // 0.5, the amplitude 0.25 and the offset 0.75.
    for (std::size_t i = 0; i < 12; ++i) {
        const double a = axes[i / 4];
        const double amplitude[] = {0.0, a / 2.0, 0.0, a / 2.0};
        const double offset[] = {0.0, 0.0, 1.5 * a, 1.5 * a};
        EXPECT_DOUBLE_EQ(nmc[i].in_track_semi_major_axis, a) << i;
        EXPECT_DOUBLE_EQ(nmc[i].cross_track_amplitude, amplitude[i % 4]) << i;
        EXPECT_DOUBLE_EQ(nmc[i].in_track_center_offset, offset[i % 4]) << i;
        EXPECT_DOUBLE_EQ(nmc[i].cross_track_phase, std::numbers::pi / 2.0) << i;
        EXPECT_EQ(nmc[i].in_plane_phase, 0.0) << i;
        EXPECT_DOUBLE_EQ(nmc[i].revolutions, 1.0) << i;
    }

    const auto perch = as<PerchParameters>(family_parameter_grid(in, RelativeOrbitFamily::Perch));
    // Magnitudes grow outward and the negative side comes first in each pair, so reordering the
    // grid fails here even if the set of offsets is unchanged.
    const std::vector<double> offsets = {-0.2, 0.2, -0.4, 0.4, -0.7, 0.7};
    ASSERT_EQ(perch.size(), offsets.size());
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        EXPECT_DOUBLE_EQ(perch[i].in_track_offset, offsets[i]) << i;
        EXPECT_EQ(perch[i].hold_duration, TimeSpan::from_seconds(kPeriod)) << i;
    }

    const auto drift = as<DriftParameters>(family_parameter_grid(in, RelativeOrbitFamily::Drift));
    // The radial offsets use the same pairing, negative first, while insertion_lead stays at 1.5
    // whatever the offset.
    const std::vector<double> radial = {-0.15, 0.15, -0.3, 0.3, -0.5, 0.5};
    ASSERT_EQ(drift.size(), radial.size());
    for (std::size_t i = 0; i < radial.size(); ++i) {
        EXPECT_DOUBLE_EQ(drift[i].radial_offset, radial[i]) << i;
        EXPECT_DOUBLE_EQ(drift[i].insertion_lead, 1.5) << i;
        EXPECT_EQ(drift[i].cross_track_amplitude, 0.0) << i;
        EXPECT_EQ(drift[i].radial_oscillation, 0.0) << i;
    }
}

TEST(RpoParameterGrid, DegenerateBoundaryGivesNoElements) {
    // The horizon is a valid two periods, so the boundary alone has to empty the grid. NaN needs
    // its own case because it compares false with every number and can slip through a plain range
    // test.
    for (const double d : {0.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        for (const auto family : {RelativeOrbitFamily::NMC, RelativeOrbitFamily::FMC, RelativeOrbitFamily::Perch,
                                  RelativeOrbitFamily::Drift}) {
            EXPECT_TRUE(family_parameter_grid(inputs(d, 2.0 * kPeriod), family).empty())
                << d << " " << static_cast<int>(family);
        }
    }
}

TEST(RpoParameterGrid, ShortHorizonStillHoldsATenthOfAPeriod) {
    // Unlike a bad boundary, a short horizon keeps the grid populated. The floor of 0.1 period
    // shows up as 0.1 revolutions for NMC and as a duration of 0.1 * kPeriod for FMC.
    const GridInputs in = inputs(1.0, 0.05 * kPeriod);
    const auto nmc = as<NMCParameters>(family_parameter_grid(in, RelativeOrbitFamily::NMC));
    // Fatal on purpose: front() on an empty vector is undefined behaviour.
    ASSERT_FALSE(nmc.empty());
    EXPECT_NEAR(nmc.front().revolutions, 0.1, 1e-12);
    const auto fmc = as<FMCParameters>(family_parameter_grid(in, RelativeOrbitFamily::FMC));
    ASSERT_FALSE(fmc.empty());
    EXPECT_EQ(fmc.front().duration, TimeSpan::from_seconds(0.1 * kPeriod));
}

}  // namespace test_rpo_parameter_grid
}  // namespace
