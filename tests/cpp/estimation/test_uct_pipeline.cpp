// The candidate pipeline end to end: the rules between its stages, the accounting of every input id
// (candidate, catalog pair or unassociated, once each), the diagnostics, and one evening of real
// geostationary observations of two objects, on one and on three workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "objects/constellation/constellation.hpp"
#include "objects/satellite/satellite.hpp"
#include "core/thread_pool.hpp"
#include "elements/tle/tle.hpp"
#include "estimation/uct/pipeline.hpp"
#include "estimation/uct/pipeline_stages.hpp"
#include "estimation/uct/refinement.hpp"
#include "fresh_process.hpp"
#include "scratch_dir.hpp"
#include "uct_pipeline_night.hpp"  // also the data directory, VELUNOR_TEST_DATA_DIR

namespace velunor::estimation::uct {
namespace {
namespace test_uct_pipeline {

using bodies::Constellation;
using bodies::Satellite;
using elements::CartesianState;
using elements::CartesianVector;

constexpr double kArcsecond = 4.848136811095359e-6;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- fixtures ---------------------------------------------------------------------------------

// An angles observation of the northern site at MJD 61190 + `seconds` UTC (TEME, no observer
// motion), for the cases whose geometry does not matter.
Observation angles(const std::string& id, double seconds, double ra, double dec) {
    Observation o;
    o.id = id;
    o.sensor.id = "north";
    o.sensor.angular_noise = kArcsecond;
    const time::ModifiedJulianDate epoch{61190, static_cast<std::int64_t>(seconds * 1e9), time::TimeSystem::UTC};
    o.topocentric_state.epoch = epoch;
    o.topocentric_state.elements.right_ascension = ra;
    o.topocentric_state.elements.declination = dec;
    o.topocentric_state.reference_frame = core::ReferenceFrame::TEME;
    o.topocentric_state.origin_state = CartesianState{epoch, CartesianVector{{4000.0, 0.0, 4700.0}}, std::nullopt,
                                                      std::nullopt, core::ReferenceFrame::TEME};
    return o;
}

std::vector<Observation> read_night() { return testing::uct::read_pipeline_night("uct/pipeline_night.txt"); }

// python-sgp4's TEME state of the object of group letter `object` at 2026-05-30 22:50 UTC.
std::optional<CartesianState> night_truth(char object) {
    std::ifstream file(VELUNOR_TEST_DATA_DIR "uct/pipeline_night.txt");
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream in(line);
        std::string tag, letter;
        CartesianState state;
        CartesianVector v{};
        in >> tag >> letter;
        if (tag != "truth" || letter != std::string(1, object)) continue;
        in >> state.epoch.days >> state.epoch.nanoseconds >> state.position.inner[0] >> state.position.inner[1] >>
            state.position.inner[2] >> v.inner[0] >> v.inner[1] >> v.inner[2];
        state.velocity = v;
        state.reference_frame = core::ReferenceFrame::TEME;
        if (!in.fail()) return state;
    }
    return std::nullopt;
}

double separation(const CartesianVector& a, const CartesianVector& b) {
    return std::hypot(a.inner[0] - b.inner[0], a.inner[1] - b.inner[1], a.inner[2] - b.inner[2]);
}

// "" when the candidate's orbit is within 5 km and 1 m/s of python-sgp4's state of the object.
std::string near_truth(const UCTCandidate& c, char object) {
    const auto truth = night_truth(object);
    if (!truth) return "no truth for " + std::string(1, object) + "\n";
    Satellite fitted = c.satellite;
    const auto state = fitted.get_state_at_epoch(truth->epoch, core::ReferenceFrame::TEME);
    if (!state || !state->velocity) return c.satellite.id + ": no state at the truth epoch\n";
    const double dr = separation(state->position, truth->position);
    const double dv = separation(*state->velocity, *truth->velocity);
    if (dr <= 5.0 && dv <= 1e-3) return "";
    return std::string(1, object) + ": " + std::to_string(dr) + " km, " + std::to_string(dv * 1e3) + " m/s off\n";
}

std::vector<Observation> night_of(char object) {
    std::vector<Observation> out;
    for (Observation& o : read_night()) {
        if (o.id.front() == object) out.push_back(std::move(o));
    }
    return out;
}

// The estimators read Earth orientation, leap seconds and the Sun and Moon from the tables of
// tests/data/uct/fit_data; only a child process points the library there.
void use_fit_data() {
    ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_TEST_DATA_DIR "uct/fit_data", 1);
    ::setenv("VELUNOR_DATA_AUTO_UPDATE", "false", 1);
    refinement::probe_environment();
}

// The five element sets of tests/data/tle/uct_geo_2026-05-30.tle under their catalog numbers.
Constellation geo_catalog() {
    std::ifstream file(VELUNOR_TEST_DATA_DIR "tle/uct_geo_2026-05-30.tle");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    Constellation catalog = Constellation::new_unnamed();
    for (std::size_t k = 0; k + 2 < lines.size(); k += 3) {
        catalog.add_satellite(lines[k + 1].substr(2, 5),
                              Satellite::from_tle(elements::TLE::from_lines(lines[k + 1], lines[k + 2]).value()));
    }
    return catalog;
}

// The observations of tests/data/uct/prefilter_observations.txt that a catalog object explains
// within the grading's 500 km, with that object's catalog number, in file order.
std::vector<std::pair<Observation, std::string>> catalogued_observations() {
    std::vector<std::pair<Observation, std::string>> out;
    std::ifstream file(VELUNOR_TEST_DATA_DIR "uct/prefilter_observations.txt");
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream in(line);
        std::string collection, object;
        Observation o;
        time::ModifiedJulianDate epoch{0, 0, time::TimeSystem::UTC};
        double ra = 0.0, dec = 0.0, chord = 0.0;
        CartesianVector r{}, v{};
        in >> collection >> o.id >> epoch.days >> epoch.nanoseconds >> ra >> dec >> r.inner[0] >> r.inner[1] >>
            r.inner[2] >> v.inner[0] >> v.inner[1] >> v.inner[2] >> object >> chord;
        if (in.fail() || object == "-" || chord > 500.0) continue;
        o.light_time_correction = false;
        o.sensor.id = collection;
        o.topocentric_state = elements::TopocentricState{
            epoch, elements::TopocentricElements{std::nullopt, std::nullopt, ra, dec, std::nullopt, std::nullopt},
            core::ReferenceFrame::TEME, CartesianState{epoch, r, v, std::nullopt, core::ReferenceFrame::TEME}};
        out.emplace_back(std::move(o), object);
    }
    return out;
}

