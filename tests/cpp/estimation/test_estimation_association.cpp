// Association: grading residuals against the cut-offs, the one-to-one assignment of a collection's
// candidates, and the association of a collection with supplied states (visibility first).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "objects/satellite/satellite.hpp"
#include "estimation/observation_association.hpp"
#include "fresh_process.hpp"
#include "scratch_dir.hpp"

namespace velunor::estimation {
namespace {
namespace test_estimation_association {

using association::build_association_report;
using association::grade_residual;
using elements::CartesianState;
using elements::CartesianVector;

const time::ModifiedJulianDate kEpoch{57745, 25'000'000'000'000LL, time::TimeSystem::UTC};

ObservationResidual position_residual(double km) {
    ObservationResidual r;
    r.range = km;
    return r;
}

TEST(GradeResidual, PositionCutOffsAreInclusive) {
    const AssociationConfig builtin{};
    const struct {
        double km;
        std::optional<AssociationConfidence> grade;
    } cases[] = {{4.9, AssociationConfidence::High},  {5.0, AssociationConfidence::High},
                 {-5.1, AssociationConfidence::Medium}, {499.0, AssociationConfidence::Low},
                 {501.0, std::nullopt},                {NAN, std::nullopt}};
    for (const auto& c : cases) {
        const auto g = grade_residual(position_residual(c.km), builtin);
        ASSERT_EQ(g.has_value(), c.grade.has_value()) << c.km;
        if (g) {
            EXPECT_EQ(g->confidence, *c.grade) << c.km;
            EXPECT_EQ(g->score, std::abs(c.km));
        }
    }
    AssociationConfig wider = builtin;
    wider.high_range = 10.0;
    EXPECT_EQ(grade_residual(position_residual(5.1), wider)->confidence, AssociationConfidence::High);
}

TEST(GradeResidual, WorstChannelAndLargestValue) {
    const AssociationConfig builtin{};
    ObservationResidual r;
    EXPECT_FALSE(grade_residual(r, builtin));  // nothing to grade
    r.cross_line_of_sight = 1.0;               // position from the closure when there is no range
    r.range_rate = 5e-4;                       // Medium
    r.right_ascension_rate = 3e-9;
    r.declination_rate = 4e-9;  // 5e-9: High
    r.fdoa = 2.0;               // Medium, the largest value
    auto g = grade_residual(r, builtin);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->confidence, AssociationConfidence::Medium);
    EXPECT_EQ(g->score, 2.0);
    r.right_ascension_rate = 2e-6;  // above the low angle-rate cut-off: the whole residual goes
    EXPECT_FALSE(grade_residual(r, builtin));
    r.right_ascension_rate.reset();
    r.declination_rate = -5e-7;  // the one present, by magnitude: Low
    EXPECT_EQ(grade_residual(r, builtin)->confidence, AssociationConfidence::Low);
}

// The grading rule's own cases: which channel stands for the position, inclusive cut-offs, the
// worst channel with the largest value, and what grades nothing.
TEST(GradeResidual, RuleCases) {
    using enum AssociationConfidence;
    const auto residual = [](std::optional<double> range, std::optional<double> closure,
                             std::optional<double> range_rate, std::optional<double> ra_rate,
                             std::optional<double> dec_rate, std::optional<double> fdoa) {
        ObservationResidual r;
        r.range = range;
        r.cross_line_of_sight = closure;
        r.range_rate = range_rate;
        r.right_ascension_rate = ra_rate;
        r.declination_rate = dec_rate;
        r.fdoa = fdoa;
        return r;
    };
    constexpr auto none = std::nullopt;
    const struct {
        const char* name;
        ObservationResidual r;
        std::optional<AssociationConfidence> grade;
        double score;
    } cases[] = {
        {"closure only", residual(none, 4.0, none, none, none, none), High, 4.0},
        {"the range wins over the closure", residual(60.0, 1.0, none, none, none, none), Low, 60.0},
        {"range at the high cut-off", residual(5.0, none, none, none, none, none), High, 5.0},
        {"range just above it", residual(5.000001, none, none, none, none, none), Medium, 5.000001},
        {"range at the low cut-off", residual(500.0, none, none, none, none, none), Low, 500.0},
        {"range beyond the low cut-off", residual(500.1, 1.0, none, none, none, none), none, 0.0},
        {"worst channel, largest value", residual(1.0, none, 0.005, none, none, none), Low, 1.0},
        {"angle rates combine", residual(none, none, none, 6e-8, 8e-8, none), Medium, 1e-7},
        {"the right-ascension rate alone", residual(none, none, none, -2e-8, none, none), Medium, 2e-8},
        {"a NaN frequency difference", residual(1.0, none, 1e-5, 1e-9, 1e-9, NAN), none, 0.0},
        {"frequency difference as the score", residual(2.0, none, none, none, none, 3.0), Medium, 3.0},
    };
    for (const auto& c : cases) {
        const auto g = grade_residual(c.r, AssociationConfig{});
        ASSERT_EQ(g.has_value(), c.grade.has_value()) << c.name;
        if (!g) continue;
        EXPECT_EQ(g->confidence, *c.grade) << c.name;
        EXPECT_EQ(g->score, c.score) << c.name;
    }
    // Angles alone grade nothing, however small.
    ObservationResidual angles_only;
    angles_only.right_ascension = 1e-12;
    angles_only.declination = -1e-12;
    angles_only.angle = 1e-12;
    EXPECT_FALSE(grade_residual(angles_only, AssociationConfig{}));
}

// The process-wide thresholds: the configuration file's association table replaces all twelve
// built-in cut-offs at once.
std::string configured_thresholds() {
    const testing::ScratchDir dir;
    ::setenv("VELUNOR_ASSET_DIRECTORY", dir.path().c_str(), 1);
    const std::string table =
        "[association]\n"
        "high_range = 1.0\nmedium_range = 50.0\nlow_range = 500.0\n"
        "high_range_rate = 1e-4\nmedium_range_rate = 1e-3\nlow_range_rate = 1e-2\n"
        "high_angle_rate = 1e-8\nmedium_angle_rate = 1e-7\nlow_angle_rate = 1e-6\n"
        "high_fdoa = 0.5\nmedium_fdoa = 5.0\nlow_fdoa = 7.0\n";
    ::setenv("VELUNOR_CONFIGS", dir.write("configs.toml", table).c_str(), 1);
    ObservationResidual r;
    r.cross_line_of_sight = 4.0;
    const auto four_km = grade_residual(r);
    if (!four_km || four_km->confidence != AssociationConfidence::Medium) return "4 km is not Medium";
    r.cross_line_of_sight = 0.5;
    r.fdoa = 8.0;  // beyond the table's low cut-off, Low under the built-in one
    if (grade_residual(r)) return "8 Hz graded although the table's low cut-off is 7 Hz";
    return "";
}

TEST(GradeResidual, ConfigurationTableReplacesEveryCutOff) { EXPECT_IN_FRESH_PROCESS(configured_thresholds); }

Observation observation_with_id(std::string id) {
    Observation o;
    o.id = std::move(id);
    return o;
}

// A candidate of the observation at `index` in the collection.
AssociationCandidate candidate(std::size_t index, std::string obs, std::string sat, AssociationConfidence c,
                               double score) {
    return AssociationCandidate{ObservationAssociation{std::move(obs), std::move(sat), {}, c}, score, index};
}

std::vector<std::pair<std::string, std::string>> pairs(const CollectionAssociationReport& report) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& a : report.associations) out.emplace_back(a.observation_id, a.satellite_id);
    return out;
}

