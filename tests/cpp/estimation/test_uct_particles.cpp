// The arc continuity gate and the particle toolkit of UCT candidate grouping. Distances and
// propagated covariances are checked against numpy/scipy at the inputs of
// tests/data/estimation/uct_particle_reference.txt (scripts/gen_uct_particle_reference.py): the
// reference transition matrix integrates the two-body variational equations (DOP853, rtol 1e-13;
// its own error is below 3e-13), independent of the library's closed-form equinoctial transition.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "estimation/uct/continuity_gate.hpp"
#include "estimation/uct/grouping_evidence.hpp"
#include "estimation/uct/particle_toolkit.hpp"
#include "filter_scenario.hpp"
#include "fresh_process.hpp"
#include "scratch_dir.hpp"

namespace velunor::estimation::uct {
namespace {
namespace test_uct_particles {

using time::ModifiedJulianDate;
using time::TimeSystem;

constexpr double kPi = std::numbers::pi;
// One hour into day 61000, as 3'600'000'000'000 ns is 3600 s. The hypotheses and most blocking
// keys below start here, so a test's time gap is just the offset it passes to shifted().
const ModifiedJulianDate kEpoch{61000, 3'600'000'000'000, TimeSystem::UTC};

// Negative seconds step back: shifted(kEpoch, -1800.0) is half an hour into the same day.
ModifiedJulianDate shifted(const ModifiedJulianDate& epoch, double seconds) {
    return epoch + time::TimeSpan::from_seconds(seconds);
}

// ---- reference file --------------------------------------------------------------------------

struct Block : filter_scenario::ReferenceBlock {
    const std::vector<double>& at(const std::string& key) const { return values.at(key); }
};

std::vector<Block> reference(const std::string& kind) {
    std::vector<Block> blocks;
    // The blocks are taken by non-const reference so that each can be moved out of the temporary
    // container, which the range-for keeps alive until the loop ends.
    for (auto& block :
         filter_scenario::read_reference_blocks("uct_particle_reference.txt", kind, {"distance", "propagate"})) {
        blocks.push_back(Block{std::move(block)});
    }
    return blocks;
}

// The 36 values are taken in file order with no transposition, so a reference block has to list
// its matrix column by column to agree with entry(). A shorter list throws from at(); extra values
// are ignored.
ParticleMatrix matrix_of(const std::vector<double>& values) {
    ParticleMatrix m{};
    for (std::size_t i = 0; i < 36; ++i) m[i] = values.at(i);
    return m;
}

// Storage is column-major: entry(m, 1, 0) reads m[1], while entry(m, 0, 1) reads m[6]. Tests that
// write m[1] directly therefore set row 1 of column 0 and leave its mirror entry alone.
double entry(const ParticleMatrix& m, int row, int column) { return m[static_cast<std::size_t>(6 * column + row)]; }

// Builds one hypothesis at kEpoch. The defaults give a 6 × 6 TEME hypothesis, and the trailing
// parameters exist to produce variants that the toolkit has to accept or drop. Passing
// std::nullopt for v leaves the velocity unset, which is different from a zero velocity.
Hypothesis hypothesis(const std::array<double, 3>& r, const std::optional<std::array<double, 3>>& v,
                      const ParticleMatrix& covariance, double weight = 1.0,
                      core::ReferenceFrame frame = core::ReferenceFrame::TEME, std::size_t size = 6,
                      CovarianceType type = CovarianceType{0}) {
    Hypothesis h;
    h.epoch = kEpoch;
    h.state.epoch = kEpoch;
    h.state.position = elements::CartesianVector{r};
    if (v) h.state.velocity = elements::CartesianVector{*v};
    h.state.reference_frame = frame;
    h.covariance.covariance_type = type;
    h.covariance.matrix = DenseMatrix::zero(size, size);
    // The bound of min(size, 6) keeps both indices inside the source and the destination. Size 5
    // loses the last row and column, and size 7 keeps the whole 6 × 6 block and leaves its seventh
    // row and column zero.
    for (std::size_t c = 0; c < std::min<std::size_t>(size, 6); ++c) {
        for (std::size_t row = 0; row < std::min<std::size_t>(size, 6); ++row) {
            h.covariance.matrix(row, c) = covariance[6 * c + row];
        }
    }
    h.weight = weight;
    return h;
}

// The epoch argument sets the cloud's epoch only. The hypotheses keep the kEpoch stamped by
// hypothesis(), so in a shifted cloud the two differ, and the expectations on such clouds hold
// only if propagation starts from the cloud's epoch.
HypothesisCloud cloud_of(std::vector<Hypothesis> hypotheses, const ModifiedJulianDate& epoch = kEpoch) {
    return HypothesisCloud{epoch, std::move(hypotheses)};
}

ParticleMatrix diagonal(double position_variance, double velocity_variance) {
    ParticleMatrix m{};
    // Diagonal entries of a 6 × 6 matrix lie 7 apart: indices 0, 7 and 14 are the position
    // variances, and 21, 28 and 35 the velocity variances.
    for (int i = 0; i < 3; ++i) {
        m[static_cast<std::size_t>(7 * i)] = position_variance;
        m[static_cast<std::size_t>(7 * (i + 3))] = velocity_variance;
    }
    return m;
}

// ---- particle pair distance ------------------------------------------------------------------

TEST(UCTParticleDistance, MatchesScipyCholeskyAndLuSolves) {
    const auto blocks = reference("distance");
    // The fixed count keeps the test from passing with nothing checked when the reference yields
    // no blocks. It has to change together with the number of distance blocks in the file.
    ASSERT_EQ(blocks.size(), 7u);
    for (const Block& block : blocks) {
        PropagatedParticle p;
        PropagatedParticle q;
        for (std::size_t i = 0; i < 6; ++i) {
            p.state[i] = block.at("p")[i];
            q.state[i] = block.at("q")[i];
        }
        p.covariance = matrix_of(block.at("cp"));
        q.covariance = matrix_of(block.at("cq"));
        const double expected = block.at("d2")[0];
        const auto d2 = particle_pair_distance(p, q);
        // The distance has to be the same in both argument orders, so the swapped call is held to
        // the same reference value.
        const auto d2_swapped = particle_pair_distance(q, p);
        if (expected < 0.0) {
            // An indefinite sum whose quadratic form is negative along Δ: no distance.
            EXPECT_FALSE(d2.has_value());
            continue;
        }
        ASSERT_TRUE(d2.has_value()) << "path " << block.at("path")[0];
        // The tolerance is purely relative, so a reference distance of zero would require an exact
        // match.
        EXPECT_NEAR(*d2, expected, 1e-10 * expected);
        ASSERT_TRUE(d2_swapped.has_value());
        EXPECT_NEAR(*d2_swapped, expected, 1e-10 * expected);
    }
}

TEST(UCTParticleDistance, AbsentAcrossFramesOrForSingularSum) {
    PropagatedParticle p;
    p.covariance = diagonal(1.0, 1e-6);
    p.state = {7000.0, 0.0, 0.0, 0.0, 7.5, 0.0};
    PropagatedParticle q = p;
    // A 1 km offset along x against a summed variance of 1 + 1 = 2 gives a squared distance of 1²
    // / 2 = 0.5, the value expected below.
    q.state[0] += 1.0;
    ASSERT_TRUE(particle_pair_distance(p, q).has_value());
    EXPECT_NEAR(*particle_pair_distance(p, q), 0.5, 1e-15);
    // Identical states are at distance zero, which is a distance.
    EXPECT_EQ(particle_pair_distance(p, p), std::optional<double>(0.0));
    // Only the frame label changes here; the numbers that gave 0.5 stay as they were. The missing
    // distance therefore comes from the frame mismatch and not from the covariances.
    q.reference_frame = core::ReferenceFrame::J2000;
    EXPECT_FALSE(particle_pair_distance(p, q).has_value());
    PropagatedParticle zero_p;
    PropagatedParticle zero_q;
    zero_q.state[0] = 1.0;
    // The offset is not zero, so this is not the identical-state case above: the summed covariance
    // cannot be inverted, and the answer is an absent value instead of an infinite or NaN
    // distance.
    EXPECT_FALSE(particle_pair_distance(zero_p, zero_q).has_value());
}

// ---- particle spread -------------------------------------------------------------------------

TEST(UCTParticleSpread, TraceAndDefiniteness) {
    EXPECT_EQ(particle_spread(ParticleMatrix{}), (ParticleSpread{false, 0.0}));
    // The spread is the trace over all six axes, 3 · 4 + 3 · 1e-6 = 12.000003, so position and
    // velocity variances are added without scaling.
    EXPECT_EQ(particle_spread(diagonal(4.0, 1e-6)), (ParticleSpread{true, 12.000003}));
    ParticleMatrix indefinite = diagonal(1.0, 1.0);
    indefinite[1] = 5.0;  // (1, 0): the symmetrised (0, 1) block is [[1, 2.5], [2.5, 1]]
    // The symmetrised block has eigenvalues 1 ± 2.5, that is 3.5 and -1.5, so the matrix is not
    // positive definite. The off-diagonal entry does not touch the trace, which stays 6 and is
    // reported even though the flag is false.
    EXPECT_EQ(particle_spread(indefinite), (ParticleSpread{false, 6.0}));
    ParticleMatrix negative = diagonal(-1.0, 0.0);
    EXPECT_EQ(particle_spread(negative), (ParticleSpread{false, -3.0}));
    ParticleMatrix nan = diagonal(1.0, 1.0);
    nan[0] = std::nan("");
    // Only the flag is compared, because a NaN trace would not compare equal even to itself.
    EXPECT_FALSE(particle_spread(nan).positive_definite);
}

// ---- cloud propagation -----------------------------------------------------------------------

struct PropagateCase {
    // r0, v0 and p0 describe the orbit at the start, r, v and p the reference after dt seconds,
    // which may be negative. The three noise values are the per-axis model-error terms: position
    // variance, position-velocity covariance and velocity variance.
    std::array<double, 3> r0, v0, r, v;
    ParticleMatrix p0, p;
    double dt, noise_position, noise_cross, noise_velocity;
};

std::vector<PropagateCase> propagate_cases() {
    std::vector<PropagateCase> cases;
    for (const Block& block : reference("propagate")) {
        PropagateCase c{};
        for (std::size_t i = 0; i < 3; ++i) {
            c.r0[i] = block.at("r0")[i];
            c.v0[i] = block.at("v0")[i];
            c.r[i] = block.at("r")[i];
            c.v[i] = block.at("v")[i];
        }
        c.p0 = matrix_of(block.at("p0"));
        c.p = matrix_of(block.at("p"));
        c.dt = block.at("dt")[0];
        c.noise_position = block.at("noise_position")[0];
        c.noise_cross = block.at("noise_cross")[0];
        c.noise_velocity = block.at("noise_velocity")[0];
        cases.push_back(c);
    }
    return cases;
}

// Every entry within `tolerance` of the correlation scale √(Pii Pjj) of the reference.
void expect_covariance_near(const ParticleMatrix& actual, const ParticleMatrix& expected, double tolerance,
                            const std::string& label) {
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) {
            // Position and velocity entries differ by orders of magnitude, and an off-diagonal
            // entry can be close to zero, so neither one absolute nor one relative tolerance fits
            // them all. With variances 4 and 1e-4 the scale is √(4e-4) = 0.02, and a tolerance of
            // 1e-10 then allows an error of 2e-12. The reference diagonal must not be negative, or
            // the scale becomes NaN.
            const double scale = std::sqrt(entry(expected, i, i) * entry(expected, j, j));
            EXPECT_NEAR(entry(actual, i, j), entry(expected, i, j), tolerance * scale)
                << label << " entry (" << i << ", " << j << ")";
        }
    }
}

TEST(UCTPropagateCloud, ClosedFormTransitionMatchesVariationalEquations) {
    const auto cases = propagate_cases();
    ASSERT_EQ(cases.size(), 5u);
    for (const auto& c : cases) {
        // The weight of 0.25 differs from the helper's default of 1.0, so the check at the end of
        // the loop shows that propagation hands the weight through.
        const auto cloud = cloud_of({hypothesis(c.r0, c.v0, c.p0, 0.25)});
        // Without a cache the entry is computed on the spot; with the cloud's own cache it is read.
        const auto spread = cloud_spread(cloud, kGroupingMu);
        // The cached pass proves something only if the entry is usable. With an unusable one,
        // propagation falls back to forward differences, which the next test holds to just 2e-5.
        ASSERT_TRUE(spread.transition_cache.at(0).usable);
        for (const bool cached : {false, true}) {
            const auto cache =
                cached ? std::optional<std::span<const TransitionCacheEntry>>(spread.transition_cache) : std::nullopt;
            auto particles = propagate_cloud(cloud, cache, shifted(kEpoch, c.dt), kGroupingMu);
            ASSERT_TRUE(particles);
            ASSERT_EQ(particles->size(), 1u);
            const PropagatedParticle& particle = particles->front();
            for (std::size_t i = 0; i < 3; ++i) {
                // The small absolute term gives components near zero some room, since a relative
                // bound alone would shrink to nothing there.
                EXPECT_NEAR(particle.state[i], c.r[i], 1e-10 * std::abs(c.r[i]) + 1e-9);
                EXPECT_NEAR(particle.state[i + 3], c.v[i], 1e-10 * std::abs(c.v[i]) + 1e-12);
            }
            expect_covariance_near(particle.covariance, c.p, 1e-10, "dt " + std::to_string(c.dt));
            EXPECT_EQ(particle.weight, 0.25);
            EXPECT_EQ(particle.reference_frame, core::ReferenceFrame::TEME);
        }
    }
}

TEST(UCTPropagateCloud, ForwardDifferencesWhenNoCacheEntryIsUsable) {
    for (const auto& c : propagate_cases()) {
        const auto cloud = cloud_of({hypothesis(c.r0, c.v0, c.p0)});
        // A cache that is passed but holds nothing usable is not the same as std::nullopt. With
        // std::nullopt the closed-form transition is computed on the spot and meets 1e-10, as the
        // previous test shows; here the code has to take the differencing path. The vector is
        // declared outside the loop because the spans only point into it.
        const std::vector<TransitionCacheEntry> unusable(1);
        for (const auto cache :
             {std::span<const TransitionCacheEntry>(unusable), std::span<const TransitionCacheEntry>()}) {
            // An unusable entry, and an entry missing from a short cache, both difference forward.
            auto particles = propagate_cloud(cloud, cache, shifted(kEpoch, c.dt), kGroupingMu);
            ASSERT_TRUE(particles);
            ASSERT_EQ(particles->size(), 1u);
            // Forward differences with steps of 1e-7 |r| and 1e-7 |v| carry a truncation error near
            // the step size relative to the transition's entries.
            expect_covariance_near(particles->front().covariance, c.p, 2e-5, "differenced dt " + std::to_string(c.dt));
        }
    }
}

TEST(UCTPropagateCloud, J2NoiseTermsMatchAndDoNotDependOnDirection) {
    const auto cases = propagate_cases();
    for (const auto& c : cases) {
        // A zero covariance propagates to the model-error noise alone.
        const auto cloud = cloud_of({hypothesis(c.r0, c.v0, ParticleMatrix{})});
        auto particles = propagate_cloud(cloud, std::nullopt, shifted(kEpoch, c.dt), kGroupingMu);
        ASSERT_TRUE(particles);
        const ParticleMatrix& q = particles->front().covariance;
        for (int i = 0; i < 3; ++i) {
            // The noise is the same on each axis, so one reference value serves all three. Both
            // the (i, i + 3) and (i + 3, i) entries are checked, which would expose a block filled
            // on one side of the diagonal only.
            EXPECT_NEAR(entry(q, i, i), c.noise_position, 1e-10 * c.noise_position);
            EXPECT_NEAR(entry(q, i, i + 3), c.noise_cross, 1e-10 * c.noise_cross);
            EXPECT_NEAR(entry(q, i + 3, i), c.noise_cross, 1e-10 * c.noise_cross);
            EXPECT_NEAR(entry(q, i + 3, i + 3), c.noise_velocity, 1e-10 * c.noise_velocity);
            // The pairs visited are (0, 1), (1, 2) and (2, 0). Noise on different axes is
            // uncorrelated, so these entries must be exactly zero and not merely small.
            EXPECT_EQ(entry(q, i, (i + 1) % 3), 0.0);
        }
        EXPECT_GT(c.noise_cross, 0.0);
    }
    // The reference's third case runs backwards: its cross terms are |Δt|³ terms, positive too.
    ASSERT_EQ(cases[2].dt, -1800.0);
    // Entry (0, 3) couples x position with x velocity. Cubing the signed -1800 s would make it
    // negative, while the absolute value keeps it positive, so a sign slip in the noise model
    // shows up here.
    const auto cloud = cloud_of({hypothesis(cases[2].r0, cases[2].v0, ParticleMatrix{})});
    auto back = propagate_cloud(cloud, std::nullopt, shifted(kEpoch, -1800.0), kGroupingMu);
    ASSERT_TRUE(back);
    EXPECT_GT(entry(back->front().covariance, 0, 3), 0.0);
}

TEST(UCTPropagateCloud, OwnEpochKeepsCovariancesAndDropsUnusableHypotheses) {
    ParticleMatrix stored = diagonal(4.0, 1e-4);
    stored[1] = 0.5;  // (1, 0), left unsymmetrised on purpose: nothing touches it
    const std::array<double, 3> r{7000.0, 100.0, 50.0};
    const std::array<double, 3> v{0.1, 7.4, 1.0};
    // The weights 1 to 5 act as labels: the checks below tell from them which hypotheses survived
    // and that their order was kept.
    std::vector<Hypothesis> hypotheses{
        hypothesis(r, v, stored, 1.0),
        hypothesis(r, std::nullopt, stored, 2.0),                                                  // no velocity
        hypothesis(r, v, stored, 3.0, core::ReferenceFrame::TEME, 6, CovarianceType::relative()),  // not Inertial
        hypothesis(r, v, stored, 4.0, core::ReferenceFrame::TEME, 5),                              // 5 × 5
        hypothesis(r, v, stored, 5.0, core::ReferenceFrame::J2000, 7, CovarianceType{3}),          // 7 × 7 J2000
    };
    const auto cloud = cloud_of(hypotheses);
    // The target is the cloud's own epoch, so the time step is zero. States and covariances must
    // come back bit for bit, with no noise added and no symmetrisation, which is why the
    // comparisons below are exact.
    auto particles = propagate_cloud(cloud, std::nullopt, kEpoch, kGroupingMu);
    ASSERT_TRUE(particles);
    ASSERT_EQ(particles->size(), 2u);
    EXPECT_EQ((*particles)[0].weight, 1.0);
    EXPECT_EQ((*particles)[1].weight, 5.0);
    EXPECT_EQ((*particles)[1].reference_frame, core::ReferenceFrame::J2000);
    for (const auto& particle : *particles) {
        // The 7 × 7 hypothesis also has to return the stored matrix, so just its leading 6 × 6
        // block is used.
        EXPECT_EQ(particle.covariance, stored);
        EXPECT_EQ(particle.state, (std::array<double, 6>{7000.0, 100.0, 50.0, 0.1, 7.4, 1.0}));
    }

    const CloudSpread spread = cloud_spread(cloud, kGroupingMu);
    // The cache is indexed by hypothesis, while particles and spreads hold only the survivors. The
    // last hypothesis is entry 4 of the cache but entry 1 of the other two, so one index must not
    // be used for both kinds of array.
    EXPECT_EQ(spread.transition_cache.size(), 5u);  // one per hypothesis, in hypothesis order
    EXPECT_TRUE(spread.transition_cache[0].usable);
    EXPECT_FALSE(spread.transition_cache[1].usable);  // no velocity: no equinoctial state
    EXPECT_EQ(spread.particles, *particles);
    ASSERT_EQ(spread.spreads.size(), 2u);
    EXPECT_EQ(spread.spreads[0], particle_spread(stored));
    // The lone 0.5 at (1, 0) symmetrises to 0.25 on both sides, small against the variances of 4,
    // so the matrix still counts as positive definite.
    EXPECT_TRUE(spread.spreads[0].positive_definite);
}

TEST(UCTPropagateCloud, FailedPropagationDropsTheHypothesis) {
    const std::array<double, 3> zero{0.0, 0.0, 0.0};
    // The first hypothesis sits at the origin, where two-body motion is undefined. Its failure
    // must remove that one particle and leave the call itself successful.
    const auto cloud =
        cloud_of({hypothesis(zero, std::array<double, 3>{1.0, 0.0, 0.0}, diagonal(1.0, 1.0)),
                  hypothesis({7000.0, 0.0, 0.0}, std::array<double, 3>{0.0, 7.5, 0.0}, diagonal(1.0, 1.0))});
    auto particles = propagate_cloud(cloud, std::nullopt, shifted(kEpoch, 60.0), kGroupingMu);
    ASSERT_TRUE(particles);
    ASSERT_EQ(particles->size(), 1u);
    // In 60 s at 7.5 km/s the orbit covers close to 450 km along y; the curvature takes off about
    // 0.3 km, well inside the 5 km tolerance. The failed hypothesis had no y motion at all, so
    // this also identifies the survivor.
    EXPECT_NEAR(particles->front().state[1], 7.5 * 60.0, 5.0);
}

// ---- clouds at a common epoch ----------------------------------------------------------------

TEST(UCTParticlePair, LaterEpochBorrowsItsSummaryAndCarriesTheOther) {
    const auto cases = propagate_cases();
    const auto& c = cases[0];
    const auto early = cloud_of({hypothesis(c.r0, c.v0, c.p0, 1.0)});
    // This case needs a positive dt, otherwise this cloud would not be the later one. The weight
    // of 2.0 sets its particle apart from the early cloud's.
    const auto late = cloud_of({hypothesis(c.r, c.v, c.p0, 2.0)}, shifted(kEpoch, c.dt));
    // Both summaries are kept in named variables because the pair stores a pointer to the one it
    // borrows, so a summary has to outlive the pair.
    const CloudSpread early_spread = cloud_spread(early, kGroupingMu);
    const CloudSpread late_spread = cloud_spread(late, kGroupingMu);

    // Sides a and b follow the argument order and not the order in time. Swapping the arguments
    // must swap which side is borrowed and leave the common epoch unchanged.
    for (const bool swap : {false, true}) {
        auto pair = swap ? propagate_pair_to_common_epoch(late, &late_spread, early, &early_spread, kGroupingMu)
                         : propagate_pair_to_common_epoch(early, &early_spread, late, &late_spread, kGroupingMu);
        ASSERT_TRUE(pair);
        EXPECT_EQ(pair->epoch, late.epoch);
        const ParticleSide& carried = swap ? pair->b : pair->a;
        const ParticleSide& kept = swap ? pair->a : pair->b;
        EXPECT_EQ(kept.borrowed, &late_spread);
        // Equal data pointers show that the particles are viewed in place and not copied.
        EXPECT_EQ(kept.particles().data(), late_spread.particles.data());
        ASSERT_TRUE(kept.spreads().has_value());
        EXPECT_EQ(kept.spreads()->size(), 1u);
        EXPECT_EQ(carried.borrowed, nullptr);
        // The early summary's spreads belong to covariances at the early epoch. They no longer
        // describe the carried particles, so this side offers none.
        EXPECT_FALSE(carried.spreads().has_value());
        auto expected = propagate_cloud(early, early_spread.transition_cache, late.epoch, kGroupingMu);
        ASSERT_TRUE(expected);
        ASSERT_EQ(carried.particles().size(), 1u);
        EXPECT_EQ(carried.particles()[0], expected->front());
    }

    // Without summaries both sides own what they computed.
    auto plain = propagate_pair_to_common_epoch(early, nullptr, late, nullptr, kGroupingMu);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->b.borrowed, nullptr);
    EXPECT_EQ(plain->b.owned.size(), 1u);
    // The later cloud is already at the common epoch, so its covariance is unchanged even when it
    // is computed instead of borrowed.
    EXPECT_EQ(plain->b.owned.front().covariance, c.p0);
    EXPECT_FALSE(plain->a.spreads().has_value());
}