// "" when every input id appears exactly once among the candidates' associated ids, the catalog
// pairs and the unassociated ids, and nothing else appears; else what broke.
std::string accounts_every_id_once(const UCTCandidateReport& report, std::span<const Observation> batch) {
    std::map<std::string, int> seen;
    for (const UCTCandidate& c : report.candidates) {
        for (const std::string& id : c.associated_observation_ids) ++seen[id];
    }
    for (const auto& [id, satellite] : report.catalog_associated_observations) ++seen[id];
    for (const std::string& id : report.unassociated_observation_ids) ++seen[id];
    std::string failure;
    for (const Observation& o : batch) {
        const auto found = seen.find(o.id);
        if (found == seen.end()) {
            failure += o.id + " unaccounted\n";
        } else if (found->second != 1) {
            failure += o.id + " accounted " + std::to_string(found->second) + " times\n";
        }
    }
    for (const auto& [id, count] : seen) {
        bool known = false;
        for (const Observation& o : batch) known = known || o.id == id;
        if (!known) failure += id + " is not an input id\n";
    }
    return failure;
}

// A full rendering of a report, durations aside (they are wall times).
std::string render(const UCTCandidateReport& report) {
    std::string out;
    char number[64];
    const auto put = [&](double v) {
        std::snprintf(number, sizeof number, " %.17g", v);
        out += number;
    };
    for (const UCTCandidate& c : report.candidates) {
        out += "candidate " + c.satellite.id + " chi2";
        put(c.post_fit_chi_squared);
        if (c.satellite.cartesian_state) {
            for (double x : c.satellite.cartesian_state->position.inner) put(x);
            if (c.satellite.cartesian_state->velocity) {
                for (double x : c.satellite.cartesian_state->velocity->inner) put(x);
            }
        }
        out += "\n kept";
        for (const auto& id : c.associated_observation_ids) out += " " + id;
        out += "\n excluded";
        for (const auto& id : c.excluded_observation_ids) out += " " + id;
        out += "\n recovered " + c.recovered_satellite_id.value_or("-");
        if (const auto& v = c.validity_report) {
            out += " validity " + std::string(variant_name(v->validity)) + " of " + v->satellite_id + " " +
                   std::string(variant_name(v->observability)) + " associations";
            for (const auto& a : v->associations) out += " " + a.observation_id + ":" + a.satellite_id;
            out += " cross-tags";
            for (const auto& e : v->possible_cross_tags) out += " " + e.primary_id + "/" + e.secondary_id;
            out += " origins";
            for (const auto& e : v->possible_origins) out += " " + e.primary_id + "/" + e.secondary_id;
        }
        out += "\n";
    }
    out += "unassociated";
    for (const auto& id : report.unassociated_observation_ids) out += " " + id;
    out += "\ncatalog";
    for (const auto& [o, s] : report.catalog_associated_observations) out += " " + o + ":" + s;
    const UCTGenerationDiagnostics& d = report.diagnostics;
    out += "\ncounts " + std::to_string(d.tracklet_count) + " " + std::to_string(d.ar_particle_count) + " " +
           std::to_string(d.candidate_span_count) + " " + std::to_string(d.singleton_span_count) + " " +
           std::to_string(d.ungrouped_tracklet_count) + " " + std::to_string(d.catalog_prefilter_associated_count) +
           " " + std::to_string(d.expansion_iteration_count) + " sizes";
    for (auto s : d.candidate_span_size_distribution) out += " " + std::to_string(s);
    return out + "\n";
}

