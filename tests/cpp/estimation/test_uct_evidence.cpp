// Grouping evidence of UCT candidate grouping: the excluded set, the lists a configuration reads,
// cadence-and-rate keys, fit-check scatters and the views, on real tracklets of
// tests/data/uct/cloud_truth.txt (python-sgp4 detections of ASTRA 1KR, TDRS 3 and the ISS) and on
// small hand-made tracklets where a rule needs exact numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "estimation/tracklet_fitting.hpp"
#include "estimation/uct/grouping_evidence.hpp"
#include "uct_fixtures.hpp"

namespace velunor::estimation::uct {
namespace {
namespace test_uct_evidence {

using time::ModifiedJulianDate;
using time::TimeSystem;

// One arcsecond in radians, π/648000. It is the default noise of the hand-made observations, and
// also the sigma the scatter tests expect where a sensor gives no usable noise.
constexpr double kArcsecond = 4.848136811095359e-6;

// ---- real tracklets ------------------------------------------------------------------------

std::vector<Tracklet> load_real() {
    std::vector<Tracklet> out;
    // The range-for keeps the returned list alive for the whole loop, so each tracklet can be
    // moved out of its record instead of copied. What else a record holds is dropped here.
    for (auto& t : testing::uct::read_cloud_truth()) out.push_back(std::move(t.tracklet));
    return out;
}

// ---- hand-made tracklets ---------------------------------------------------------------------

const ModifiedJulianDate kStart{61190, 0, TimeSystem::UTC};

// Builds one observation at kStart plus the given seconds. An empty right ascension or declination
// leaves that angle missing, and an empty noise leaves the sensor's field untouched, so tests can
// tell an absent noise from a non-positive one such as −1.
Observation observation(double seconds, std::optional<double> ra, std::optional<double> dec,
                        std::optional<double> noise = kArcsecond) {
    Observation o;
    const ModifiedJulianDate epoch = kStart + time::TimeSpan::from_seconds(seconds);
    // std::to_string writes six decimals, so 10 s becomes "o10.000000". Two observations at the
    // same second therefore share an id.
    o.id = "o" + std::to_string(seconds);
    if (noise) o.sensor.angular_noise = *noise;
    o.topocentric_state.epoch = epoch;
    o.topocentric_state.elements.right_ascension = ra;
    o.topocentric_state.elements.declination = dec;
    // The observer is the same for every epoch: a point about 6367 km from the Earth's centre
    // whose velocity is the Earth's rotation crossed with its position, 7.292e-5 rad/s × 4190.5 km
    // ≈ 0.3056 km/s along x and −7.292e-5 × 850.9 ≈ −0.0620 km/s along y.
    o.topocentric_state.origin_state = {epoch, elements::CartesianVector{{-850.9, -4190.5, 4717.2}},
                                        elements::CartesianVector{{0.3056, -0.0620, 0.0}}, std::nullopt,
                                        core::ReferenceFrame::TEME};
    return o;
}

Tracklet tracklet(std::string id, std::vector<Observation> observations) {
    return testing::uct::make_tracklet(std::move(id), "site", std::move(observations));
}

// Sets the epoch and the three values from which a key's starting rate follows,
// hypot(cos(dec)·ra_rate, dec_rate). The remaining fields keep their defaults, so a test using
// this fit must not depend on them.
TrackletFit fit_with_rates(double dec, double ra_rate, double dec_rate) {
    TrackletFit fit;
    fit.epoch = kStart;
    fit.declination = dec;
    fit.right_ascension_rate = ra_rate;
    fit.declination_rate = dec_rate;
    return fit;
}

// Replaces the assembly only, so the pair scoring of measurement_first stays in force and a test
// can vary the assembly alone.
UCTCandidateGroupingConfig measurement_space(UCTSpanAssembly assembly) {
    UCTCandidateGroupingConfig config = UCTCandidateGroupingConfig::measurement_first();
    config.assembly = assembly;
    return config;
}

// ---- configuration reads ---------------------------------------------------------------------

TEST(UCTEvidenceSelection, ListsFollowTheConfiguration) {
    using S = UCTPairScoring;
    using A = UCTSpanAssembly;
    const S measurement = UCTCandidateGroupingConfig::measurement_first().pair_scoring;
    const S then_particle{
        S::MeasurementThenParticle{0.003, 2.5e-5, {0, 1'800'000'000'000}, {0, 1'800'000'000'000}, 16.0}};
    const A joint{A::JointFitVerify{100.0, 12}};
    const A time_ordered{A::TimeOrderedVerify{{0, 3'600'000'000'000}, 2, 100.0, 8}};
    const UCTLeftoverRecovery recovery{{0, 28'800'000'000'000}, 100.0, 8};
    struct Row {
        const char* name;
        S scoring;
        A assembly;
        UCTPairBlocking blocking;
        std::optional<UCTLeftoverRecovery> recovery;
        EvidenceSelection expected;  // motion models, clouds, spreads, fit-check scatters, orbit poles
    };
    // Measurement scoring asks for motion models and particle scoring for clouds with spreads; the
    // two-stage scoring asks for all three. Element ranges and boundary-value IOD need clouds but
    // no spreads. Either verifying assembly, leftover recovery or the orbit-pole scope adds clouds
    // even to measurement scoring, while the fit-check split adds scatters alone. Example:
    // measurement scoring with chaining gives only the first flag, and the pole scope on top of it
    // turns on the second and the fifth.
    const Row rows[] = {
        {"measurement, chaining",
         measurement,
         A::chaining(),
         UCTPairBlocking::none(),
         {},
         {true, false, false, false, false}},
        {"measurement, contradiction split",
         measurement,
         A::contradiction_split(),
         UCTPairBlocking::sky_rate_time(),
         {},
         {true, false, false, false, false}},
        {"measurement, fit-check split",
         measurement,
         A{A::FitCheckSplit{5.0}},
         UCTPairBlocking::same_sensor(),
         {},
         {true, false, false, true, false}},
        {"measurement, joint-fit verify",
         measurement,
         joint,
         UCTPairBlocking::none(),
         {},
         {true, true, false, false, false}},
        {"measurement, time-ordered verify",
         measurement,
         time_ordered,
         UCTPairBlocking::none(),
         {},
         {true, true, false, false, false}},
        {"measurement, leftover recovery",
         measurement,
         A::chaining(),
         UCTPairBlocking::none(),
         recovery,
         {true, true, false, false, false}},
        {"measurement, orbit-pole scope",
         measurement,
         A::chaining(),
         UCTPairBlocking::sky_rate_time_or_orbit_pole(),
         {},
         {true, true, false, false, true}},
        {"particle Mahalanobis",
         S{S::ParticleMahalanobis{16.0}},
         A::contradiction_split(),
         UCTPairBlocking::none(),
         {},
         {false, true, true, false, false}},
        {"weighted particle Mahalanobis",
         S{S::WeightedParticleMahalanobis{16.0}},
         joint,
         UCTPairBlocking::none(),
         recovery,
         {false, true, true, false, false}},
        {"GMM", S{S::GMM{3, 4.0}}, A::chaining(), UCTPairBlocking::none(), {}, {false, true, true, false, false}},
        {"joint-fit chi-squared",
         S{S::JointFitChiSquared{16.0, 8}},
         A::chaining(),
         UCTPairBlocking::none(),
         {},
         {false, true, true, false, false}},
        {"measurement then particle",
         then_particle,
         A::chaining(),
         UCTPairBlocking::none(),
         {},
         {true, true, true, false, false}},
        {"element ranges",
         S{S::ElementRangeOverlap{100.0, 0.01, 0.01, 0.5}},
         A::chaining(),
         UCTPairBlocking::none(),
         {},
         {false, true, false, false, false}},
        {"boundary-value IOD",
         S{S::BoundaryValueIOD{0.5, 8}},
         A::chaining(),
         UCTPairBlocking::none(),
         {},
         {false, true, false, false, false}},
    };
    for (const Row& row : rows) {
        UCTCandidateGroupingConfig config;
        config.pair_scoring = row.scoring;
        config.assembly = row.assembly;
        config.blocking = row.blocking;
        config.leftover_recovery = row.recovery;
        // All five flags are compared at once, so a list built without need fails the row just as
        // a missing one does.
        EXPECT_EQ(evidence_selection(config), row.expected) << row.name;
    }
}

TEST(UCTEvidence, MeasurementFirstBuildsNoCloudsOnRealTracklets) {
    const auto tracklets = load_real();
    ASSERT_EQ(tracklets.size(), 3u);
    const auto config = UCTCandidateGroupingConfig::measurement_first();
    // The empty fourth argument makes the builder fit the tracklets itself. The final false leaves
    // the minimum tracklet count for spreads in force.
    auto evidence = build_grouping_evidence(tracklets, config, count_tracklet_ids(tracklets), std::nullopt, false);
    ASSERT_TRUE(evidence);
    EXPECT_TRUE(evidence->excluded.empty());
    EXPECT_FALSE(evidence->clouds.has_value());
    EXPECT_FALSE(evidence->spreads.has_value());
    EXPECT_TRUE(evidence->orbit_poles.empty());
    ASSERT_TRUE(evidence->motion_models.has_value());
    // measurement_first is used here with its own assembly, and that assembly asks for fit-check
    // scatters, unlike the chaining used in other tests.
    ASSERT_EQ(evidence->fit_check_scatters.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(evidence->fits[i].has_value());
        EXPECT_TRUE((*evidence->motion_models)[i].has_value());
        // Five detections 10 s apart.
        EXPECT_TRUE(evidence->keys[i].has_cadence);
        EXPECT_NEAR(evidence->keys[i].median_cadence, 10.0, 1e-9);
        // One-arcsecond noise: the scatter never drops below the sensor sigma.
        EXPECT_GE(evidence->fit_check_scatters[i].angular_scatter, kArcsecond);
        // Exact equality holds because the scatter carries the key's rate unchanged; a finite,
        // non-negative rate is not altered on the way.
        EXPECT_EQ(evidence->fit_check_scatters[i].rate, evidence->keys[i].max_apparent_rate);
    }
    // GEO objects crawl at about 15″/s; the ISS seen at 1000 km sweeps degrees per second.
    EXPECT_LT(evidence->keys[0].max_apparent_rate, 1e-4);
    // The two bounds are a factor of 50 apart: 15″/s is about 7.3e-5 rad/s, just under 1e-4, while
    // 5e-3 rad/s is about 0.29° per second.
    EXPECT_GT(evidence->keys[2].max_apparent_rate, 5e-3);
}

// Clouds are built for any count tried here, but spreads need three valid tracklets unless the
// last argument forces them. The same configuration is run with three, with two, and with two
// forced.
TEST(UCTEvidence, ParticleScoringBuildsCloudsSpreadsOnlyFromThreeValidTracklets) {
    const auto tracklets = load_real();
    const auto config = UCTCandidateGroupingConfig::default_config();

    auto three = build_grouping_evidence(tracklets, config, count_tracklet_ids(tracklets), std::nullopt, false);
    ASSERT_TRUE(three);
    ASSERT_TRUE(three->clouds.has_value());
    ASSERT_TRUE(three->spreads.has_value());
    EXPECT_FALSE(three->motion_models.has_value());
    EXPECT_TRUE(three->fit_check_scatters.empty());
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& cloud = (*three->clouds)[i];
        ASSERT_TRUE(cloud.has_value());
        EXPECT_FALSE(cloud->is_empty());
        // A cloud depends on nothing but the fit, the bounds and the sampling, so building it
        // again must give an equal one. Any state carried between calls would break this
        // comparison.
        EXPECT_EQ(*cloud, evidence_cloud(*three->fits[i], config.ar_bounds, config.ar_sampling));
        ASSERT_TRUE((*three->spreads)[i].has_value());
        EXPECT_EQ(*(*three->spreads)[i], cloud_spread(*cloud, kGroupingMu));
    }