TEST(AssociationReport, StrongerConfidenceFirstThenSmallerScore) {
    using enum AssociationConfidence;
    const std::vector<Observation> observations{observation_with_id("X"), observation_with_id("Y"),
                                                observation_with_id("Z")};
    // X: High with S1 (40), Medium with S2 (1); Y: High with S2 (3); Z: Medium with S3.
    const auto report = build_association_report(
        observations, {candidate(0, "X", "S1", High, 40.0), candidate(0, "X", "S2", Medium, 1.0),
                       candidate(1, "Y", "S2", High, 3.0), candidate(2, "Z", "S3", Medium, 0.5)});
    EXPECT_EQ(pairs(report), (std::vector<std::pair<std::string, std::string>>{{"Y", "S2"}, {"X", "S1"}, {"Z", "S3"}}));
    EXPECT_EQ(report.moving_satellite_ids, std::vector<std::string>{"S3"});
    EXPECT_TRUE(report.orphan_observations.empty());
    EXPECT_EQ(report.id.size(), 36u);
    EXPECT_NE(report.id, build_association_report(observations, {}).id);

    // Two observations after one satellite: the smaller score wins, the other is an orphan.
    const auto contested = build_association_report(
        observations, {candidate(0, "X", "S1", High, 2.0), candidate(1, "Y", "S1", High, 1.0)});
    EXPECT_EQ(pairs(contested), (std::vector<std::pair<std::string, std::string>>{{"Y", "S1"}}));
    ASSERT_EQ(contested.orphan_observations.size(), 2u);
    EXPECT_EQ(contested.orphan_observations[0].id, "X");
    EXPECT_EQ(contested.orphan_observations[1].id, "Z");

    // Equal scores keep candidate order: one observation's two equal candidates give it the first.
    const auto tied = build_association_report(
        observations, {candidate(2, "Z", "S1", Low, 1.0), candidate(2, "Z", "S2", Low, 1.0)});
    EXPECT_EQ(pairs(tied), (std::vector<std::pair<std::string, std::string>>{{"Z", "S1"}}));
    EXPECT_EQ(tied.moving_satellite_ids, std::vector<std::string>{"S1"});
}