// ---- orbit-pole caps -------------------------------------------------------------------------

TEST(UCTOrbitPoleCap, NormalsAndRadius) {
    const ParticleMatrix p = diagonal(1.0, 1e-6);
    EXPECT_FALSE(orbit_pole_cap({}).has_value());
    const std::vector<Hypothesis> no_velocity{hypothesis({7000.0, 0.0, 0.0}, std::nullopt, p)};
    EXPECT_FALSE(orbit_pole_cap(no_velocity).has_value());

    // The normal is the direction of r × v. For the first hypothesis (7000, 0, 0) × (0, 7.5, 0)
    // points along +z, and a single normal spans no angle, hence the radius of exactly zero.
    const std::vector<Hypothesis> one{hypothesis({7000.0, 0.0, 0.0}, std::array<double, 3>{0.0, 7.5, 0.0}, p),
                                      hypothesis({7000.0, 0.0, 0.0}, std::array<double, 3>{7.5, 0.0, 0.0}, p)};
    const auto single = orbit_pole_cap(one);  // the second has r ∥ v: no normal
    ASSERT_TRUE(single.has_value());
    EXPECT_EQ(single->normal, (std::array<double, 3>{0.0, 0.0, 1.0}));
    EXPECT_EQ(single->radius, 0.0);

    // Planes inclined ±0.3 rad about the x axis: mean normal +z, radius 0.3.
    const double i = 0.3;
    // The two normals are (0, -sin 0.3, cos 0.3) and (0, sin 0.3, cos 0.3). Their y parts cancel
    // in the mean, which normalises to +z, and each normal lies 0.3 rad away from it.
    const std::vector<Hypothesis> two{
        hypothesis({7000.0, 0.0, 0.0}, std::array<double, 3>{0.0, 7.5 * std::cos(i), 7.5 * std::sin(i)}, p),
        hypothesis({7000.0, 0.0, 0.0}, std::array<double, 3>{0.0, 7.5 * std::cos(i), -7.5 * std::sin(i)}, p)};
    const auto cap = orbit_pole_cap(two);
    ASSERT_TRUE(cap.has_value());
    EXPECT_NEAR(cap->normal[0], 0.0, 1e-15);
    EXPECT_NEAR(cap->normal[1], 0.0, 1e-15);
    EXPECT_NEAR(cap->normal[2], 1.0, 1e-15);
    EXPECT_NEAR(cap->radius, i, 1e-12);

    // Opposite normals cancel: no cap.
    const std::vector<Hypothesis> opposite{hypothesis({7000.0, 0.0, 0.0}, std::array<double, 3>{0.0, 7.5, 0.0}, p),
                                           hypothesis({7000.0, 0.0, 0.0}, std::array<double, 3>{0.0, -7.5, 0.0}, p)};
    EXPECT_FALSE(orbit_pole_cap(opposite).has_value());
}

