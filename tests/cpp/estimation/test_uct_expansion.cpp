// Expansion of refined UCT candidates over the unassigned pool, the settlement of observations two
// candidates absorbed, and the admissible-region respawn fallback. The in-process suites use the
// two-body radar scenario of the filter suites (a second object 50 m/s apart shares the pool); the
// real-data suites run in a child process on the ASTRA 1KR, ASTRA 1N and EUTELSAT 36B arcs of
// tests/data/uct/geo_pairs.txt (python-sgp4 2.27 light-time angles with one-arcsecond seeded
// noise, TEME observers, the sets of 2026-05-30), reading the Earth-orientation, leap-second and
// Sun and Moon tables of those dates from tests/data/uct/fit_data.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "environment/keplerian_type.hpp"
#include "estimation/batch_least_squares.hpp"
#include "estimation/tracklet_formation_config.hpp"
#include "estimation/uct/ar_respawn.hpp"
#include "estimation/uct/claim_resolution.hpp"
#include "estimation/uct/expansion.hpp"
#include "estimation/uct/refinement.hpp"
#include "filter_scenario.hpp"
#include "frames_fixtures.hpp"
#include "fresh_process.hpp"
#include "uct_fixtures.hpp"

namespace velunor::estimation::uct {
namespace {
namespace test_uct_expansion {

using core::ReferenceFrame;
using elements::CartesianState;
using expansion::Claim;

std::vector<std::string> ids_of(std::span<const Observation> observations) {
    std::vector<std::string> out;
    for (const Observation& o : observations) out.push_back(o.id);
    return out;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

double separation(const elements::CartesianVector& a, const elements::CartesianVector& b) {
    return std::hypot(a.inner[0] - b.inner[0], a.inner[1] - b.inner[1], a.inner[2] - b.inner[2]);
}

// A two-body satellite at the truth's position moving at 12 km/s, above the escape speed.
bodies::Satellite escape_orbit(const std::string& id) {
    bodies::Satellite s = filter_scenario::two_body(filter_scenario::kR, {{0.1, 12.0, 1.0}});
    s.id = id;
    return s;
}

// Bitwise equality of two candidates' results (state, ids, chi-squared).
::testing::AssertionResult same_candidate(const UCTCandidate& a, const UCTCandidate& b) {
    if (a.associated_observation_ids != b.associated_observation_ids) return ::testing::AssertionFailure() << "ids";
    if (a.excluded_observation_ids != b.excluded_observation_ids) return ::testing::AssertionFailure() << "excluded";
    if (std::bit_cast<std::uint64_t>(a.post_fit_chi_squared) != std::bit_cast<std::uint64_t>(b.post_fit_chi_squared)) {
        return ::testing::AssertionFailure() << "chi2 " << a.post_fit_chi_squared << " vs " << b.post_fit_chi_squared;
    }
    if (a.satellite.cartesian_state != b.satellite.cartesian_state) return ::testing::AssertionFailure() << "state";
    if (a.satellite.id != b.satellite.id) return ::testing::AssertionFailure() << "satellite id";
    return ::testing::AssertionSuccess();
}

// The radar suites' gate: five sigma of a three-component statistic (range and the two angles),
// which the own object's noise never reaches and the other object's kilometres always exceed.
constexpr double kGate = 25.0;

// ---- The radar scenario (in process) -----------------------------------------------------------

// The scenario's epochs need the Earth-orientation and leap-second excerpts of tests/data/eop.
class UCTExpansionRadar : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(testing::load_fixture_tables()); }
};
using UCTClaimResolutionRadar = UCTExpansionRadar;
using UCTRespawnRadar = UCTExpansionRadar;

// A standard normal stream: SplitMix64 and the Box-Muller transform, the same on every platform.
class Normal {
public:
    explicit Normal(std::uint64_t seed) : state_(seed) {}
    double operator()() {
        const double u1 = (static_cast<double>(next() >> 11) + 0.5) * 0x1.0p-53;
        const double u2 = static_cast<double>(next() >> 11) * 0x1.0p-53;
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::acos(-1.0) * u2);
    }

private:
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    std::uint64_t state_;
};

// The observations with Gaussian noise of the radar's sigmas: 10 m in range, 1e-5 rad across the
// line of sight (a noise-free fit has no minimum to converge to at the solver's tolerance).
std::vector<Observation> noisy(std::vector<Observation> observations, std::uint64_t seed) {
    Normal normal(seed);
    const filter_scenario::RadarNoise sigma;
    for (Observation& o : observations) {
        auto& e = o.topocentric_state.elements;
        *e.range += sigma.range * normal();
        *e.right_ascension += sigma.angular * normal() / std::cos(*e.declination);
        *e.declination += sigma.angular * normal();
    }
    return observations;
}

// The truth observed every 60 s for 19 minutes (r-1 … r-20) and a second object, the truth after a
// 50 m/s along-track burn at the start, observed every 60 s from 600 s on (x-1 … x-10), both with
// seeded noise. The batch interleaves both objects by time; the candidate holds r-1 … r-10.
struct Radar {
    std::vector<Observation> own =
        noisy(filter_scenario::observe(filter_scenario::truth(), filter_scenario::every(0.0, 60.0, 20), "r-"), 1);
    std::vector<Observation> other =
        noisy(filter_scenario::observe(filter_scenario::after_burn(0.0, {{0.0, 0.05, 0.0}}),
                                       filter_scenario::every(600.0, 60.0, 10), "x-"),
              2);
    std::vector<Observation> batch;
    std::vector<Observation> pool;
    ObservationIndex index;

    Radar() {
        batch.assign(own.begin(), own.begin() + 10);
        for (std::size_t i = 0; i < 10; ++i) {
            batch.push_back(own[10 + i]);
            batch.push_back(other[i]);
        }
        pool.assign(batch.begin() + 10, batch.end());
        index = expansion::index_observations(batch);
    }
    Radar(const Radar&) = delete;  // the index points into `batch`