TEST(AssociationReport, ObservationsSharingAnIdentifierAreAssignedEachOnItsOwn) {
    using enum AssociationConfidence;
    // Three observations with one identifier: the first takes S1, the second (after S1 as well)
    // falls back to S2 at Low, the third has no candidate and is the one orphan. A candidate that
    // names no position of the collection is passed over.
    std::vector<Observation> marked{observation_with_id("A"), observation_with_id("A"), observation_with_id("A")};
    marked[0].sensor.id = "first";  // only to tell them apart in the report
    marked[1].sensor.id = "second";
    marked[2].sensor.id = "third";
    const auto report = build_association_report(
        marked, {candidate(0, "A", "S1", High, 1.0), candidate(1, "A", "S1", High, 2.0),
                 candidate(1, "A", "S2", Low, 3.0), candidate(7, "A", "S3", High, 0.0)});
    EXPECT_EQ(pairs(report), (std::vector<std::pair<std::string, std::string>>{{"A", "S1"}, {"A", "S2"}}));
    EXPECT_EQ(report.moving_satellite_ids, std::vector<std::string>{"S2"});
    ASSERT_EQ(report.orphan_observations.size(), 1u);
    EXPECT_EQ(report.orphan_observations[0].sensor.id, "third");

    // Nothing associates: every twin is an orphan, in collection order.
    const auto none = build_association_report(marked, {});
    ASSERT_EQ(none.orphan_observations.size(), 3u);
    EXPECT_EQ(none.orphan_observations[2].sensor.id, "third");
}

// A collection of angles observations from a site on the x axis; the targets are placed along
// chosen lines of sight.
const CartesianState kSite{kEpoch, {{6378.0, 0.0, 0.0}}, CartesianVector{{0.0, 0.465, 0.0}}, std::nullopt,
                           core::ReferenceFrame::TEME};

Observation angles(std::string id, double ra, double dec) {
    Observation o;
    o.id = std::move(id);
    o.sensor.id = "scope";
    o.light_time_correction = false;
    o.topocentric_state = elements::TopocentricState{
        kEpoch, elements::TopocentricElements{std::nullopt, std::nullopt, ra, dec, std::nullopt, std::nullopt},
        core::ReferenceFrame::TEME, kSite};
    return o;
}

CartesianState target_along(double ra, double dec, double range) {
    const CartesianVector u{{std::cos(dec) * std::cos(ra), std::cos(dec) * std::sin(ra), std::sin(dec)}};
    CartesianVector p = kSite.position;
    for (int i = 0; i < 3; ++i) p.inner[i] += range * u.inner[i];
    return CartesianState{kEpoch, p, CartesianVector{{-1.0, 7.0, 2.0}}, std::nullopt, core::ReferenceFrame::TEME};
}