// ---- continuity gate -------------------------------------------------------------------------

TEST(UCTContinuityGate, RateBands) {
    EXPECT_EQ(rate_band(0.0), 0u);
    EXPECT_EQ(rate_band(kRateBandUpperBounds[0]), 0u);  // an edge belongs to the lower band
    // nextafter gives the smallest double above the edge, so the two checks pin the boundary from
    // both sides without an arbitrary margin.
    EXPECT_EQ(rate_band(std::nextafter(kRateBandUpperBounds[0], 1.0)), 1u);
    EXPECT_EQ(rate_band(kRateBandUpperBounds[3]), 3u);
    EXPECT_EQ(rate_band(0.05), 4u);
    // An undefined rate goes to the open top band instead of a slow one. In the gate cases below,
    // a band 4 key lets a pair through even at 3 rad of separation, so an unknown rate does not
    // rule a pair out.
    EXPECT_EQ(rate_band(std::nan("")), 4u);
    EXPECT_EQ(rate_band(INFINITY), 4u);
}

TEST(UCTContinuityGate, FilledFromTheSkyScopes) {
    EXPECT_FALSE(continuity_gate(UCTPairBlocking::none()).has_value());
    EXPECT_FALSE(continuity_gate(UCTPairBlocking::same_sensor()).has_value());
    const auto sky = continuity_gate(UCTPairBlocking::sky_rate_time());
    ASSERT_TRUE(sky.has_value());
    // In order, the fields are the largest short gap [s], the tolerance around whole sidereal days
    // [s], the reach factor on the rate, the constant part of the window [rad] and the smallest
    // range for parallax [km].
    EXPECT_EQ(*sky, (ContinuityGate{1800.0, 1800.0, 2.0, 0.003, 20000.0, std::nullopt}));
    const auto pole = continuity_gate(UCTPairBlocking::sky_rate_time_or_orbit_pole());
    ASSERT_TRUE(pole.has_value());
    // The pole stage covers gaps up to 259200 s, which is 3 days, and allows 0.02 rad plus 2e-6
    // rad for each second of gap. The five other fields equal those of the plain sky gate.
    EXPECT_EQ(*pole, (ContinuityGate{1800.0, 1800.0, 2.0, 0.003, 20000.0, PoleStage{259200.0, 0.02, 2e-6}}));
}

