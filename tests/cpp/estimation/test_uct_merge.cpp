// Merge checks and leftover recovery: the union fit check against an independent least-squares
// recomputation (QR fit, hat-matrix leverage), its no-result cases, the joint-fit verification's
// outcome codes (missing and empty clouds, no usable seed, a verified union of one satellite's two
// radar passes and a contradicted union of two satellites), the verification tally, and the main
// paths of leftover recovery with a recording verifier.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "estimation/uct/folded_samples.hpp"
#include "estimation/uct/grouping_config.hpp"
#include "estimation/uct/grouping_evidence.hpp"
#include "estimation/uct/leftover_recovery.hpp"
#include "estimation/uct/merge_checks.hpp"
#include "estimation/uct/pair_scoring_runners.hpp"
#include "filter_scenario.hpp"
#include "frames_fixtures.hpp"
#include "fresh_process.hpp"
#include "uct_fixtures.hpp"

namespace velunor::estimation::uct {
namespace {
namespace test_uct_merge {

using time::ModifiedJulianDate;
using time::TimeSpan;
using time::TimeSystem;

constexpr ModifiedJulianDate kOrigin{60000, 0, TimeSystem::UTC};
constexpr double kArcsec = 4.848136811095359e-6;

ModifiedJulianDate at(double seconds) { return time::add_span(kOrigin, TimeSpan::from_seconds(seconds)); }

Observation angles(std::string id, double t, std::optional<double> ra, std::optional<double> dec,
                   std::optional<double> noise = std::nullopt) {
    Observation o;
    o.id = std::move(id);
    o.sensor.angular_noise = noise;
    o.topocentric_state.epoch = at(t);
    o.topocentric_state.elements.right_ascension = ra;
    o.topocentric_state.elements.declination = dec;
    o.topocentric_state.origin_state.epoch = at(t);
    return o;
}

Tracklet tracklet(std::string id, std::vector<Observation> observations) {
    return testing::uct::make_tracklet(std::move(id), "s", std::move(observations));
}

// ---- Verification tally ---------------------------------------------------------------------

TEST(VerificationTally, CountsDerivedValuesAndText) {
    UCTVerificationTally tally;
    EXPECT_TRUE(tally.is_empty());
    EXPECT_EQ(tally.evidence_starved_fraction(), std::nullopt);
    for (const auto outcome :
         {VerificationOutcome::Verified, VerificationOutcome::Verified, VerificationOutcome::Unhypothesizable,
          VerificationOutcome::EmptyRegion, VerificationOutcome::Unverifiable, VerificationOutcome::Contradicted,
          VerificationOutcome::Contradicted, VerificationOutcome::Contradicted}) {
        tally.count(outcome);
    }
    EXPECT_EQ(tally, (UCTVerificationTally{2, 1, 1, 1, 3}));
    EXPECT_EQ(tally.total(), 8u);
    EXPECT_EQ(tally.refused(), 6u);
    EXPECT_FALSE(tally.is_empty());
    EXPECT_DOUBLE_EQ(*tally.evidence_starved_fraction(), 0.5);
    EXPECT_EQ(repr(tally),
              "UCTVerificationTally(verified=2, unhypothesizable=1, empty_region=1, unverifiable=1, contradicted=3)");
    // Codes in tally order, each naming its field.
    EXPECT_EQ(static_cast<int>(VerificationOutcome::Contradicted), 4);
    EXPECT_EQ(tally_field_name(VerificationOutcome::EmptyRegion), "empty_region");
    UCTVerificationTally verified_only{5, 0, 0, 0, 0};
    EXPECT_EQ(verified_only.evidence_starved_fraction(), std::nullopt);
}

// ---- Union fit check ------------------------------------------------------------------------

// The check's statistic recomputed independently: the quadratics by QR on the design matrix, the
// leverage as the hat-matrix diagonal, then the variance and residual rules.
struct Expected {
    double statistic;
    std::vector<std::pair<std::size_t, double>> members;
};

Expected recompute(const std::vector<FoldedAngularSample>& samples, const std::vector<FitCheckScatter>& scatters,
                   double k_sigma) {
    const auto n = static_cast<Eigen::Index>(samples.size());
    double tmin = samples.front().time, tmax = samples.front().time;
    for (const auto& s : samples) tmin = std::min(tmin, s.time), tmax = std::max(tmax, s.time);
    const double centre = (tmin + tmax) / 2, half = (tmax - tmin) / 2;
    Eigen::MatrixXd design(n, 3);
    Eigen::VectorXd ra(n), dec(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        const double x = (samples[i].time - centre) / half;
        design.row(i) << 1.0, x, x * x;
        ra(i) = samples[i].right_ascension;
        dec(i) = samples[i].declination;
    }
    const Eigen::Vector3d a = design.colPivHouseholderQr().solve(ra);
    const Eigen::Vector3d d = design.colPivHouseholderQr().solve(dec);
    const Eigen::MatrixXd hat = design * (design.transpose() * design).inverse() * design.transpose();
    double total = 0.0;
    std::vector<std::tuple<std::size_t, double, int>> per;
    for (Eigen::Index i = 0; i < n; ++i) {
        const auto& s = samples[i];
        const double lever = std::abs(s.time - centre);
        const double r = scatters[s.member].rate, sc = scatters[s.member].angular_scatter;
        const double c = std::min(r * lever, 7.5 * r * r * lever * lever) / k_sigma;
        const double v = sc * sc * (1 + hat(i, i)) + s.sigma * s.sigma + c * c;
        const Eigen::Vector3d row = design.row(i);
        const double rho =
            std::hypot((s.right_ascension - a.dot(row)) * std::cos(s.declination), s.declination - d.dot(row));
        total += rho * rho / v;
        auto it = std::find_if(per.begin(), per.end(), [&](const auto& e) { return std::get<0>(e) == s.member; });
        if (it == per.end()) {
            per.emplace_back(s.member, rho * rho / v, 1);
        } else {
            std::get<1>(*it) += rho * rho / v;
            ++std::get<2>(*it);
        }
    }
    std::sort(per.begin(), per.end());
    Expected e{std::sqrt(total / static_cast<double>(n)), {}};
    for (const auto& [m, sum, count] : per) e.members.emplace_back(m, std::sqrt(sum / count));
    return e;
}

// Two tracklets on one slightly curved track with a few arcseconds of scatter, and a third whose
// observations zig-zag 40 arcseconds about it.
std::vector<Tracklet> track_tracklets() {
    const auto ra = [](double t) { return 1.0 + 2e-5 * t + 1e-11 * t * t; };
    const auto dec = [](double t) { return 0.3 - 1e-5 * t; };
    const double wiggle[] = {3, -2, 1, -4, 2};
    std::vector<Observation> a, b, c;
    for (int k = 0; k < 5; ++k) {
        const double t = 10.0 * k;
        a.push_back(angles("a" + std::to_string(k), t, ra(t) + wiggle[k] * kArcsec, dec(t), 2 * kArcsec));
        const double u = 1200.0 + 10.0 * k;
        b.push_back(angles("b" + std::to_string(k), u, ra(u), dec(u) - wiggle[k] * kArcsec, std::nullopt));
        const double w = 600.0 + 10.0 * k;
        c.push_back(angles("c" + std::to_string(k), w, ra(w) + (k % 2 == 0 ? 2e-4 : -2e-4), dec(w), 1 * kArcsec));
    }
    return {tracklet("ta", a), tracklet("tb", b), tracklet("tc", c)};
}

TEST(UnionFitCheck, MatchesAnIndependentLeastSquaresRecomputation) {
    const auto tracklets = track_tracklets();
    const std::vector<FitCheckScatter> scatters{{3 * kArcsec, 2e-5}, {1 * kArcsec, 0.0}, {2 * kArcsec, 3e-5}};
    for (const std::vector<std::size_t>& members :
         {std::vector<std::size_t>{0, 1}, std::vector<std::size_t>{1, 0}, std::vector<std::size_t>{2, 0, 1}}) {
        const double k_sigma = 5.0;
        const auto check = grouping::check_union_fit(tracklets, members, scatters, k_sigma).value();
        ASSERT_TRUE(check.has_value());
        const auto samples = folded_angular_samples(tracklets, members).value().value();
        const Expected expected = recompute(samples, scatters, k_sigma);
        EXPECT_NEAR(check->statistic, expected.statistic, 1e-9 * expected.statistic);
        ASSERT_EQ(check->member_residuals.size(), expected.members.size());
        for (std::size_t i = 0; i < expected.members.size(); ++i) {
            EXPECT_EQ(check->member_residuals[i].first, expected.members[i].first);
            EXPECT_NEAR(check->member_residuals[i].second, expected.members[i].second,
                        1e-9 * expected.members[i].second);
        }
    }
    // The two tracklets of one track pass at five sigma; the one that leaves it is the worst member.
    const auto together = grouping::check_union_fit(tracklets, std::vector<std::size_t>{0, 1}, scatters, 5.0).value();
    EXPECT_LE(together->statistic, 5.0);
    const auto with_outlier =
        grouping::check_union_fit(tracklets, std::vector<std::size_t>{0, 1, 2}, scatters, 5.0).value();
    EXPECT_GT(with_outlier->statistic, 5.0);
    const auto worst = std::max_element(with_outlier->member_residuals.begin(), with_outlier->member_residuals.end(),
                                        [](const auto& x, const auto& y) { return x.second < y.second; });
    EXPECT_EQ(worst->first, 2u);
}

// A sample at the centre time has no lever and so no curvature allowance: with a huge rate the
// other samples' residuals vanish into their allowance while the centre sample's does not.
TEST(UnionFitCheck, CentreSampleHasNoCurvatureAllowance) {
    // Five samples symmetric about t = 20 s; only the centre one is off a straight track.
    std::vector<Observation> obs;
    for (int k = 0; k < 5; ++k) {
        const double t = 10.0 * k;
        obs.push_back(angles("o" + std::to_string(k), t, 1.0 + 1e-5 * t + (k == 2 ? 1e-4 : 0.0), 0.0, 1 * kArcsec));
    }
    const std::vector<Tracklet> tracklets{tracklet("t", obs)};
    const std::vector<std::size_t> members{0};
    const std::vector<FitCheckScatter> slow{{1 * kArcsec, 0.0}};
    const std::vector<FitCheckScatter> fast{{1 * kArcsec, 1.0}};
    const auto at_rest = grouping::check_union_fit(tracklets, members, slow, 5.0).value().value();
    const auto moving = grouping::check_union_fit(tracklets, members, fast, 5.0).value().value();
    const auto samples = folded_angular_samples(tracklets, members).value().value();
    EXPECT_NEAR(moving.statistic, recompute(samples, fast, 5.0).statistic, 1e-9 * moving.statistic);
    EXPECT_LT(moving.statistic, at_rest.statistic);
    EXPECT_GT(moving.statistic, 1.0);  // the centre sample keeps its full residual
}

TEST(UnionFitCheck, NoResultCases) {
    const std::vector<FitCheckScatter> scatters{{kArcsec, 0.0}, {kArcsec, 0.0}};
    const std::vector<std::size_t> both{0, 1};
    // Fewer than three samples.
    const std::vector<Tracklet> two{tracklet("a", {angles("a0", 0, 1.0, 0.1)}),
                                    tracklet("b", {angles("b0", 30, 1.0, 0.1)})};
    EXPECT_EQ(grouping::check_union_fit(two, both, scatters, 5.0).value(), std::nullopt);
    // Every sample at one folded time (one sidereal day apart folds onto the first).
    const std::vector<Tracklet> coincident{tracklet("a", {angles("a0", 0, 1.0, 0.1), angles("a1", 0, 1.0, 0.1)}),
                                           tracklet("b", {angles("b0", 86164.0905, 1.0, 0.1)})};
    EXPECT_EQ(grouping::check_union_fit(coincident, both, scatters, 5.0).value(), std::nullopt);
    // An observation without declination.
    const std::vector<Tracklet> missing{tracklet("a", {angles("a0", 0, 1.0, 0.1), angles("a1", 10, 1.0, std::nullopt)}),
                                        tracklet("b", {angles("b0", 20, 1.0, 0.1)})};
    EXPECT_EQ(grouping::check_union_fit(missing, both, scatters, 5.0).value(), std::nullopt);
    // A variance of zero: no scatter, no sigma, no allowance.
    std::vector<Observation> exact;
    for (int k = 0; k < 4; ++k) exact.push_back(angles("e" + std::to_string(k), 10.0 * k, 1.0, 0.1, std::nullopt));
    const std::vector<Tracklet> flat{tracklet("e", exact)};
    const std::vector<FitCheckScatter> zero{{0.0, 0.0}};
    // The default sigma still applies to the observations, so the variance stays positive...
    EXPECT_TRUE(grouping::check_union_fit(flat, std::vector<std::size_t>{0}, zero, 5.0).value().has_value());
    // ...unless the scatter itself is not a number.
    const std::vector<FitCheckScatter> nan_scatter{{std::nan(""), 0.0}};
    EXPECT_EQ(grouping::check_union_fit(flat, std::vector<std::size_t>{0}, nan_scatter, 5.0).value(), std::nullopt);
}

// ---- Joint-fit verification -----------------------------------------------------------------

namespace fs = filter_scenario;

CovarianceMatrix inertial(double position_variance, double velocity_variance) {
    return fs::teme_diagonal(position_variance, velocity_variance);
}

// A cloud of one hypothesis: the satellite's state at `t` seconds after the scenario epoch, moved
// by `offset_km` along x, with a 1 km / 1 m/s covariance.
HypothesisCloud cloud_of(bodies::Satellite satellite, double t, double offset_km = 0.0) {
    auto state = satellite.get_state_at_epoch(fs::at(t), core::ReferenceFrame::TEME).value();
    state.position.inner[0] += offset_km;
    Hypothesis h;
    h.epoch = state.epoch;
    h.state = state;
    h.covariance = inertial(1.0, 1e-6);
    h.weight = 1.0;
    return HypothesisCloud{state.epoch, {h}};
}

Tracklet radar_tracklet(std::string id, std::vector<Observation> observations) {
    return testing::uct::make_tracklet(std::move(id), "radar", std::move(observations));
}

class JointFitVerification : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(velunor::testing::load_fixture_tables()); }
};

TEST_F(JointFitVerification, CloudOutcomesInOrder) {
    const auto truth = fs::truth();
    const std::vector<Tracklet> tracklets{radar_tracklet("a", fs::observe(truth, fs::every(0, 20, 5), "a")),
                                          radar_tracklet("b", fs::observe(truth, fs::every(600, 20, 5), "b")),
                                          radar_tracklet("c", fs::observe(truth, fs::every(900, 20, 5), "c"))};
    const std::vector<std::size_t> a{0}, b{1};
    GroupingEvidence evidence;
    EXPECT_EQ(grouping::verify_merge(tracklets, evidence, a, b, 0, 1, 100.0, 4).value(),
              VerificationOutcome::Unhypothesizable);
    // Endpoint a absent, b empty: absence is tested first.
    evidence.clouds =
        std::vector<std::optional<HypothesisCloud>>{std::nullopt, HypothesisCloud{}, cloud_of(truth, 900)};
    EXPECT_EQ(grouping::verify_merge(tracklets, evidence, a, b, 0, 1, 100.0, 4).value(),
              VerificationOutcome::Unhypothesizable);
    EXPECT_EQ(grouping::verify_merge(tracklets, evidence, b, a, 1, 0, 100.0, 4).value(),
              VerificationOutcome::Unhypothesizable);
    EXPECT_EQ(grouping::verify_merge(tracklets, evidence, b, std::vector<std::size_t>{2}, 1, 2, 100.0, 4).value(),
              VerificationOutcome::EmptyRegion);
    // Hypotheses without velocity give no particle, so no seed setup.
    HypothesisCloud still = cloud_of(truth, 0);
    still.hypotheses[0].state.velocity.reset();
    evidence.clouds = std::vector<std::optional<HypothesisCloud>>{still, cloud_of(truth, 600), cloud_of(truth, 900)};
    EXPECT_EQ(grouping::verify_merge(tracklets, evidence, a, b, 0, 1, 100.0, 4).value(),
              VerificationOutcome::Unverifiable);
    // No seed budget: no setup either, whatever the gate.
    evidence.clouds = std::vector<std::optional<HypothesisCloud>>{cloud_of(truth, 0), cloud_of(truth, 600)};
    EXPECT_EQ(grouping::verify_merge(tracklets, evidence, a, b, 0, 1, 100.0, 0).value(),
              VerificationOutcome::Unverifiable);
}

// A satellite and the one it becomes after a 50 m/s burn at 300 s, under the default force model
// with the Sun and Moon of tests/data/sun_moon (set before any table is read, so only in a process
// of its own); none when the state at the burn fails.
struct BurnPair {
    bodies::Satellite truth, other;
};
std::optional<BurnPair> satellites_around_a_burn() {
    ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_TEST_DATA_DIR "sun_moon", 1);
    ::setenv("VELUNOR_DATA_AUTO_UPDATE", "false", 1);
    const auto truth = bodies::Satellite{}.with_cartesian_state(fs::teme(0.0, fs::kR, fs::kV));
    auto burn = bodies::Satellite(truth).get_state_at_epoch(fs::at(300.0), core::ReferenceFrame::TEME);
    if (!burn) return std::nullopt;
    burn->velocity->inner[1] += 0.05;
    burn->velocity->inner[2] += 0.025;
    return BurnPair{truth, bodies::Satellite{}.with_cartesian_state(*burn)};
}

