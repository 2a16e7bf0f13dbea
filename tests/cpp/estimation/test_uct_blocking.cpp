// Pair blocking: the sky/rate/time index against a brute-force evaluation of the continuity gate
// over every pair of random keys (sidereal-day folds, poles of the sky, right ascensions that are
// not numbers, the unbounded rate band, several observers, the orbit-pole stage), the accounting
// of withheld pairs, and the scope edge cases as one table, with a recording scorer standing in for
// the configured one so that what blocking decides is seen directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <numbers>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "estimation/uct/continuity_gate.hpp"
#include "estimation/uct/grouping_config.hpp"
#include "estimation/uct/grouping_evidence.hpp"
#include "estimation/uct/pair_blocking_index.hpp"
#include "estimation/uct/pair_scoring_runners.hpp"
#include "uct_fixtures.hpp"

namespace velunor::estimation::uct {
namespace {
namespace test_uct_blocking {

using time::ModifiedJulianDate;
using time::TimeSpan;
using time::TimeSystem;

constexpr double kPi = std::numbers::pi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kArcsec = 4.84813681109536e-6;  // rad
constexpr ModifiedJulianDate kOrigin{60000, 0, TimeSystem::UTC};

ModifiedJulianDate at(double seconds) { return time::add_span(kOrigin, TimeSpan::from_seconds(seconds)); }

TimeSpan seconds(double s) { return TimeSpan::from_seconds(s); }

// One tracklet as blocking reads it: its sensor, fit epoch, sky position, observer and largest rate.
struct TrackletSpec {
    std::string sensor = "s0";
    double t = 0.0;              // fit epoch, seconds after kOrigin
    double ra = 1.0;             // rad
    double dec = 0.2;            // rad
    double rate = 15 * kArcsec;  // rad/s
    std::array<double, 3> observer{6378.137, 0.0, 0.0};
    std::optional<OrbitPoleCap> pole;
};

struct Pass {
    std::vector<Tracklet> tracklets;
    GroupingEvidence evidence;
};

Pass make_pass(const std::vector<TrackletSpec>& specs) {
    Pass pass;
    bool any_pole = false;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const TrackletSpec& spec = specs[i];
        Tracklet tracklet;
        tracklet.id = "t" + std::to_string(100 + i);
        tracklet.sensor_id = spec.sensor;
        pass.tracklets.push_back(tracklet);
        TrackletFit fit;
        fit.epoch = at(spec.t);
        fit.right_ascension = spec.ra;
        fit.declination = spec.dec;
        fit.observer_state.epoch = fit.epoch;
        fit.observer_state.position.inner = spec.observer;
        pass.evidence.fits.push_back(fit);
        CadenceRateKey key;
        key.max_apparent_rate = spec.rate;
        pass.evidence.keys.push_back(key);
        any_pole = any_pole || spec.pole.has_value();
    }
    if (any_pole) {
        for (const TrackletSpec& spec : specs) pass.evidence.orbit_poles.push_back(spec.pole);
    }
    pass.evidence.excluded.flags.assign(specs.size(), 0);
    return pass;
}

std::vector<std::size_t> iota(std::size_t n) {
    std::vector<std::size_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = i;
    return v;
}

UCTPairScoring measurement_space() {
    return {UCTPairScoring::MeasurementSpace{0.003, 2.5e-5, seconds(1800), seconds(1800)}};
}

UCTCandidateGroupingConfig config_of(UCTPairBlocking blocking,
                                     UCTPairScoring scoring = UCTPairScoring::default_strategy()) {
    UCTCandidateGroupingConfig config = UCTCandidateGroupingConfig::default_config();
    config.blocking = blocking;
    config.pair_scoring = scoring;
    return config;
}

UCTPairBlocking sky(double max_gap, double cross_night, double reach, double slack, double min_range) {
    return {UCTPairBlocking::SkyRateTime{seconds(max_gap), seconds(cross_night), reach, slack, min_range}};
}

UCTPairBlocking sky_or_pole(const UCTPairBlocking& short_gap, double long_gap, double pole_slack, double drift) {
    return {UCTPairBlocking::SkyRateTimeOrOrbitPole{std::get<UCTPairBlocking::SkyRateTime>(short_gap.scope),
                                                    seconds(long_gap), pole_slack, drift}};
}

// Every pair handed to the scorer, in order; the verdict cycles through the three kinds so that
// the counts check the accounting of decided and abstained pairs alike.
// Records every pair it is asked to judge. The runners may call it from several pool threads at
// once, in any order, so the calls are guarded and read back sorted; the order the pairs were
// enumerated in shows in the result's decided pairs, which the runners join in order.
struct RecordingScorer {
    std::mutex mutex;
    std::vector<std::pair<std::size_t, std::size_t>> seen;
    Result<PairVerdict, GroupingFailure> operator()(std::size_t a, std::size_t b) {
        {
            const std::lock_guard lock(mutex);
            seen.emplace_back(a, b);
        }
        switch ((a + b) % 3) {
            case 0:
                return PairVerdict::compatible(0.5);
            case 1:
                return PairVerdict::incompatible();
            default:
                return PairVerdict::cannot_judge();
        }
    }
    std::vector<std::pair<std::size_t, std::size_t>> sorted() {
        const std::lock_guard lock(mutex);
        auto out = seen;
        std::sort(out.begin(), out.end());
        return out;
    }
};

std::vector<std::pair<std::size_t, std::size_t>> sorted(std::vector<std::pair<std::size_t, std::size_t>> pairs) {
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// Compatible for every pair, from any thread: the decided list then shows every scored pair in
// the order the runners join them.
const auto always_compatible = [](std::size_t, std::size_t) -> Result<PairVerdict, GroupingFailure> {
    return PairVerdict::compatible(1.0);
};

std::vector<std::pair<std::size_t, std::size_t>> pairs_of(const PairScoringResult& r) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (const ScoredPair& p : r.pairs) out.emplace_back(p.first, p.second);
    return out;
}

std::uint64_t total(const PairScoringResult& r) {
    return r.compatible_pair_count + r.incompatible_pair_count + r.cannot_judge_pair_count;
}

// The pairs the gate admits among the listed tracklets, tested one by one, with keys built as
// blocking builds them (offsets from the earliest listed fit epoch).
std::vector<std::pair<std::size_t, std::size_t>> brute_force(const Pass& pass, std::span<const std::size_t> valid,
                                                             const ContinuityGate& gate, bool same_sensor_only) {
    std::optional<ModifiedJulianDate> reference;
    for (const std::size_t i : valid) {
        if (!reference || pass.evidence.fits[i]->epoch < *reference) reference = pass.evidence.fits[i]->epoch;
    }
    std::vector<BlockingKey> keys;
    for (const std::size_t i : valid)
        keys.push_back(pair_blocking::blocking_key(pass.evidence, i, i, reference).value());
    std::vector<std::pair<std::size_t, std::size_t>> admitted;
    for (std::size_t p = 0; p < keys.size(); ++p) {
        for (std::size_t j = p + 1; j < keys.size(); ++j) {
            if (!continuity_gate_admits(gate, keys[p], keys[j]).value()) continue;
            if (same_sensor_only && pass.tracklets[valid[p]].sensor_id != pass.tracklets[valid[j]].sensor_id) continue;
            admitted.emplace_back(valid[p], valid[j]);
        }
    }
    return admitted;
}

// Random tracklets over five nights: clustered sky positions (so gates both admit and refuse),
// declinations up to the poles, right ascensions that are not numbers, every rate band and rates
// that are not numbers, sensors at three ground sites (or, with `far_observer`, one at GEO
// distance, whose baseline makes the parallax allowance π), and orbit-pole caps on most.
std::vector<TrackletSpec> random_specs(std::mt19937_64& rng, std::size_t n, bool far_observer) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const std::array<std::pair<double, double>, 4> centres{
        {{0.3, 0.1}, {2.0, -0.6}, {4.5, 1.45}, {6.2, -1.5}}};  // two near the poles
    const std::array<std::array<double, 3>, 4> sites{
        {{6378.137, 0.0, 0.0}, {0.0, 6378.137, 0.0}, {3000.0, -4000.0, 3900.0}, {42164.0, 0.0, 0.0}}};
    std::vector<TrackletSpec> specs;
    for (std::size_t i = 0; i < n; ++i) {
        TrackletSpec s;
        const std::size_t site = static_cast<std::size_t>(unit(rng) * (far_observer ? 4 : 3)) % 4;
        s.sensor = "site" + std::to_string(site);
        s.observer = sites[site];
        const double night = std::floor(unit(rng) * 5.0);
        s.t = night * 86164.0905 + unit(rng) * 7200.0;
        const auto& [ra0, dec0] = centres[static_cast<std::size_t>(unit(rng) * 4.0) % 4];
        s.ra = ra0 + (unit(rng) - 0.5) * 0.6;  // may leave [0, 2π): the key reduces it
        s.dec = std::clamp(dec0 + (unit(rng) - 0.5) * 0.4, -kPi / 2, kPi / 2);
        const double draw = unit(rng);
        if (draw < 0.05) s.ra = kNaN;
        const double band = unit(rng);
        s.rate = band < 0.6    ? unit(rng) * 40 * kArcsec
                 : band < 0.75 ? (40 + unit(rng) * 360) * kArcsec
                 : band < 0.85 ? (400 + unit(rng) * 3600) * kArcsec
                 : band < 0.9  ? (4000 + unit(rng) * 4000) * kArcsec
                 : band < 0.96 ? 9000 * kArcsec
                               : kNaN;
        if (unit(rng) < 0.7) {
            const double lon = unit(rng) * 2 * kPi, lat = std::asin(2 * unit(rng) - 1);
            s.pole = OrbitPoleCap{{std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)},
                                  unit(rng) * 0.05};
        }
        specs.push_back(s);
    }
    return specs;
}