TEST(UCTContinuityGate, KeyFromAFit) {
    TrackletFit fit;
    // The fit is out of range on purpose: the right ascension is negative, the declination lies
    // beyond the pole and one observer coordinate is NaN. The key has to wrap the first to 2π -
    // 0.5, clamp the second to π/2 and replace the whole observer position with zeros, while still
    // counting as having a sky position.
    fit.epoch = kEpoch;
    fit.right_ascension = -0.5;
    fit.declination = 2.0;
    fit.observer_state.position = elements::CartesianVector{{1.0, std::nan(""), 3.0}};
    const BlockingKey key = blocking_key(fit, 1e-3, OrbitPoleCap{{0.0, 0.0, 1.0}, 0.1}, 7, 12.5);
    EXPECT_NEAR(key.right_ascension, 2.0 * kPi - 0.5, 1e-15);
    EXPECT_EQ(key.declination, kPi / 2.0);
    EXPECT_EQ(key.observer_position, (std::array<double, 3>{0.0, 0.0, 0.0}));
    EXPECT_EQ(key.rate_band, 1u);
    EXPECT_TRUE(key.has_sky);
    EXPECT_EQ(key.index, 7u);
    EXPECT_EQ(key.time_offset, 12.5);
    EXPECT_EQ(key.epoch, kEpoch);
    ASSERT_TRUE(key.orbit_pole.has_value());

    // A right ascension that is not finite is stored as 0 and flagged through has_sky, so code
    // reading the key must look at the flag before it trusts the angle.
    fit.right_ascension = std::nan("");
    const BlockingKey skyless = blocking_key(fit, 1e-3, std::nullopt);
    EXPECT_EQ(skyless.right_ascension, 0.0);
    EXPECT_FALSE(skyless.has_sky);
    fit.right_ascension = 1.0;
    // A negative rate or an infinite time offset clears the flag as well, although the direction
    // itself is finite.
    EXPECT_FALSE(blocking_key(fit, -1.0, std::nullopt).has_sky);
    EXPECT_FALSE(blocking_key(fit, 1.0, std::nullopt, 0, INFINITY).has_sky);
    // A negative value just below a whole turn reduces to 2π in floating point: it becomes 0.
    fit.right_ascension = -1e-17;
    EXPECT_EQ(blocking_key(fit, 0.0, std::nullopt).right_ascension, 0.0);
}