    // The span looks at the first two tracklets without copying them, so the vector must outlive
    // it. The ids are counted over the same span to match what the builder receives.
    const std::span<const Tracklet> two(tracklets.data(), 2);
    auto without = build_grouping_evidence(two, config, count_tracklet_ids(two), std::nullopt, false);
    ASSERT_TRUE(without);
    EXPECT_TRUE(without->clouds.has_value());
    EXPECT_FALSE(without->spreads.has_value());
    auto forced = build_grouping_evidence(two, config, count_tracklet_ids(two), std::nullopt, true);
    ASSERT_TRUE(forced);
    ASSERT_TRUE(forced->spreads.has_value());
    EXPECT_EQ(forced->spreads->size(), 2u);
}

TEST(UCTEvidence, OrbitPolesFromTheCloudsUnderThePoleScope) {
    const auto tracklets = load_real();
    // Chaining with measurement scoring asks for neither clouds nor scatters, so the clouds found
    // below can come only from the orbit-pole scope set on the next line.
    auto config = measurement_space(UCTSpanAssembly::chaining());
    config.blocking = UCTPairBlocking::sky_rate_time_or_orbit_pole();
    auto evidence = build_grouping_evidence(tracklets, config, count_tracklet_ids(tracklets), std::nullopt, false);
    ASSERT_TRUE(evidence);
    ASSERT_TRUE(evidence->clouds.has_value());
    EXPECT_FALSE(evidence->spreads.has_value());  // MeasurementSpace compares no particles
    ASSERT_EQ(evidence->orbit_poles.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(evidence->orbit_poles[i], orbit_pole_cap((*evidence->clouds)[i]->hypotheses));
        // The equality above says only that both sides agree, so the presence of a pole is
        // asserted as well.
        ASSERT_TRUE(evidence->orbit_poles[i].has_value());
    }
}

TEST(UCTEvidence, ParallelCloudsEqualSerialOnes) {
    // 33 tracklets pass the parallel threshold of clouds and spreads; each entry must equal the
    // one built alone.
    const auto real = load_real();
    std::vector<Tracklet> many;
    for (std::size_t i = 0; i < 33; ++i) {
        Tracklet t = real[i % 3];
        // The suffix keeps the ids distinct: each real tracklet appears 11 times, and repeated ids
        // would put all 33 copies into the excluded set.
        t.id += "-" + std::to_string(i);
        many.push_back(std::move(t));
    }
    const auto config = UCTCandidateGroupingConfig::default_config();
    auto evidence = build_grouping_evidence(many, config, count_tracklet_ids(many), std::nullopt, false);
    ASSERT_TRUE(evidence);
    for (std::size_t i = 0; i < many.size(); ++i) {
        // The lone cloud starts from the fit the batch call produced, so this test compares cloud
        // and spread building and does not check the fitting.
        const HypothesisCloud alone = evidence_cloud(*evidence->fits[i], config.ar_bounds, config.ar_sampling);
        // The list entry is optional and the right side is a plain cloud. An empty optional never
        // equals a value, so a missing entry fails here too.
        ASSERT_EQ((*evidence->clouds)[i], alone) << i;
        ASSERT_EQ((*evidence->spreads)[i], cloud_spread(alone, kGroupingMu)) << i;
    }
}

// ---- excluded set and views ------------------------------------------------------------------

TEST(UCTEvidence, DuplicateIdsAndFailedFitsAreExcluded) {
    auto tracklets = load_real();
    // Passing an element of the same vector to push_back is allowed by the standard library even
    // when the vector has to reallocate.
    tracklets.push_back(tracklets[1]);  // TDRS 3 twice: both occurrences leave
    // One observation fixes a direction but no angular rate, so its fit fails and the tracklet
    // leaves for a different reason than the duplicates.
    tracklets.push_back(tracklet("single", {observation(0.0, 1.0, 0.1)}));
    const auto config = UCTCandidateGroupingConfig::measurement_first();
    auto evidence = build_grouping_evidence(tracklets, config, count_tracklet_ids(tracklets), std::nullopt, false);
    ASSERT_TRUE(evidence);
    // The list is now real 0, 1, 2, the copy at 3 and the single at 4. The shared id removes 1 and
    // 3, the failed fit removes 4, and the indices come in ascending order.
    EXPECT_EQ(evidence->excluded.indices(), (std::vector<std::size_t>{1, 3, 4}));
    EXPECT_TRUE(evidence->fits[1].has_value());  // excluded whatever its fit
    EXPECT_FALSE(evidence->fits[4].has_value());
    // The evidence lists keep one entry per input tracklet, excluded ones included, so an index
    // means the same tracklet in each list. Without a fit the entry stays at its default or empty.
    EXPECT_EQ(evidence->keys[4], CadenceRateKey{});
    EXPECT_FALSE((*evidence->motion_models)[4].has_value());
    EXPECT_TRUE(evidence->is_valid(0));
    EXPECT_FALSE(evidence->is_valid(1));
    EXPECT_FALSE(evidence->is_valid(4));

    // A view holds pointers into the tracklets and the evidence, not copies, so both must outlive
    // it. The address comparisons below check this, and a list that was not built shows up as a
    // null pointer.
    auto view = evidence->view(tracklets, 0);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->tracklet, &tracklets[0]);
    EXPECT_EQ(view->fit, &*evidence->fits[0]);
    EXPECT_EQ(view->motion_model, &*(*evidence->motion_models)[0]);
    EXPECT_EQ(view->cloud, nullptr);
    EXPECT_EQ(view->spread, nullptr);
    EXPECT_EQ(view->cadence, std::optional<double>(evidence->keys[0].median_cadence));
    EXPECT_EQ(view->max_apparent_rate, evidence->keys[0].max_apparent_rate);
    // Asking for the view of a tracklet without a fit is reported as a broken invariant, not as an
    // empty view, so validity has to be checked before the call.
    auto unfitted = evidence->view(tracklets, 4);
    ASSERT_FALSE(unfitted);
    EXPECT_EQ(unfitted.error().message, "fit checked");
    EXPECT_EQ(unfitted.error().kind, GroupingFailure::Kind::Invariant);
}

TEST(UCTEvidence, PrecomputedFitsAreCopiedAndIdsMustBeCounted) {
    const auto tracklets = load_real();
    // All three entries start empty and only the first is filled. Entries 1 and 2 then count as
    // failed fits and are excluded; the builder does not fit them itself.
    std::vector<std::optional<TrackletFit>> fits(3);
    fits[0] = *tracklet_fitting::fit(tracklets[0]).value();
    fits[0]->right_ascension += 0.001;  // not what fitting would give
    const auto config = UCTCandidateGroupingConfig::measurement_first();
    auto evidence = build_grouping_evidence(tracklets, config, count_tracklet_ids(tracklets),
                                            std::span<const std::optional<TrackletFit>>(fits), false);
    ASSERT_TRUE(evidence);
    // The shift of 0.001 rad survives, which shows that the given fit was taken as it is and not
    // computed again.
    EXPECT_EQ(evidence->fits, fits);
    EXPECT_EQ(evidence->excluded.indices(), (std::vector<std::size_t>{1, 2}));

    TrackletIdCounts partial = count_tracklet_ids(tracklets);
    partial.erase(tracklets[2].id);
    // A tracklet whose id is absent from the counts fails the whole call. It is not treated as an
    // id seen once or zero times.
    auto missing = build_grouping_evidence(tracklets, config, partial, std::nullopt, false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "no entry found for key");
}

// ---- cadence-and-rate keys -------------------------------------------------------------------

TEST(UCTCadenceRateKey, GapsRatesAndTheirSkips) {
    const TrackletFit fit = fit_with_rates(0.5, 2e-5, 1e-5);
    // The cosine turns the right ascension rate into motion on the sky: 0.8776 × 2e-5 ≈ 1.755e-5,
    // combined with 1e-5 gives about 2.02e-5 rad/s.
    const double fit_rate = std::hypot(std::cos(0.5) * 2e-5, 1e-5);

    // One observation: no cadence, the fit's great-circle rate.
    auto single = cadence_rate_key(std::vector<Observation>{observation(0.0, 1.0, 0.5)}, fit);
    ASSERT_TRUE(single);
    EXPECT_FALSE(single->has_cadence);
    EXPECT_EQ(single->max_apparent_rate, fit_rate);

    // Gaps 10, 40, 20, 30 s: the upper middle, 30 s. The 40 s step moves 4e-3 rad in declination
    // (1e-4 rad/s), the fastest pair.
    const std::vector<Observation> cadence{observation(0.0, 1.0, 0.5), observation(10.0, 1.0, 0.5001),
                                           observation(50.0, 1.0, 0.5041), observation(70.0, 1.0, 0.5042),
                                           observation(100.0, 1.0, 0.5043)};
    // The pair rates are 1e-5, 1e-4, 5e-6 and 3.3e-6 rad/s. The fit's 2.02e-5 takes part in the
    // same maximum and would win without the second pair.
    auto key = cadence_rate_key(cadence, fit);
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->has_cadence);
    EXPECT_NEAR(key->median_cadence, 30.0, 1e-9);
    EXPECT_NEAR(key->max_apparent_rate, 1e-4, 1e-12);