struct IndexCase {
    const char* name;
    UCTPairBlocking scope;
    bool far_observer;
    friend void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.name; }
};

class SkyIndexAgainstGate : public ::testing::TestWithParam<IndexCase> {};

// For every scope the index proposes a superset of what the gate admits, so the admitted pairs
// equal the brute-force ones, and the three counts sum to n(n − 1)/2.
TEST_P(SkyIndexAgainstGate, AdmitsExactlyTheBruteForcePairs) {
    const IndexCase& c = GetParam();
    std::mt19937_64 rng(20261214);
    for (int round = 0; round < 4; ++round) {
        const std::size_t n = 60 + 40 * round;
        const Pass pass = make_pass(random_specs(rng, n, c.far_observer));
        // The list order is a shuffle of the input, so positions and input indices differ.
        std::vector<std::size_t> valid = iota(n);
        std::shuffle(valid.begin(), valid.end(), rng);
        const ContinuityGate gate = continuity_gate(c.scope).value();
        for (const bool measurement : {false, true}) {
            const auto config =
                config_of(c.scope, measurement ? measurement_space() : UCTPairScoring::default_strategy());
            const auto result = pair_blocking::block_and_score_pairs_with(pass.tracklets, pass.evidence, config, valid,
                                                                          always_compatible)
                                    .value();
            const auto expected = brute_force(pass, valid, gate, measurement);
            EXPECT_EQ(pairs_of(result), expected) << c.name << " round " << round;
            EXPECT_EQ(result.compatible_pair_count, expected.size());
            EXPECT_EQ(result.cannot_judge_pair_count, n * (n - 1) / 2 - expected.size());
            EXPECT_GT(expected.size(), 0u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scopes, SkyIndexAgainstGate,
    ::testing::Values(IndexCase{"sky_rate_time", UCTPairBlocking::sky_rate_time(), false},
                      IndexCase{"sky_rate_time_or_orbit_pole", UCTPairBlocking::sky_rate_time_or_orbit_pole(), false},
                      IndexCase{"far observer", UCTPairBlocking::sky_rate_time_or_orbit_pole(), true},
                      IndexCase{"narrow, folds off", sky(300, 0, 1.0, 0.001, 20000), false},
                      IndexCase{"narrow with folds", sky(300, 600, 1.0, 0.0005, 50000), false},
                      IndexCase{"narrow or pole", sky_or_pole(sky(300, 600, 1.0, 0.0005, 50000), 2 * 86400, 0.01, 1e-6),
                                false},
                      IndexCase{"window beyond pi", sky(1800, 1800, 1.0, 3.5, 20000), false}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// With co-located observers and a narrow window the index hands the gate far fewer than all
// pairs: the gate runs on bucket candidates only.
TEST(SkyIndex, ProposesFarFewerPairsThanTheWholePairSpace) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<BlockingKey> keys;
    const std::size_t n = 2000;
    for (std::size_t i = 0; i < n; ++i) {
        TrackletFit fit;
        const double t = unit(rng) * 86400.0 * 3;
        fit.epoch = at(t);
        fit.right_ascension = unit(rng) * 2 * kPi;
        fit.declination = std::asin(2 * unit(rng) - 1);
        keys.push_back(blocking_key(fit, 10 * kArcsec, std::nullopt, i, t));
    }
    const ContinuityGate gate = continuity_gate(sky(300, 0, 1.0, 0.001, 20000)).value();
    pair_blocking::SkyIndex index(keys, gate);
    pair_blocking::SkyEnumerationCounts counts;
    const auto admitted = index.admitted_pairs(&counts).value();
    EXPECT_EQ(counts.admitted, admitted.size());
    EXPECT_LT(counts.candidates, n * (n - 1) / 2 / 100);
    std::uint64_t brute = 0;
    for (std::size_t p = 0; p < n; ++p) {
        for (std::size_t j = p + 1; j < n; ++j) brute += continuity_gate_admits(gate, keys[p], keys[j]).value() ? 1 : 0;
    }
    EXPECT_EQ(admitted.size(), brute);
}

// The geometry of the calibrated scope: G = 1800 s, a cell half-width of half the band-0 window
// without parallax, bands of height π / ⌈π / c⌉, and day shifts up to the largest offset plus the
// tolerance.
TEST(SkyIndex, CalibratedGeometry) {
    TrackletFit fit;
    std::vector<BlockingKey> keys;
    keys.push_back(blocking_key(fit, 10 * kArcsec, std::nullopt, 0, 0.0));
    keys.push_back(blocking_key(fit, 10 * kArcsec, std::nullopt, 1, 2.5 * 86164.0905));
    const ContinuityGate gate = continuity_gate(UCTPairBlocking::sky_rate_time()).value();
    pair_blocking::SkyIndex index(keys, gate);
    const auto& g = index.geometry();
    EXPECT_EQ(g.reach_gap, 1800.0);
    EXPECT_EQ(g.parallax, 0.0);
    const double c = (2.0 * 0.00019392547244381436 * 1800.0 + 0.003) / 2.0;
    EXPECT_DOUBLE_EQ(g.cell_half_width, c);
    EXPECT_EQ(g.declination_bands, static_cast<std::uint64_t>(std::ceil(kPi / c)));
    EXPECT_DOUBLE_EQ(g.band_height, kPi / static_cast<double>(g.declination_bands));
    EXPECT_EQ(g.time_bin_width, 1800.0);
    EXPECT_EQ(g.day_shifts, (std::vector<double>{1, -1, 2, -2, 3, -3}));
    // The equatorial bands hold the most cells; the polar ones at least one.
    EXPECT_EQ(g.cells_per_band[g.declination_bands / 2],
              static_cast<std::uint64_t>(std::floor(2 * kPi / g.band_height)));
    EXPECT_GE(g.cells_per_band.front(), 1u);
}

// ---- Scope edge cases -----------------------------------------------------------------------

struct ScopeCase {
    const char* name;
    UCTPairBlocking scope;
    UCTPairScoring scoring;
    std::vector<TrackletSpec> tracklets;
    // Pairs handed to the scorer, in order (input indices).
    std::vector<std::pair<std::size_t, std::size_t>> scored;
    friend void PrintTo(const ScopeCase& c, std::ostream* os) { *os << c.name; }
};

constexpr double kDay = 86164.0905;

TrackletSpec at_sky(double t, double ra, double dec, std::string sensor = "s0") {
    TrackletSpec s;
    s.t = t;
    s.ra = ra;
    s.dec = dec;
    s.sensor = std::move(sensor);
    return s;
}

TrackletSpec with_rate(TrackletSpec s, double rate) {
    s.rate = rate;
    return s;
}

TrackletSpec with_pole(TrackletSpec s, std::array<double, 3> normal) {
    s.pole = OrbitPoleCap{normal, 0.0};
    return s;
}

std::vector<ScopeCase> scope_cases() {
    const auto none = UCTPairBlocking::none();
    const auto calibrated = UCTPairBlocking::sky_rate_time();
    const auto particle = UCTPairScoring::default_strategy();
    const auto five = std::vector<TrackletSpec>{at_sky(0, 1, 0, "A"), at_sky(10, 1, 0, "B"), at_sky(20, 1, 0, "A"),
                                                at_sky(30, 1, 0, "B"), at_sky(40, 1, 0, "A")};
    return {
        {"no tracklet, unrestricted", none, particle, {}, {}},
        {"no tracklet, sky", calibrated, particle, {}, {}},
        {"one tracklet, same sensor", UCTPairBlocking::same_sensor(), particle, {at_sky(0, 1, 0)}, {}},
        {"one tracklet, pole scope", UCTPairBlocking::sky_rate_time_or_orbit_pole(), particle, {at_sky(0, 1, 0)}, {}},
        {"unrestricted scores every pair",
         none,
         particle,
         {at_sky(0, 1, 0), at_sky(1e6, 4, 1), at_sky(2e6, 2, -1), at_sky(3e6, 0, 0)},
         {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}},
        {"unrestricted MeasurementSpace keeps sensors apart",
         none,
         measurement_space(),
         five,
         {{0, 2}, {0, 4}, {2, 4}, {1, 3}}},
        {"same sensor: groups in byte order of the ids",
         UCTPairBlocking::same_sensor(),
         particle,
         {at_sky(0, 1, 0, "a0"), at_sky(0, 1, 0, "B1"), at_sky(0, 1, 0, "a0"), at_sky(0, 1, 0, "B1")},
         {{1, 3}, {0, 2}}},
        {"1801 s apart: beyond max_gap, no fold", calibrated, particle, {at_sky(0, 1, 0), at_sky(1801, 1, 0)}, {}},
        {"1800 s apart: admitted", calibrated, particle, {at_sky(0, 1, 0), at_sky(1800, 1, 0)}, {{0, 1}}},
        {"one sidereal day + 600 s: found by the day shift",
         calibrated,
         particle,
         {at_sky(0, 1, 0), at_sky(kDay + 600, 1, 0)},
         {{0, 1}}},
        {"one sidereal day + 600 s without folding",
         sky(1800, 0, 2.0, 0.003, 20000),
         particle,
         {at_sky(0, 1, 0), at_sky(kDay + 600, 1, 0)},
         {}},
        {"band 4 meets every later key inside the gap, anywhere on the sky",
         calibrated,
         particle,
         {with_rate(at_sky(0, 0.2, 1.2), 9000 * kArcsec), at_sky(1000, 3.5, -1.3), at_sky(kDay + 100, 5.0, 0.0),
          at_sky(5000, 3.5, -1.3)},
         {{0, 1}, {0, 2}}},
        {"a right ascension that is not a number has no sky",
         calibrated,
         particle,
         {at_sky(0, kNaN, 0.5), at_sky(900, 3.0, -1.0), at_sky(4000, 3.0, -1.0)},
         {{0, 1}}},
        {"far apart on the sky inside the gap: refused",
         calibrated,
         particle,
         {at_sky(0, 0.0, 0.0), at_sky(600, kPi, 0.0)},
         {}},
        {"pole stage: 2.5 days apart with matching poles",
         UCTPairBlocking::sky_rate_time_or_orbit_pole(),
         particle,
         {with_pole(at_sky(0, 0.0, 0.0), {0, 0, 1}), with_pole(at_sky(2.5 * 86400, kPi, 1.0), {0, 0, 1})},
         {{0, 1}}},
        {"pole stage: 3.5 days apart",
         UCTPairBlocking::sky_rate_time_or_orbit_pole(),
         particle,
         {with_pole(at_sky(0, 0.0, 0.0), {0, 0, 1}), with_pole(at_sky(3.5 * 86400, kPi, 1.0), {0, 0, 1})},
         {}},
        {"sky scope under MeasurementSpace drops cross-sensor pairs",
         calibrated,
         measurement_space(),
         {at_sky(0, 1, 0, "A"), at_sky(60, 1, 0, "B"), at_sky(120, 1, 0, "A")},
         {{0, 2}}},
    };
}

class ScopeEdgeCases : public ::testing::TestWithParam<ScopeCase> {};

TEST_P(ScopeEdgeCases, ScoresThePairsTheScopeAdmits) {
    const ScopeCase& c = GetParam();
    const Pass pass = make_pass(c.tracklets);
    const auto valid = iota(c.tracklets.size());
    RecordingScorer scorer;
    const auto result = pair_blocking::block_and_score_pairs_with(pass.tracklets, pass.evidence,
                                                                  config_of(c.scope, c.scoring), valid, scorer)
                            .value();
    EXPECT_EQ(scorer.sorted(), sorted(c.scored));
    // The decided pairs (the recorder abstains on (a + b) % 3 == 2) in the scope's order.
    std::vector<std::pair<std::size_t, std::size_t>> decided;
    for (const auto& [a, b] : c.scored) {
        if ((a + b) % 3 != 2) decided.emplace_back(a, b);
    }
    EXPECT_EQ(pairs_of(result), decided);
    const std::uint64_t n = c.tracklets.size();
    EXPECT_EQ(total(result), n < 2 ? 0 : n * (n - 1) / 2);
    // Everything not scored is cannot-judge on top of the scorer's own abstentions.
    std::uint64_t abstained = 0;
    for (const auto& [a, b] : c.scored) abstained += (a + b) % 3 == 2 ? 1 : 0;
    EXPECT_EQ(result.cannot_judge_pair_count, total(result) - c.scored.size() + abstained);
}

INSTANTIATE_TEST_SUITE_P(Table, ScopeEdgeCases, ::testing::ValuesIn(scope_cases()), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name + "_" + std::to_string(info.index);
});

// The key of a fit: right ascension reduced into [0, 2π), offset from the reference, and the
// unfitted index refused as a broken invariant.
TEST(BlockingKeyFromEvidence, OffsetsAndInvariant) {
    Pass pass = make_pass({at_sky(100, -0.5, 0.2), at_sky(700, 7.0, 2.0)});
    const auto key = pair_blocking::blocking_key(pass.evidence, 1, 9, at(100)).value();
    EXPECT_EQ(key.index, 9u);
    EXPECT_NEAR(key.time_offset, 600.0, 1e-9);
    EXPECT_NEAR(key.right_ascension, 7.0 - 2 * kPi, 1e-15);
    EXPECT_EQ(key.declination, kPi / 2);
    EXPECT_TRUE(key.has_sky);
    EXPECT_EQ(pair_blocking::blocking_key(pass.evidence, 0, 0, std::nullopt).value().time_offset, 0.0);

    pass.evidence.fits[1].reset();
    const auto missing = pair_blocking::blocking_key(pass.evidence, 1, 1, std::nullopt);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, "valid index has a fit");
    const std::vector<std::size_t> valid{0, 1};
    RecordingScorer scorer;
    const auto blocked = pair_blocking::block_and_score_pairs_with(
        pass.tracklets, pass.evidence, config_of(UCTPairBlocking::sky_rate_time()), valid, scorer);
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().kind, GroupingFailure::Kind::Invariant);
}

// ---- Real geostationary tracklets -----------------------------------------------------------

// The arcs of tests/data/uct/geo_pairs.txt (python-sgp4 light-time angles of CelesTrak sets of
// 2026-05-30, one-arcsecond noise): ASTRA 1KR at t0, +600 s, +1500 s, +5000 s and a sidereal day
// + 600 s from the northern site (A0..A4) and at +600 s from the southern one (S1); ASTRA 1N
// interleaved with A0 (B0); EUTELSAT 36B at +600 s (C1).
std::vector<Tracklet> geo_tracklets() {
    std::map<std::string, Tracklet> arcs;  // by id
    for (auto& arc : testing::uct::read_geo_pairs()) {
        // This suite's own arcsecond, one ulp off the fixture's, as the arcs have always had here.
        for (Observation& o : arc.tracklet.observations) o.sensor.angular_noise = kArcsec;
        arcs[arc.tracklet.id] = std::move(arc.tracklet);
    }
    EXPECT_FALSE(arcs.empty()) << "missing fixture";
    std::vector<Tracklet> out;
    for (auto& [id, arc] : arcs) out.push_back(std::move(arc));
    return out;
}

// Under the measurement-first scorer the calibrated sky scope scores exactly the same-sensor pairs
// the gate admits on the library's own fits, and withholds no pair the scorer finds compatible:
// the compatible verdicts equal those of the unrestricted scope.
TEST(PairBlockingOnRealTracklets, SkyScopeScoresTheGatedPairsAndKeepsEveryCompatibleOne) {
    const auto tracklets = geo_tracklets();
    ASSERT_EQ(tracklets.size(), 8u);
    auto config =
        check_blocking_covers_scorer(UCTCandidateGroupingConfig::measurement_first(), UCTPairBlocking::sky_rate_time())
            .value();
    const auto evidence =
        build_grouping_evidence(tracklets, config, count_tracklet_ids(tracklets), std::nullopt, false).value();
    const auto order =
        valid_order(tracklets, evidence.fits, [&](std::size_t i) { return evidence.excluded.contains(i); });
    ASSERT_EQ(order.indices.size(), tracklets.size());
    const auto index_of = [&](const std::string& id) {
        return static_cast<std::size_t>(
            std::find_if(tracklets.begin(), tracklets.end(), [&](const Tracklet& t) { return t.id == id; }) -
            tracklets.begin());
    };

    RecordingScorer recorder;
    const auto recorded =
        pair_blocking::block_and_score_pairs_with(tracklets, evidence, config, order.indices, recorder).value();
    Pass pass{tracklets, evidence};
    const auto gated = brute_force(pass, order.indices, continuity_gate(config.blocking).value(), true);
    EXPECT_EQ(recorder.sorted(), sorted(gated));
    const auto eligible = [&](const std::string& a, const std::string& b) {
        const std::pair ab{index_of(a), index_of(b)}, ba{index_of(b), index_of(a)};
        return std::count(gated.begin(), gated.end(), ab) + std::count(gated.begin(), gated.end(), ba) == 1;
    };
    EXPECT_TRUE(eligible("A0", "A1"));
    EXPECT_TRUE(eligible("A0", "A2"));
    EXPECT_TRUE(eligible("A0", "A4"));   // folded by one sidereal day
    EXPECT_FALSE(eligible("A0", "A3"));  // 5000 s apart
    EXPECT_FALSE(eligible("A1", "S1"));  // another sensor
    EXPECT_EQ(total(recorded), 28u);

    const auto blocked = block_and_score_pairs(tracklets, evidence, config, order.indices).value();
    config.blocking = UCTPairBlocking::none();
    const auto unrestricted = block_and_score_pairs(tracklets, evidence, config, order.indices).value();
    EXPECT_EQ(total(blocked), 28u);
    EXPECT_EQ(total(unrestricted), 28u);
    const auto compatible_of = [](const PairScoringResult& r) {
        std::vector<std::pair<std::size_t, std::size_t>> out;
        for (const ScoredPair& p : r.pairs) {
            if (p.verdict == PairVerdict::Kind::Compatible)
                out.emplace_back(std::min(p.first, p.second), std::max(p.first, p.second));
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(compatible_of(blocked), compatible_of(unrestricted));
    EXPECT_GE(blocked.compatible_pair_count, 4u);  // A0, A1, A2 and A4 are one object
}

// Mixed time systems without the tables end the sky path with the epoch-difference text.
TEST(BlockingKeyFromEvidence, MixedTimeSystemsWithoutTablesFail) {
    Pass pass = make_pass({at_sky(0, 1, 0), at_sky(60, 1, 0)});
    pass.evidence.fits[1]->epoch.time_system = TimeSystem::UT1;
    pass.evidence.fits[1]->epoch.days = 10;  // far outside any Earth-orientation table
    RecordingScorer scorer;
    const std::vector<std::size_t> valid{0, 1};
    const auto blocked = pair_blocking::block_and_score_pairs_with(
        pass.tracklets, pass.evidence, config_of(UCTPairBlocking::sky_rate_time()), valid, scorer);
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().kind, GroupingFailure::Kind::EpochDifference);
    EXPECT_EQ(blocked.error().message.rfind("ModifiedJulianDate subtraction across time systems", 0), 0u);
}

}  // namespace test_uct_blocking
}  // namespace
}  // namespace velunor::estimation::uct