struct GateCase {
    const char* name;
    ContinuityGate gate;
    double dt;          // b's epoch minus a's [s]
    double separation;  // along declination [rad]
    // The higher of the two bands sets the window. The row with bands 2 and 0 uses the upper bound
    // of band 2, giving 0.003 + 100 · 2 · kRateBandUpperBounds[2].
    std::uint64_t band_a, band_b;
    bool sky_a, sky_b;
    double baseline;  // km, along x
    std::optional<OrbitPoleCap> pole_a, pole_b;
    bool admitted;
};

const ContinuityGate kSky{1800.0, 1800.0, 2.0, 0.003, 20000.0, std::nullopt};
const ContinuityGate kPole{1800.0, 1800.0, 2.0, 0.003, 20000.0, PoleStage{259200.0, 0.02, 2e-6}};
const double kBand0 = kRateBandUpperBounds[0];
const OrbitPoleCap kNorth{{0.0, 0.0, 1.0}, 0.0};
// The tilt stays in the y-z plane, so the angle to kNorth equals the argument, and the zero radius
// adds nothing to the allowance.
OrbitPoleCap tilted(double angle) { return OrbitPoleCap{{0.0, std::sin(angle), std::cos(angle)}, 0.0}; }
ContinuityGate without_folding() {
    ContinuityGate gate = kSky;
    // A tolerance of zero switches folding off, so a gap longer than the short one is then refused
    // by this stage.
    gate.cross_night_tolerance = 0.0;
    return gate;
}
ContinuityGate with_reach(double reach) {
    ContinuityGate gate = kSky;
    gate.reach_factor = reach;
    return gate;
}
ContinuityGate with_tolerance(double tolerance) {
    ContinuityGate gate = kSky;
    gate.cross_night_tolerance = tolerance;
    return gate;
}