// One satellite's two passes fit one orbit within the gate; a union with the pass of a second
// satellite (the first after a 50 m/s burn) fits only with a large weighted RMS, which the gate
// contradicts. The satellites move under the default force model, the one the seed fits use.
std::string verified_and_contradicted() {
    const auto satellites = satellites_around_a_burn();
    if (!satellites) return "no state at the burn";
    const auto& [truth, other] = *satellites;
    const std::vector<Tracklet> tracklets{radar_tracklet("a", fs::observe(truth, fs::every(0, 20, 6), "a")),
                                          radar_tracklet("b", fs::observe(truth, fs::every(600, 20, 6), "b")),
                                          radar_tracklet("x", fs::observe(other, fs::every(600, 20, 6), "x"))};
    GroupingEvidence evidence;
    evidence.clouds = std::vector<std::optional<HypothesisCloud>>{cloud_of(truth, 50, 0.5), cloud_of(truth, 650, -0.5),
                                                                  cloud_of(other, 650, 0.3)};
    const std::vector<std::size_t> a{0}, b{1}, x{2};
    const auto same = grouping::verify_merge(tracklets, evidence, a, b, 0, 1, 9.0, 2);
    const auto different = grouping::verify_merge(tracklets, evidence, a, x, 0, 2, 9.0, 2);
    if (!same || !different) return "verification failed";
    std::string failure;
    if (*same != VerificationOutcome::Verified)
        failure += "same satellite: " + std::string(tally_field_name(*same)) + "; ";
    if (*different != VerificationOutcome::Contradicted) {
        failure += "two satellites: " + std::string(tally_field_name(*different));
    }
    return failure;
}

