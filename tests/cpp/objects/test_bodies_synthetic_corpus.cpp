// Synthetic corpora: the epoch grid, the reproducible population, what the sites see at the first
// epoch (checked against an independent Kepler solution and light-time iteration), and the
// delivery order, identifiers, duplicates and truth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "elements/cartesian.hpp"
#include "elements/geodetic.hpp"
#include "elements/sun_moon.hpp"
#include "objects/synthetic_corpus.hpp"

namespace {
namespace test_bodies_synthetic_corpus {

using velunor::bodies::ConfusableCluster;
using velunor::bodies::GroundStation;
using velunor::bodies::RegimePopulation;
using velunor::bodies::Sensor;
using velunor::bodies::SensorConstraints;
using velunor::bodies::SparsePopulation;
using velunor::bodies::SyntheticCorpusConfig;
using velunor::core::ReferenceFrame;
using velunor::elements::CartesianState;
using velunor::elements::CartesianVector;
using velunor::elements::OrbitRegime;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSpan;
using velunor::time::TimeSystem;

const ModifiedJulianDate kStart{57750, 3'600'000'000'000, TimeSystem::UTC};  // inside the fixture tables

// The objects are propagated with the default force model, which needs the Sun and Moon tables;
// tests/data/sun_moon holds them with the leap-second and finals.1980 excerpts that cover their
// span (converting the tables needs all of it). Every table stays loaded for the process.
::testing::AssertionResult load_tables() {
    ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_TEST_DATA_DIR "sun_moon", 1);
    const auto priority = velunor::frames::PerformancePriority::Precision;  // the tables, not the series
    // Each lookup must yield a position at kStart, and the Moon is tried only once the Sun has
    // succeeded. They follow the setenv call because the tables are found through that directory.
    // Tests that propagate objects wrap this function in ASSERT_TRUE, so a missing table ends the
    // test here and not in a later, less clear error.
    if (velunor::bodies::Sun::get_position_at_epoch(kStart, priority) &&
        velunor::bodies::Moon::get_position_at_epoch(kStart, priority)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "Sun or Moon table not loaded";
}

// Returns a configuration without population, clusters or sparse blocks, so the caller adds the
// objects it needs. The fixed seed makes noise and ordering repeat between runs. Zero or negative
// spans are passed through unchanged, since several tests rely on them to get an empty grid.
SyntheticCorpusConfig config(double duration_s, double cadence_s) {
    SyntheticCorpusConfig c;
    c.start = kStart;
    c.duration = TimeSpan::from_seconds(duration_s);
    c.cadence = TimeSpan::from_seconds(cadence_s);
    c.seed = 11;
    return c;
}

// Zero noise lets the angles be compared directly with a computed solution; the delivery test uses
// 1e-5 so that a change of seed shows in the angles.
Sensor sensor(const std::string& id, double angular_noise) {
    Sensor s;
    s.id = id;
    s.angular_noise = angular_noise;
    return s;
}

// Latitude and longitude come in degrees and are stored in radians; the altitude is in kilometres,
// so 0.3 is 300 m. The sensors keep the order given, which lets a test list them out of
// alphabetical order and check the sorting.
GroundStation station(double latitude_deg, double longitude_deg, std::vector<Sensor> sensors) {
    GroundStation s;
    s.position.latitude = latitude_deg * M_PI / 180.0;
    s.position.longitude = longitude_deg * M_PI / 180.0;
    s.position.altitude = 0.3;
    s.sensors = std::move(sensors);
    return s;
}

// ---- the grid ---------------------------------------------------------------------------------

TEST(SyntheticCorpusGrid, EpochCountsAndRefusals) {
    // A valid grid holds floor(duration / cadence) + 1 epochs: 659.9 s at 60 s gives 10 whole
    // steps and the start, so 11. A zero or negative cadence, or a negative duration, gives an
    // empty grid and not an error, which is why the loop asserts success for these rows too.
    struct Case {
        double duration_s, cadence_s;
        std::size_t epochs;
    };
    const Case cases[] = {
        // Whole cadences are counted on exact nanoseconds: 600 s at 60 s holds both ends.
        {0.0, 60.0, 1},   {600.0, 60.0, 11},         {659.9, 60.0, 11},      {600.0, 0.0, 0},
        {600.0, -1.0, 0}, {-1.0, 60.0, 0},           {1.0, 0.1, 11},
    };
    for (const Case& c : cases) {
        auto grid = velunor::bodies::corpus_epoch_grid(config(c.duration_s, c.cadence_s));
        ASSERT_TRUE(grid) << grid.error();
        EXPECT_EQ(grid->size(), c.epochs) << c.duration_s << " / " << c.cadence_s;
        for (std::size_t k = 0; k < grid->size(); ++k) {
            // Each epoch from its own product, never an accumulated cadence.
            EXPECT_EQ((*grid)[k], kStart + TimeSpan::from_seconds(c.cadence_s * static_cast<double>(k)));
        }
    }
    // The longest span stepped by one nanosecond. The expected count is 2^64, one more than an
    // unsigned 64-bit integer holds, so the text also proves that adding the start epoch does not
    // wrap the count to 0 and slip under the limit.
    SyntheticCorpusConfig infinite = config(0.0, 60.0);
    infinite.duration = TimeSpan{velunor::time::kMaxDays, 0};
    infinite.cadence = TimeSpan{0, 1};
    // 10,000,000 s at 1 s has 10,000,000 steps, and the start epoch brings it to 10,000,001, one
    // over the limit.
    auto refused = velunor::bodies::corpus_epoch_grid(config(10'000'000.0, 1.0));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "synthetic corpus grid of 10000001 epochs exceeds the limit of 10000000 epochs");
    auto saturated = velunor::bodies::corpus_epoch_grid(infinite);
    ASSERT_FALSE(saturated);
    EXPECT_EQ(saturated.error(),
              "synthetic corpus grid of 18446744073709551616 epochs exceeds the limit of 10000000 epochs");
}

// ---- the population ---------------------------------------------------------------------------

TEST(SyntheticCorpusObjects, IdentifiersAndAngleSequences) {
    SyntheticCorpusConfig c = config(0.0, 1.0);
    // 10001 LEO objects take the numbering past four digits: the padding is a minimum width, so
    // LEO-9999 is followed by LEO-10000 and nothing is cut off.
    c.population = {{10001, OrbitRegime::LEO}, {2, OrbitRegime::GEO}};
    c.clusters = {{1, 0.0, OrbitRegime::MEO}, {3, -0.5, OrbitRegime::GEO}};
    c.sparse = {{1, 0, OrbitRegime::HEO}, {13, 3, OrbitRegime::MEO}};
    const auto built = velunor::bodies::corpus_objects(c);
    ASSERT_TRUE(built) << built.error();
    const auto& objects = *built;
    // Objects come out as populations, then clusters, then sparse blocks, each in configured
    // order. The indices below depend on this: LEO fills 0 to 10000, GEO 10001 and 10002, the
    // clusters 10003 to 10006, and the sparse blocks 10007 to 10020.
    ASSERT_EQ(objects.size(), 10001u + 2 + 1 + 3 + 1 + 13);

    const double gamma = M_PI * (3.0 - std::sqrt(5.0));
    const double beta = 1.7279977551801;
    // The angle index restarts at 0 for each population. All members of a cluster share one index,
    // 1000 plus the cluster number, and differ only in mean anomaly: member 2 of cluster 1 has 2 ×
    // -0.5 = -1.0. Sparse blocks start at 2000, and member 12 of block 1 has 2000 + 100 + 12 =
    // 2112.
    struct Expected {
        std::size_t index;
        const char* id;
        double k;         // angle index
        double offset;    // cluster mean-anomaly offset times the member index
        double a, e, i;
    };
    const Expected expected[] = {
        {0, "LEO-0000", 0, 0.0, 6878.0, 0.001, 0.9011},
        {9999, "LEO-9999", 9999, 0.0, 6878.0, 0.001, 0.9011},
        {10000, "LEO-10000", 10000, 0.0, 6878.0, 0.001, 0.9011},
        {10002, "GEO-0001", 1, 0.0, 42164.0, 0.0001, 0.0009},
        {10003, "MEO-CLUSTER0-0000", 1000, 0.0, 26560.0, 0.001, 0.9599},
        {10006, "GEO-CLUSTER1-0002", 1001, -1.0, 42164.0, 0.0001, 0.0009},
        {10007, "HEO-SPARSE0-0000", 2000, 0.0, 60000.0, 0.6, 1.1072},
        {10020, "MEO-SPARSE1-0012", 2112, 0.0, 26560.0, 0.001, 0.9599},
    };
    for (const Expected& x : expected) {
        const auto& o = objects[x.index];
        EXPECT_EQ(o.identifier, x.id);
        EXPECT_EQ(o.elements.semi_major_axis, x.a) << x.id;
        EXPECT_EQ(o.elements.eccentricity, x.e) << x.id;
        EXPECT_EQ(o.elements.inclination, x.i) << x.id;
        const double node = std::fmod(x.k * gamma, 2 * M_PI);
        EXPECT_NEAR(o.elements.ascending_node, node, 1e-12) << x.id;
        EXPECT_NEAR(o.elements.argument_of_periapsis, std::fmod(x.k * beta, 2 * M_PI), 1e-12) << x.id;
        // The doubled node angle is reduced before the offset is added, then the sum is reduced
        // again. For GEO-CLUSTER1-0002, 2 × 1001 × gamma leaves about 4.373 rad, and the offset of
        // -1.0 brings it to about 3.373.
        EXPECT_NEAR(o.elements.mean_anomaly, std::fmod(std::fmod(2 * x.k * gamma, 2 * M_PI) + x.offset, 2 * M_PI),
                    1e-12)
            << x.id;
    }
    // An unset limit and a limit of 0 differ: without one the object is seen throughout the grid,
    // while with 0 it exists but yields no observation. An empty optional does not compare equal
    // to 0u, so the next check tells the two apart.
    EXPECT_FALSE(objects[10000].appearance_limit);
    EXPECT_EQ(objects[10007].appearance_limit, 0u);
    EXPECT_EQ(objects[10020].appearance_limit, 3u);
}

TEST(SyntheticCorpusObjects, AnUnholdablePopulationIsRefused) {
    struct Case {
        std::vector<RegimePopulation> population;
        std::vector<ConfusableCluster> clusters;
        std::vector<SparsePopulation> sparse;
        const char* text;
    };
    // Two blocks of this size add up to 36893488147419103230, which needs more than 64 bits. The
    // total must be summed without wrapping, or a huge request could look small enough to accept.
    constexpr std::uint64_t kMax = UINT64_MAX;
    const Case cases[] = {
        {{{10'000'000, OrbitRegime::LEO}}, {{1, 0.0, OrbitRegime::GEO}}, {}, "10000001"},
        {{{kMax, OrbitRegime::LEO}}, {}, {{kMax, 1, OrbitRegime::MEO}}, "36893488147419103230"},
        {{}, {{kMax, 0.0, OrbitRegime::GEO}}, {}, "18446744073709551615"},
    };
    for (const Case& x : cases) {
        // A zero cadence gives an empty grid and no stations are passed, yet the refusal is still
        // expected: the object count is checked even when there would be nothing to simulate.
        SyntheticCorpusConfig c = config(600.0, 0.0);
        c.population = x.population;
        c.clusters = x.clusters;
        c.sparse = x.sparse;
        auto refused = velunor::bodies::generate_synthetic_corpus(c, {});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), std::string("synthetic corpus of ") + x.text +
                                       " objects exceeds the limit of 10000000 objects");
    }
}