// The window of the lever arm L in band 0 with no parallax.
double window(double lever) { return 0.003 + lever * 2.0 * kBand0; }

TEST(UCTContinuityGate, EdgeCases) {
    // Taking off one sidereal day of 86164.0905 s leaves a lever arm of 100 s, and the window is
    // computed from that residual, not from the full gap.
    const double folded = 86164.0905 + 100.0;
    // 2.5 and 4.5 days: at least 11 hours from any whole sidereal day, so the short-gap stage
    // declines them.
    const double day2 = 2.5 * 86400.0;
    const double day4 = 4.5 * 86400.0;
    // Rows that pin a limit sit 1e-9 rad inside or outside it. The parallax rows fit 2 ·
    // asin(baseline / (2 · min_range)): 20000 km gives 60°, and 40000 km gives 180°, which admits
    // any separation. For the poles at 2.5 days the allowance is 0.02 + 216000 · 2e-6 = 0.452 rad;
    // a cap radius of 0.5 raises it to 0.952, enough for a tilt of 0.8.
    const GateCase cases[] = {
        {"at max_gap the lever arm is 1800 s", kSky, 1800.0, window(1800.0) - 1e-9, 0, 0, true, true, 0, {}, {}, true},
        {"at max_gap beyond the window", kSky, 1800.0, window(1800.0) + 1e-9, 0, 0, true, true, 0, {}, {}, false},
        {"1801 s folds to no whole day", kSky, 1801.0, 0.0, 0, 0, true, true, 0, {}, {}, false},
        {"1801 s whatever the tolerance", with_tolerance(1e7), 1801.0, 0.0, 0, 0, true, true, 0, {}, {}, false},
        {"a sidereal day + 100 s folds to 100 s",
         kSky,
         folded,
         window(100.0) - 1e-9,
         0,
         0,
         true,
         true,
         0,
         {},
         {},
         true},
        {"folded lever arm bounds the window", kSky, folded, window(100.0) + 1e-9, 0, 0, true, true, 0, {}, {}, false},
        {"backwards by a sidereal day + 100 s", kSky, -folded, window(100.0) - 1e-9, 0, 0, true, true, 0, {}, {}, true},
        {"no folding without tolerance", without_folding(), folded, 0.0, 0, 0, true, true, 0, {}, {}, false},
        {"a residual beyond the tolerance", kSky, 86164.0905 + 1801.0, 0.0, 0, 0, true, true, 0, {}, {}, false},
        {"a key without sky", kSky, 100.0, 3.0, 0, 0, true, false, 0, {}, {}, true},
        {"faster band 4", kSky, 100.0, 3.0, 0, 4, true, true, 0, {}, {}, true},
        {"the faster band sets the window",
         kSky,
         100.0,
         0.003 + 100.0 * 2.0 * kRateBandUpperBounds[2] - 1e-9,
         2,
         0,
         true,
         true,
         0,
         {},
         {},
         true},
        {"co-located observers", kSky, 10.0, window(10.0) + 1e-6, 0, 0, true, true, 0, {}, {}, false},
        {"baseline of twice min_range", kSky, 10.0, 3.0, 0, 0, true, true, 40000.0, {}, {}, true},
        {"baseline of min_range: 60° of parallax",
         kSky,
         10.0,
         window(10.0) + kPi / 3.0 - 1e-9,
         0,
         0,
         true,
         true,
         20000.0,
         {},
         {},
         true},
        {"window of π or more", with_reach(1e9), 1000.0, 3.0, 0, 0, true, true, 0, {}, {}, true},
        {"no pole stage refuses a declined pair", kSky, day2, 0.0, 0, 0, true, true, 0, kNorth, kNorth, false},
        {"2.5 days apart, one key without pole", kPole, day2, 0.0, 0, 0, true, true, 0, kNorth, {}, true},
        {"4.5 days apart whatever the poles", kPole, day4, 0.0, 0, 0, true, true, 0, kNorth, kNorth, false},
        {"poles within the drift allowance", kPole, day2, 1.0, 0, 0, true, true, 0, kNorth,
         tilted(0.02 + day2 * 2e-6 - 1e-9), true},
        {"poles beyond the drift allowance", kPole, day2, 1.0, 0, 0, true, true, 0, kNorth,
         tilted(0.02 + day2 * 2e-6 + 1e-9), false},
        {"cap radii widen the allowance", kPole, day2, 1.0, 0, 0, true, true, 0, OrbitPoleCap{{0.0, 0.0, 1.0}, 0.5},
         tilted(0.8), true},
        {"short-gap refusal falls to the pole stage", kPole, 100.0, 1.0, 0, 0, true, true, 0, kNorth, tilted(0.01),
         true},
    };
    for (const GateCase& c : cases) {
        BlockingKey a;
        a.epoch = kEpoch;
        a.right_ascension = 1.0;
        a.declination = 0.2;
        a.rate_band = c.band_a;
        a.has_sky = c.sky_a;
        a.observer_position = {6378.0, 0.0, 0.0};
        a.orbit_pole = c.pole_a;
        // b starts as a copy of a, so a field that is not overwritten below is equal in both keys.
        // The right ascension stays shared, which makes the declination difference the angular
        // separation.
        BlockingKey b = a;
        b.epoch = shifted(kEpoch, c.dt);
        b.declination = 0.2 + c.separation;
        b.rate_band = c.band_b;
        b.has_sky = c.sky_b;
        b.observer_position = {6378.0 + c.baseline, 0.0, 0.0};
        b.orbit_pole = c.pole_b;
        const auto forward = continuity_gate_admits(c.gate, a, b);
        // The gate must not depend on the order of the pair, so each case is also run with the
        // keys exchanged, which reverses the sign of the time gap.
        const auto backward = continuity_gate_admits(c.gate, b, a);
        // This checks that the call succeeded, not that the pair was admitted: a refusal is a
        // valid result holding false.
        ASSERT_TRUE(forward) << c.name;
        ASSERT_TRUE(backward) << c.name;
        EXPECT_EQ(*forward, c.admitted) << c.name;
        EXPECT_EQ(*backward, c.admitted) << c.name << " (swapped)";
    }
}