TEST(AssociationReport, CachedStatesAndTheFieldOfView) {
    auto collection = observation_collection::make({angles("o1", 0.2, 0.1), angles("o2", 0.21, 0.1)});
    ASSERT_TRUE(collection.ok());
    // o1 sees s1 at 1000 km, 1e-3 rad off (1 km miss: High); s2 lies 0.9 degrees off the boresight
    // (inside the one-degree floor), far from both lines of sight; s3 is out of view.
    const std::vector<std::pair<std::string, CartesianState>> states{
        {"s3", target_along(0.6, 0.1, 1000.0)},
        {"s1", target_along(0.2 + 1e-3, 0.1, 1000.0)},
        {"s2", target_along(0.205, 0.1 + 0.9 * 0.017453292519943295, 1000.0)},
    };
    const auto report = association::associate_cached_states(collection.value(), states);
    ASSERT_TRUE(report.ok()) << report.error();
    ASSERT_EQ(report.value().associations.size(), 2u);
    EXPECT_EQ(report.value().associations[0].observation_id, "o1");
    EXPECT_EQ(report.value().associations[0].satellite_id, "s1");
    EXPECT_EQ(report.value().associations[0].confidence, AssociationConfidence::High);
    // The pseudo-position lies on the observed line of sight at the expected range: a chord.
    const double separation = std::acos(std::sin(0.1) * std::sin(0.1) + std::cos(0.1) * std::cos(0.1) * std::cos(1e-3));
    EXPECT_NEAR(*report.value().associations[0].residual.cross_line_of_sight, 2000.0 * std::sin(separation / 2.0),
                1e-8);
    // o2 is 0.01 rad from s1 (10 km: Medium) and s1 is taken, so o2 pairs with s2 (about 15.7 km).
    EXPECT_EQ(report.value().associations[1].observation_id, "o2");
    EXPECT_EQ(report.value().associations[1].satellite_id, "s2");
    EXPECT_EQ(report.value().moving_satellite_ids, std::vector<std::string>{"s2"});

    // A state at another epoch yields no candidate and no error.
    CartesianState late = target_along(0.2, 0.1, 1000.0);
    late.epoch.nanoseconds += 1;
    const auto none = association::associate_cached_states(collection.value(), {{"late", late}});
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none.value().associations.empty());
    EXPECT_EQ(none.value().orphan_observations.size(), 2u);
}

TEST(AssociationReport, BestAssociationWithOneState) {
    auto collection = observation_collection::make({angles("o1", 0.2, 0.1), angles("o2", 0.21, 0.1)});
    ASSERT_TRUE(collection.ok());
    const auto best = association::associate_state(collection.value(), "s", target_along(0.2085, 0.1, 1000.0));
    ASSERT_TRUE(best.ok());
    ASSERT_TRUE(best.value());
    EXPECT_EQ(best.value()->observation_id, "o2");
    // Out of view: nothing, without looking at the observations.
    const auto away = association::associate_state(collection.value(), "s", target_along(1.0, 0.1, 1000.0));
    ASSERT_TRUE(away.ok());
    EXPECT_FALSE(away.value());
    // Equal scores: the earlier observation.
    auto same = observation_collection::make({angles("a", 0.2, 0.1), angles("b", 0.2, 0.1)});
    const auto tie = association::associate_state(same.value(), "s", target_along(0.2, 0.1 + 1e-4, 1000.0));
    ASSERT_TRUE(tie.ok() && tie.value());
    EXPECT_EQ(tie.value()->observation_id, "a");
}

TEST(AssociationReport, SharedIdentifiersThroughCachedStates) {
    // Two observations named alike, each close to its own satellite (0.1 km and 1 km): both are
    // associated, the better first.
    auto collection = observation_collection::make({angles("t", 0.2, 0.1), angles("t", 0.3, 0.1)});
    ASSERT_TRUE(collection.ok());
    const auto report = association::associate_cached_states(
        collection.value(),
        {{"s2", target_along(0.3 - 1e-3, 0.1, 1000.0)}, {"s1", target_along(0.2 + 1e-4, 0.1, 1000.0)}});
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_EQ(pairs(report.value()), (std::vector<std::pair<std::string, std::string>>{{"t", "s1"}, {"t", "s2"}}));
    EXPECT_TRUE(report.value().orphan_observations.empty());
}

Observation ranging(std::string id, double km) {
    Observation o = angles(std::move(id), 0.0, 0.0);
    o.topocentric_state.elements = elements::TopocentricElements{km, std::nullopt, std::nullopt,
                                                                 std::nullopt, std::nullopt, std::nullopt};
    return o;
}