// The checks every report must pass whatever its content.
std::string report_invariants(const UCTCandidateReport& report, std::span<const Observation> batch) {
    std::string failure = accounts_every_id_once(report, batch);
    const UCTGenerationDiagnostics& d = report.diagnostics;
    if (!(d.iod_duration == d.hypothesis_generation_duration)) failure += "iod duration differs\n";
    if (d.singleton_span_count > d.candidate_span_count) failure += "more singletons than spans\n";
    if (d.candidate_span_size_distribution.size() != d.candidate_span_count) failure += "size distribution\n";
    if (d.catalog_prefilter_associated_count != report.catalog_associated_observations.size()) {
        failure += "pre-filter count\n";
    }
    return failure;
}

// ---- the rules between the stages -------------------------------------------------------------

TEST(UCTPipelineRules, StageDurationIsElapsedNanoseconds) {
    using std::chrono::nanoseconds;
    EXPECT_EQ(pipeline::stage_duration(nanoseconds(0)), (time::TimeSpan{0, 0}));
    EXPECT_EQ(pipeline::stage_duration(nanoseconds(1'234'567'891)), (time::TimeSpan{0, 1'234'567'891}));
    // A day and an hour carry into the days.
    EXPECT_EQ(pipeline::stage_duration(nanoseconds(90'000'000'000'000)), (time::TimeSpan{1, 3'600'000'000'000}));
}

TEST(UCTPipelineRules, OneChunkPerWorker) {
    struct Case {
        std::size_t n, workers, length;
    };
    for (const Case& c : {Case{0, 4, 1}, Case{1, 4, 1}, Case{4, 4, 1}, Case{5, 4, 2}, Case{8, 4, 2}, Case{9, 4, 3},
                          Case{7, 1, 7}, Case{7, 0, 7}}) {
        EXPECT_EQ(pipeline::chunk_length(c.n, c.workers), c.length) << c.n << " on " << c.workers;
    }
}

