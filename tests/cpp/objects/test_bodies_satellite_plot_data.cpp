// Orbit plot data sampled from an ephemeris: the cursor's lattice over the ephemeris's own span,
// the per-frame road to the geodetic point, and the failures that end the call. Earth-fixed
// columns are checked against pyerfa in tests/python/test_bodies_satellite_misc.py; here the TEME
// path is checked against the library's own TEME-to-ITRF rotation on the tests/data/eop tables.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "objects/satellite/plot_data.hpp"
#include "elements/geodetic.hpp"
#include "elements/keplerian.hpp"
#include "frames/teme.hpp"
#include "frames_fixtures.hpp"
#include "eop/calendar.hpp"

namespace velunor::bodies {
namespace {
namespace test_bodies_satellite_plot_data {

using core::ReferenceFrame;
using elements::CartesianState;
using elements::Ephemeris;
using time::ModifiedJulianDate;
using time::TimeSpan;
using time::TimeSystem;

constexpr double kMu = kPlotGravitationalParameter;
const ModifiedJulianDate kStart{57740, 0, TimeSystem::UTC};  // inside the tests/data/eop tables

// Two-body states of an elliptic orbit every `step_s` seconds over `span_s`, labelled `frame`.
Ephemeris orbit(ReferenceFrame frame, double span_s, double step_s, ModifiedJulianDate start = kStart) {
    const elements::KeplerianElements k{7000.0, 0.05, 0.9, 0.3, 0.2, 0.1};
    const double n = std::sqrt(kMu / std::pow(k.semi_major_axis, 3));
    std::vector<CartesianState> states;
    for (double t = 0.0; t <= span_s + 1e-9; t += step_s) {
        elements::KeplerianElements at = k;
        at.mean_anomaly += n * t;
        states.push_back(
            elements::to_cartesian(at, time::add_span(start, TimeSpan::from_seconds(t)), frame, kMu).value());
    }
    return Ephemeris::from_states("plotted", states).value();
}

TEST(PlotData, CursorLatticeOverTheEphemerisSpan) {
    const Ephemeris e = orbit(ReferenceFrame::ITRF, 5400.0, 60.0);
    struct Case {
        double step_s;
        std::size_t samples;
        double last_offset_s;
    };
    const Case cases[] = {
        {60.0, 91, 5400.0},   // 90 minutes at 60 s: both ends
        {70.0, 78, 5390.0},   // a step that does not divide: end itself is not sampled
        {0.0, 1, 0.0},        // a zero step samples once
        {-60.0, 1, 0.0},
    };
    for (const Case& c : cases) {
        auto data = plot_data_from_ephemeris(e, TimeSpan::from_seconds(c.step_s));
        ASSERT_TRUE(data) << data.error();
        EXPECT_EQ(data->satellite_id, "plotted");
        ASSERT_EQ(data->epochs.size(), c.samples) << c.step_s;
        EXPECT_EQ(data->radii.size(), c.samples);
        EXPECT_EQ(data->epochs.back(), time::to_iso(time::add_span(kStart, TimeSpan::from_seconds(c.last_offset_s))));
    }
    // No states: empty columns under the ephemeris's identifier.
    Ephemeris empty;
    empty.satellite_id = "nothing";
    auto none = plot_data_from_ephemeris(empty, TimeSpan::from_seconds(60.0));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->satellite_id, "nothing");
    EXPECT_TRUE(none->epochs.empty());
}

TEST(PlotData, ColumnsOfEarthFixedAndTemeStates) {
    ASSERT_TRUE(testing::load_fixture_tables());
    eop::FinalsStencilCache cache;
    for (ReferenceFrame frame : {ReferenceFrame::ITRF, ReferenceFrame::TEME}) {
        const Ephemeris e = orbit(frame, 600.0, 60.0);
        auto data = plot_data_from_ephemeris(e, TimeSpan::from_seconds(120.0));
        ASSERT_TRUE(data) << data.error();
        ASSERT_EQ(data->epochs.size(), 6u);
        for (std::size_t k = 0; k < 6; ++k) {
            const CartesianState& s = e.states[2 * k];
            auto elements = elements::to_keplerian(s, kMu).value();
            EXPECT_NEAR(data->semi_major_axes[k], 7000.0, 1e-6);
            EXPECT_DOUBLE_EQ(data->eccentricities[k], elements.eccentricity);
            EXPECT_DOUBLE_EQ(data->inclinations[k], elements.inclination);
            EXPECT_DOUBLE_EQ(data->ascending_nodes[k], elements.ascending_node);
            EXPECT_DOUBLE_EQ(data->radii[k], elements::magnitude(s.position));
            EXPECT_DOUBLE_EQ(data->apogee_radii[k], elements.semi_major_axis * (1 + elements.eccentricity));
            EXPECT_DOUBLE_EQ(data->perigee_radii[k], elements.semi_major_axis * (1 - elements.eccentricity));
            elements::CartesianVector fixed = s.position;
            if (frame == ReferenceFrame::TEME) {
                auto itrf = frames::teme::to_itrf(time::day_count(s.epoch), s.position.inner, std::nullopt).value();
                fixed = elements::CartesianVector{itrf.position};
            }
            const auto below = elements::geodetic::earth_fixed_to_geodetic(fixed);
            EXPECT_NEAR(data->latitudes[k], below.latitude, 1e-12);
            EXPECT_NEAR(data->longitudes[k], below.longitude, 1e-12);
            EXPECT_NEAR(data->altitudes[k], below.altitude, 1e-9);
        }
    }
}

TEST(PlotData, FailuresEndTheCall) {
    // A hyperbolic state among the knots.
    Ephemeris e = orbit(ReferenceFrame::ITRF, 120.0, 60.0);
    e.states[1].velocity = elements::CartesianVector{{0.0, 0.0, 20.0}};
    auto hyperbolic = plot_data_from_ephemeris(e, TimeSpan::from_seconds(60.0));
    ASSERT_FALSE(hyperbolic);
    EXPECT_EQ(hyperbolic.error(), "non-elliptic state is unsupported");

    Ephemeris zero = orbit(ReferenceFrame::ITRF, 60.0, 60.0);
    zero.states[0].position = elements::CartesianVector{};
    auto radius = plot_data_from_ephemeris(zero, TimeSpan::from_seconds(60.0));
    ASSERT_FALSE(radius);
    EXPECT_EQ(radius.error(), "invalid state radius");

    // A TEME arc outside the Earth-orientation table: the table's own text.
    ASSERT_TRUE(testing::load_fixture_tables());
    const Ephemeris outside = orbit(ReferenceFrame::TEME, 60.0, 60.0, ModifiedJulianDate{59000, 0, TimeSystem::UTC});
    auto eop_failure = plot_data_from_ephemeris(outside, TimeSpan::from_seconds(60.0));
    ASSERT_FALSE(eop_failure);
    eop::FinalsStencilCache cache;
    auto direct = frames::teme::teme_to_itrf_cached(59000.0, outside.states[0].position.inner, std::nullopt, cache);
    ASSERT_FALSE(direct);
    EXPECT_EQ(eop_failure.error(), direct.error().display());
}

}  // namespace test_bodies_satellite_plot_data
}  // namespace
}  // namespace velunor::bodies