    std::vector<std::string> own_ids(std::size_t begin, std::size_t end) const {
        return ids_of(std::span(own).subspan(begin, end - begin));
    }

    // The candidate on r-1 … r-10 with a satellite 0.4 km and 0.5 m/s off the truth.
    UCTCandidate offset_candidate() const {
        UCTCandidate c;
        c.satellite = filter_scenario::offset_a_priori();
        c.satellite.id = "uct-1";
        c.associated_observation_ids = own_ids(0, 10);
        return c;
    }
    // That candidate refitted on its observations: the truth's orbit.
    UCTCandidate refined() const {
        auto refit = expansion::refit_with_observations(offset_candidate(), {}, index);
        EXPECT_TRUE(refit);
        return refit ? *refit : offset_candidate();
    }
};

TEST(UCTExpansionStatistic, SumsTheSensorNormalisedComponents) {
    ObservationResidual r;
    r.range = 0.02;           // /0.01 → 4
    r.angle = -3e-5;          // /1e-5 → 9
    r.range_rate = 1.0;       // no range-rate noise: no term
    r.right_ascension = 1.0;  // never a term
    r.declination = 1.0;      // never a term
    r.fdoa = 2.0;             // /0.5 → 16
    r.tdoa = 1e-3;            // zero noise: no term
    Observation o;
    o.sensor.range_noise = 0.01;
    o.sensor.angular_noise = 1e-5;
    o.sensor.fdoa_noise = 0.5;
    o.sensor.tdoa_noise = 0.0;
    o.sensor.angular_rate_noise = 1e-6;  // the residual has no angular rate
    const auto chi2 = expansion::association_chi_squared(o, r);
    ASSERT_TRUE(chi2);
    EXPECT_NEAR(*chi2, 4.0 + 9.0 + 16.0, 1e-12);
    // Only the angular-rate and TDOA rows: the one term there is.
    ObservationResidual rates;
    rates.angular_rate = 2e-6;
    rates.tdoa = 1e-3;
    o.sensor.tdoa_noise = 1e-3;
    EXPECT_NEAR(*expansion::association_chi_squared(o, rates), 4.0 + 1.0, 1e-12);
    // No row with both a component and a positive noise: no statistic.
    Observation silent;
    silent.sensor.range_noise = -1.0;
    silent.sensor.angular_noise = 0.0;
    EXPECT_FALSE(expansion::association_chi_squared(silent, r));
    EXPECT_FALSE(expansion::association_chi_squared(o, ObservationResidual{}));
}

TEST_F(UCTExpansionRadar, GradesAgainstThePredictedState) {
    const Radar s;
    bodies::Satellite truth = filter_scenario::truth();
    const Observation& o = s.own[12];
    const auto state = truth.get_state_at_epoch(o.topocentric_state.epoch, ReferenceFrame::TEME).value();
    const auto graded = expansion::grade_observation_against_candidate(o, "uct-9", state);
    ASSERT_TRUE(graded);
    ASSERT_TRUE(*graded);
    EXPECT_EQ((*graded)->association.observation_id, o.id);
    EXPECT_EQ((*graded)->association.satellite_id, "uct-9");
    EXPECT_EQ((*graded)->association.confidence, AssociationConfidence::High);
    EXPECT_LT(std::abs(*(*graded)->association.residual.range), 0.05);  // the 10 m noise
    const auto expected_grade = association::grade_residual((*graded)->association.residual);
    EXPECT_EQ((*graded)->score, expected_grade->score);

    // The same observation held in J2000 is carried into TEME first: the same residual.
    Observation j2000 = o;
    auto moved = elements::topocentric_state::to_frame(o.topocentric_state, ReferenceFrame::J2000);
    ASSERT_TRUE(moved) << moved.error();
    j2000.topocentric_state = *moved;
    const auto again = expansion::grade_observation_against_candidate(j2000, "uct-9", state);
    ASSERT_TRUE(again && *again);
    EXPECT_NEAR(*(*again)->association.residual.range, *(*graded)->association.residual.range, 1e-6);
    EXPECT_NEAR(*(*again)->association.residual.angle, *(*graded)->association.residual.angle, 1e-9);

    // A state 2000 km away grades nowhere: nothing. A state at another epoch: the residual's error.
    CartesianState far = state;
    far.position.inner[1] += 2000.0;
    const auto none = expansion::grade_observation_against_candidate(o, "uct-9", far);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    const auto other_epoch = truth.get_state_at_epoch(s.own[13].topocentric_state.epoch, ReferenceFrame::TEME).value();
    const auto failed = expansion::grade_observation_against_candidate(o, "uct-9", other_epoch);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "observation and expected state epochs must match");
}