TEST(UCTPipelineRules, CloudsAreSharedOnlyUnderEqualBoundsAndSampling) {
    const UCTGeneratorSettings defaults;
    EXPECT_TRUE(pipeline::seeding_shares_grouping_clouds(defaults));
    struct Case {
        const char* what;
        void (*change)(UCTGeneratorSettings&);
        bool shared;
    };
    const Case cases[] = {
        {"perigee", [](UCTGeneratorSettings& s) { s.ar_bounds.perigee_altitude_min = 200.0; }, false},
        {"apogee", [](UCTGeneratorSettings& s) { s.ar_bounds.apogee_altitude_max = 40000.0; }, false},
        {"eccentricity", [](UCTGeneratorSettings& s) { s.ar_bounds.eccentricity_max = 0.5; }, false},
        {"curvature value", [](UCTGeneratorSettings& s) { s.ar_bounds.curvature_k_sigma = 3.0; }, false},
        {"curvature on one side", [](UCTGeneratorSettings& s) { s.ar_bounds.curvature_k_sigma.reset(); }, false},
        {"curvature absent on both",
         [](UCTGeneratorSettings& s) {
             s.ar_bounds.curvature_k_sigma.reset();
             s.candidate_grouping.ar_bounds.curvature_k_sigma.reset();
         },
         true},
        {"NaN on both sides",
         [](UCTGeneratorSettings& s) {
             s.ar_bounds.eccentricity_max = kNaN;
             s.candidate_grouping.ar_bounds.eccentricity_max = kNaN;
         },
         false},
        {"sampling variant",
         [](UCTGeneratorSettings& s) {
             s.ar_sampling = {AdmissibleRegionSampling::Grid{16, 16}};
         },
         false},
        {"sampling parameter",
         [](UCTGeneratorSettings& s) { s.ar_sampling = {AdmissibleRegionSampling::QuasiMonteCarlo{128}}; }, false},
        {"both moved alike",
         [](UCTGeneratorSettings& s) {
             s.ar_bounds.apogee_altitude_max = 40000.0;
             s.candidate_grouping.ar_bounds.apogee_altitude_max = 40000.0;
         },
         true},
    };
    for (const Case& c : cases) {
        UCTGeneratorSettings s;
        c.change(s);
        EXPECT_EQ(pipeline::seeding_shares_grouping_clouds(s), c.shared) << c.what;
    }
}

TEST(UCTPipelineRules, VerdictNamesTheCataloguedObject) {
    // The screens run the catalog (primary) against the candidate (secondary).
    const events::ProximityEvent cross_tag{"29055", "uct-span", {}, {}, 1.0, 2.0};
    const events::CloseApproach origin{"36101", "uct-span", {}, 3.0};
    ObservationAssociation own{"o1", "uct-span", {}, AssociationConfidence::High};

    events::UCTValidityReport report;
    report.validity = UCTValidity::PossibleCrossTag;
    report.possible_cross_tags = {cross_tag, {"40000", "uct-span", {}, {}, 0.5, 1.0}};
    report.possible_origins = {origin};
    EXPECT_EQ(pipeline::recovered_satellite_id(report), "29055");
    report.possible_cross_tags.clear();
    EXPECT_EQ(pipeline::recovered_satellite_id(report), std::nullopt);

    report.validity = UCTValidity::PossibleManeuver;
    EXPECT_EQ(pipeline::recovered_satellite_id(report), "36101");
    report.possible_origins.clear();
    EXPECT_EQ(pipeline::recovered_satellite_id(report), std::nullopt);

    // A likely-real candidate is a new object: its associations carry its own id.
    report.validity = UCTValidity::LikelyReal;
    report.associations = {own};
    report.possible_cross_tags = {cross_tag};
    report.possible_origins = {origin};
    EXPECT_EQ(pipeline::recovered_satellite_id(report), std::nullopt);
    report.validity = UCTValidity::Inconclusive;
    EXPECT_EQ(pipeline::recovered_satellite_id(report), std::nullopt);
}

// ---- accounting and diagnostics ---------------------------------------------------------------

TEST(UCTPipeline, EmptyBatchGivesAnEmptyReport) {
    const auto report = pipeline::generate(UCTGeneratorSettings{}, {});
    ASSERT_TRUE(report.ok()) << report.error().display();
    EXPECT_TRUE(report->candidates.empty());
    EXPECT_TRUE(report->unassociated_observation_ids.empty());
    EXPECT_TRUE(report->catalog_associated_observations.empty());
    const UCTGenerationDiagnostics& d = report->diagnostics;
    EXPECT_EQ(d.tracklet_count, 0u);
    EXPECT_EQ(d.ar_particle_count, 0u);
    EXPECT_EQ(d.candidate_span_count, 0u);
    EXPECT_EQ(d.singleton_span_count, 0u);
    EXPECT_EQ(d.ungrouped_tracklet_count, 0u);
    EXPECT_EQ(d.catalog_prefilter_associated_count, 0u);
    EXPECT_EQ(d.expansion_iteration_count, 0u);
    EXPECT_TRUE(d.candidate_span_size_distribution.empty());
    EXPECT_EQ(d.catalog_prefilter_duration, time::TimeSpan{});
    EXPECT_EQ(d.catalog_postcheck_duration, time::TimeSpan{});
    EXPECT_EQ(d.iod_duration, d.hypothesis_generation_duration);
}