TEST(JointFitVerificationFits, VerifiedAndContradicted) { EXPECT_IN_FRESH_PROCESS(verified_and_contradicted); }

// Leftover recovery with the joint-fit verification itself: a span of two passes of one satellite
// (0 s and 600 s), a leftover pass of the same satellite between them and one of the satellite
// after the burn, each compatible with a span member. The first joins; the second's union fit is
// contradicted and it stays out.
std::string recovery_verifies_with_joint_fits() {
    const auto satellites = satellites_around_a_burn();
    if (!satellites) return "no state at the burn";
    const auto& [truth, other] = *satellites;
    const std::vector<Tracklet> tracklets{radar_tracklet("a", fs::observe(truth, fs::every(0, 20, 6), "a")),
                                          radar_tracklet("b", fs::observe(truth, fs::every(600, 20, 6), "b")),
                                          radar_tracklet("c", fs::observe(truth, fs::every(300, 20, 6), "c")),
                                          radar_tracklet("x", fs::observe(other, fs::every(400, 20, 6), "x"))};
    GroupingEvidence evidence;
    for (const double t : {50.0, 650.0, 350.0, 450.0}) {
        TrackletFit fit;
        fit.epoch = fs::at(t);
        evidence.fits.push_back(fit);
    }
    evidence.clouds = std::vector<std::optional<HypothesisCloud>>{cloud_of(truth, 50, 0.5), cloud_of(truth, 650, -0.5),
                                                                  cloud_of(truth, 350, 0.4), cloud_of(other, 450, 0.3)};
    UCTCandidateGroupingConfig config = UCTCandidateGroupingConfig::accuracy_first();
    config.leftover_recovery = UCTLeftoverRecovery{TimeSpan::from_seconds(3600.0), 9.0, 2};
    std::vector<std::vector<std::size_t>> groups{{0, 1}};
    const std::vector<ScoredPair> pairs{{PairVerdict::Kind::Compatible, 0.9, 1, 2},
                                        {PairVerdict::Kind::Compatible, 0.9, 1, 3}};
    const std::vector<std::size_t> excluded{2, 3};
    const auto outcome = grouping::recover_leftovers(tracklets, evidence, config, pairs, excluded, groups);
    if (!outcome) return "recovery failed: " + outcome.error().message;
    std::string failure;
    if (outcome->recovered != std::vector<std::size_t>{2}) failure += "recovered the wrong leftovers; ";
    if (groups != std::vector<std::vector<std::size_t>>{{0, 1, 2}}) failure += "the span did not grow by c; ";
    if (!(outcome->verification_seconds > 0.0)) failure += "no verification time";
    return failure;
}