// ---- what the sites see -----------------------------------------------------------------------

// Position and velocity of Keplerian elements, solved here by Newton iteration on E.
CartesianState kepler_state(double a, double e, double i, double node, double perigee, double m) {
    constexpr double mu = 398600.4415;
    double E = m;
    // Newton's method on Kepler's equation, E - e·sin E = m. The divisor is at least 1 - e, so it
    // stays at 0.4 or more for the largest eccentricity used here, 0.6. An eccentricity of 1 or
    // above would break this solver.
    for (int k = 0; k < 50; ++k) E -= (E - e * std::sin(E) - m) / (1.0 - e * std::cos(E));
    const double px = a * (std::cos(E) - e), py = a * std::sqrt(1 - e * e) * std::sin(E);
    // This factor is a·dE/dt in km/s, which turns the derivatives of px and py with respect to E
    // into velocities. For a near-circular orbit with a = 6878 km it is about 7.61 km/s.
    const double rdot = std::sqrt(mu * a) / (a * (1 - e * std::cos(E)));
    const double vx = -rdot * std::sin(E), vy = rdot * std::sqrt(1 - e * e) * std::cos(E);
    const double cO = std::cos(node), sO = std::sin(node), cw = std::cos(perigee), sw = std::sin(perigee);
    const double ci = std::cos(i), si = std::sin(i);
    // P points to periapsis and Q lies 90 degrees ahead of it in the orbit plane. Both are unit
    // vectors in the equatorial frame, so the in-plane coordinates px, py and vx, vy only need to
    // be combined along them.
    const double P[3] = {cO * cw - sO * sw * ci, sO * cw + cO * sw * ci, sw * si};
    const double Q[3] = {-cO * sw - sO * cw * ci, -sO * sw + cO * cw * ci, cw * si};
    CartesianState s;
    s.epoch = kStart;
    s.position = {{px * P[0] + py * Q[0], px * P[1] + py * Q[1], px * P[2] + py * Q[2]}};
    s.velocity = CartesianVector{{vx * P[0] + vy * Q[0], vx * P[1] + vy * Q[1], vx * P[2] + vy * Q[2]}};
    return s;
}