TEST_F(UCTExpansionRadar, GateAcceptsUpToItsBoundInInputOrder) {
    const Radar s;
    // Predictions of the offset orbit: every statistic positive and distinct.
    bodies::Satellite offset = filter_scenario::offset_a_priori();
    std::vector<const Observation*> observations;
    std::vector<std::optional<CartesianState>> predicted;
    std::vector<double> statistic;
    for (const Observation& o : s.pool) {
        observations.push_back(&o);
        predicted.push_back(offset.get_state_at_epoch(o.topocentric_state.epoch, ReferenceFrame::TEME).value());
        const auto graded = expansion::grade_observation_against_candidate(o, "uct-1", *predicted.back());
        ASSERT_TRUE(graded && *graded);
        statistic.push_back(*expansion::association_chi_squared(o, (*graded)->association.residual));
    }
    const std::size_t pick = 5;
    const double bound = statistic[pick];
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < statistic.size(); ++i) {
        if (statistic[i] <= bound) expected.push_back(s.pool[i].id);
    }
    ASSERT_GT(expected.size(), 1u);
    ASSERT_LT(expected.size(), s.pool.size());
    for (const std::size_t splits : {1u, 3u, 40u}) {
        // A statistic equal to the gate passes; one ulp lower it does not.
        EXPECT_EQ(ids_of(expansion::gate_observations(observations, predicted, "uct-1", bound, splits)), expected);
        const auto below =
            expansion::gate_observations(observations, predicted, "uct-1", std::nextafter(bound, 0.0), splits);
        EXPECT_EQ(below.size(), expected.size() - 1);
        const auto below_ids = ids_of(below);
        EXPECT_EQ(std::count(below_ids.begin(), below_ids.end(), s.pool[pick].id), 0);
    }
    // Without a prediction, or without a positive noise for any component, never accepted; a NaN
    // gate accepts nothing.
    auto unpredicted = predicted;
    unpredicted[pick].reset();
    EXPECT_EQ(expansion::gate_observations(observations, unpredicted, "uct-1", bound).size(), expected.size() - 1);
    Observation silent = s.pool[pick];
    silent.sensor.range_noise = 0.0;
    silent.sensor.angular_noise.reset();
    auto with_silent = observations;
    with_silent[pick] = &silent;
    EXPECT_EQ(expansion::gate_observations(with_silent, predicted, "uct-1", 1e300).size(), s.pool.size() - 1);
    EXPECT_TRUE(expansion::gate_observations(observations, predicted, "uct-1", std::numeric_limits<double>::quiet_NaN())
                    .empty());
}

TEST_F(UCTExpansionRadar, RefitFoldsNewObservationsAndReturnsShedIds) {
    const Radar s;
    UCTCandidate c = s.offset_candidate();
    // An id the index lacks drops out; a shed id taken back leaves the excluded list; a new
    // observation the candidate already holds is not added twice.
    c.associated_observation_ids.push_back("lost");
    c.excluded_observation_ids = {"x-9", "r-12", "gone"};
    c.recovered_satellite_id = "SAT-7";
    const std::vector<Observation> news{s.own[11], s.own[3], s.own[10]};
    const auto refit = expansion::refit_with_observations(c, news, s.index);
    ASSERT_TRUE(refit);
    EXPECT_EQ(refit->associated_observation_ids, concat(s.own_ids(0, 10), {"r-12", "r-11"}));
    EXPECT_EQ(refit->excluded_observation_ids, (std::vector<std::string>{"x-9", "gone"}));
    EXPECT_EQ(refit->recovered_satellite_id, "SAT-7");
    EXPECT_EQ(refit->satellite.id, "uct-1");
    // Two-body observations with the sensor's noise: the fit lands within tens of metres of the
    // truth with a χ² near 1.
    bodies::Satellite truth = filter_scenario::truth();
    const auto& state = *refit->satellite.cartesian_state;
    EXPECT_LT(separation(state.position, truth.get_state_at_epoch(state.epoch, ReferenceFrame::TEME)->position), 0.05);
    EXPECT_GE(refit->post_fit_chi_squared, 0.0);
    EXPECT_GT(refit->post_fit_chi_squared, 0.2);
    EXPECT_LT(refit->post_fit_chi_squared, 3.0);

    // Nothing to fit: none. A prior on an escape orbit, which the fit cannot bring back: none.
    UCTCandidate empty = c;
    empty.associated_observation_ids = {"lost"};
    EXPECT_FALSE(expansion::refit_with_observations(empty, {}, s.index));
    UCTCandidate far = c;
    far.satellite = escape_orbit("uct-1");
    EXPECT_FALSE(expansion::refit_with_observations(far, news, s.index));
}

TEST_F(UCTExpansionRadar, AbsorbsItsOwnObjectAndNotTheOther) {
    const Radar s;
    UCTCandidate refined = s.refined();
    refined.excluded_observation_ids = {"r-14"};  // shed by refinement, in the pool, taken back
    const auto outcome = expansion::expand_candidate(refined, s.pool, s.index, kGate, 5);
    EXPECT_EQ(outcome.candidate.associated_observation_ids, s.own_ids(0, 20));
    EXPECT_TRUE(outcome.candidate.excluded_observation_ids.empty());
    // One productive iteration, then one that finds nothing more.
    EXPECT_EQ(outcome.iteration_count, 2u);
    EXPECT_GT(outcome.candidate.post_fit_chi_squared, 0.2);
    EXPECT_LT(outcome.candidate.post_fit_chi_squared, 3.0);
    // The post-fit χ² is the square of the weighted RMS of the last refit.
    BatchLeastSquares check = BatchLeastSquares::create(BatchLeastSquares::share(s.own), refined.satellite);
    check.max_iterations = 10;
    check.output_type = elements::KeplerianType::Osculating;
    check.reset();
    ASSERT_TRUE(check.solve().ok());
    ASSERT_TRUE(check.weighted_rms);
    EXPECT_NEAR(outcome.candidate.post_fit_chi_squared, *check.weighted_rms * *check.weighted_rms, 1e-9);

    // An empty pool: unchanged after one iteration.
    const auto idle = expansion::expand_candidate(refined, {}, s.index, kGate, 5);
    EXPECT_EQ(idle.iteration_count, 1u);
    EXPECT_TRUE(same_candidate(idle.candidate, refined));
    // A pool of the other object only: nothing accepted, one iteration.
    const auto foreign = expansion::expand_candidate(refined, s.other, s.index, kGate, 5);
    EXPECT_EQ(foreign.iteration_count, 1u);
    EXPECT_TRUE(same_candidate(foreign.candidate, refined));
}

// The offset candidate under a gate that admits only the five observations it predicts best: the
// refit on them lands on the truth, which then admits the rest of its own object.
struct StagedExpansion {
    const Radar& s;
    double gate = 0.0;
    std::vector<std::string> first_round;