TEST(LeftoverRecoveryFits, JoinsOnlyTheVerifiedLeftover) { EXPECT_IN_FRESH_PROCESS(recovery_verifies_with_joint_fits); }

// ---- Leftover recovery ----------------------------------------------------------------------

// Spans {s0a, s0b} and {s1a, s1b}, a singleton {lone}, and leftovers L1, L2; every tracklet has a
// two-observation window, spans end at 3600 s.
struct RecoveryFixture {
    std::vector<Tracklet> tracklets;
    GroupingEvidence evidence;
    std::vector<std::vector<std::size_t>> groups;
    std::vector<std::size_t> excluded;
    UCTCandidateGroupingConfig config;

    static constexpr std::size_t s0a = 0, s0b = 1, s1a = 2, s1b = 3, lone = 4, L1 = 5, L2 = 6;

    explicit RecoveryFixture(double leftover_offset = 3700.0) {
        const std::vector<std::pair<std::string, double>> specs{
            {"s0a", 0},   {"s0b", 3000},           {"s1a", 100},           {"s1b", 3000},
            {"lone", 10}, {"L1", leftover_offset}, {"L2", leftover_offset}};
        for (const auto& [id, t] : specs) {
            tracklets.push_back(tracklet(id, {angles(id + "-0", t, 1.0, 0.1), angles(id + "-1", t + 600, 1.0, 0.1)}));
            TrackletFit fit;
            fit.epoch = at(t + 300);
            evidence.fits.push_back(fit);
        }
        evidence.clouds = std::vector<std::optional<HypothesisCloud>>(specs.size());
        groups = {{s0a, s0b}, {s1a, s1b}, {lone}};
        excluded = {L1, L2};
        config.leftover_recovery = UCTLeftoverRecovery{TimeSpan::from_seconds(8 * 3600.0), 25.0, 8};
    }
};

