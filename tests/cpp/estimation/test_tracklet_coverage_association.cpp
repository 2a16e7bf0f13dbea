// Tracklet coverage and association against python-sgp4 2.27 references
// (tests/data/tracklets/coverage_association.txt, from CelesTrak sets of 2026-05-30): frame
// angles of four candidates, a crossing of the ISS between two frames of a stare, and the
// light-time residual means and slopes of a real ASTRA 1KR arc against the co-located GEOs.
// Constructed frames show the frame rules, the sweep's limits and the grading; the correlation's
// exclusivity is shown on hand-made scored arcs.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "objects/satellite/satellite.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "elements/tle/tle.hpp"
#include "estimation/tracklet_association.hpp"
#include "estimation/tracklet_correlation.hpp"
#include "estimation/tracklet_coverage.hpp"
#include "frames_fixtures.hpp"

namespace velunor::estimation {
namespace {
namespace test_tracklet_coverage_association {

using bodies::Satellite;
using elements::CartesianState;
using elements::CartesianVector;
using time::ModifiedJulianDate;
using time::TimeSpan;
using time::TimeSystem;

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Fixture {
    std::map<std::string, Satellite> satellites;
    std::map<std::string, std::vector<Observation>> arcs;
    std::map<std::string, std::map<std::string, std::vector<double>>> angles;  // arc → name → per frame
    ModifiedJulianDate crossing{};
    struct Residual {
        double ra, dec, ra_slope, dec_slope;
    };
    std::map<std::string, Residual> residuals;
};

const Fixture& fixture() {
    static const Fixture f = [] {
        Fixture f;
        std::ifstream in(VELUNOR_TEST_DATA_DIR "tracklets/coverage_association.txt");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream s(line);
            std::string kind;
            s >> kind;
            if (kind == "tle") {
                std::string name, bar;
                s >> name >> bar;
                std::string rest;
                std::getline(s, rest);
                const auto cut = rest.find(" | ");
                const std::string l1 = rest.substr(1, cut - 1), l2 = rest.substr(cut + 3);
                Satellite sat = Satellite::from_tle(elements::TLE::from_lines(l1, l2, name).value());
                sat.id = name;
                f.satellites.emplace(name, std::move(sat));
            } else if (kind == "obs") {
                std::string arc;
                std::int64_t days, ns;
                double ra, dec, x, y, z, vx, vy, vz;
                s >> arc >> days >> ns >> ra >> dec >> x >> y >> z >> vx >> vy >> vz;
                Observation o;
                o.id = arc + std::to_string(f.arcs[arc].size());
                o.sensor.id = "munich";
                o.sensor.angular_noise = 4.848136811095359e-6;
                o.topocentric_state.epoch = {days, ns, TimeSystem::UTC};
                o.topocentric_state.origin_state.epoch = o.topocentric_state.epoch;
                o.topocentric_state.origin_state.position = {{x, y, z}};
                o.topocentric_state.origin_state.velocity = CartesianVector{{vx, vy, vz}};
                o.topocentric_state.elements.right_ascension = ra;
                o.topocentric_state.elements.declination = dec;
                f.arcs[arc].push_back(std::move(o));
            } else if (kind == "angle") {
                std::string arc, name;
                std::size_t frame;
                double angle;
                s >> arc >> frame >> name >> angle;
                f.angles[arc][name].push_back(angle);
            } else if (kind == "crossing") {
                s >> f.crossing.days >> f.crossing.nanoseconds;
            } else if (kind == "residual") {
                std::string name;
                Fixture::Residual r{};
                s >> name >> r.ra >> r.dec >> r.ra_slope >> r.dec_slope;
                f.residuals[name] = r;
            }
        }
        return f;
    }();
    return f;
}

Tracklet arc(const std::string& name, double maximum_target_angle = std::numbers::pi) {
    std::vector<Observation> observations = fixture().arcs.at(name);
    for (Observation& o : observations) o.sensor.constraints.maximum_target_angle = maximum_target_angle;
    return tracklet::make("munich", std::move(observations), TrackletModality::OpticalAngles);
}

// Frame angles of every candidate from our states agree with python-sgp4's to 1e-8 rad, and the
// report's closest approach is at most the smallest frame angle.
TEST(TrackletCoverage, FrameAnglesAgreeWithPythonSgp4) {
    const Tracklet geo = arc("geo");
    const auto frames = tracklet_coverage::build_coverage_frames(geo);
    ASSERT_TRUE(frames);
    ASSERT_EQ(frames->size(), 10u);
    for (const auto& [name, expected] : fixture().angles.at("geo")) {
        const Satellite& sat = fixture().satellites.at(name);
        std::vector<std::optional<CartesianState>> states;
        for (const TrackCoverageFrame& frame : *frames) {
            states.push_back(sat.state_at_epoch(frame.epoch, core::ReferenceFrame::TEME).value());
        }
        const std::vector<double> angles = tracklet_coverage::frame_boresight_angles(*frames, states);
        for (std::size_t i = 0; i < angles.size(); ++i) EXPECT_NEAR(angles[i], expected[i], 1e-8) << name << " " << i;

        const auto report = tracklet_coverage::build_coverage_report(geo, sat);
        ASSERT_TRUE(report);
        EXPECT_LE(report->minimum_boresight_angle, *std::min_element(expected.begin(), expected.end()) + 1e-8);
        EXPECT_EQ(report->satellite_id, name);
        EXPECT_EQ(report->tracklet_id, geo.id);
    }
    // The arc's own object is inside the one-degree floor over the whole arc; the ISS never is.
    const auto own = *tracklet_coverage::build_coverage_report(geo, fixture().satellites.at("ASTRA_1KR"));
    EXPECT_TRUE(own.covered);
    EXPECT_EQ(own.first_covered_epoch, geo.observations.front().topocentric_state.epoch);
    EXPECT_EQ(own.last_covered_epoch, geo.observations.back().topocentric_state.epoch);
    EXPECT_EQ(own.observations_while_covered, 10u);
    const auto iss = *tracklet_coverage::build_coverage_report(geo, fixture().satellites.at("ISS_(ZARYA)"));
    EXPECT_FALSE(iss.covered);
    EXPECT_EQ(iss.observations_while_covered, 0u);
}

// A stare with a 0.01 rad field: the ISS is 0.07 rad off at both frames and crosses the line of
// sight 10 s after the first. The sweep finds it strictly between the frames; no observation lies
// in the covered span.
TEST(TrackletCoverage, CrossingBetweenFramesIsFound) {
    const Tracklet stare = arc("stare", 0.01);
    const Satellite& iss = fixture().satellites.at("ISS_(ZARYA)");
    const auto frames = *tracklet_coverage::build_coverage_frames(stare);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].coverage_half_angle, 0.01);
    EXPECT_EQ(frames[0].lane_half_angle, 0.0);
    const auto report = tracklet_coverage::build_coverage_report(stare, iss);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->covered);
    const ModifiedJulianDate a = frames[0].epoch, b = frames[1].epoch;
    ASSERT_TRUE(report->first_covered_epoch && report->last_covered_epoch);
    EXPECT_GT(*report->first_covered_epoch, a);
    EXPECT_LE(*report->first_covered_epoch, fixture().crossing);
    EXPECT_GE(*report->last_covered_epoch, fixture().crossing);
    EXPECT_LT(*report->last_covered_epoch, b);
    EXPECT_EQ(report->observations_while_covered, 0u);
    EXPECT_LT(report->minimum_boresight_angle, 0.01);
    EXPECT_EQ(report->coverage_half_angle_at_closest, 0.01);
    EXPECT_LT(tracklet_coverage::coverage_margin(*report), 0.0);

    // The same test from an ephemeris of python-independent SGP4 states every second.
    std::vector<CartesianState> knots;
    for (int s = -5; s <= 25; ++s) {
        knots.push_back(iss.state_at_epoch(time::add_span(a, TimeSpan::from_seconds(s)), core::ReferenceFrame::TEME)
                            .value());
    }
    const auto ephemeris = elements::Ephemeris::from_states("iss", knots);
    ASSERT_TRUE(ephemeris);
    std::vector<std::optional<CartesianState>> states{knots[5], knots[25]};
    const auto steps = tracklet_coverage::build_coverage_steps(frames);
    const auto angles = tracklet_coverage::frame_boresight_angles(frames, states);
    EXPECT_NEAR(angles[0], fixture().angles.at("stare").at("ISS_(ZARYA)")[0], 1e-8);
    EXPECT_NEAR(angles[1], fixture().angles.at("stare").at("ISS_(ZARYA)")[1], 1e-8);
    EXPECT_TRUE(tracklet_coverage::is_covered_by_ephemeris(frames, steps, angles, states, *ephemeris));
    // Without the sweep's states at the ends nothing between the frames is tested.
    std::vector<std::optional<CartesianState>> no_end{knots[5], std::nullopt};
    EXPECT_FALSE(tracklet_coverage::is_covered_by_ephemeris(
        frames, steps, tracklet_coverage::frame_boresight_angles(frames, no_end), no_end, *ephemeris));
}

