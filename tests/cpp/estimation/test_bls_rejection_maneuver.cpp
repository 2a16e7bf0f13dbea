// Outlier rejection and maneuver-epoch search of the batch least-squares fit: medians by
// selection, robust scores against hand-computed MADs, the hysteresis of the flags, the
// golden-section search on costs with a known minimum, the search window and anchor offsets, and
// a fit of the ISS set (CelesTrak stations file of 2026-05-30) to noisy radar observations made
// from it, with gross blunders, which the rejection cycles must flag and nothing else.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "objects/satellite/observations.hpp"
#include "objects/satellite/satellite.hpp"
#include "elements/geodetic.hpp"
#include "elements/tle/tle.hpp"
#include "estimation/batch_least_squares.hpp"
#include "estimation/maneuver_estimation.hpp"
#include "estimation/outlier_rejection.hpp"
#include "frames_fixtures.hpp"

namespace velunor::estimation {
namespace {
namespace test_bls_rejection_maneuver {

using time::ModifiedJulianDate;
using time::TimeSpan;
using time::TimeSystem;
namespace rej = outlier_rejection;
namespace man = maneuver_estimation;

constexpr double kDegree = 0.017453292519943295;

TEST(OutlierRejection, MedianBySelection) {
    const struct {
        std::vector<double> values;
        double median;
    } cases[] = {
        {{3.0}, 3.0},           {{5.0, 1.0, 3.0}, 3.0},           {{4.0, 1.0, 3.0, 2.0}, 2.5},
        {{-1.0, 7.0}, 3.0},     {{2.0, 2.0, 9.0, 2.0}, 2.0},
    };
    for (auto c : cases) EXPECT_EQ(rej::median(c.values), c.median);
    EXPECT_TRUE(std::isnan(rej::median({})));
}

ObservationResidual ranges(std::optional<double> range, std::optional<double> declination = std::nullopt) {
    ObservationResidual r;
    r.range = range;
    r.declination = declination;
    return r;
}

TEST(OutlierRejection, RobustScores) {
    // Ranges 0, 1, 2, 3, 100: median 2, deviations 2, 1, 0, 1, 98, MAD 1.
    const std::vector<ObservationResidual> residuals = {ranges(0.0), ranges(1.0), ranges(2.0), ranges(3.0),
                                                        ranges(100.0, 5.0)};
    const auto scores = rej::robust_scores(residuals);
    const double sigma = rej::kMadScale;
    ASSERT_EQ(scores.size(), 5u);
    EXPECT_DOUBLE_EQ(scores[0], 2.0 / sigma);
    EXPECT_DOUBLE_EQ(scores[3], 1.0 / sigma);
    EXPECT_DOUBLE_EQ(scores[4], 98.0 / sigma);  // its lone declination never scores

    // Equal values (MAD 0) are skipped; the largest channel score counts.
    const std::vector<ObservationResidual> flat = {ranges(1.0, 0.0), ranges(1.0, 0.0), ranges(1.0, 4.0)};
    const auto flat_scores = rej::robust_scores(flat);
    EXPECT_EQ(flat_scores, (std::vector<double>{0.0, 0.0, 0.0}));  // declination MAD is 0 as well
    const std::vector<ObservationResidual> mixed = {ranges(1.0, 0.0), ranges(1.0, 1.0), ranges(1.0, 4.0)};
    EXPECT_DOUBLE_EQ(rej::robust_scores(mixed)[2], 3.0 / sigma);
}

TEST(OutlierRejection, FlagsWithHysteresis) {
    const std::vector<double> scores = {10.0, 10.0001, 3.0, 2.999, 50.0};
    const std::vector<bool> previous = {false, false, true, true, false, true, true};
    EXPECT_EQ(rej::next_flags(scores, previous), (std::vector<bool>{false, true, true, false, true}));
    EXPECT_EQ(rej::next_flags(scores, {}), (std::vector<bool>{false, true, false, false, true}));
}

// Costs with a minimum at `best` seconds after the start, counted.
struct Bowl {
    ModifiedJulianDate start;
    double best;
    int evaluations = 0;
    Result<std::pair<double, int>, std::string> operator()(const ModifiedJulianDate& epoch) {
        ++evaluations;
        const double t = static_cast<double>(epoch.days - start.days) * 86400.0 +
                         static_cast<double>(epoch.nanoseconds - start.nanoseconds) * 1e-9;
        return std::pair<double, int>{(t - best) * (t - best), evaluations};
    }
};

TEST(ManeuverSearch, GoldenSectionFindsTheMinimumToTheResolution) {
    const ModifiedJulianDate lo{61190, 0, TimeSystem::UTC};
    for (double best : {100.0, 1234.5, 3900.0}) {
        Bowl bowl{lo, best};
        const auto found = man::golden_section_search<int>(lo, lo + TimeSpan{0, 4'000'000'000'000}, bowl);
        ASSERT_TRUE(found);
        const double t = static_cast<double>(found->epoch.nanoseconds) * 1e-9;
        EXPECT_LT(std::abs(t - best), man::kSearchResolution) << best;
        EXPECT_EQ(found->cost, (t - best) * (t - best));
        // Two probes, then one per pass: the interval shrinks by 1/φ a pass from 4000 s to 60 s.
        EXPECT_EQ(bowl.evaluations, 2 + 9) << best;
    }
    // An interval of 59 s evaluates the two first probes only; equal costs choose c = hi − Δ.
    int evaluations = 0;
    auto flat = [&](const ModifiedJulianDate&) -> Result<std::pair<double, int>, std::string> {
        return std::pair<double, int>{1.0, ++evaluations};
    };
    const auto short_interval = man::golden_section_search<int>(lo, lo + TimeSpan{0, 59'000'000'000}, flat);
    ASSERT_TRUE(short_interval);
    EXPECT_EQ(evaluations, 2);
    EXPECT_EQ(short_interval->candidate, 1);
    EXPECT_EQ(short_interval->epoch, (lo + TimeSpan{0, 59'000'000'000 - 36'464'005'336}));
    auto failing = [](const ModifiedJulianDate&) -> Result<std::pair<double, int>, std::string> {
        return Err{std::string("No observations after maneuver epoch")};
    };
    EXPECT_EQ(man::golden_section_search<int>(lo, lo + TimeSpan{0, 600'000'000'000}, failing).error(),
              "No observations after maneuver epoch");
}

constexpr const char* kIssLine1 = "1 25544U 98067A   26150.51748228  .00011776  00000+0  21767-3 0  9998";
constexpr const char* kIssLine2 = "2 25544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014";

TEST(ManeuverSearch, WindowAndAnchors) {
    bodies::Satellite bare;
    EXPECT_EQ(man::search_window(bare),
              man::truncated_span(0.75 * 6.283185307179586 * std::sqrt(7000.0 * 7000.0 * 7000.0 / 398600.4415)));
    bodies::Satellite iss = bodies::Satellite::from_tle(*elements::TLE::from_lines(kIssLine1, kIssLine2));
    const double a = iss.tle->keplerian_state.keplerian_elements.semi_major_axis;
    EXPECT_EQ(man::search_window(iss),
              man::truncated_span(0.75 * 6.283185307179586 * std::sqrt(a * a * a / 398600.4415)));
    for (double bad : {0.0, -7000.0, std::nan("")}) {
        iss.tle->keplerian_state.keplerian_elements.semi_major_axis = bad;
        EXPECT_EQ(man::search_window(iss), (TimeSpan{0, 4050'000'000'000})) << bad;
    }
    for (std::size_t j = 0; j < 5; ++j) {
        EXPECT_NEAR(man::anchor_longitude_offset(j, 5), (static_cast<double>(j) * 0.1 - 0.2) * kDegree, 1e-18);
    }
    EXPECT_NEAR(man::anchor_longitude_offset(11, 12), 0.2 * kDegree, 1e-18);
    EXPECT_EQ(man::truncated_span(-1.5e-9), (TimeSpan{-1, time::kNanosPerDay - 1}));
    EXPECT_EQ(man::truncated_span(std::nan("")), (TimeSpan{0, 0}));
    EXPECT_EQ(man::truncated_span(1e300).days, std::numeric_limits<std::int64_t>::max() / time::kNanosPerDay);
}

// Radar observations of the ISS set every 20 s over 12 hours from four sites, kept where the
// satellite stands more than 10° above the site's horizon (spherical Earth), with Gaussian noise of
// the sensor's figures. The screening compares raw right-ascension differences, so the noise is
// drawn in right ascension itself (not along the sky), as a sensor reporting it directly would.
std::vector<Observation> radar_passes(bodies::Satellite truth, std::uint32_t seed) {
    bodies::Sensor sensor;
    sensor.id = "radar";
    sensor.range_noise = 0.02;
    sensor.angular_noise = 2e-4;
    sensor.range_rate_noise = 1e-4;
    const elements::GeodeticPosition sites[] = {
        elements::GeodeticPosition::make(0.75, -1.3, 0.1), elements::GeodeticPosition::make(0.3, 2.4, 0.0),
        elements::GeodeticPosition::make(0.85, 0.4, 0.3), elements::GeodeticPosition::make(-0.6, 2.6, 0.2)};
    std::mt19937_64 engine(seed);
    std::normal_distribution<double> normal;
    std::vector<Observation> observations;
    const ModifiedJulianDate start{57742, 43'200'000'000'000, TimeSystem::UTC};
    for (int k = 0; k < 2160; ++k) {
        const ModifiedJulianDate epoch = start + TimeSpan{0, static_cast<std::int64_t>(k) * 20'000'000'000};
        for (const elements::GeodeticPosition& site : sites) {
            auto made = bodies::satellite::observation_at_epoch(truth, sensor, epoch, site, core::ReferenceFrame::TEME);
            EXPECT_TRUE(made) << made.error();
            Observation o = *made;
            auto& e = o.topocentric_state.elements;
            const elements::CartesianVector& r = o.topocentric_state.origin_state.position;
            const double up = (std::cos(*e.declination) * std::cos(*e.right_ascension) * r.x() +
                               std::cos(*e.declination) * std::sin(*e.right_ascension) * r.y() +
                               std::sin(*e.declination) * r.z()) /
                              elements::magnitude(r);
            if (up < std::sin(10.0 * kDegree)) continue;
            *e.range += 0.02 * normal(engine);
            *e.right_ascension += 2e-4 * normal(engine);
            *e.declination += 2e-4 * normal(engine);
            *e.range_rate += 1e-4 * normal(engine);
            observations.push_back(std::move(o));
        }
    }
    return observations;
}

// The ISS elements moved to an epoch inside the Earth-orientation excerpt of tests/data/eop
// (2016-12-20 12:00 UTC), for fits that convert between TEME and ITRF.
constexpr const char* kShiftedIssLine1 = "1 25544U 98067A   16355.50000000  .00011776  00000+0  21767-3 0  9998";

TEST(OutlierRejection, GrossBlundersAreRejected) {
    ASSERT_TRUE(velunor::testing::load_fixture_tables());
    const elements::TLE set = *elements::TLE::from_lines(kShiftedIssLine1, kIssLine2);
    std::vector<Observation> observations = radar_passes(bodies::Satellite::from_tle(set), 7);
    ASSERT_GT(observations.size(), 40u);
    *observations[9].topocentric_state.elements.range += 40.0;
    *observations[30].topocentric_state.elements.declination += 0.05;
    elements::TLE start = set;
    start.keplerian_state.keplerian_elements.mean_anomaly += 0.02 * kDegree;  // about 2.4 km along track
    BatchLeastSquares fit =
        BatchLeastSquares::create(BatchLeastSquares::share(observations), bodies::Satellite::from_tle(start));
    fit.reject_bad_observations = true;
    const auto solved = fit.solve();
    ASSERT_TRUE(solved) << solved.error();
    EXPECT_EQ(fit.rejected_observation_ids(),
              (std::vector<std::string>{observations[9].id, observations[30].id}));
    ASSERT_TRUE(fit.weighted_rms);
    EXPECT_LT(*fit.weighted_rms, 1.5);
    EXPECT_EQ(fit.termination_reason, BLSTerminationReason::Converged);
    EXPECT_LT(*fit.rms(), 0.05);  // the active range residuals are noise-sized

    // Without rejection the blunders stay in the fit and inflate it.
    fit.reject_bad_observations = false;
    ASSERT_TRUE(fit.solve());
    EXPECT_TRUE(fit.rejected_observation_ids().empty());
    EXPECT_GT(*fit.weighted_rms, 10.0);
}

}  // namespace test_bls_rejection_maneuver
}  // namespace
}  // namespace velunor::estimation

namespace velunor::estimation {
namespace {
namespace test_bls_rejection_maneuver {

TEST(ManeuverSearch, CandidateFitAnchorsAndCost) {
    ASSERT_TRUE(velunor::testing::load_fixture_tables());
    const elements::TLE set = *elements::TLE::from_lines(kShiftedIssLine1, kIssLine2);
    std::vector<Observation> observations = radar_passes(bodies::Satellite::from_tle(set), 11);
    observations.resize(12);
    BatchLeastSquares fit = BatchLeastSquares::create(BatchLeastSquares::share(observations),
                                                      bodies::Satellite::from_tle(set));
    const ModifiedJulianDate last = observations.back().topocentric_state.epoch;
    EXPECT_EQ(man::maneuver_candidate_fit(fit, last).error(), "No observations after maneuver epoch");

    // Three observations after the epoch (one at it exactly does not count): five anchors.
    const ModifiedJulianDate epoch = observations[8].topocentric_state.epoch;
    std::size_t after = 0;
    for (const Observation& o : observations) after += epoch < o.topocentric_state.epoch ? 1 : 0;
    ASSERT_EQ(after, 3u);
    auto made = man::maneuver_candidate_fit(fit, epoch);
    ASSERT_TRUE(made) << made.error();
    const BatchLeastSquares& candidate = made->second;
    ASSERT_EQ(candidate.observation_count(), 5 + after);
    bodies::Satellite prior = bodies::Satellite::from_tle(set);
    const auto at_epoch = prior.get_state_at_epoch(epoch, core::ReferenceFrame::TEME);
    for (std::size_t j = 0; j < 5; ++j) {
        const Observation& anchor = (*candidate.observations)[j];
        const auto& e = anchor.topocentric_state.elements;
        EXPECT_EQ(anchor.topocentric_state.epoch, epoch);
        EXPECT_EQ(anchor.sensor.angular_noise, man::kAnchorAngularNoise);
        EXPECT_FALSE(e.range || e.range_rate || e.right_ascension_rate || e.declination_rate);
        EXPECT_TRUE(anchor.light_time_correction);
        // The line of sight from the site passes through the a-priori position.
        const elements::CartesianVector d = at_epoch->position - anchor.topocentric_state.origin_state.position;
        EXPECT_NEAR(*e.right_ascension, std::atan2(d.y(), d.x()), 1e-15);
        EXPECT_NEAR(*e.declination, std::atan2(d.z(), std::hypot(d.x(), d.y())), 1e-15);
        EXPECT_GT(*e.right_ascension, -3.141592653589793);
        EXPECT_LE(*e.right_ascension, 3.141592653589793);
    }
    // Cost: the candidate's RMS, plus the radial velocity change weighted when radial changes are refused.
    EXPECT_EQ(made->first, *candidate.rms());
    fit.radial_delta_v_penalty = 1e12;
    auto penalised = man::maneuver_candidate_fit(fit, epoch);
    ASSERT_TRUE(penalised) << penalised.error();
    const auto dv = man::maneuver_delta_v(fit, penalised->second.current_estimate, epoch);
    ASSERT_TRUE(dv && *dv);
    EXPECT_DOUBLE_EQ(penalised->first, *penalised->second.rms() + 1e12 * std::abs((*dv)->x()));
}

}  // namespace test_bls_rejection_maneuver
}  // namespace
}  // namespace velunor::estimation