ScoredPair compatible(std::size_t a, std::size_t b, double score) {
    return {PairVerdict::Kind::Compatible, score, a, b};
}
ScoredPair incompatible(std::size_t a, std::size_t b) { return {PairVerdict::Kind::Incompatible, 0.0, a, b}; }

struct VerifyCall {
    std::vector<std::size_t> span;
    std::vector<std::size_t> leftover;
    std::size_t best;
    std::size_t target;
    double gate;
    std::uint64_t max_pairs;
    bool operator==(const VerifyCall&) const = default;
};

struct RecordingVerifier {
    std::vector<VerifyCall> calls;
    VerificationOutcome answer = VerificationOutcome::Verified;
    Result<VerificationOutcome, GroupingFailure> operator()(std::span<const std::size_t> a,
                                                            std::span<const std::size_t> b, std::size_t best,
                                                            std::size_t target, double gate, std::uint64_t pairs) {
        calls.push_back({{a.begin(), a.end()}, {b.begin(), b.end()}, best, target, gate, pairs});
        return answer;
    }
};

grouping::LeftoverRecoveryOutcome run(RecoveryFixture& f, const std::vector<ScoredPair>& pairs,
                                      RecordingVerifier& verifier) {
    return grouping::recover_leftovers_with(f.tracklets, f.evidence, f.config, pairs, f.excluded, f.groups, verifier)
        .value();
}