TEST(SyntheticCorpusGeneration, FirstEpochAnglesMatchAnIndependentSolution) {
    ASSERT_TRUE(load_tables());
    // A zero duration leaves one epoch, the one the elements belong to. No time passes for
    // perturbations to act, so a plain two-body state can be compared with the generated angles.
    SyntheticCorpusConfig c = config(0.0, 60.0);
    c.population = {{3, OrbitRegime::LEO}, {2, OrbitRegime::MEO}, {2, OrbitRegime::GEO}, {2, OrbitRegime::HEO}};
    c.clusters = {{2, 0.3, OrbitRegime::LEO}};
    c.sparse = {{2, 1, OrbitRegime::GEO}};
    c.constraints = SensorConstraints{};  // every object is seen, through the Earth if need be
    const std::vector<GroundStation> stations{station(35.0, -106.5, {sensor("site", 0.0)})};
    auto corpus = velunor::bodies::generate_synthetic_corpus(c, stations);
    ASSERT_TRUE(corpus) << corpus.error();
    ASSERT_EQ(corpus->observations.size(), 13u);

    // The site is at rest in the Earth-fixed frame and is converted to TEME, because the
    // components from kepler_state are used as TEME coordinates and the two positions can only be
    // subtracted in a common frame.
    CartesianState fixed;
    fixed.epoch = kStart;
    fixed.position = velunor::elements::geodetic::geodetic_to_earth_fixed(stations[0].position);
    fixed.velocity = CartesianVector{};
    fixed.reference_frame = ReferenceFrame::ITRF;
    auto site = velunor::elements::to_reference_frame(fixed, ReferenceFrame::TEME,
                                                      velunor::frames::PerformancePriority::Balanced);
    ASSERT_TRUE(site) << site.error();

    const double gamma = 2.399963229728653, beta = 1.7279977551801;
    const std::map<std::string, std::tuple<double, double, double, double, double>> table{
        // id → a, e, i, angle index, extra mean anomaly
        {"LEO-0000", {6878.0, 0.001, 0.9011, 0, 0}},         {"LEO-0001", {6878.0, 0.001, 0.9011, 1, 0}},
        {"LEO-0002", {6878.0, 0.001, 0.9011, 2, 0}},         {"MEO-0000", {26560.0, 0.001, 0.9599, 0, 0}},
        {"MEO-0001", {26560.0, 0.001, 0.9599, 1, 0}},        {"GEO-0000", {42164.0, 0.0001, 0.0009, 0, 0}},
        {"GEO-0001", {42164.0, 0.0001, 0.0009, 1, 0}},       {"HEO-0000", {60000.0, 0.6, 1.1072, 0, 0}},
        {"HEO-0001", {60000.0, 0.6, 1.1072, 1, 0}},          {"LEO-CLUSTER0-0000", {6878.0, 0.001, 0.9011, 1000, 0}},
        {"LEO-CLUSTER0-0001", {6878.0, 0.001, 0.9011, 1000, 0.3}},
        {"GEO-SPARSE0-0000", {42164.0, 0.0001, 0.0009, 2000, 0}},
        {"GEO-SPARSE0-0001", {42164.0, 0.0001, 0.0009, 2001, 0}},
    };
    // Thirteen observations and thirteen distinct names together prove that each object is seen
    // exactly once. An unexpected name makes table.at throw.
    std::set<std::string> seen;
    for (const auto& observation : corpus->observations) {
        const std::string& object = corpus->truth_by_observation.at(observation.id);
        seen.insert(object);
        const auto [a, e, i, k, extra] = table.at(object);
        const CartesianState target =
            kepler_state(a, e, i, std::fmod(k * gamma, 2 * M_PI), std::fmod(k * beta, 2 * M_PI),
                         std::fmod(2 * (k * gamma), 2 * M_PI) + extra);
        // Light time by fixed-point iteration on the straight-line retarded position.
        const auto [Rx, Ry, Rz] = (target.position - site->position).inner;
        const auto [Vx, Vy, Vz] = target.velocity->inner;
        // The first pass uses the position at reception, and later passes move the target back by
        // the travel time. At geostationary distance light needs about 0.12 s, in which the
        // satellite moves some 0.37 km, or about 1e-5 rad: a thousand times the tolerance, so the
        // correction cannot be left out.
        double tau = 0.0, x = Rx, y = Ry, z = Rz;
        for (int n = 0; n < 20; ++n) {
            x = Rx - Vx * tau, y = Ry - Vy * tau, z = Rz - Vz * tau;
            tau = std::sqrt(x * x + y * y + z * z) / 299792.458;
        }
        const auto& measured = observation.topocentric_state.elements;
        ASSERT_TRUE(measured.right_ascension && measured.declination);
        // atan2 returns values from -π to π, while the measured angle may use another branch. The
        // remainder brings the difference into that same range, so angles on either side of the
        // wrap still compare as close.
        EXPECT_NEAR(std::remainder(*measured.right_ascension - std::atan2(y, x), 2 * M_PI), 0.0, 1e-8) << object;
        EXPECT_NEAR(*measured.declination, std::atan2(z, std::hypot(x, y)), 1e-8) << object;
        EXPECT_EQ(observation.topocentric_state.epoch, kStart);
        EXPECT_FALSE(observation.observed_satellite_id);
    }
    EXPECT_EQ(seen.size(), table.size());
}