    explicit StagedExpansion(const Radar& radar) : s(radar) {
        bodies::Satellite offset = filter_scenario::offset_a_priori();
        std::vector<std::pair<double, std::string>> ranked;
        for (std::size_t i = 10; i < s.own.size(); ++i) {
            const Observation& o = s.own[i];
            const auto state = offset.get_state_at_epoch(o.topocentric_state.epoch, ReferenceFrame::TEME).value();
            const auto graded = expansion::grade_observation_against_candidate(o, "uct-1", state);
            EXPECT_TRUE(graded && *graded);
            ranked.emplace_back(*expansion::association_chi_squared(o, (*graded)->association.residual), o.id);
        }
        std::sort(ranked.begin(), ranked.end());
        gate = 0.5 * (ranked[4].first + ranked[5].first);
        for (const Observation& o : s.pool) {
            for (std::size_t i = 0; i < 5; ++i) {
                if (ranked[i].second == o.id) first_round.push_back(o.id);
            }
        }
    }
};

TEST_F(UCTExpansionRadar, IterationCountsFollowTheLimit) {
    const Radar s;
    const StagedExpansion staged(s);
    const UCTCandidate start = s.offset_candidate();
    // Accepting in two iterations, then nothing: 3 started.
    const auto full = expansion::expand_candidate(start, s.pool, s.index, staged.gate, 5);
    EXPECT_EQ(full.iteration_count, 3u);
    EXPECT_EQ(full.candidate.associated_observation_ids.size(), 20u);
    for (const auto& id : s.own_ids(0, 20)) {
        EXPECT_EQ(std::count(full.candidate.associated_observation_ids.begin(),
                             full.candidate.associated_observation_ids.end(), id),
                  1);
    }
    // The first round's ids follow the held ones, in pool order.
    EXPECT_EQ(std::vector<std::string>(full.candidate.associated_observation_ids.begin() + 10,
                                       full.candidate.associated_observation_ids.begin() + 15),
              staged.first_round);
    // A limit of 2 stops after the second productive iteration with the same result.
    const auto two = expansion::expand_candidate(start, s.pool, s.index, staged.gate, 2);
    EXPECT_EQ(two.iteration_count, 2u);
    EXPECT_TRUE(same_candidate(two.candidate, full.candidate));
    // A limit of 1 (and of 0, which acts as 1) keeps the first round only.
    const auto one = expansion::expand_candidate(start, s.pool, s.index, staged.gate, 1);
    const auto zero = expansion::expand_candidate(start, s.pool, s.index, staged.gate, 0);
    EXPECT_EQ(one.iteration_count, 1u);
    EXPECT_EQ(one.candidate.associated_observation_ids, concat(s.own_ids(0, 10), staged.first_round));
    EXPECT_EQ(zero.iteration_count, 1u);
    EXPECT_TRUE(same_candidate(zero.candidate, one.candidate));
}

TEST_F(UCTExpansionRadar, ResultDoesNotDependOnTheGateSplit) {
    const Radar s;
    const StagedExpansion staged(s);
    const auto reference = expansion::expand_candidate(s.offset_candidate(), s.pool, s.index, staged.gate, 5, 1);
    for (const std::size_t splits : {0u, 2u, 3u, 7u, 64u}) {
        const auto split = expansion::expand_candidate(s.offset_candidate(), s.pool, s.index, staged.gate, 5, splits);
        EXPECT_EQ(split.iteration_count, reference.iteration_count) << splits;
        EXPECT_TRUE(same_candidate(split.candidate, reference.candidate)) << splits;
    }
}

// ---- Claim resolution ---------------------------------------------------------------------------

TEST(UCTClaimResolutionRules, OrderAndWinner) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<Claim> claims;
        std::vector<std::size_t> ordered;   // candidate positions after ordering
        std::optional<std::size_t> winner;  // candidate position
    };
    const Case cases[] = {
        {{{1, 4.0}, {0, 3.0}}, {0, 1}, 0},
        {{{0, 3.0}, {1, 3.5}}, {0, 1}, std::nullopt},
        {{{1, 3.0}, {0, 3.0}}, {0, 1}, std::nullopt},
        {{{0, 3.0}, {1, 4.0 - 1e-12}}, {0, 1}, std::nullopt},
        {{{1, std::nullopt}, {0, std::nullopt}}, {0, 1}, std::nullopt},
        {{{0, std::nullopt}, {1, 250.0}}, {1, 0}, 1},
        {{{2, 9.0}, {0, 3.5}, {1, 2.0}}, {1, 0, 2}, 1},
        {{{3, std::nullopt}}, {3}, 3},
        {{{4, 7.0}}, {4}, 4},
        // Total order: a NaN with the sign bit before every number, one without it after them.
        {{{0, 1.0}, {1, -nan}, {2, nan}, {3, std::nullopt}}, {1, 0, 2, 3}, std::nullopt},
        {{{0, nan}, {1, 5.0}}, {1, 0}, std::nullopt},
        {{{0, -0.0}, {1, 0.0}, {2, 1.0}}, {0, 1, 2}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<Claim> claims = c.claims;
        expansion::order_claims(claims);
        std::vector<std::size_t> order;
        for (const Claim& claim : claims) order.push_back(claim.candidate);
        EXPECT_EQ(order, c.ordered);
        const auto winner = expansion::claim_winner(claims);
        EXPECT_EQ(winner ? std::optional<std::size_t>(claims[*winner].candidate) : std::nullopt, c.winner);
    }
    EXPECT_FALSE(expansion::claim_winner({}));
}

// Three candidates after expansion: A (the truth's orbit on r-1 … r-10) took r-11 and r-12; B (the
// other object's orbit on x-1 … x-5) took r-11 and x-6; C (a duplicate of A's orbit holding
// nothing before expansion) took r-12; D (no orbit at all) alone took r-13.
struct Claims {
    const Radar& s;
    std::vector<UCTCandidate> pre;
    std::vector<UCTCandidate> expanded;
    std::vector<Observation> pool;  // the batch without the ids A and B held before expansion