    // Two observations at one epoch: that gap and that pair's rate are skipped; a pair with a
    // missing declination gives a gap but no rate.
    const std::vector<Observation> skips{observation(0.0, 1.0, 0.5), observation(0.0, 2.0, 0.5),
                                         observation(10.0, 2.0, std::nullopt), observation(20.0, 2.5, 0.5)};
    // Only neighbours form pairs. Joining the second and fourth observations across the one
    // without declination would give about 0.022 rad/s, far above the fit's rate, so the exact
    // match below rules that out.
    auto skipped = cadence_rate_key(skips, fit);
    ASSERT_TRUE(skipped);
    EXPECT_TRUE(skipped->has_cadence);
    EXPECT_NEAR(skipped->median_cadence, 10.0, 1e-9);
    EXPECT_EQ(skipped->max_apparent_rate, fit_rate);

    // A fit rate that is not finite starts from 0.
    auto nan_fit =
        cadence_rate_key(std::vector<Observation>{observation(0.0, 1.0, 0.5)}, fit_with_rates(0.5, std::nan(""), 0.0));
    ASSERT_TRUE(nan_fit);
    // Comparisons with NaN are false, so a running maximum started from NaN could stay there. With
    // one observation no pair can raise the value, and the starting 0 is what remains.
    EXPECT_EQ(nan_fit->max_apparent_rate, 0.0);
}