TEST(LeftoverRecovery, JoinsTheVerifiedSpanAndKeepsItSortedById) {
    RecoveryFixture f;
    RecordingVerifier verifier;
    // Equal best scores: the member with the smaller id is the endpoint. The pair's orientation
    // does not matter.
    const auto outcome = run(f, {compatible(f.s0b, f.L1, 0.9), compatible(f.L1, f.s0a, 0.9)}, verifier);
    EXPECT_EQ(outcome.recovered, (std::vector<std::size_t>{f.L1}));
    EXPECT_EQ(f.groups[0], (std::vector<std::size_t>{f.L1, f.s0a, f.s0b}));  // "L1" < "s0a" by bytes
    ASSERT_EQ(verifier.calls.size(), 1u);
    EXPECT_EQ(verifier.calls[0], (VerifyCall{{f.s0a, f.s0b}, {f.L1}, f.s0a, f.L1, 25.0, 8}));
}

TEST(LeftoverRecovery, GuardsFailClosed) {
    struct Case {
        const char* name;
        std::vector<ScoredPair> pairs;
        VerificationOutcome answer = VerificationOutcome::Verified;
        std::size_t verifications = 0;
    };
    const RecoveryFixture ids;
    const std::vector<Case> cases{
        {"only a singleton partner", {compatible(ids.lone, ids.L1, 0.95)}},
        {"a member of the span contradicts it", {compatible(ids.s0a, ids.L1, 0.9), incompatible(ids.s0b, ids.L1)}},
        {"two spans closer than the margin", {compatible(ids.s0a, ids.L1, 0.82), compatible(ids.s1a, ids.L1, 0.80)}},
        {"verification refuses", {compatible(ids.s0a, ids.L1, 0.9)}, VerificationOutcome::Unverifiable, 1},
        {"verification contradicts", {compatible(ids.s0a, ids.L1, 0.9)}, VerificationOutcome::Contradicted, 1},
        {"a pair between two spans' members is no leftover", {compatible(ids.s0a, ids.s1a, 0.9)}},
    };
    for (const Case& c : cases) {
        RecoveryFixture f;
        RecordingVerifier verifier;
        verifier.answer = c.answer;
        const auto before = f.groups;
        const auto outcome = run(f, c.pairs, verifier);
        EXPECT_TRUE(outcome.recovered.empty()) << c.name;
        EXPECT_EQ(f.groups, before) << c.name;
        EXPECT_EQ(verifier.calls.size(), c.verifications) << c.name;
    }
}