TEST(AssociationReport, NoLineOfSightSetsNoFieldOfViewLimit) {
    auto collection = observation_collection::make({ranging("r1", 1000.0), ranging("r2", 2000.0)});
    ASSERT_TRUE(collection.ok());
    EXPECT_FALSE(collection.value().sensor_direction);
    EXPECT_FALSE(collection.value().field_of_view);
    // Targets in every direction from the site, far from the x axis included, are in view.
    const CartesianState behind = target_along(3.0, -1.2, 1000.0 + 1.0);  // 1 km range miss: High
    const CartesianState above = target_along(0.0, 1.5, 2000.0 + 20.0);   // 20 km: Medium
    for (const CartesianState* s : {&behind, &above}) {
        EXPECT_TRUE(observation_collection::is_in_view(collection.value(), s->position));
    }
    const auto best = association::associate_state(collection.value(), "s", behind);
    ASSERT_TRUE(best.ok() && best.value());
    EXPECT_EQ(best.value()->observation_id, "r1");
    const auto report = association::associate_cached_states(collection.value(), {{"b", behind}, {"a", above}});
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_EQ(pairs(report.value()), (std::vector<std::pair<std::string, std::string>>{{"r1", "b"}, {"r2", "a"}}));
    EXPECT_EQ(report.value().moving_satellite_ids, std::vector<std::string>{"a"});

    // A line of sight in the collection restores the limit.
    auto mixed = observation_collection::make({ranging("r", 1000.0), angles("a", 0.2, 0.1)});
    ASSERT_TRUE(mixed.value().sensor_direction && mixed.value().field_of_view);
    EXPECT_EQ(*mixed.value().field_of_view, 0.0);
    EXPECT_FALSE(observation_collection::is_in_view(mixed.value(), behind.position));
}

bodies::Satellite satellite_at(const CartesianState& state) { return bodies::Satellite{}.with_cartesian_state(state); }

using Entries = std::vector<std::pair<std::string, const bodies::Satellite*>>;

TEST(AssociationWithSatellites, OneObservationAgainstACatalogue) {
    const bodies::Satellite near = satellite_at(target_along(0.2 + 1e-3, 0.1, 1000.0));  // about 1 km: High
    const bodies::Satellite mid = satellite_at(target_along(0.2 + 1e-2, 0.1, 1000.0));   // about 10 km: Medium
    const bodies::Satellite far = satellite_at(target_along(1.2, 0.1, 1000.0));          // beyond 500 km
    const bodies::Satellite none{};                                                      // no state at all
    const Entries entries{{"mid", &mid}, {"none", &none}, {"far", &far}, {"near", &near}};
    const auto found = association::associate_observation(angles("o", 0.2, 0.1), entries);
    ASSERT_TRUE(found.ok()) << found.error();
    ASSERT_EQ(found.value().size(), 2u);
    EXPECT_EQ(found.value()[0].satellite_id, "near");
    EXPECT_EQ(found.value()[0].confidence, AssociationConfidence::High);
    EXPECT_EQ(found.value()[1].satellite_id, "mid");
    EXPECT_EQ(found.value()[1].confidence, AssociationConfidence::Medium);
    EXPECT_TRUE(association::associate_observation(angles("o", 0.2, 0.1), Entries{}).value().empty());

    const auto failed = association::associate_satellite(
        observation_collection::make({angles("o", 0.2, 0.1)}).value(), none);
    EXPECT_FALSE(failed.ok());
}

TEST(AssociationWithSatellites, CollectionReportAgainstACatalogue) {
    // Two satellites at the same place: the one the observation was attributed to wins the tie.
    const bodies::Satellite a = satellite_at(target_along(0.2 + 1e-3, 0.1, 1000.0));
    const bodies::Satellite b = a;
    const bodies::Satellite away = satellite_at(target_along(0.9, 0.1, 1000.0));  // out of view
    const bodies::Satellite none{};
    Observation attributed = angles("o1", 0.2, 0.1);
    attributed.observed_satellite_id = "b";
    auto collection = observation_collection::make({attributed, angles("o2", 0.3, 0.1)});
    ASSERT_TRUE(collection.ok());
    const Entries entries{{"away", &away}, {"a", &a}, {"none", &none}, {"b", &b}};
    const auto report = association::association_report(collection.value(), entries);
    ASSERT_TRUE(report.ok()) << report.error();
    // o2 looks 0.1 rad away (about 100 km at 1000 km): the remaining twin at Low confidence.
    EXPECT_EQ(pairs(report.value()),
              (std::vector<std::pair<std::string, std::string>>{{"o1", "b"}, {"o2", "a"}}));
    EXPECT_EQ(report.value().associations[1].confidence, AssociationConfidence::Low);
    EXPECT_TRUE(report.value().orphan_observations.empty());
    EXPECT_EQ(report.value().moving_satellite_ids, std::vector<std::string>{"a"});

    attributed.observed_satellite_id.reset();
    auto plain = observation_collection::make({attributed});
    const auto by_identifier = association::association_report(plain.value(), entries);
    ASSERT_TRUE(by_identifier.ok());
    EXPECT_EQ(pairs(by_identifier.value()), (std::vector<std::pair<std::string, std::string>>{{"o1", "a"}}));
}

}  // namespace test_estimation_association
}  // namespace
}  // namespace velunor::estimation