TEST(SyntheticCorpusGeneration, DeliveryOrderDuplicatesAndTruth) {
    ASSERT_TRUE(load_tables());
    SyntheticCorpusConfig c = config(600.0, 120.0);
    c.population = {{4, OrbitRegime::GEO}};
    c.sparse = {{2, 2, OrbitRegime::GEO}, {1, 0, OrbitRegime::LEO}};
    c.constraints = SensorConstraints{};
    c.duplicate_every = 3;
    const std::vector<GroundStation> stations{station(10.0, 20.0, {sensor("b", 1e-5), sensor("a", 1e-5)}),
                                              station(-30.0, 150.0, {sensor("c", 1e-5)})};
    auto corpus = velunor::bodies::generate_synthetic_corpus(c, stations);
    ASSERT_TRUE(corpus) << corpus.error();
    // 6 epochs (0 to 600 s every 120 s) × 4 GEO + 2 epochs × 2 sparse, each seen by three
    // sensors; every third position twice.
    const std::size_t pending = (6 * 4 + 2 * 2) * 3;
    // 84 records are pending, and positions 0, 3, ..., 81 are doubled. The rounded-up division
    // gives 86 / 3 = 28, hence 112 observations.
    ASSERT_EQ(corpus->observations.size(), pending + (pending + 2) / 3);
    // 4 + 2 + 1 objects: the one with an appearance limit of 0 is still listed with its regime
    // although it has no observation.
    EXPECT_EQ(corpus->regime_by_object.size(), 7u);
    EXPECT_EQ(corpus->regime_by_object.at("LEO-SPARSE1-0000"), OrbitRegime::LEO);
    EXPECT_EQ(corpus->truth_by_observation.size(), corpus->observations.size());

    // n counts delivered records and position counts records before duplication, so they drift
    // apart: position 0 is delivered as n = 0 and 1, position 1 as n = 2, and position 3 as n = 4
    // and 5. Identifiers follow n, so a duplicate has its own number.
    std::size_t position = 0;  // index among the sorted records
    for (std::size_t n = 0; n < corpus->observations.size(); ++n, ++position) {
        const auto& o = corpus->observations[n];
        char id[32];
        std::snprintf(id, sizeof id, "obs-%09zu", n);
        EXPECT_EQ(o.id, id);
        const std::string& object = corpus->truth_by_observation.at(o.id);
        if (object.find("SPARSE") != std::string::npos) {
            EXPECT_LT(o.topocentric_state.epoch, kStart + TimeSpan::from_seconds(240.0)) << object;
        }
        if (n > 0) {
            const auto& prev = corpus->observations[n - 1];
            // The tuple holds references into the observations, which outlive the comparison.
            // Equal keys are allowed, because several objects share one epoch and sensor.
            const auto key = [](const auto& x) { return std::tie(x.topocentric_state.epoch, x.sensor.id); };
            EXPECT_LE(key(prev), key(o)) << n;
        }
        if (position % 3 == 0) {
            ASSERT_LT(n + 1, corpus->observations.size());
            const auto& copy = corpus->observations[n + 1];
            EXPECT_EQ(corpus->truth_by_observation.at(copy.id), object);
            EXPECT_EQ(copy.topocentric_state, o.topocentric_state);
            ++n;
        }
    }

    // The same inputs give the same corpus; another seed only reshuffles within (epoch, sensor)
    // and redraws the noise.
    auto again = velunor::bodies::generate_synthetic_corpus(c, stations);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->observations, corpus->observations);
    EXPECT_EQ(again->truth_by_observation, corpus->truth_by_observation);
    c.seed = 12;
    c.duplicate_every.reset();
    auto reseeded = velunor::bodies::generate_synthetic_corpus(c, stations);
    ASSERT_TRUE(reseeded);
    ASSERT_EQ(reseeded->observations.size(), pending);
    // Keyed by epoch, sensor and object, leaving out order and angles, the two things a new seed
    // changes. A multiset also catches a record that is lost or repeated.
    std::multiset<std::tuple<ModifiedJulianDate, std::string, std::string>> before, after;
    std::size_t same_angles = 0, same_order = 0;
    // p walks the reseeded corpus, which has no duplicates, while n skips the second copy after
    // each p divisible by 3. Both therefore point at the same sorted position.
    for (std::size_t n = 0, p = 0; n < corpus->observations.size(); ++n, ++p) {
        const auto& o = corpus->observations[n];
        before.insert({o.topocentric_state.epoch, o.sensor.id, corpus->truth_by_observation.at(o.id)});
        const auto& r = reseeded->observations[p];
        same_order += corpus->truth_by_observation.at(o.id) == reseeded->truth_by_observation.at(r.id);
        if (p % 3 == 0) ++n;
    }
    // Records are matched by object, sensor and epoch because their positions differ between
    // seeds. Even one equal right ascension would mean that the noise of that record was not
    // redrawn.
    for (const auto& r : reseeded->observations) {
        after.insert({r.topocentric_state.epoch, r.sensor.id, reseeded->truth_by_observation.at(r.id)});
        for (const auto& o : corpus->observations) {
            if (corpus->truth_by_observation.at(o.id) == reseeded->truth_by_observation.at(r.id) &&
                o.sensor.id == r.sensor.id && o.topocentric_state.epoch == r.topocentric_state.epoch) {
                same_angles += o.topocentric_state.elements.right_ascension ==
                               r.topocentric_state.elements.right_ascension;
            }
        }
    }
    EXPECT_EQ(before, after);
    // Only some change of order is required, since a reshuffle may leave single records in place
    // by chance.
    EXPECT_LT(same_order, pending);
    EXPECT_EQ(same_angles, 0u);
}