Observation pointing(ModifiedJulianDate epoch, double ra, double dec, double reach = std::numbers::pi) {
    Observation o;
    o.id = "p";
    o.sensor.constraints.maximum_target_angle = reach;
    o.topocentric_state.epoch = epoch;
    o.topocentric_state.origin_state.epoch = epoch;
    o.topocentric_state.origin_state.position = {{6378.0, 0.0, 0.0}};
    o.topocentric_state.elements.right_ascension = ra;
    o.topocentric_state.elements.declination = dec;
    return o;
}

TEST(TrackletCoverage, FrameRules) {
    const ModifiedJulianDate e0{60000, 0, TimeSystem::UTC}, e1{60000, 1'000'000'000, TimeSystem::UTC};
    struct Case {
        const char* what;
        std::vector<Observation> observations;
        std::size_t frames;
        std::uint64_t first_count;
        double lane;
        double reach;
    };
    const Case cases[] = {
        {"one line of sight, no declared reach: lane 0, the one-degree floor", {pointing(e0, 0.3, 0.1)}, 1, 1, 0.0,
         Tracklet::kMinimumCoverageHalfAngle},
        {"a declared reach of 0.001 rad is not raised to the floor", {pointing(e0, 0.3, 0.1, 0.001)}, 1, 1, 0.0, 0.001},
        {"two lines of sight at one epoch: one frame, lane from the mean",
         {pointing(e0, 0.0, 0.0), pointing(e0, 0.02, 0.0)}, 1, 2, 0.01, Tracklet::kMinimumCoverageHalfAngle},
        {"a lane wider than the declared reach widens it",
         {pointing(e0, 0.0, 0.0, 0.001), pointing(e0, 0.02, 0.0, 0.001)}, 1, 2, 0.01, 0.01},
        {"frames ascend by epoch whatever the stored order",
         {pointing(e1, 0.3, 0.1), pointing(e0, 0.3, 0.1)},
         2,
         1,
         0.0,
         Tracklet::kMinimumCoverageHalfAngle},
    };
    for (const Case& c : cases) {
        const auto frames = tracklet_coverage::build_coverage_frames(
            tracklet::make("s", c.observations, TrackletModality::OpticalAngles));
        ASSERT_TRUE(frames) << c.what;
        ASSERT_EQ(frames->size(), c.frames) << c.what;
        const TrackCoverageFrame& f = frames->front();
        EXPECT_EQ(f.epoch, e0) << c.what;
        EXPECT_EQ(f.observation_count, c.first_count) << c.what;
        EXPECT_NEAR(f.lane_half_angle, c.lane, 1e-14) << c.what;
        EXPECT_NEAR(f.coverage_half_angle, c.reach, 1e-14) << c.what;
    }
}

TEST(TrackletCoverage, FailuresAndMissingStates) {
    EXPECT_EQ(tracklet_coverage::build_coverage_frames(Tracklet{}).error(), tracklet_coverage::kEmptyTracklet);
    Observation no_angle = pointing({60000, 0, TimeSystem::UTC}, 0.1, 0.2);
    no_angle.topocentric_state.elements.right_ascension.reset();
    const Tracklet angle_free = tracklet::make("s", {no_angle}, TrackletModality::RangeOnly);
    EXPECT_EQ(tracklet_coverage::build_coverage_frames(angle_free).error(),
              "tracklet " + angle_free.id + " reports no pointing on any measurement, so it defines no covered volume");
    // A frame held in J2000 outside the fixture's Earth-orientation tables cannot reach TEME.
    ASSERT_TRUE(testing::load_fixture_tables());
    Observation j2000 = pointing({60000, 0, TimeSystem::UTC}, 0.1, 0.2);
    j2000.topocentric_state.reference_frame = core::ReferenceFrame::J2000;
    j2000.topocentric_state.origin_state.reference_frame = core::ReferenceFrame::J2000;
    const auto converted = elements::topocentric_state::to_frame(j2000.topocentric_state, core::ReferenceFrame::TEME);
    ASSERT_FALSE(converted);
    EXPECT_EQ(tracklet_coverage::build_coverage_frames(tracklet::make("s", {j2000}, TrackletModality::OpticalAngles))
                  .error(),
              converted.error());

    // A satellite without any orbit source reads no state: uncovered, +∞, no closest epoch.
    Satellite empty;
    empty.id = "nothing";
    const auto report = tracklet_coverage::build_coverage_report(arc("geo"), empty);
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->covered);
    EXPECT_EQ(report->minimum_boresight_angle, kInf);
    EXPECT_FALSE(report->closest_epoch);
    EXPECT_EQ(report->coverage_half_angle_at_closest, 0.0);
    EXPECT_EQ(tracklet_coverage::coverage_margin(*report), kInf);
}