    explicit Claims(const Radar& radar) : s(radar) {
        for (const Observation& o : s.pool) {
            if (o.id != "x-1" && o.id != "x-2" && o.id != "x-3" && o.id != "x-4" && o.id != "x-5") pool.push_back(o);
        }
        UCTCandidate a = s.refined();
        UCTCandidate b;
        b.satellite = filter_scenario::after_burn(0.0, {{0.0, 0.05, 0.0}});
        b.satellite.id = "uct-2";
        b.associated_observation_ids = ids_of(std::span(s.other).first(5));
        b.excluded_observation_ids = {"x-6", "x-7"};
        b.post_fit_chi_squared = 1.5;
        UCTCandidate c = a;
        c.satellite.id = "uct-3";
        c.associated_observation_ids.clear();
        c.post_fit_chi_squared = 0.25;
        UCTCandidate d;
        d.satellite.id = "uct-4";
        pre = {a, b, c, d};
        expanded = pre;
        expanded[0].associated_observation_ids.insert(expanded[0].associated_observation_ids.end(), {"r-11", "r-12"});
        expanded[0].post_fit_chi_squared = 0.125;
        expanded[1].associated_observation_ids.insert(expanded[1].associated_observation_ids.end(), {"r-11", "x-6"});
        expanded[1].excluded_observation_ids = {"x-7"};
        expanded[1].recovered_satellite_id = "SAT-2";
        expanded[2].associated_observation_ids = {"r-12"};
        expanded[3].associated_observation_ids = {"r-13"};
    }
};

TEST_F(UCTClaimResolutionRadar, ClearWinnersKeepAndLosersAreRebuilt) {
    const Radar s;
    const Claims setup(s);
    std::vector<UCTCandidate> expanded = setup.expanded;
    ASSERT_TRUE(expansion::resolve_claims(expanded, setup.pre, setup.pool, s.index));
    // r-11: A predicts it, B's orbit is kilometres off: A keeps it. r-12: A and its duplicate C
    // predict it equally: both give it up. r-13: D's lone claim stands although D has no orbit.
    // A, having lost r-12, is refitted on what it kept.
    EXPECT_EQ(expanded[0].associated_observation_ids, concat(s.own_ids(0, 10), {"r-11"}));
    EXPECT_EQ(expanded[0].satellite.id, "uct-1");
    EXPECT_GT(expanded[0].post_fit_chi_squared, 0.2);
    EXPECT_LT(expanded[0].post_fit_chi_squared, 3.0);
    EXPECT_NE(expanded[0].post_fit_chi_squared, 0.125);
    // B lost r-11 and keeps x-6: refitted from its pre-expansion orbit on x-1 … x-6; the shed x-6
    // leaves the pre-expansion excluded list; the recovered id comes from the expanded form.
    EXPECT_EQ(expanded[1].associated_observation_ids, ids_of(std::span(s.other).first(6)));
    EXPECT_EQ(expanded[1].excluded_observation_ids, std::vector<std::string>{"x-7"});
    EXPECT_EQ(expanded[1].recovered_satellite_id, "SAT-2");
    EXPECT_GT(expanded[1].post_fit_chi_squared, 0.2);
    EXPECT_LT(expanded[1].post_fit_chi_squared, 3.0);
    // C gave up all that expansion brought it: exactly its pre-expansion form.
    EXPECT_TRUE(same_candidate(expanded[2], setup.pre[2]));
    EXPECT_EQ(expanded[2].post_fit_chi_squared, 0.25);
    // D lost nothing: its expanded form.
    EXPECT_EQ(expanded[3].associated_observation_ids, std::vector<std::string>{"r-13"});
}

TEST_F(UCTClaimResolutionRadar, FailedRebuildsReturnToPreExpansionForms) {
    const Radar s;
    const Claims setup(s);
    // A holds an id the index lacks: its rebuild fails and it also gives up the r-11 it won;
    // nobody holds r-11 afterwards (B lost it).
    std::vector<UCTCandidate> expanded = setup.expanded;
    expanded[0].associated_observation_ids.push_back("lost");
    ASSERT_TRUE(expansion::resolve_claims(expanded, setup.pre, setup.pool, s.index));
    EXPECT_TRUE(same_candidate(expanded[0], setup.pre[0]));
    for (const UCTCandidate& c : expanded) {
        EXPECT_EQ(std::count(c.associated_observation_ids.begin(), c.associated_observation_ids.end(), "r-11"), 0);
    }
    // A rebuild fit that does not converge: back to the pre-expansion form.
    std::vector<UCTCandidate> pre = setup.pre;
    pre[1].satellite = escape_orbit("uct-2");
    expanded = setup.expanded;
    ASSERT_TRUE(expansion::resolve_claims(expanded, pre, setup.pool, s.index));
    EXPECT_TRUE(same_candidate(expanded[1], pre[1]));
    // Lists of different lengths are a broken invariant.
    expanded.pop_back();
    const auto broken = expansion::resolve_claims(expanded, setup.pre, setup.pool, s.index);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind, GroupingFailure::Kind::Invariant);
}

TEST_F(UCTClaimResolutionRadar, CandidatesThatLostNothingAreUnchanged) {
    const Radar s;
    const Claims setup(s);
    // Only A and D: no contested id, nothing changes.
    std::vector<UCTCandidate> pre{setup.pre[0], setup.pre[3]};
    std::vector<UCTCandidate> expanded{setup.expanded[0], setup.expanded[3]};
    ASSERT_TRUE(expansion::resolve_claims(expanded, pre, setup.pool, s.index));
    EXPECT_TRUE(same_candidate(expanded[0], setup.expanded[0]));
    EXPECT_EQ(expanded[0].post_fit_chi_squared, 0.125);
    EXPECT_TRUE(same_candidate(expanded[1], setup.expanded[3]));
}