// ---- fit-check scatter -----------------------------------------------------------------------

TEST(UCTFitCheckScatter, RobustResidualAboutTheQuadraticTrack) {
    // Right ascension exactly linear, declination alternating ±e about a constant at normalised
    // times −1, −½, 0, ½, 1: the least-squares quadratic leaves residuals (8, −32, 48, −32, 8)/35·e,
    // whose upper median magnitude is 32/35·e.
    const double e = 1e-4;
    std::vector<Observation> observations;
    for (int k = 0; k < 5; ++k) {
        const double t = 10.0 * k;
        // The sigma of 1e-6 lies far below the expected scatter, so the floor does not hide the
        // result of the residuals.
        observations.push_back(observation(t, 1.0 + 1e-5 * t, 0.3 + (k % 2 == 0 ? e : -e), 1e-6));
    }
    const Tracklet alternating = tracklet("alternating", observations);
    auto scatter = fit_check_scatter(alternating, 2e-5);
    ASSERT_TRUE(scatter);
    // The residual magnitudes sort to 8, 8, 32, 32, 48 in units of e/35, with 32 in the middle.
    // The factor 1.4826 turns a median absolute deviation into a Gaussian sigma, giving about
    // 1.356e-4 rad.
    EXPECT_NEAR(scatter->angular_scatter, 1.4826 * 32.0 / 35.0 * e, 1e-12);
    EXPECT_EQ(scatter->rate, 2e-5);

    // A smooth track: the median sigma floors the scatter.
    std::vector<Observation> smooth;
    // Right ascension is linear and declination exactly quadratic in k, so the fitted track leaves
    // little more than rounding and the sigma of 3e-6 decides the scatter.
    for (int k = 0; k < 5; ++k) smooth.push_back(observation(10.0 * k, 1.0 + 1e-5 * k, 0.3 + 1e-6 * k * k, 3e-6));
    auto floor = fit_check_scatter(tracklet("smooth", smooth), std::nan(""));
    ASSERT_TRUE(floor);
    EXPECT_EQ(floor->angular_scatter, 3e-6);
    EXPECT_EQ(floor->rate, 0.0);

    // A missing declination: no samples, the median sigma; sensors without noise count one
    // arcsecond (the upper middle of 2e-6, 1″, 1″, 1″).
    std::vector<Observation> gapped{observation(0.0, 1.0, 0.3, 2e-6), observation(10.0, 1.0, 0.3, std::nullopt),
                                    observation(20.0, 1.0, std::nullopt, std::nullopt),
                                    observation(30.0, 1.0, 0.3, -1.0)};
    // A noise of −1 counts as absent, just like an empty one. The rate argument follows a similar
    // rule: NaN, a negative value and infinity each become 0 in these calls.
    auto missing = fit_check_scatter(tracklet("gapped", gapped), -1.0);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->angular_scatter, kArcsecond);
    EXPECT_EQ(missing->rate, 0.0);
    // With no observations there is no sigma to take a median of, so the scatter falls back to one
    // arcsecond instead of failing.
    auto empty = fit_check_scatter(tracklet("empty", {}), INFINITY);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->angular_scatter, kArcsecond);
    EXPECT_EQ(empty->rate, 0.0);
}

// ---- member observations ---------------------------------------------------------------------

TEST(UCTEvidence, MemberObservationsInMemberOrder) {
    const auto tracklets = load_real();
    // The members are given in descending order on purpose of the check: five observations of
    // tracklet 2 must come before the five of tracklet 0, so sorting the members would fail.
    const std::vector<std::size_t> members{2, 0};
    const auto observations = member_observations(tracklets, members);
    ASSERT_EQ(observations.size(), 10u);
    EXPECT_EQ(observations[0], tracklets[2].observations[0]);
    EXPECT_EQ(observations[4], tracklets[2].observations[4]);
    EXPECT_EQ(observations[5], tracklets[0].observations[0]);
    EXPECT_TRUE(member_observations(tracklets, {}).empty());
}

}  // namespace test_uct_evidence
}  // namespace
}  // namespace velunor::estimation::uct