TEST(UCTPipeline, RepeatedIdsEnterOnceOrNotAtAll) {
    // Lone detections far apart: nothing forms, so every id that enters comes back unassociated.
    const Observation a = angles("a", 100.0, 1.0, 0.1);
    const Observation x = angles("x", 2000.0, 2.0, 0.2);
    const Observation b = angles("b", 4000.0, 3.0, 0.3);
    Observation x_moved = x;
    x_moved.topocentric_state.elements.right_ascension = 2.5;

    // Same content twice: one record enters and is reported once.
    const std::vector<Observation> same{a, x, b, x};
    auto report = pipeline::generate(UCTGeneratorSettings{}, same);
    ASSERT_TRUE(report.ok()) << report.error().display();
    EXPECT_EQ(report->unassociated_observation_ids, (std::vector<std::string>{"a", "x", "b"}));

    // Different content: neither enters; the id is reported once, where it was first seen.
    const std::vector<Observation> conflicting{a, x, b, x_moved};
    report = pipeline::generate(UCTGeneratorSettings{}, conflicting);
    ASSERT_TRUE(report.ok()) << report.error().display();
    EXPECT_EQ(report->unassociated_observation_ids, (std::vector<std::string>{"a", "x", "b"}));
    EXPECT_EQ(report_invariants(*report, conflicting), "");
}

TEST(UCTPipeline, ConflictingDeliveryKeepsItsWholeIdOutOfTheTracklets) {
    // Five detections of one arc with a conflicting second delivery of the middle one: the middle id
    // enters no stage, so no candidate can hold it, and it is reported once at its first place.
    std::vector<Observation> batch;
    for (int k = 0; k < 5; ++k) batch.push_back(angles("t" + std::to_string(k), 100.0 + 10.0 * k, 1.0 + 1e-4 * k, 0.1));
    Observation moved = batch[2];
    moved.topocentric_state.elements.declination = 0.3;
    batch.push_back(moved);
    const auto report = pipeline::generate(UCTGeneratorSettings{}, batch);
    ASSERT_TRUE(report.ok()) << report.error().display();
    for (const UCTCandidate& c : report->candidates) {
        for (const std::string& id : c.associated_observation_ids) EXPECT_NE(id, "t2");
    }
    EXPECT_EQ(report_invariants(*report, batch), "");
    const auto& u = report->unassociated_observation_ids;
    const auto at = std::find(u.begin(), u.end(), "t2");
    ASSERT_NE(at, u.end());
    // Before every later input id that is also unassociated.
    for (auto later = u.begin(); later != at; ++later) EXPECT_TRUE(*later == "t0" || *later == "t1") << *later;
}

TEST(UCTPipeline, EmptyCatalogIsConsultedButClaimsNothing) {
    UCTGeneratorSettings settings;
    settings.a_priori_satellites = std::make_shared<const Constellation>(Constellation::new_unnamed());
    const std::vector<Observation> batch{angles("a", 100.0, 1.0, 0.1), angles("b", 4000.0, 3.0, 0.3)};
    const auto report = pipeline::generate(settings, batch);
    ASSERT_TRUE(report.ok()) << report.error().display();
    EXPECT_TRUE(report->catalog_associated_observations.empty());
    EXPECT_EQ(report->diagnostics.catalog_prefilter_associated_count, 0u);
    EXPECT_NE(report->diagnostics.catalog_prefilter_duration, time::TimeSpan{});
    EXPECT_EQ(report->unassociated_observation_ids, (std::vector<std::string>{"a", "b"}));
}

TEST(UCTPipeline, BatchTheCatalogExplainsFormsNothing) {
    const auto planted = catalogued_observations();
    ASSERT_GE(planted.size(), 6u);
    std::vector<Observation> batch;
    std::vector<std::pair<std::string, std::string>> expected;
    for (const auto& [o, object] : planted) {
        batch.push_back(o);
        expected.emplace_back(o.id, object);
    }
    UCTGeneratorSettings settings;
    settings.a_priori_satellites = std::make_shared<const Constellation>(geo_catalog());
    const auto report = pipeline::generate(settings, batch);
    ASSERT_TRUE(report.ok()) << report.error().display();
    EXPECT_EQ(report->catalog_associated_observations, expected);
    EXPECT_EQ(report->diagnostics.catalog_prefilter_associated_count, expected.size());
    EXPECT_EQ(report->diagnostics.tracklet_count, 0u);
    EXPECT_TRUE(report->candidates.empty());
    EXPECT_TRUE(report->unassociated_observation_ids.empty());
    EXPECT_EQ(report_invariants(*report, batch), "");
}