// ---- Respawn (in process) -----------------------------------------------------------------------

TEST(UCTRespawnCloud, CovarianceAndCloud) {
    const CartesianState state = filter_scenario::teme(0.0, filter_scenario::kR, filter_scenario::kV);
    const auto covariance = ar_respawn::respawn_covariance(state, 10.0, 0.01);
    ASSERT_TRUE(covariance);
    EXPECT_EQ(covariance->covariance_type, (CovarianceType{static_cast<std::uint8_t>(ReferenceFrame::TEME)}));
    for (std::size_t i = 0; i < 6; ++i) {
        for (std::size_t j = 0; j < 6; ++j) {
            EXPECT_EQ(covariance->matrix(i, j), i != j ? 0.0 : (i < 3 ? 100.0 : 0.01 * 0.01)) << i << j;
        }
    }
    const HypothesisCloud cloud = ar_respawn::respawn_cloud(state, *covariance);
    EXPECT_EQ(cloud.epoch, state.epoch);
    ASSERT_EQ(cloud.size(), 1u);
    EXPECT_EQ(cloud.hypotheses[0].epoch, state.epoch);
    EXPECT_EQ(cloud.hypotheses[0].state, state);
    EXPECT_EQ(cloud.hypotheses[0].covariance, *covariance);
    EXPECT_EQ(cloud.hypotheses[0].weight, 1.0);
    // Rotating frames are refused with the constructor's text.
    for (const auto frame : {ReferenceFrame::ITRF, ReferenceFrame::PEF}) {
        CartesianState rotating = state;
        rotating.reference_frame = frame;
        const auto refused = ar_respawn::respawn_covariance(rotating, 10.0, 0.01);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().rfind("CovarianceType::Inertial requires an inertial ReferenceFrame (TEME, J2000, or "
                                        "GCRS); got ",
                                        0),
                  0u)
            << refused.error();
    }
}

struct RespawnInputs {
    TrackletFormationConfig formation;
    ARBounds bounds;
    AdmissibleRegionSampling sampling = AdmissibleRegionSampling::default_sampling();
    UCTPairScoring scoring = UCTPairScoring::default_strategy();

    RespawnInputs() { formation.min_obs_in_track = 3; }
    ARRespawnSettings settings(double gate_chi2) const {
        return {{gate_chi2, 10.0, 0.01}, 5, &formation, &bounds, &sampling, &scoring, 398600.4415};
    }
};

TEST_F(UCTRespawnRadar, ExitsReturnTheFirstPass) {
    const Radar s;
    const RespawnInputs inputs;
    const UCTCandidate refined = s.refined();
    // A first pass that gains: no respawn, its own count.
    const auto gained = ar_respawn_expand(refined, s.pool, s.index, inputs.settings(kGate));
    ASSERT_TRUE(gained);
    EXPECT_EQ(gained->iteration_count, 2u);
    EXPECT_EQ(gained->candidate.associated_observation_ids, s.own_ids(0, 20));
    // An empty pool; a pool the candidate already holds entirely.
    for (const std::span<const Observation> pool : {std::span<const Observation>{}, std::span(s.own).first(10)}) {
        const auto idle = ar_respawn_expand(refined, pool, s.index, inputs.settings(kGate));
        ASSERT_TRUE(idle);
        EXPECT_EQ(idle->iteration_count, 1u);
        EXPECT_TRUE(same_candidate(idle->candidate, refined));
    }
    // Two orphans: too few for a tracklet of three.
    const auto few = ar_respawn_expand(refined, std::span(s.other).first(2), s.index, inputs.settings(kGate));
    ASSERT_TRUE(few);
    EXPECT_EQ(few->iteration_count, 1u);
    EXPECT_TRUE(same_candidate(few->candidate, refined));
    // Radar returns a minute apart form no tracklet under the formation settings: nothing to
    // correlate, the first pass stands.
    const auto sparse = ar_respawn_expand(refined, s.other, s.index, inputs.settings(kGate));
    ASSERT_TRUE(sparse);
    EXPECT_EQ(sparse->iteration_count, 1u);
    EXPECT_TRUE(same_candidate(sparse->candidate, refined));
    // Missing settings are a broken invariant.
    ARRespawnSettings incomplete = inputs.settings(kGate);
    incomplete.pair_scoring = nullptr;
    const auto broken = ar_respawn_expand(refined, s.pool, s.index, incomplete);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind, GroupingFailure::Kind::Invariant);
}

// ---- Real geostationary arcs (child process) ---------------------------------------------------

struct GeoArcs {
    std::vector<Observation> batch;                         // file order
    std::map<std::string, std::vector<std::string>> ids;    // by tracklet
    std::map<std::string, elements::CartesianState> truth;  // python-sgp4 TEME at mid-arc
    ObservationIndex index;

    GeoArcs() {
        // The file lists each arc's observations together, so arc by arc is file order.
        for (testing::uct::GeoArc& arc : testing::uct::read_geo_pairs()) {
            elements::CartesianState state;
            state.epoch = arc.truth_epoch;
            state.position = {{arc.truth[0], arc.truth[1], arc.truth[2]}};
            state.velocity = elements::CartesianVector{{arc.truth[3], arc.truth[4], arc.truth[5]}};
            truth[arc.tracklet.id] = state;
            for (Observation& o : arc.tracklet.observations) {
                ids[arc.tracklet.id].push_back(o.id);
                batch.push_back(std::move(o));
            }
        }
        index = expansion::index_observations(batch);
    }
    GeoArcs(const GeoArcs&) = delete;