TEST(LeftoverRecovery, RunsOnlyWhenConfiguredWithClouds) {
    const std::vector<ScoredPair> pairs{compatible(0, 5, 0.9)};
    {
        RecoveryFixture f;
        f.config.leftover_recovery.reset();
        RecordingVerifier verifier;
        EXPECT_TRUE(run(f, pairs, verifier).recovered.empty());
        EXPECT_TRUE(verifier.calls.empty());
    }
    {
        RecoveryFixture f;
        f.evidence.clouds.reset();
        RecordingVerifier verifier;
        EXPECT_TRUE(run(f, pairs, verifier).recovered.empty());
        EXPECT_TRUE(verifier.calls.empty());
    }
}

// A fit epoch 2 h after the span's last observation (spans end at 3600 s) is within 8 h and beyond 1 h.
TEST(LeftoverRecovery, ExtrapolationLimit) {
    for (const auto& [limit, recovered] : {std::pair{8 * 3600.0, true}, std::pair{3600.0, false}}) {
        RecoveryFixture f(3600.0 + 7200.0 - 300.0);
        f.config.leftover_recovery->max_extrapolation = TimeSpan::from_seconds(limit);
        RecordingVerifier verifier;
        const auto outcome = run(f, {compatible(f.s0a, f.L1, 0.9)}, verifier);
        EXPECT_EQ(outcome.recovered.size(), recovered ? 1u : 0u) << limit;
    }
}