// ---- real observations ------------------------------------------------------------------------

// The evening of ASTRA 1KR and EUTELSAT 36B: one candidate per object holding all and only its own
// observations, within 5 km and 1 m/s of python-sgp4 (measured: 2.0 km, 0.24 m/s and 1.9 km,
// 0.11 m/s; three hours of arcs from two sites pin the range to a few km), and the whole batch
// accounted once.
std::string two_objects_give_two_candidates() {
    use_fit_data();
    const std::vector<Observation> batch = read_night();
    if (batch.size() != 54) return "pipeline_night.txt holds " + std::to_string(batch.size()) + " lines";
    const auto report = pipeline::generate(UCTGeneratorSettings{}, batch);
    if (!report) return "generate failed: " + report.error().display();
    std::string failure = report_invariants(*report, batch);
    if (report->diagnostics.tracklet_count != 10) {
        failure += "tracklets: " + std::to_string(report->diagnostics.tracklet_count) + "\n";
    }
    if (report->candidates.size() != 2) failure += "candidates: " + std::to_string(report->candidates.size()) + "\n";
    std::map<char, std::size_t> held;
    for (const UCTCandidate& c : report->candidates) {
        const char object = c.associated_observation_ids.empty() ? '?' : c.associated_observation_ids.front().front();
        for (const std::string& id : c.associated_observation_ids) {
            if (id.front() != object) failure += "candidate " + c.satellite.id + " mixes " + id + "\n";
        }
        held[object] += c.associated_observation_ids.size();
        failure += near_truth(c, object);
        if (!(c.post_fit_chi_squared > 0.0 && c.post_fit_chi_squared < 3.0)) {
            failure += "chi2 " + std::to_string(c.post_fit_chi_squared) + "\n";
        }
    }
    // Every observation of each object: its 25 tracklet observations and, through expansion, its
    // two singles.
    if (held['K'] != 27 || held['E'] != 27) {
        failure += "held K " + std::to_string(held['K']) + ", E " + std::to_string(held['E']) + "\n";
    }
    return failure.empty() ? "" : failure + render(*report);
}

// The post-check runs for every candidate also against a catalog without satellites: each carries
// a report about itself, and nothing in the catalog can be recovered.
std::string empty_catalog_checks_every_candidate() {
    use_fit_data();
    const std::vector<Observation> batch = read_night();
    UCTGeneratorSettings settings;
    settings.a_priori_satellites = std::make_shared<const Constellation>(Constellation::new_unnamed());
    const auto report = pipeline::generate(settings, batch);
    if (!report) return "generate failed: " + report.error().display();
    std::string failure = report_invariants(*report, batch);
    if (report->candidates.size() != 2) failure += "candidates: " + std::to_string(report->candidates.size()) + "\n";
    for (const UCTCandidate& c : report->candidates) {
        if (!c.validity_report) {
            failure += c.satellite.id + " unchecked\n";
        } else if (c.validity_report->satellite_id != c.satellite.id) {
            failure += c.satellite.id + " checked as " + c.validity_report->satellite_id + "\n";
        }
        if (c.recovered_satellite_id) failure += c.satellite.id + " recovered " + *c.recovered_satellite_id + "\n";
    }
    if (report->diagnostics.catalog_postcheck_duration == time::TimeSpan{}) failure += "post-check not timed\n";
    return failure.empty() ? "" : failure + render(*report);
}

TEST(UCTPipelineRealNight, EmptyCatalogStillChecksEveryCandidate) {
    EXPECT_IN_FRESH_PROCESS(empty_catalog_checks_every_candidate);
}

TEST(UCTPipelineRealNight, TwoObjectsGiveOneCandidateEach) { EXPECT_IN_FRESH_PROCESS(two_objects_give_two_candidates); }