    std::vector<std::string> ids_of_arcs(const std::vector<std::string>& arcs) const {
        std::vector<std::string> out;
        for (const auto& a : arcs) out = concat(std::move(out), ids.at(a));
        return out;
    }
    // The observations of the arcs, in file order.
    std::vector<Observation> pool_of(const std::vector<std::string>& arcs) const {
        const auto wanted = ids_of_arcs(arcs);
        std::vector<Observation> out;
        for (const Observation& o : batch) {
            if (std::find(wanted.begin(), wanted.end(), o.id) != wanted.end()) out.push_back(o);
        }
        return out;
    }
    // A candidate on the arcs, refitted from python-sgp4's state at the first arc's middle moved
    // by (3, −2, 1.5) km and (0.3, −0.2, 0.1) m/s; none when the fit fails.
    std::optional<UCTCandidate> refined(const std::string& id, const std::vector<std::string>& arcs) const {
        elements::CartesianState start = truth.at(arcs.front());
        const double dr[3] = {3.0, -2.0, 1.5}, dv[3] = {3e-4, -2e-4, 1e-4};
        for (int i = 0; i < 3; ++i) {
            start.position.inner[i] += dr[i];
            start.velocity->inner[i] += dv[i];
        }
        UCTCandidate c;
        c.satellite = bodies::Satellite{}.with_cartesian_state(start);
        c.satellite.id = id;
        c.associated_observation_ids = ids_of_arcs(arcs);
        return expansion::refit_with_observations(c, {}, index);
    }
};

void use_fit_data() {
    ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_TEST_DATA_DIR "uct/fit_data", 1);
    ::setenv("VELUNOR_DATA_AUTO_UPDATE", "false", 1);
    // As the generation call does before its estimation stages: tables loaded on this thread.
    refinement::probe_environment();
}

std::string text_of(const std::vector<std::string>& ids) {
    std::string out;
    for (const auto& id : ids) out += id + " ";
    return out;
}

// ASTRA 1KR refined on three arcs of one night (A0, A1, A3) expands into a pool that also holds its
// arc between them (A2), its simultaneous arc from the other site (S1), ASTRA 1N's arc (co-located
// at 19.2 E, interleaved with A0) and EUTELSAT 36B's. At the default gate of 9 it takes eight of
// its ten observations in two productive rounds: A2-2 and S1-4 carry noise draws of about 3.4
// sigma (χ² 11.3 and 12.4 against the final orbit) and stay out, as a 3-sigma gate should leave
// them. At 16 it takes all ten. ASTRA 1N (χ² about 1.6e6) and EUTELSAT 36B (no association) never
// join. One and several gate splits give the same candidate.
std::string geo_expansion_in_fresh_process() {
    use_fit_data();
    const GeoArcs g;
    const auto refined = g.refined("uct-astra", {"A0", "A1", "A3"});
    if (!refined) return "the three-arc fit did not converge";
    const auto pool = g.pool_of({"A2", "S1", "B0", "C1"});
    const auto own = g.ids_of_arcs({"A2", "S1"});
    std::string failures;
    const auto check = [&](const ExpansionOutcome& outcome, double gate, std::size_t min_own) {
        const auto& held = outcome.candidate.associated_observation_ids;
        const auto base = g.ids_of_arcs({"A0", "A1", "A3"});
        if (!std::equal(base.begin(), base.end(), held.begin())) failures += "held ids not kept first\n";
        std::size_t taken = 0;
        for (std::size_t i = base.size(); i < held.size(); ++i) {
            if (std::find(own.begin(), own.end(), held[i]) == own.end()) failures += "foreign " + held[i] + "\n";
            ++taken;
        }
        if (taken < min_own) failures += "gate " + std::to_string(gate) + ": " + text_of(held) + "\n";
        // One-arcsecond noise under the one-arcsecond sensor sigma: a χ² near 1.
        const double chi2 = outcome.candidate.post_fit_chi_squared;
        if (!(chi2 > 0.2 && chi2 < 3.0)) failures += "chi2 " + std::to_string(chi2) + "\n";
    };
    const auto outcome = expansion::expand_candidate(*refined, pool, g.index, 9.0, 5, 1);
    check(outcome, 9.0, 8);
    if (outcome.iteration_count != 3) failures += "iterations " + std::to_string(outcome.iteration_count) + "\n";
    for (const std::size_t splits : {0u, 4u, 13u}) {
        const auto again = expansion::expand_candidate(*refined, pool, g.index, 9.0, 5, splits);
        if (again.iteration_count != outcome.iteration_count || !same_candidate(again.candidate, outcome.candidate)) {
            failures += "split " + std::to_string(splits) + " differs\n";
        }
    }
    check(expansion::expand_candidate(*refined, pool, g.index, 16.0, 5), 16.0, own.size());
    return failures;
}

TEST(UCTExpansionGeo, RefinedCandidateAbsorbsItsOwnArcsOnly) {
    EXPECT_IN_FRESH_PROCESS(geo_expansion_in_fresh_process);
}