// The margin picks between spans: 0.9 against 0.8 clears 0.05 and only the chosen span is
// verified; a margin of 0 never blocks, the equal means then ordered by the span's smallest id.
TEST(LeftoverRecovery, MarginChoosesTheSpan) {
    {
        RecoveryFixture f;
        RecordingVerifier verifier;
        const auto outcome = run(
            f, {compatible(f.s0a, f.L1, 0.8), compatible(f.s1b, f.L1, 0.9), compatible(f.s1a, f.L1, 0.9)}, verifier);
        EXPECT_EQ(outcome.recovered, (std::vector<std::size_t>{f.L1}));
        ASSERT_EQ(verifier.calls.size(), 1u);
        EXPECT_EQ(verifier.calls[0].span, (std::vector<std::size_t>{f.s1a, f.s1b}));
    }
    {
        RecoveryFixture f;
        f.config.ambiguity_score_margin = 0.0;
        RecordingVerifier verifier;
        const auto outcome = run(f, {compatible(f.s1a, f.L1, 0.8), compatible(f.s0a, f.L1, 0.8)}, verifier);
        EXPECT_EQ(outcome.recovered, (std::vector<std::size_t>{f.L1}));
        ASSERT_EQ(verifier.calls.size(), 1u);
        EXPECT_EQ(verifier.calls[0].span, (std::vector<std::size_t>{f.s0a, f.s0b}));  // "s0a" < "s1a"
    }
}

// Two leftovers with equal means for one span that contradict each other: the smaller id joins.
// Without the contradiction both join.
TEST(LeftoverRecovery, ContradictingLeftoversDoNotShareASpan) {
    {
        RecoveryFixture f;
        RecordingVerifier verifier;
        const auto outcome =
            run(f, {compatible(f.s0a, f.L2, 0.9), compatible(f.s0a, f.L1, 0.9), incompatible(f.L1, f.L2)}, verifier);
        EXPECT_EQ(outcome.recovered, (std::vector<std::size_t>{f.L1}));
        EXPECT_EQ(f.groups[0], (std::vector<std::size_t>{f.L1, f.s0a, f.s0b}));
        EXPECT_EQ(verifier.calls.size(), 2u);
    }
    {
        RecoveryFixture f;
        RecordingVerifier verifier;
        const auto outcome = run(f, {compatible(f.s0a, f.L2, 0.9), compatible(f.s0a, f.L1, 0.7)}, verifier);
        EXPECT_EQ(outcome.recovered, (std::vector<std::size_t>{f.L1, f.L2}));
        EXPECT_EQ(f.groups[0], (std::vector<std::size_t>{f.L1, f.L2, f.s0a, f.s0b}));
    }
}

}  // namespace test_uct_merge
}  // namespace
}  // namespace velunor::estimation::uct