// The evening handed over latest first, so that the unassigned pool is out of time order and the
// candidates cache their ephemerides over its window before expansion, under both expansion
// methods: still one candidate per object with all of its observations.
std::string unordered_pool_under_both_expansions() {
    use_fit_data();
    std::vector<Observation> batch = read_night();
    std::reverse(batch.begin(), batch.end());
    std::string failure;
    for (const UCTExpansionMethod& method :
         {UCTExpansionMethod::default_method(), UCTExpansionMethod{UCTExpansionMethod::ARRespawn{9.0, 10.0, 1e-3}}}) {
        UCTGeneratorSettings settings;
        settings.expansion = method;
        const auto report = pipeline::generate(settings, batch);
        if (!report) return "generate failed: " + report.error().display();
        std::string f = report_invariants(*report, batch);
        if (report->candidates.size() != 2) f += "candidates: " + std::to_string(report->candidates.size()) + "\n";
        for (const UCTCandidate& c : report->candidates) {
            const auto& ids = c.associated_observation_ids;
            const bool one_object =
                !ids.empty() && std::all_of(ids.begin(), ids.end(), [&](const auto& id) { return id[0] == ids[0][0]; });
            if (!one_object || ids.size() != 27) f += c.satellite.id + " holds " + std::to_string(ids.size()) + "\n";
        }
        if (!f.empty()) failure += variant_name(method) + ":\n" + f + render(*report);
    }
    return failure;
}

TEST(UCTPipelineRealNight, UnorderedPoolUnderBothExpansions) {
    EXPECT_IN_FRESH_PROCESS(unordered_pool_under_both_expansions);
}

// One angle moved sixty arcseconds: the batch fit sheds it, expansion's gate keeps it out, so it is
// both excluded by its candidate and unassociated, while every other id stays where it was.
std::string excluded_outlier_is_unassociated() {
    use_fit_data();
    std::vector<Observation> batch = read_night();
    for (Observation& o : batch) {
        if (o.id == "K2-2") *o.topocentric_state.elements.right_ascension += 60.0 * kArcsecond;
    }
    UCTGeneratorSettings settings;
    settings.refinement_config.reject_bad_observations = true;
    const auto report = pipeline::generate(settings, batch);
    if (!report) return "generate failed: " + report.error().display();
    std::string failure = report_invariants(*report, batch);
    if (report->unassociated_observation_ids != std::vector<std::string>{"K2-2"}) failure += "unassociated\n";
    std::size_t shedding = 0;
    for (const UCTCandidate& c : report->candidates) {
        if (c.excluded_observation_ids == std::vector<std::string>{"K2-2"})
            ++shedding;
        else if (!c.excluded_observation_ids.empty())
            failure += c.satellite.id + " excluded more\n";
    }
    if (shedding != 1) failure += "K2-2 excluded by " + std::to_string(shedding) + " candidates\n";
    return failure.empty() ? "" : failure + render(*report);
}

TEST(UCTPipelineRealNight, ExcludedOutlierIsReportedUnassociated) {
    EXPECT_IN_FRESH_PROCESS(excluded_outlier_is_unassociated);
}

// One object alone: a single candidate (no snapshot, nothing contested).
std::string one_object_gives_one_candidate() {
    use_fit_data();
    const std::vector<Observation> batch = night_of('K');
    const auto report = pipeline::generate(UCTGeneratorSettings{}, batch);
    if (!report) return "generate failed: " + report.error().display();
    std::string failure = report_invariants(*report, batch);
    if (report->candidates.size() != 1) return failure + "candidates: " + std::to_string(report->candidates.size());
    const UCTCandidate& c = report->candidates.front();
    if (c.associated_observation_ids.size() != 27)
        failure += "held " + std::to_string(c.associated_observation_ids.size());
    if (report->diagnostics.expansion_iteration_count < 1) failure += "no expansion iteration\n";
    return failure.empty() ? "" : failure + render(*report);
}

TEST(UCTPipelineRealNight, OneObjectGivesOneCandidate) { EXPECT_IN_FRESH_PROCESS(one_object_gives_one_candidate); }

