// Coverage grids and sensor placement: the site selection over hand-made score matrices (both
// modes, every metric, ties, the co-detection objective, a non-finite bonus), the argument checks,
// and the grid's columns and fallbacks over a window that cannot be sampled.
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include "events/coverage/coverage_grid.hpp"
#include "events/coverage/sensor_placement.hpp"
#include "frames_fixtures.hpp"

namespace ev = velunor::events;
namespace ve = velunor::elements;
namespace vt = velunor::time;
namespace vb = velunor::bodies;

namespace {
namespace test_events_coverage {

using Metric = ev::CoverageMetric;

ev::SiteCoverage record(std::vector<std::string> ids, std::uint32_t passes = 0, double total = 0.0,
                        double dwell = 0.0) {
    ev::SiteCoverage r;
    r.covered_ids.insert(ids.begin(), ids.end());
    r.pass_count = passes;
    r.total_access_time = total;
    r.covered_dwell = dwell;
    return r;
}

ev::PlacementOptions options(Metric metric, bool multisite, double bonus = 1.0) {
    return ev::PlacementOptions{metric, 1, multisite, bonus};
}

std::vector<std::size_t> select(const std::vector<ev::SiteCoverage>& records, std::size_t sensors,
                                const ev::PlacementOptions& o, std::vector<std::string>* covered = nullptr) {
    std::vector<std::string> ids;
    auto chosen = ev::sensor_placement::select_sites(records, sensors, records.size() / sensors, o, ids);
    if (covered != nullptr) *covered = ids;
    return chosen;
}

// One sensor, four sites: site 1 covers most satellites, site 2 has most passes, site 3 the longest
// access, and sites 0 and 1 tie on the count so the dwell breaks the tie toward site 0.
TEST(SensorPlacement, OneColocatedSensorTakesTheBestSiteOfEachMetric) {
    const std::vector<ev::SiteCoverage> records = {
        record({"a", "b"}, 2, 100.0, 90.0),
        record({"a", "c"}, 3, 110.0, 80.0),
        record({"a"}, 9, 120.0, 70.0),
        record({}, 1, 500.0, 0.0),
    };
    struct Case {
        Metric metric;
        std::size_t site;
    };
    for (const Case& c : {Case{Metric::UniqueSatellitesCovered, 0}, Case{Metric::MultiSensorCoverage, 0},
                          Case{Metric::PassCount, 2}, Case{Metric::TotalAccessTime, 3},
                          Case{Metric::UniqueThenAccessTime, 0}, Case{Metric::TotalVisibilitiesThenAccessTime, 0}}) {
        EXPECT_EQ(select(records, 1, options(c.metric, false)), std::vector<std::size_t>{c.site})
            << static_cast<int>(c.metric);
    }
    // The dwell decides between equal counts: raise site 1's above site 0's.
    std::vector<ev::SiteCoverage> tied = records;
    tied[1].covered_dwell = 95.0;
    EXPECT_EQ(select(tied, 1, options(Metric::UniqueThenAccessTime, false)), std::vector<std::size_t>{1});
    EXPECT_EQ(select(tied, 1, options(Metric::UniqueSatellitesCovered, false)), std::vector<std::size_t>{0});
}

// Two sensors (rows) over two sites (columns). At site 0 they see disjoint sets, at site 1 the same.
TEST(SensorPlacement, ColocatedScoresCombineTheSensorsAtEachSite) {
    const std::vector<ev::SiteCoverage> records = {
        record({"a", "b"}), record({"a", "b", "c"}),  // sensor 0 at sites 0, 1
        record({"c"}), record({"a", "b", "c"}),       // sensor 1 at sites 0, 1
    };
    std::vector<std::string> covered;
    // Union sizes 3 and 3: the lower index wins.
    EXPECT_EQ(select(records, 2, options(Metric::UniqueSatellitesCovered, false), &covered),
              (std::vector<std::size_t>{0, 0}));
    EXPECT_EQ(covered, (std::vector<std::string>{"a", "b", "c"}));
    // Co-detection with bonus 1: site 0 scores 3, site 1 scores 3 x (2 + 1) = 9.
    EXPECT_EQ(select(records, 2, options(Metric::MultiSensorCoverage, false, 1.0)), (std::vector<std::size_t>{1, 1}));
    // Bonus 0: the sum of the sensors' counts, 3 against 6.
    EXPECT_EQ(select(records, 2, options(Metric::MultiSensorCoverage, false, 0.0)), (std::vector<std::size_t>{1, 1}));
    EXPECT_EQ(select(records, 2, options(Metric::TotalVisibilitiesThenAccessTime, false)),
              (std::vector<std::size_t>{1, 1}));
}

TEST(SensorPlacement, ColocatedCoDetectionCountsOneThreeAndSix) {
    // Three sensors at one site: "x" seen by 1, "y" by 2, "z" by 3 sensors -> 1 + 3 + 6 = 10,
    // against a second site whose three sensors each see a different 3 satellites (9 with k = 1).
    const std::vector<ev::SiteCoverage> records = {
        record({"x", "y", "z"}), record({"a", "b", "c"}),
        record({"y", "z"}), record({"d", "e", "f"}),
        record({"z"}), record({"g", "h", "i"}),
    };
    EXPECT_EQ(select(records, 3, options(Metric::MultiSensorCoverage, false, 1.0)),
              (std::vector<std::size_t>{0, 0, 0}));
    // Without the bonus the same sites score 6 and 9.
    EXPECT_EQ(select(records, 3, options(Metric::MultiSensorCoverage, false, 0.0)),
              (std::vector<std::size_t>{1, 1, 1}));
}

TEST(SensorPlacement, MultisiteIsGreedyByMarginalCoverage) {
    // Three sensors, four sites; every sensor scores the same records. Site 1 covers most; after it,
    // site 0 adds nothing new while site 3 adds "d"; then nothing adds anything and the lowest free
    // site (0) is taken.
    const std::vector<ev::SiteCoverage> row = {record({"a", "b"}), record({"a", "b", "c"}), record({"c"}),
                                               record({"d"})};
    std::vector<ev::SiteCoverage> records;
    for (int s = 0; s < 3; ++s) records.insert(records.end(), row.begin(), row.end());
    std::vector<std::string> covered;
    EXPECT_EQ(select(records, 3, options(Metric::UniqueSatellitesCovered, true), &covered),
              (std::vector<std::size_t>{1, 3, 0}));
    EXPECT_EQ(covered, (std::vector<std::string>{"a", "b", "c", "d"}));
    // Co-detection: after site 1, site 0 is worth (1 + 1) x 2 = 4, site 3 only 1.
    EXPECT_EQ(select(records, 3, options(Metric::MultiSensorCoverage, true, 1.0)),
              (std::vector<std::size_t>{1, 0, 2}));
    // All scores zero: sensor i takes the i-th site.
    const std::vector<ev::SiteCoverage> empty(9);
    EXPECT_EQ(select(empty, 3, options(Metric::PassCount, true)), (std::vector<std::size_t>{0, 1, 2}));
}

TEST(SensorPlacement, NonFiniteBonusNeverEndsTheChoice) {
    const std::vector<ev::SiteCoverage> records = {record({"a"}), record({"b"}), record({"a"}), record({"b"})};
    for (double bonus : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        // Multisite: the second sensor finds only NaN scores (inf x 0 or NaN) and takes the lowest free site.
        EXPECT_EQ(select(records, 2, options(Metric::MultiSensorCoverage, true, bonus)),
                  (std::vector<std::size_t>{0, 1}));
        // Co-located: every site is NaN, site 0 is taken.
        EXPECT_EQ(select(records, 2, options(Metric::MultiSensorCoverage, false, bonus)),
                  (std::vector<std::size_t>{0, 0}));
    }
}

TEST(SensorPlacement, CoveredIdentifiersSortBytewise) {
    const std::vector<ev::SiteCoverage> records = {record({"abc", "ab", "9", "10", "b", "B"})};
    std::vector<std::string> covered;
    select(records, 1, options(Metric::UniqueSatellitesCovered, false), &covered);
    EXPECT_EQ(covered, (std::vector<std::string>{"10", "9", "B", "ab", "abc", "b"}));
}

TEST(SensorPlacement, ArgumentChecksComeInOrder) {
    const vt::ModifiedJulianDate t0{57745, 0, vt::TimeSystem::UTC};
    const std::vector<vb::Sensor> four(4);
    const std::vector<ve::GeodeticPosition> three(3);
    const auto run = [&](std::span<const vb::Sensor> sensors, std::span<const ve::GeodeticPosition> sites,
                         bool multisite) {
        return ev::sensor_placement::optimize_sensor_locations(sensors, sites, {}, t0, t0,
                                                               options(Metric::PassCount, multisite), {}, nullptr);
    };
    EXPECT_EQ(run({}, {}, true).error(), "optimize_sensor_locations requires at least one sensor");
    EXPECT_EQ(run(four, {}, false).error(), "optimize_sensor_locations requires at least one candidate site");
    EXPECT_EQ(run(four, three, true).error(), "multisite placement needs at least as many sites (3) as sensors (4)");
    auto colocated = run(four, three, false);
    ASSERT_TRUE(colocated.ok());
    EXPECT_EQ(colocated->selected_sites.size(), 4U);
    EXPECT_EQ(colocated->per_sensor_grids.size(), 4U);
}

// Start after end: no context, every site skipped, zeros; the columns still list every site.
TEST(CoverageGrid, ReversedWindowScoresZeroAndKeepsTheSites) {
    const vt::ModifiedJulianDate t0{57745, 0, vt::TimeSystem::UTC};
    const vt::ModifiedJulianDate t1{57745, 3'600'000'000'000, vt::TimeSystem::UTC};
    std::vector<ve::GeodeticPosition> sites(2);
    sites[0].latitude = std::numbers::pi / 2.0;
    sites[0].longitude = -std::numbers::pi;
    sites[1].latitude = -0.5;
    sites[1].longitude = 1.0;
    const ev::CoverageGrid grid =
        ev::coverage_grid::compute_coverage_grid(vb::Sensor{}, sites, {}, t1, t0, 1, Metric::PassCount);
    EXPECT_EQ(grid.latitudes, (std::vector<double>{90.0, -0.5 * ev::kCoverageDegreesPerRadian}));
    EXPECT_EQ(grid.longitudes, (std::vector<double>{-180.0, ev::kCoverageDegreesPerRadian}));
    EXPECT_EQ(grid.scores, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(ev::CoverageGrid::from_sites(sites, {1.0}).error(), "CoverageGrid arrays must be equal length");
}

TEST(CoverageGrid, ScoresFollowTheMetricTable) {
    const ev::SiteCoverage r = record({"a", "b", "c"}, 7, 250.5, 120.25);
    EXPECT_EQ(ev::coverage_grid::score(r, Metric::UniqueSatellitesCovered), 3.0);
    EXPECT_EQ(ev::coverage_grid::score(r, Metric::PassCount), 7.0);
    EXPECT_EQ(ev::coverage_grid::score(r, Metric::TotalAccessTime), 250.5);
    EXPECT_EQ(ev::coverage_grid::score(r, Metric::MultiSensorCoverage), 3.0);
    EXPECT_EQ(ev::coverage_grid::score(r, Metric::UniqueThenAccessTime), 120.25);
    EXPECT_EQ(ev::coverage_grid::score(r, Metric::TotalVisibilitiesThenAccessTime), 3.0);
}

// Circular orbits over one hour of 2016-12-23 (inside the Earth-orientation excerpts), one-minute
// knots with exact velocities.
std::vector<ve::Ephemeris> circular_targets() {
    std::vector<ve::Ephemeris> out;
    for (int j = 0; j < 3; ++j) {
        const double r = 6900.0 + 300.0 * j;
        const double inc = 0.5 + 0.4 * j;
        const double n = std::sqrt(398600.4418 / (r * r * r));
        std::vector<ve::CartesianState> states;
        for (int k = 0; k <= 180; ++k) {
            const double u = n * 60.0 * k + 1.3 * j;
            ve::CartesianState st;
            st.epoch = vt::ModifiedJulianDate::from_parts(57745, std::int64_t{60'000'000'000} * k, vt::TimeSystem::UTC);
            st.position = ve::CartesianVector{{r * std::cos(u), r * std::sin(u) * std::cos(inc),
                                               r * std::sin(u) * std::sin(inc)}};
            st.velocity = ve::CartesianVector{{-r * n * std::sin(u), r * n * std::cos(u) * std::cos(inc),
                                               r * n * std::cos(u) * std::sin(inc)}};
            states.push_back(st);
        }
        out.push_back(*ve::Ephemeris::from_states("sat" + std::to_string(j), std::move(states)));
    }
    return out;
}

// The batch equals the single grids, the placement's grids equal the batch's, and none of them
// depends on the number of threads.
TEST(CoverageGrid, BatchPlacementAndThreadCountAgree) {
    ASSERT_TRUE(velunor::testing::load_fixture_tables());
    const std::vector<ve::Ephemeris> owned = circular_targets();
    std::vector<const ve::Ephemeris*> targets;
    for (const auto& e : owned) targets.push_back(&e);
    std::vector<ve::GeodeticPosition> sites;
    for (int k = 0; k < 12; ++k) {
        ve::GeodeticPosition site;
        site.latitude = -1.0 + 0.18 * k;
        site.longitude = -3.0 + 0.5 * k;
        site.id = std::to_string(k);
        sites.push_back(site);
    }
    std::vector<vb::Sensor> sensors(2);
    sensors[0].constraints.minimum_earth_angle = (90.0 + 10.0) * std::numbers::pi / 180.0;
    sensors[1].constraints.minimum_earth_angle = (90.0 + 40.0) * std::numbers::pi / 180.0;
    const vt::ModifiedJulianDate t0 = vt::ModifiedJulianDate::from_parts(57745, 0, vt::TimeSystem::UTC);
    const vt::ModifiedJulianDate t1 = vt::ModifiedJulianDate::from_parts(57745, 10'800'000'000'000, vt::TimeSystem::UTC);

    const auto run = [&] {
        std::vector<std::vector<double>> out;
        for (const ev::CoverageGrid& g :
             ev::coverage_grid::compute_coverage_grids(sensors, sites, targets, t0, t1, 1, Metric::TotalAccessTime)) {
            out.push_back(g.scores);
        }
        for (const vb::Sensor& sensor : sensors) {
            out.push_back(ev::coverage_grid::compute_coverage_grid(sensor, sites, targets, t0, t1, 1,
                                                                   Metric::TotalAccessTime).scores);
        }
        auto report = ev::sensor_placement::optimize_sensor_locations(
            sensors, sites, targets, t0, t1, options(Metric::TotalAccessTime, true), {}, nullptr);
        for (const ev::CoverageGrid& g : report->per_sensor_grids) out.push_back(g.scores);
        return out;
    };
    const auto parallel = run();
    std::vector<std::vector<double>> single;
    {
        tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
        single = run();
    }
    EXPECT_EQ(parallel, single);
    ASSERT_EQ(parallel.size(), 6U);
    EXPECT_EQ(parallel[0], parallel[2]);
    EXPECT_EQ(parallel[1], parallel[3]);
    EXPECT_EQ(parallel[0], parallel[4]);
    EXPECT_EQ(parallel[1], parallel[5]);
    // The 40-degree mask sees strictly less somewhere, and the low mask sees something.
    double low = 0.0, high = 0.0;
    for (std::size_t j = 0; j < sites.size(); ++j) {
        EXPECT_LE(parallel[1][j], parallel[0][j]);
        low += parallel[0][j];
        high += parallel[1][j];
    }
    EXPECT_GT(low, high);
}

}  // namespace test_events_coverage
}  // namespace