// Two candidates absorbed the same arc: ASTRA 1KR refined on A0, A1, A3 and a rival on the same arcs
// whose orbit was moved 30 km, which also absorbed the southern arc. The refined orbit keeps the
// contested arc; the rival loses it and is refitted from its moved orbit on what it kept.
std::string geo_claims_in_fresh_process() {
    use_fit_data();
    const GeoArcs g;
    const auto a = g.refined("uct-a", {"A0", "A1", "A3"});
    if (!a) return "the three-arc fit did not converge";
    UCTCandidate b = *a;
    elements::CartesianState moved = *a->satellite.cartesian_state;
    moved.position.inner[1] += 30.0;
    b.satellite = a->satellite.with_cartesian_state(moved);  // the fit's cached ephemeris dropped
    b.satellite.id = "uct-b";
    b.associated_observation_ids = g.ids_of_arcs({"A0", "A1", "A3"});
    const std::vector<UCTCandidate> pre{*a, b};
    std::vector<UCTCandidate> expanded = pre;
    expanded[0].associated_observation_ids = g.ids_of_arcs({"A0", "A1", "A3", "A2"});
    expanded[1].associated_observation_ids = g.ids_of_arcs({"A0", "A1", "A3", "A2", "S1"});
    const auto pool = g.pool_of({"A2", "S1", "B0", "C1"});
    if (!expansion::resolve_claims(expanded, pre, pool, g.index)) return "resolution failed";
    std::string failures;
    if (expanded[0].associated_observation_ids != g.ids_of_arcs({"A0", "A1", "A3", "A2"})) {
        failures += "winner: " + text_of(expanded[0].associated_observation_ids) + "\n";
    }
    if (expanded[1].associated_observation_ids != g.ids_of_arcs({"A0", "A1", "A3", "S1"})) {
        failures += "loser: " + text_of(expanded[1].associated_observation_ids) + "\n";
    }
    // The rebuilt rival is a converged fit of what it kept: started 30 km away, it lands where a fit
    // of the same observations from the winner's orbit lands (within 0.1 km at the A3
    // arc; the second site's parallax puts both within 11 km of python-sgp4 there, against 36 km
    // for the single-site winner).
    UCTCandidate reference = *a;
    reference.associated_observation_ids = expanded[1].associated_observation_ids;
    const auto fitted = expansion::refit_with_observations(reference, {}, g.index);
    if (!fitted) return failures + "reference fit failed\n";
    bodies::Satellite rebuilt = expanded[1].satellite;
    bodies::Satellite independent = fitted->satellite;
    const auto epoch = g.truth.at("A3").epoch;
    const auto p = rebuilt.get_state_at_epoch(epoch, ReferenceFrame::TEME);
    const auto q = independent.get_state_at_epoch(epoch, ReferenceFrame::TEME);
    if (!p || !q || !(separation(p->position, q->position) < 0.1)) {
        failures +=
            "rebuilt orbit off by " + std::to_string(p && q ? separation(p->position, q->position) : -1.0) + " km\n";
    }
    if (!(expanded[1].post_fit_chi_squared > 0.2 && expanded[1].post_fit_chi_squared < 3.0)) {
        failures += "rebuilt chi2 " + std::to_string(expanded[1].post_fit_chi_squared) + "\n";
    }
    return failures;
}

TEST(UCTClaimResolutionGeo, ContestedArcStaysWithTheBetterOrbit) {
    EXPECT_IN_FRESH_PROCESS(geo_claims_in_fresh_process);
}

// A candidate whose gate admits nothing (a gate of 1e-6) respawns. Formation of the orphans gives
// two tracklets, ASTRA 1KR's A2-2 … A2-4 and EUTELSAT 36B's C1-2 … C1-4 (the rest stay orphans);
// under the default particle Mahalanobis strategy the first correlates with the respawned
// hypothesis and joins by a refit, the second does not.
std::string geo_respawn_in_fresh_process() {
    use_fit_data();
    const GeoArcs g;
    const auto refined = g.refined("uct-astra", {"A0", "A1", "A3"});
    if (!refined) return "the three-arc fit did not converge";
    const RespawnInputs inputs;
    const auto pool = g.pool_of({"A2", "B0", "C1"});
    const auto outcome = ar_respawn_expand(*refined, pool, g.index, inputs.settings(1e-6));
    if (!outcome) return "respawn failed: " + outcome.error().display();
    std::string failures;
    if (outcome->candidate.associated_observation_ids !=
        concat(g.ids_of_arcs({"A0", "A1", "A3"}), {"A2-2", "A2-3", "A2-4"})) {
        failures += "held: " + text_of(outcome->candidate.associated_observation_ids) + "\n";
    }
    // First pass 1, the respawn 1, second pass 1.
    if (outcome->iteration_count != 3) failures += "iterations " + std::to_string(outcome->iteration_count) + "\n";
    // A measurement-space grouping still correlates by particles at gate 16.
    RespawnInputs measurement;
    measurement.scoring = {UCTPairScoring::MeasurementSpace{0.003, 2.5e-5, time::TimeSpan::from_seconds(1800.0),
                                                            time::TimeSpan::from_seconds(1800.0)}};
    const auto again = ar_respawn_expand(*refined, pool, g.index, measurement.settings(1e-6));
    if (!again || !same_candidate(again->candidate, outcome->candidate)) failures += "measurement-space differs\n";
    // Only foreign arcs in the pool: EUTELSAT 36B's tracklet is not compatible, nothing is gathered,
    // and the second pass still runs on the first pass's candidate: 1 + 1 + 1.
    const auto foreign_pool = g.pool_of({"B0", "C1"});
    const auto lonely = ar_respawn_expand(*refined, foreign_pool, g.index, inputs.settings(1e-6));
    if (!lonely || lonely->iteration_count != 3 || !same_candidate(lonely->candidate, *refined)) {
        failures += "foreign pool changed the candidate or its count\n";
    }
    // The same candidate held in ITRF: the respawned covariance is refused once the tracklet is
    // fitted, and the first pass stands with its one iteration.
    UCTCandidate rotating = *refined;
    bodies::Satellite copy = refined->satellite;
    const auto itrf_state = copy.get_state_at_epoch(refined->satellite.cartesian_state->epoch, ReferenceFrame::ITRF);
    if (!itrf_state) return failures + "no ITRF state\n";
    rotating.satellite = refined->satellite.with_cartesian_state(*itrf_state);
    const auto itrf = ar_respawn_expand(rotating, foreign_pool, g.index, inputs.settings(1e-6));
    if (!itrf || itrf->iteration_count != 1 || !same_candidate(itrf->candidate, rotating)) {
        failures += "ITRF candidate respawned\n";
    }
    return failures;
}

TEST(UCTRespawnGeo, OrphanArcOfTheSameObjectJoins) { EXPECT_IN_FRESH_PROCESS(geo_respawn_in_fresh_process); }

}  // namespace test_uct_expansion
}  // namespace
}  // namespace velunor::estimation::uct