// Two tracklets of one object seed from clouds. Clouds are shared with grouping only under equal
// bounds: with the generator's bounds shut to low orbits (and grouping's open), seeding derives its
// own, empty clouds and the span goes unseeded; with grouping's bounds shut instead, seeding must
// derive open clouds and still count particles.
std::string clouds_follow_the_generator_bounds() {
    use_fit_data();
    std::vector<Observation> batch;
    for (const Observation& o : night_of('K')) {
        if (o.id.rfind("K0", 0) == 0 || o.id.rfind("K1", 0) == 0) batch.push_back(o);
    }
    std::string failure;
    const auto run = [&](const UCTGeneratorSettings& settings, const char* what) {
        auto report = pipeline::generate(settings, batch);
        if (!report) {
            failure += std::string(what) + ": " + report.error().display() + "\n";
            return UCTCandidateReport{};
        }
        failure += report_invariants(*report, batch);
        return std::move(*report);
    };
    const UCTCandidateReport shared = run(UCTGeneratorSettings{}, "defaults");
    if (shared.diagnostics.ar_particle_count == 0) failure += "defaults: no particles\n";
    if (shared.candidates.empty()) failure += "defaults: no candidate\n";

    UCTGeneratorSettings low;
    low.ar_bounds.apogee_altitude_max = 2000.0;
    const UCTCandidateReport unseeded = run(low, "generator bounds low");
    if (unseeded.diagnostics.ar_particle_count != 0) failure += "low generator bounds still counted particles\n";
    if (!unseeded.candidates.empty()) failure += "an unseedable span gave a candidate\n";
    if (unseeded.diagnostics.candidate_span_count == 0) failure += "the unseeded span is not counted\n";
    // Grouping ran on the same bounds as with the defaults: the same spans.
    if (unseeded.diagnostics.candidate_span_size_distribution != shared.diagnostics.candidate_span_size_distribution) {
        failure += "grouping changed with the generator's bounds\n";
    }

    UCTGeneratorSettings derived;
    derived.candidate_grouping.ar_bounds.apogee_altitude_max = 2000.0;
    const UCTCandidateReport own = run(derived, "grouping bounds low");
    if (own.diagnostics.ar_particle_count == 0) failure += "seeding reused the grouping's empty clouds\n";
    return failure.empty() ? "" : failure + render(shared) + render(unseeded) + render(own);
}

TEST(UCTPipelineRealNight, CloudsFollowTheGeneratorBounds) {
    EXPECT_IN_FRESH_PROCESS(clouds_follow_the_generator_bounds);
}

// The report of the evening on `workers` threads, written to the directory the parent named.
std::string report_dir() {
    if (const char* dir = std::getenv("VELUNOR_PIPELINE_REPORT_DIR")) return dir;
    const auto dir = std::filesystem::temp_directory_path() / ("velunor_pipeline_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("VELUNOR_PIPELINE_REPORT_DIR", dir.c_str(), 1);
    return dir.string();
}

std::string write_report_on(std::uint64_t workers) {
    if (!core::init_thread_pool(workers)) return "the pool was already running";
    use_fit_data();
    // The evening with observations of catalogued objects mixed in, for the catalog to claim.
    std::vector<Observation> batch = read_night();
    for (auto& [o, object] : catalogued_observations()) batch.push_back(std::move(o));
    UCTGeneratorSettings settings;
    settings.a_priori_satellites = std::make_shared<const Constellation>(geo_catalog());
    const auto report = pipeline::generate(settings, batch);
    if (!report) return "generate failed: " + report.error().display();
    if (auto failure = report_invariants(*report, batch); !failure.empty()) return failure;
    if (report->candidates.size() != 2 || report->catalog_associated_observations.empty()) return render(*report);
    std::ofstream(report_dir() + "/report_" + std::to_string(workers) + ".txt") << render(*report);
    return "";
}

TEST(UCTPipelineRealNight, SameReportOnOneAndThreeWorkers) {
    const std::string dir = report_dir();
    EXPECT_IN_FRESH_PROCESS([] { return write_report_on(1); });
    EXPECT_IN_FRESH_PROCESS([] { return write_report_on(3); });
    const auto read = [&](int workers) {
        std::ifstream in(dir + "/report_" + std::to_string(workers) + ".txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string one = read(1);
    EXPECT_FALSE(one.empty());
    EXPECT_EQ(one, read(3));
    std::filesystem::remove_all(dir);
    ::unsetenv("VELUNOR_PIPELINE_REPORT_DIR");
}

}  // namespace test_uct_pipeline
}  // namespace
}  // namespace velunor::estimation::uct