TEST(UCTContinuityGate, EpochsOfDifferentTimeSystems) {
    // TT − TAI is a constant: 32.184 s, so a TT epoch 32.184 s later on the clock is simultaneous.
    BlockingKey a;
    a.epoch = ModifiedJulianDate{61000, 0, TimeSystem::TAI};
    a.has_sky = true;
    BlockingKey b = a;
    // The clocks read 1833.184 s apart, but 32.184 s of that is the TT offset, leaving a true gap
    // of 1801 s, one second over the short-gap limit.
    b.epoch = ModifiedJulianDate{61000, 32'184'000'000 + 1'801'000'000'000, TimeSystem::TT};
    auto admitted = continuity_gate_admits(kSky, a, b);
    ASSERT_TRUE(admitted);
    EXPECT_FALSE(*admitted);  // 1801 s apart after conversion
    // Two seconds less makes the gap 1799 s. Comparing raw clock readings would still give
    // 1831.184 s and refuse the pair, so admission proves the conversion took place.
    b.epoch.nanoseconds -= 2'000'000'000;
    admitted = continuity_gate_admits(kSky, a, b);
    ASSERT_TRUE(admitted);
    EXPECT_TRUE(*admitted);
}

// ---- epochs of different time systems without tables ----------------------------------------

// Without the leap-second table a UTC epoch cannot be differenced from a TAI one: the gate, the
// particle toolkit and the evidence keys fail with the time code's text instead of guessing 37 s.
std::string mixed_time_systems_without_tables() {
    // Returns an empty string on success and otherwise a description of the first check that
    // failed. The scratch directory has to live until the end, since the asset directory variable
    // points at it during the calls below.
    testing::ScratchDir empty;
    ::setenv("VELUNOR_ASSET_DIRECTORY", empty.path().c_str(), 1);
    ::setenv("VELUNOR_DATA_AUTO_UPDATE", "false", 1);
    ::setenv("VELUNOR_DATA_URL_TAI_UTC", "http://127.0.0.1:9/tai-utc.dat", 1);
    const std::string text =
        "ModifiedJulianDate subtraction across time systems requires the EOP / leap-second tables to be loaded and "
        "to cover the epoch; use `difference` to recover from the missing-EOP case, or load the tables before "
        "subtracting mixed-system epochs";
    // Days and nanoseconds equal those of kEpoch and only the time system differs. Code that
    // compared the raw fields would find a gap of zero and succeed, which the checks below report
    // as a failure.
    const ModifiedJulianDate tai{kEpoch.days, kEpoch.nanoseconds, TimeSystem::TAI};
    const auto expect_failure = [&](const auto& result, const char* what) -> std::string {
        if (result) return std::string(what) + " succeeded across time systems without tables";
        if (result.error().kind != GroupingFailure::Kind::EpochDifference) return std::string(what) + ": wrong kind";
        // rfind with position 0 matches only at the start, so the message must begin with this
        // text but may carry more after it.
        if (result.error().message.rfind(text, 0) != 0) return std::string(what) + ": " + result.error().message;
        return "";
    };
    BlockingKey a;
    a.epoch = kEpoch;
    BlockingKey b = a;
    b.epoch = tai;
    if (auto failure = expect_failure(continuity_gate_admits(kSky, a, b), "gate"); !failure.empty()) return failure;
    const auto cloud =
        cloud_of({hypothesis({7000.0, 0.0, 0.0}, std::array<double, 3>{0.0, 7.5, 0.0}, diagonal(1.0, 1e-6))});
    if (auto failure = expect_failure(propagate_cloud(cloud, std::nullopt, tai, kGroupingMu), "propagate_cloud");
        !failure.empty()) {
        return failure;
    }
    // The hypotheses are the same as in the first cloud, so the mismatch lies in the cloud epochs
    // alone.
    const HypothesisCloud other{tai, cloud.hypotheses};
    if (auto failure = expect_failure(propagate_pair_to_common_epoch(cloud, nullptr, other, nullptr, kGroupingMu),
                                      "propagate_pair_to_common_epoch");
        !failure.empty()) {
        return failure;
    }
    // Two observations are the fewest that have an epoch difference between them, which is what
    // the cadence key has to fail on.
    Observation first;
    first.topocentric_state.epoch = kEpoch;
    Observation second;
    second.topocentric_state.epoch = tai;
    return expect_failure(cadence_rate_key(std::vector<Observation>{first, second}, TrackletFit{}), "cadence_rate_key");
}

TEST(UCTParticleToolkit, MixedTimeSystemsWithoutTablesFailTheCall) {
    // Environment variables and loaded tables belong to the whole process. Run in place, this
    // check could find tables already loaded by another test, and its own settings would leak into
    // the tests after it.
    EXPECT_IN_FRESH_PROCESS(mixed_time_systems_without_tables);
}

}  // namespace test_uct_particles
}  // namespace
}  // namespace velunor::estimation::uct