TEST(SyntheticCorpusGeneration, EmptyGridsStationsAndFailures) {
    ASSERT_TRUE(load_tables());
    SyntheticCorpusConfig c = config(600.0, 0.0);
    // Both blocks number their objects from 0, so LEO-0000 and LEO-0001 each occur twice, and the
    // map keyed by name ends up with two entries for four objects.
    c.population = {{2, OrbitRegime::LEO}, {2, OrbitRegime::LEO}};
    c.constraints = SensorConstraints{};
    Sensor tdoa = sensor("bad", 1e-5);
    tdoa.tdoa_noise = 1e-9;
    const std::vector<GroundStation> faulty{station(0.0, 0.0, {sensor("ok", 1e-5), tdoa})};

    // No grid: nothing is simulated, so the faulty sensor is never met; twice-named objects count once.
    auto empty = velunor::bodies::generate_synthetic_corpus(c, faulty);
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_TRUE(empty->observations.empty());
    EXPECT_EQ(empty->regime_by_object.size(), 2u);

    c.cadence = TimeSpan::from_seconds(60.0);
    auto none = velunor::bodies::generate_synthetic_corpus(c, {});
    ASSERT_TRUE(none) << none.error();
    EXPECT_TRUE(none->observations.empty());

    // Without stations every object is still propagated at every epoch: past the Earth-orientation
    // excerpt the first object's propagation fails.
    SyntheticCorpusConfig late = c;
    // Only the start is changed, so the failure comes from the epoch alone: day 57900 is past the
    // last supported day, 57795.
    late.start = ModifiedJulianDate{57900, 0, TimeSystem::UTC};
    auto unpropagated = velunor::bodies::generate_synthetic_corpus(late, {});
    ASSERT_FALSE(unpropagated);
    EXPECT_EQ(unpropagated.error(),
              "propagating 'LEO-0000': Earth-orientation data is unavailable for propagation: Finals 1980 lookup "
              "failed: Stale or limited finals data in finals.1980 cannot support 57900. MJD must be between 57166 "
              "and 57794, or exactly 57165 or 57795.");

    // Back at the covered start and with a real grid, the same stations now fail. One bad sensor
    // refuses the whole corpus, even though 'ok' is listed before it at the same station.
    auto failed = velunor::bodies::generate_synthetic_corpus(c, faulty);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(),
              "sensor 'bad' declares tdoa_noise, but TDOA synthesis is out of scope for simulated observations");
}

}  // namespace test_bodies_synthetic_corpus
}  // namespace