TEST(TrackletCoverage, BoresightAngleEdges) {
    const CartesianVector o{{1, 0, 0}}, b{{0, 1, 0}};
    EXPECT_NEAR(tracklet_coverage::boresight_angle({{1, 5, 0}}, o, b), 0.0, 1e-15);
    EXPECT_NEAR(tracklet_coverage::boresight_angle({{1, 0, 3}}, o, b), std::numbers::pi / 2, 1e-15);
    EXPECT_EQ(tracklet_coverage::boresight_angle(o, o, b), kInf);  // target at the observer
    EXPECT_EQ(tracklet_coverage::boresight_angle({{1, std::nan(""), 0}}, o, b), kInf);
}

std::vector<SatelliteEntry> entries(const std::vector<std::string>& names) {
    std::vector<SatelliteEntry> out;
    for (const std::string& name : names) {
        const auto& [key, sat] = *fixture().satellites.find(name);
        out.push_back({&key, &sat});
    }
    return out;
}

// Residual means and slopes of a real arc equal python-sgp4's light-time residuals; the arc's own
// object ranks first, the co-located GEOs follow, the ISS fails the gates.
TEST(TrackletAssociation, RealArcAgainstPythonSgp4) {
    const Tracklet geo = arc("geo");
    const auto result = tracklet_association::associate_tracklet(
        geo, entries({"ASTRA_1N", "ISS_(ZARYA)", "ASTRA_1M", "ASTRA_1KR"}), TrackletAssociationConfig{});
    ASSERT_TRUE(result);
    ASSERT_EQ(result->size(), 3u);
    EXPECT_EQ((*result)[0].satellite_id, "ASTRA_1KR");
    EXPECT_EQ((*result)[0].confidence, AssociationConfidence::High);
    EXPECT_EQ((*result)[1].satellite_id, "ASTRA_1N");
    EXPECT_EQ((*result)[2].satellite_id, "ASTRA_1M");
    for (const TrackletAssociation& a : *result) {
        const auto& expected = fixture().residuals.at(a.satellite_id);
        const TrackletResidual& r = a.residual;
        EXPECT_NEAR(*r.right_ascension, expected.ra, 2e-8) << a.satellite_id;
        EXPECT_NEAR(*r.declination, expected.dec, 2e-8) << a.satellite_id;
        EXPECT_NEAR(*r.right_ascension_slope, expected.ra_slope, 1e-9) << a.satellite_id;
        EXPECT_NEAR(*r.declination_slope, expected.dec_slope, 1e-9) << a.satellite_id;
        EXPECT_NEAR(*r.angular_position, std::hypot(expected.ra, expected.dec), 2e-8);
        EXPECT_EQ(r.observation_count, 10u);
        // 0 s to 270 s: the mid epoch is the first plus 135 s.
        EXPECT_EQ(r.mid_epoch, time::add_span(geo.observations.front().topocentric_state.epoch,
                                              TimeSpan{0, 135'000'000'000}));
        EXPECT_FALSE(r.range);
        EXPECT_FALSE(r.range_rate);
        EXPECT_FALSE(r.tdoa);
        EXPECT_FALSE(r.fdoa);
    }
    // The scored form keeps entry order and carries the normalized offsets.
    const auto scored = tracklet_association::score_tracklet(geo, entries({"ASTRA_1M", "ASTRA_1KR"}), {});
    ASSERT_TRUE(scored);
    ASSERT_EQ(scored->size(), 2u);
    EXPECT_EQ((*scored)[0].association.satellite_id, "ASTRA_1M");
    EXPECT_GT((*scored)[0].normalized_offset, (*scored)[1].normalized_offset);

    // An empty catalogue gives nothing; a single observation associates with nothing.
    EXPECT_TRUE(tracklet_association::associate_tracklet(geo, {}, {})->empty());
    const Tracklet one = tracklet::make("munich", {geo.observations[0]}, TrackletModality::OpticalAngles);
    EXPECT_TRUE(tracklet_association::associate_tracklet(one, entries({"ASTRA_1KR"}), {})->empty());
}

// Observations that cannot be brought into TEME fail the association with the conversion's text
// rather than reading as "matches nothing".
TEST(TrackletAssociation, UnconvertibleObservationsFailWithTheirText) {
    ASSERT_TRUE(testing::load_fixture_tables());
    Tracklet geo = arc("geo");
    for (Observation& o : geo.observations) {
        o.topocentric_state.reference_frame = core::ReferenceFrame::J2000;
        o.topocentric_state.origin_state.reference_frame = core::ReferenceFrame::J2000;
    }
    const auto expected = observation::to_teme(geo.observations.front());
    ASSERT_FALSE(expected);
    const auto result = tracklet_association::associate_tracklet(geo, entries({"ASTRA_1KR"}), {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), expected.error());
}

ObservationResidual residual_at(double ra, double dec, std::optional<double> range = std::nullopt,
                                std::optional<double> range_rate = std::nullopt) {
    ObservationResidual r;
    r.epoch = {60000, 0, TimeSystem::UTC};
    r.right_ascension = ra;
    r.declination = dec;
    r.range = range;
    r.range_rate = range_rate;
    return r;
}

TEST(TrackletAssociation, ReductionFamilies) {
    // dRA = 1e-4 + 2e-6 t, dDec = −3e-5 over t = 0, 30, 61 s; c = 0.5.
    std::vector<double> t{0.0, 30.0, 61.0};
    std::vector<ObservationResidual> rs;
    for (double ti : t) rs.push_back(residual_at(1e-4 + 2e-6 * ti, -3e-5, 10.0 + 0.5 * ti, 0.2));
    rs[1].range_rate.reset();
    const auto r = tracklet_association::reduce_residual_series(rs, t, 0.5);
    ASSERT_TRUE(r);
    EXPECT_NEAR(*r->right_ascension_slope, 1e-6, 1e-18);
    EXPECT_NEAR(*r->right_ascension, 0.5 * (1e-4 + 2e-6 * 91.0 / 3.0), 1e-18);
    EXPECT_NEAR(*r->declination_slope, 0.0, 1e-20);
    EXPECT_NEAR(*r->range_slope, 0.5, 1e-14);
    EXPECT_FALSE(r->range_rate);  // one residual lacks it
    EXPECT_EQ(r->mid_epoch, (ModifiedJulianDate{60000, 30'500'000'000, TimeSystem::UTC}));
    // One residual, mismatched offsets, or epochs that do not spread: nothing.
    EXPECT_FALSE(tracklet_association::reduce_residual_series(std::span(rs).first(1), std::span(t).first(1), 1.0));
    EXPECT_FALSE(tracklet_association::reduce_residual_series(rs, std::span(t).first(2), 1.0));
    EXPECT_FALSE(tracklet_association::reduce_residual_series(rs, std::vector<double>{5.0, 5.0, 5.0}, 1.0));
}

TEST(TrackletAssociation, GradingTable) {
    const TrackletAssociationConfig defaults;
    struct Case {
        const char* what;
        TrackletResidual residual;
        std::optional<AssociationConfidence> confidence;
        double normalized;
    };
    TrackletResidual angles_only;
    angles_only.angular_position = 5e-5;
    angles_only.angular_rate = 5e-8;
    TrackletResidual medium = angles_only;
    medium.range = 20.0;
    medium.range_slope = 0.0;
    TrackletResidual half = angles_only;
    half.angular_position = 5e-3;
    half.range = 100.0;
    half.range_slope = 0.0;
    TrackletResidual at_low = angles_only;
    at_low.range = 500.0;
    at_low.range_slope = 0.0;
    TrackletResidual above_low = at_low;
    above_low.range = std::nextafter(500.0, 1e9);
    TrackletResidual fdoa_only;
    fdoa_only.fdoa = 1.0;
    fdoa_only.fdoa_slope = 0.0;
    TrackletResidual not_a_number = angles_only;
    not_a_number.angular_rate = std::nan("");
    const Case cases[] = {
        {"angles within High", angles_only, AssociationConfidence::High, 5e-3},
        {"range between high and medium", medium, AssociationConfidence::Medium, 20.0 / 500.0},
        {"5e-3 rad and 100 km", half, AssociationConfidence::Low, 0.5},
        {"range equal to low_range", at_low, AssociationConfidence::Low, 1.0},
        {"range just above low_range", above_low, std::nullopt, 0.0},
        {"only an ungated FDOA family", fdoa_only, std::nullopt, 0.0},
        {"an offset that is not a number", not_a_number, std::nullopt, 0.0},
    };
    for (const Case& c : cases) {
        const auto grade = tracklet_association::grade_components(
            tracklet_association::gated_components(c.residual, defaults).view());
        ASSERT_EQ(grade.has_value(), c.confidence.has_value()) << c.what;
        if (grade) {
            EXPECT_EQ(grade->first, *c.confidence) << c.what;
            EXPECT_NEAR(grade->second, c.normalized, 1e-15) << c.what;
        }
    }
    // FDOA is gated only once all three cutoffs are set.
    TrackletAssociationConfig fdoa = defaults;
    fdoa.high_fdoa = 0.1;
    fdoa.medium_fdoa = 0.5;
    EXPECT_EQ(tracklet_association::gated_components(fdoa_only, fdoa).count, 0u);
    fdoa.low_fdoa = 2.0;
    const auto gated = tracklet_association::gated_components(fdoa_only, fdoa);
    ASSERT_EQ(gated.count, 1u);
    EXPECT_EQ(tracklet_association::grade_components(gated.view())->first, AssociationConfidence::Low);
}

// Scored arcs for the correlation: (satellite, offset) candidates.
CorrelationArc scored_arc(std::string id, std::string sensor, std::vector<std::pair<std::string, double>> candidates,
                          std::int64_t first_s, std::int64_t last_s) {
    CorrelationArc a;
    a.tracklet_id = std::move(id);
    a.sensor_id = std::move(sensor);
    for (auto& [sat, offset] : candidates) a.candidates.push_back({{sat, {}, AssociationConfidence::High}, offset});
    a.first_epoch = ModifiedJulianDate{60000, first_s * 1'000'000'000, TimeSystem::UTC};
    a.last_epoch = ModifiedJulianDate{60000, last_s * 1'000'000'000, TimeSystem::UTC};
    return a;
}

TEST(TrackletCorrelation, ExclusivityCases) {
    using tracklet_correlation::resolve_correlations;
    struct Outcome {
        std::optional<std::string> best;
        std::vector<std::string> alternates;
        std::vector<std::string> excluded;
    };
    struct Case {
        const char* what;
        std::vector<CorrelationArc> arcs;
        std::vector<Outcome> expected;
    };
    const Case cases[] = {
        {"different sensors both keep the satellite",
         {scored_arc("a", "s1", {{"X", 0.1}}, 0, 60), scored_arc("b", "s2", {{"X", 0.2}}, 0, 60)},
         {{"X", {}, {}}, {"X", {}, {}}}},
        {"one sensor over disjoint spans both keep it",
         {scored_arc("a", "s1", {{"X", 0.1}}, 0, 60), scored_arc("b", "s1", {{"X", 0.2}}, 61, 120)},
         {{"X", {}, {}}, {"X", {}, {}}}},
        {"one sensor over overlapping spans: the better offset keeps it",
         {scored_arc("a", "s1", {{"X", 0.3}}, 0, 60), scored_arc("b", "s1", {{"X", 0.2}}, 30, 90)},
         {{std::nullopt, {}, {"X"}}, {"X", {}, {}}}},
        {"the loser falls through to its free second candidate",
         {scored_arc("a", "s1", {{"X", 0.1}, {"Y", 0.4}}, 0, 60), scored_arc("b", "s1", {{"X", 0.05}}, 30, 90)},
         {{"Y", {}, {"X"}}, {"X", {}, {}}}},
        {"a kept best with a lower-ranked candidate held by an overlapping arc",
         {scored_arc("a", "s1", {{"X", 0.1}, {"Y", 0.4}}, 0, 60), scored_arc("b", "s1", {{"Y", 0.05}}, 30, 90)},
         {{"X", {}, {"Y"}}, {"Y", {}, {}}}},
        {"equal offsets: the tracklet id sorting first keeps it",
         {scored_arc("b", "s1", {{"X", 0.2}}, 0, 60), scored_arc("a", "s1", {{"X", 0.2}}, 0, 60)},
         {{std::nullopt, {}, {"X"}}, {"X", {}, {}}}},
        {"spans touching at one epoch conflict",
         {scored_arc("a", "s1", {{"X", 0.1}}, 0, 60), scored_arc("b", "s1", {{"X", 0.2}}, 60, 90)},
         {{"X", {}, {}}, {std::nullopt, {}, {"X"}}}},
        {"the same tracklet id never conflicts",
         {scored_arc("a", "s1", {{"X", 0.1}}, 0, 60), scored_arc("a", "s1", {{"X", 0.2}}, 0, 60)},
         {{"X", {}, {}}, {"X", {}, {}}}},
        {"alternates keep candidate order",
         {scored_arc("a", "s1", {{"X", 0.1}, {"Z", 0.2}, {"Y", 0.3}}, 0, 60)},
         {{"X", {"Z", "Y"}, {}}}},
    };
    for (const Case& c : cases) {
        const auto records = resolve_correlations(c.arcs);
        ASSERT_EQ(records.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const TrackletCorrelation& r = records[i];
            EXPECT_EQ(r.tracklet_id, c.arcs[i].tracklet_id) << c.what;
            EXPECT_EQ(r.best ? std::optional(r.best->satellite_id) : std::nullopt, c.expected[i].best) << c.what;
            std::vector<std::string> alternates;
            for (const auto& a : r.alternates) alternates.push_back(a.satellite_id);
            EXPECT_EQ(alternates, c.expected[i].alternates) << c.what;
            EXPECT_EQ(r.excluded_satellite_ids, c.expected[i].excluded) << c.what;
        }
    }
    // Arcs without a span never conflict.
    CorrelationArc spanless = scored_arc("a", "s1", {{"X", 0.1}}, 0, 0);
    spanless.first_epoch.reset();
    spanless.last_epoch.reset();
    const auto records = resolve_correlations({spanless, scored_arc("b", "s1", {{"X", 0.2}}, 0, 60)});
    EXPECT_TRUE(records[0].best && records[1].best);
}

TEST(TrackletCorrelation, ReportAndTexts) {
    auto records = tracklet_correlation::resolve_correlations(
        {scored_arc("b", "s1", {{"X", 0.3}}, 0, 60), scored_arc("a", "s1", {{"X", 0.2}}, 30, 90),
         scored_arc("c", "s2", {{"X", 0.1}, {"W", 0.2}}, 0, 60), scored_arc("b", "s3", {}, 0, 60)});
    records[2].covered_satellite_ids = {"W", "X", "Z"};
    const auto report = TrackletCorrelationReport::from_correlations(records);
    EXPECT_EQ(report.unique_satellite_ids, (std::vector<std::string>{"X"}));
    EXPECT_EQ(report.uncorrelated_tracklet_ids, (std::vector<std::string>{"b"}));
    EXPECT_EQ(tracklet_correlation::arc_count(report, "X"), 2u);
    EXPECT_EQ(tracklet_correlation::arc_count(report, "none"), 0u);
    EXPECT_EQ(tracklet_correlation::displaced_tracklet_ids(report), (std::vector<std::string>{"b"}));
    EXPECT_EQ(tracklet_correlation::find_correlation(report, "b")->sensor_id, "s1");  // the first of the two
    EXPECT_FALSE(tracklet_correlation::find_correlation(report, "q"));
    EXPECT_EQ(tracklet_correlation::correlation_repr(report.correlations[0]),
              "TrackletCorrelation(tracklet_id='b', best=None, candidates=0, covered=0, excluded=1)");
    EXPECT_EQ(tracklet_correlation::correlation_repr(report.correlations[2]),
              "TrackletCorrelation(tracklet_id='c', best='X', candidates=2, covered=3, excluded=0)");
    EXPECT_EQ(tracklet_correlation::report_repr(report),
              "TrackletCorrelationReport(arcs=4, unique_satellites=1, uncorrelated=1)");
    EXPECT_EQ(tracklet_correlation::report_repr(TrackletCorrelationReport::from_correlations({})),
              "TrackletCorrelationReport(arcs=0, unique_satellites=0, uncorrelated=0)");
}

}  // namespace test_tracklet_coverage_association
}  // namespace
}  // namespace velunor::estimation
