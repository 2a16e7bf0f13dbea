/*
 * Judges whether two hypothesis clouds fit together, by the strategy the scoring variant holds.
 * The joint fit works on the observations of both sides, while the other three first bring both
 * clouds to a common epoch and then compare particles or fitted mixtures. Each path reduces to one
 * statistic that is held against a gate: within it the verdict is compatible with a score, beyond
 * it incompatible, and cannot-judge when nothing could be compared. An error is returned only when
 * seeding the joint fit or the propagation fails, so numerical trouble in a single pair or
 * component just drops it from the comparison. The two particle verdicts use cheap lower bounds on
 * the distance to avoid most of the full distance computations.
 */
#include "estimation/uct/statistical_scorers.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <variant>

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <Eigen/LU>

#include "estimation/uct/joint_fit.hpp"

namespace velunor::estimation::uct {
namespace {

using Matrix6 = Eigen::Matrix<double, 6, 6>;
using Vector6 = Eigen::Matrix<double, 6, 1>;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// What the particle loops read of one side, gathered once per pair comparison: positions and the
// spread of every particle, so that the screening pass touches a few contiguous doubles per pair.
struct SideSummary {
    // Separate contiguous arrays, so that the uniform search can map the whole of side b into
    // Eigen arrays and screen one row at a time.
    std::vector<double> x, y, z;
    std::vector<double> trace;
    std::vector<std::uint8_t> positive_definite;
    std::vector<core::ReferenceFrame> frame;
    // ln w − ln W of the particles with positive finite weight, NaN for the others (weighted only).
    std::vector<double> log_weight;

    // Needs one spread per particle, in the same order. It leaves `log_weight` alone: the weighted
    // verdict fills that afterwards, and the unweighted one never reads it.
    void fill(std::span<const PropagatedParticle> particles, std::span<const ParticleSpread> spreads) {
        const std::size_t n = particles.size();
        x.resize(n);
        y.resize(n);
        z.resize(n);
        trace.resize(n);
        positive_definite.resize(n);
        frame.resize(n);
        for (std::size_t k = 0; k < n; ++k) {
            x[k] = particles[k].state[0];
            y[k] = particles[k].state[1];
            z[k] = particles[k].state[2];
            trace[k] = spreads[k].trace;
            positive_definite[k] = spreads[k].positive_definite ? 1 : 0;
            frame[k] = particles[k].reference_frame;
        }
    }
};

// |r_a − r_b|² of particles ia and jb.
[[nodiscard]] inline double position_gap(const SideSummary& a, std::size_t i, const SideSummary& b,
                                         std::size_t j) noexcept {
    const double dx = a.x[i] - b.x[j];
    const double dy = a.y[i] - b.y[j];
    const double dz = a.z[i] - b.z[j];
    return dx * dx + dy * dy + dz * dz;
}

// The determinant of a 6 × 6 by LU with partial pivoting.
[[nodiscard]] double lu_determinant(const Matrix6& m) noexcept { return Eigen::PartialPivLU<Matrix6>(m).determinant(); }

// Mean and sample covariance of the listed particles, plus the regularisation on the diagonal.
template <class Members>
[[nodiscard]] MixtureComponent component_of(std::span<const PropagatedParticle> particles, const Members& members,
                                            std::size_t count) {
    // `members(m)` maps 0..count-1 to a particle index, so the whole cloud and a subset share this
    // code. The count must be at least 1, because the mean divides by it.
    Vector6 mean = Vector6::Zero();
    for (std::size_t m = 0; m < count; ++m) mean += Eigen::Map<const Vector6>(particles[members(m)].state.data());
    mean /= static_cast<double>(count);
    Matrix6 covariance = Matrix6::Zero();
    for (std::size_t m = 0; m < count; ++m) {
        const Vector6 d = Eigen::Map<const Vector6>(particles[members(m)].state.data()) - mean;
        covariance.noalias() += d * d.transpose();
    }
    // A single member would divide zero by zero here. Skipping the division leaves its covariance
    // at zero, so only the diagonal term added next remains.
    if (count > 1) covariance /= static_cast<double>(count - 1);
    covariance.diagonal().array() += kMixtureRegularisation;
    MixtureComponent component;
    Eigen::Map<Vector6>(component.mean.data()) = mean;
    // The covariance is symmetric, so Eigen's column-major layout and a row-major reading of the
    // array give the same matrix.
    Eigen::Map<Matrix6>(component.covariance.data()) = covariance;
    return component;
}

[[nodiscard]] double squared_position_distance(const PropagatedParticle& p, const PropagatedParticle& q) noexcept {
    const double dx = p.state[0] - q.state[0];
    const double dy = p.state[1] - q.state[1];
    const double dz = p.state[2] - q.state[2];
    return dx * dx + dy * dy + dz * dz;
}

[[nodiscard]] Result<PairVerdict, GroupingFailure> joint_fit_verdict(
    const HypothesisCloud& cloud_a, const HypothesisCloud& cloud_b, const CloudSpread* spread_a,
    const CloudSpread* spread_b, std::span<const Observation> observations_a,
    std::span<const Observation> observations_b, const UCTPairScoring::JointFitChiSquared& parameters, double mu) {
    // 1. The union: a's observations, then b's, shared read-only by every fit.
    std::vector<Observation> union_list;
    union_list.reserve(observations_a.size() + observations_b.size());
    union_list.insert(union_list.end(), observations_a.begin(), observations_a.end());
    union_list.insert(union_list.end(), observations_b.begin(), observations_b.end());
    // 2. The seeds.
    auto setup = joint_fit_seeds(cloud_a, cloud_b, spread_a, spread_b, BatchLeastSquares::share(std::move(union_list)),
                                 parameters.max_pairs, mu);
    // Two levels of outcome: an error ends the grouping call, while an empty setup only means that
    // this pair cannot be judged.
    if (!setup) return Err{std::move(setup).error()};
    if (!*setup) return PairVerdict::cannot_judge();
    // 3. Fit in seed order until max_pairs fits have given a weighted RMS.
    std::optional<double> best;
    // Counts fits that gave a weighted RMS, not attempts. With `max_pairs` 2 and seeds giving
    // none, 1.5, 0.9 and 0.4, the loop stops after the third seed with 0.9, and the statistic is
    // 0.81; the 0.4 is never computed.
    std::uint64_t produced = 0;
    for (const auto& seed : (*setup)->seeds) {
        if (produced >= parameters.max_pairs) break;
        const auto rms = fit_seed(**setup, seed.index_a, seed.index_b);
        if (!rms) continue;
        ++produced;
        if (!best || *rms < *best) best = *rms;
    }
    // 4. The smallest weighted RMS squared against the gate.
    if (!best) return PairVerdict::cannot_judge();
    const double statistic = *best * *best;
    // Written as a negated comparison so that a NaN on either side ends as incompatible, not as a
    // compatible verdict with a NaN score.
    if (!(statistic <= parameters.gate_chi2)) return PairVerdict::incompatible();
    return PairVerdict::compatible(gated_score(statistic, parameters.gate_chi2));
}

}  // namespace

// Holds the sum of exp(t) as `scaled` times exp(`max`), with `scaled` zero for the empty sum.
// Adding -1000 twice gives max -1000 and scaled 2, so the log is about -999.31, although
// exp(-1000) itself underflows to zero.
void LogSum::add(double t) noexcept {
    // A term of minus infinity adds nothing to the sum anyway; NaN and plus infinity are dropped
    // as well, so that they cannot spoil the terms already held.
    if (!std::isfinite(t)) return;
    if (scaled == 0.0) {
        max = t;
        scaled = 1.0;
    } else if (t <= max) {
        scaled += std::exp(t - max);
    } else {
        // The old sum is rescaled to the new largest term. The exponent is negative here, so the
        // factor stays below 1 and cannot overflow.
        scaled = scaled * std::exp(max - t) + 1.0;
        max = t;
    }
}

// Joins two sums by the same rescaling as a single term. Empty sums are handled first, because the
// `max` of an empty sum means nothing.
void LogSum::add(const LogSum& other) noexcept {
    if (other.scaled == 0.0) return;
    if (scaled == 0.0) {
        *this = other;
    } else if (other.max <= max) {
        scaled += other.scaled * std::exp(other.max - max);
    } else {
        scaled = scaled * std::exp(max - other.max) + other.scaled;
        max = other.max;
    }
}

// Minus infinity for the empty sum lets callers compare it with a finite gate without a special
// case: it is below every one.
double LogSum::log() const noexcept { return scaled == 0.0 ? -kInfinity : max + std::log(scaled); }

// Adds a term for the separation of the means and one for the difference in shape, both taken
// against the averaged covariance. Equal components give zero: delta is zero and the log
// determinants cancel. No value is returned when a determinant is not positive or a result is not
// finite.
std::optional<double> bhattacharyya_distance(const MixtureComponent& a, const MixtureComponent& b) noexcept {
    const Eigen::Map<const Matrix6> sa(a.covariance.data());
    const Eigen::Map<const Matrix6> sb(b.covariance.data());
    const Matrix6 sigma = (sa + sb) / 2.0;
    const Eigen::PartialPivLU<Matrix6> lu(sigma);
    const double det = lu.determinant();
    // The negated comparison also rejects a NaN determinant, and it keeps the logarithm below
    // defined.
    if (!std::isfinite(det) || !(det > 0.0)) return std::nullopt;
    const double det_a = lu_determinant(sa);
    const double det_b = lu_determinant(sb);
    if (!(det_a > 0.0) || !(det_b > 0.0)) return std::nullopt;
    const Vector6 delta = Eigen::Map<const Vector6>(a.mean.data()) - Eigen::Map<const Vector6>(b.mean.data());
    Vector6 y;
    const Eigen::LLT<Matrix6> llt(sigma);
    // A positive determinant does not prove positive definiteness, since two negative eigenvalues
    // also multiply to a positive number. Where Cholesky fails, the LU factors already computed
    // solve the system instead.
    if (llt.info() == Eigen::Success) {
        y = llt.solve(delta);
    } else {
        y = lu.solve(delta);
    }
    if (!y.allFinite()) return std::nullopt;
    // The logarithms are taken one by one, because the product of two 6 × 6 determinants can
    // underflow or overflow where their logs do not.
    const double distance =
        kBhattacharyyaMeanWeight * delta.dot(y) +
        kBhattacharyyaDeterminantWeight * (std::log(det) - 0.5 * (std::log(det_a) + std::log(det_b)));
    if (!std::isfinite(distance)) return std::nullopt;
    return distance;
}

// The result points either at spreads the side already holds or into `storage`. The caller must
// therefore keep both the side and `storage` alive and unchanged while it uses the span.
std::span<const ParticleSpread> side_spreads(const ParticleSide& side, std::vector<ParticleSpread>& storage) {
    if (auto borrowed = side.spreads()) return *borrowed;
    const auto particles = side.particles();
    storage.clear();
    storage.reserve(particles.size());
    for (const auto& particle : particles) storage.push_back(particle_spread(particle.covariance));
    return storage;
}

// The squared distance over the three positions alone, using the position block of the summed
// covariances. Callers take it as a lower bound on the pair's distance. NaN means the block is not
// positive definite; NaN fails their `>=` test, so such a pair goes on to the full distance.
double position_block_bound(const PropagatedParticle& p, const PropagatedParticle& q) noexcept {
    const auto& a = p.covariance;
    const auto& b = q.covariance;
    // Elements 0, 7 and 14 are the first three diagonal entries of a 6 × 6 stored flat.
    const double c00 = a[0] + b[0];
    const double c11 = a[7] + b[7];
    const double c22 = a[14] + b[14];
    // Each off-diagonal entry is the mean of its two mirrored elements, such as 1 and 6, so slight
    // asymmetry from rounding does not make the result depend on storage order.
    const double c01 = (a[6] + a[1] + b[6] + b[1]) / 2.0;
    const double c02 = (a[12] + a[2] + b[12] + b[2]) / 2.0;
    const double c12 = (a[13] + a[8] + b[13] + b[8]) / 2.0;
    if (!(c00 > 0.0)) return std::numeric_limits<double>::quiet_NaN();
    const double l00 = std::sqrt(c00);
    const double l10 = c01 / l00;
    const double l20 = c02 / l00;
    const double s11 = c11 - l10 * l10;
    if (!(s11 > 0.0)) return std::numeric_limits<double>::quiet_NaN();
    const double l11 = std::sqrt(s11);
    const double l21 = (c12 - l20 * l10) / l11;
    const double s22 = c22 - l20 * l20 - l21 * l21;
    if (!(s22 > 0.0)) return std::numeric_limits<double>::quiet_NaN();
    const double l22 = std::sqrt(s22);
    // Forward substitution with the Cholesky factor: the squared length of y is already the
    // distance, so no back substitution is needed. For a diagonal block of 4, 1, 1 and a gap of
    // (2, 0, 1), y is (1, 0, 1) and the result is 2.
    const double y0 = (p.state[0] - q.state[0]) / l00;
    const double y1 = (p.state[1] - q.state[1] - l10 * y0) / l11;
    const double y2 = (p.state[2] - q.state[2] - l20 * y0 - l21 * y1) / l22;
    return y0 * y0 + y1 * y1 + y2 * y2;
}

// Seeding and assignment use no random numbers, so the same particles in the same order give the
// same components. With positions 0, 1, 10 and 11 on one axis and two components, the squared gaps
// to particle 0 are 0, 1, 100 and 121; particle 3 becomes the second seed, and the groups are {0,
// 1} and {2, 3}.
std::vector<MixtureComponent> fit_particle_mixture(std::span<const PropagatedParticle> particles,
                                                   std::size_t n_components) {
    std::vector<MixtureComponent> components;
    const std::size_t n = particles.size();
    if (n == 0) return components;
    const std::size_t k = std::min(n, n_components);
    // A request for zero components also lands here and gives one component over all particles.
    if (k <= 1) {
        components.push_back(component_of(
            particles, [](std::size_t m) { return m; }, n));
        return components;
    }
    // Farthest-point seeds on positions: particle 0, then repeatedly the non-seed particle farthest
    // from its nearest seed (the earlier one on a tie).
    std::vector<std::size_t> seeds{0};
    std::vector<double> nearest(n);
    for (std::size_t p = 0; p < n; ++p) nearest[p] = squared_position_distance(particles[p], particles[0]);
    std::vector<std::uint8_t> is_seed(n, 0);
    is_seed[0] = 1;
    while (seeds.size() < k) {
        std::size_t next = n;
        for (std::size_t p = 0; p < n; ++p) {
            if (is_seed[p] != 0) continue;
            if (next == n || nearest[p] > nearest[next]) next = p;
        }
        // As k is at most n, a non-seed is always left; this stop only guards the indexing below.
        if (next == n) break;
        seeds.push_back(next);
        is_seed[next] = 1;
        for (std::size_t p = 0; p < n; ++p) {
            // Only the newest seed can shorten a distance, so each round costs one pass over the
            // particles instead of one per seed.
            nearest[p] = std::min(nearest[p], squared_position_distance(particles[p], particles[next]));
        }
    }
    // One assignment pass to the nearest seed (the earlier seed on a tie).
    std::vector<std::size_t> owner(n, 0);
    for (std::size_t p = 0; p < n; ++p) {
        double best = kInfinity;
        for (std::size_t s = 0; s < seeds.size(); ++s) {
            const double d = squared_position_distance(particles[p], particles[seeds[s]]);
            // The first seed is taken without a comparison, so a particle whose distances are NaN
            // still has an owner.
            if (s == 0 || d < best) {
                best = d;
                owner[p] = s;
            }
        }
    }
    std::vector<std::size_t> members;
    members.reserve(n);
    for (std::size_t s = 0; s < seeds.size(); ++s) {
        members.clear();
        for (std::size_t p = 0; p < n; ++p) {
            if (owner[p] == s) members.push_back(p);
        }
        // A seed at the same position as an earlier one loses every tie, its own included, and
        // ends up empty. Three particles at one point with three components asked for therefore
        // give a single component.
        if (members.empty()) continue;
        components.push_back(component_of(
            particles, [&](std::size_t m) { return members[m]; }, members.size()));
    }
    return components;
}

namespace {

// The smallest distance and whether any pair was judged, over pairs that all share one frame and
// all have positive definite spreads: the common case, screened row by row with vector arithmetic.
void smallest_distance_uniform(std::span<const PropagatedParticle> a, const SideSummary& sa,
                               std::span<const PropagatedParticle> b, const SideSummary& sb, double gate_chi2,
                               bool& judged, double& smallest, bool& have_distance) {
    using Array = Eigen::Array<double, Eigen::Dynamic, 1>;
    const auto nb = static_cast<Eigen::Index>(b.size());
    const Eigen::Map<const Array> bx(sb.x.data(), nb), by(sb.y.data(), nb), bz(sb.z.data(), nb);
    const Eigen::Map<const Array> btrace(sb.trace.data(), nb);
    // Sized once and overwritten for each row, so the row loops do not allocate.
    Array gap(nb);
    Array ratio(nb);
    // Start from the pair of the smallest spread bound: its distance is usually close to the
    // minimum, so that the bounds then spare the factorisation of nearly every pair that cannot
    // beat it. Which pair goes first changes only the work: the minimum is the same.
    double best_bound = kInfinity;
    std::size_t best_i = 0, best_j = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The spread bound: squared position gap over summed traces. No eigenvalue of a positive
        // definite matrix exceeds its trace, so the distance cannot be smaller. A squared gap of
        // 100 with traces 2 and 3 gives 20, which is beyond a gate of 16 without any
        // factorisation.
        ratio = ((sa.x[i] - bx).square() + (sa.y[i] - by).square() + (sa.z[i] - bz).square()) / (sa.trace[i] + btrace);
        Eigen::Index j = 0;
        const double bound = ratio.minCoeff(&j);
        if (bound < best_bound) {
            best_bound = bound;
            best_i = i;
            best_j = static_cast<std::size_t>(j);
        }
    }
    // If even the smallest bound is beyond the gate, no pair can be within it. Setting `judged`
    // without a distance makes the caller answer incompatible, not cannot-judge.
    if (!(best_bound <= gate_chi2)) {
        judged = true;  // every pair beyond the gate by the bound
        return;
    }
    // If this pair has no distance, the sweep below starts without a minimum and filters by the
    // gate alone until some pair gives one.
    if (const auto distance = particle_pair_distance(a[best_i], b[best_j])) {
        judged = true;
        smallest = *distance;
        have_distance = true;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        gap = (sa.x[i] - bx).square() + (sa.y[i] - by).square() + (sa.z[i] - bz).square();
        // From here `ratio` holds the summed traces, not the bound as in the loop above. The tests
        // multiply by it instead of dividing.
        ratio = sa.trace[i] + btrace;
        // Pairs beyond the gate by the bound are judged; pairs whose bound reaches the smallest
        // distance so far cannot lower it. Only the others need a factorisation.
        if (!have_distance && (gap > gate_chi2 * ratio).any()) judged = true;
        const double below = have_distance ? smallest : kInfinity;
        // Skips the whole row when no pair is both within the gate by the bound and able to lower
        // the minimum. With a smallest distance of 4 and traces of 5, a squared gap of 20 or more
        // cannot help.
        if (!((gap <= gate_chi2 * ratio) && (gap < below * ratio)).any()) continue;
        for (std::size_t j = 0; j < b.size(); ++j) {
            const double traces = ratio[static_cast<Eigen::Index>(j)];
            const double g = gap[static_cast<Eigen::Index>(j)];
            // There is no need to set `judged` here: either the row test above has set it, or a
            // distance was found earlier and set it then.
            if (g > gate_chi2 * traces) continue;
            // The tests run from cheap to costly: one multiplication, then the 3 × 3
            // factorisation, then the full distance.
            if (have_distance && (g >= smallest * traces || position_block_bound(a[i], b[j]) >= smallest)) continue;
            const auto distance = particle_pair_distance(a[i], b[j]);
            if (!distance) continue;
            judged = true;
            if (!have_distance || *distance < smallest) smallest = *distance;
            have_distance = true;
        }
    }
}

// The same over any mix of frames and spreads, pair by pair.
void smallest_distance_general(std::span<const PropagatedParticle> a, const SideSummary& sa,
                               std::span<const PropagatedParticle> b, const SideSummary& sb, double gate_chi2,
                               bool& judged, double& smallest, bool& have_distance) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        const bool pd_i = sa.positive_definite[i] != 0;
        for (std::size_t j = 0; j < b.size(); ++j) {
            // States in different frames are not comparable. If no pair shares a frame, `judged`
            // stays false and the verdict is cannot-judge.
            if (sa.frame[i] != sb.frame[j]) continue;
            // Both bounds rely on positive definite spreads. Any other pair goes straight to the
            // distance, which may turn out not to exist.
            if (pd_i && sb.positive_definite[j] != 0) {
                const double traces = sa.trace[i] + sb.trace[j];
                const double gap = position_gap(sa, i, sb, j);
                if (gap > gate_chi2 * traces) {
                    judged = true;  // beyond the gate by the bound
                    continue;
                }
                // A pair that cannot beat the smallest distance so far changes neither the
                // minimum nor the verdict, whether its distance exists or not.
                if (have_distance && (gap >= smallest * traces || position_block_bound(a[i], b[j]) >= smallest)) {
                    continue;
                }
            }
            const auto distance = particle_pair_distance(a[i], b[j]);
            if (!distance) continue;
            judged = true;
            if (!have_distance || *distance < smallest) smallest = *distance;
            have_distance = true;
        }
    }
}

}  // namespace

PairVerdict particle_mahalanobis_verdict(std::span<const PropagatedParticle> a,
                                         std::span<const ParticleSpread> spreads_a,
                                         std::span<const PropagatedParticle> b,
                                         std::span<const ParticleSpread> spreads_b, double gate_chi2) {
    if (a.empty() || b.empty()) return PairVerdict::cannot_judge();
    SideSummary sa;
    SideSummary sb;
    sa.fill(a, spreads_a);
    sb.fill(b, spreads_b);
    const core::ReferenceFrame frame = sa.frame[0];
    // Both sides are held to the frame of a's first particle, which also makes them agree with
    // each other. Finite values are required because the vectorised search takes a minimum over
    // whole rows, and a NaN would make that minimum unreliable.
    const auto uniform = [frame](const SideSummary& side) {
        for (std::size_t k = 0; k < side.frame.size(); ++k) {
            if (side.frame[k] != frame || side.positive_definite[k] == 0 || !std::isfinite(side.x[k]) ||
                !std::isfinite(side.y[k]) || !std::isfinite(side.z[k]) || !std::isfinite(side.trace[k])) {
                return false;
            }
        }
        return true;
    };
    bool judged = false;
    double smallest = kInfinity;
    bool have_distance = false;
    if (uniform(sa) && uniform(sb)) {
        smallest_distance_uniform(a, sa, b, sb, gate_chi2, judged, smallest, have_distance);
    } else {
        smallest_distance_general(a, sa, b, sb, gate_chi2, judged, smallest, have_distance);
    }
    if (have_distance) {
        if (smallest <= gate_chi2) return PairVerdict::compatible(gated_score(smallest, gate_chi2));
        return PairVerdict::incompatible();
    }
    // Without any distance, `judged` tells the two cases apart: some pair was beyond the gate by
    // the bound, or no pair could be compared at all.
    return judged ? PairVerdict::incompatible() : PairVerdict::cannot_judge();
}

// The statistic is -2 ln of the sum over pairs of w_a w_b exp(-d/2), with the weights of each side
// normalised to 1. One pair of full weight at distance 4 gives a log of -2 and a statistic of 4,
// so it passes a gate of 9, whose log threshold is -4.5.
PairVerdict weighted_particle_mahalanobis_verdict(std::span<const PropagatedParticle> a,
                                                  std::span<const ParticleSpread> spreads_a,
                                                  std::span<const PropagatedParticle> b,
                                                  std::span<const ParticleSpread> spreads_b, double gate_chi2) {
    const auto usable = [](double w) { return std::isfinite(w) && w > 0.0; };
    // 1. The positive finite weight of each side.
    double total_a = 0.0;
    double total_b = 0.0;
    for (const auto& p : a) total_a += usable(p.weight) ? p.weight : 0.0;
    for (const auto& p : b) total_b += usable(p.weight) ? p.weight : 0.0;
    // Also catches a total that overflowed to infinity, for which no normalised weight exists.
    if (!usable(total_a) || !usable(total_b)) return PairVerdict::cannot_judge();
    SideSummary sa;
    SideSummary sb;
    sa.fill(a, spreads_a);
    sb.fill(b, spreads_b);
    const auto log_weights = [&](std::span<const PropagatedParticle> particles, double log_total) {
        std::vector<double> out(particles.size());
        for (std::size_t k = 0; k < particles.size(); ++k) {
            const double w = particles[k].weight;
            // NaN doubles as the mark of a particle to leave out; the pair loops test for it, not
            // for the weight itself.
            out[k] = usable(w) ? std::log(w) - log_total : std::numeric_limits<double>::quiet_NaN();
        }
        return out;
    };
    sa.log_weight = log_weights(a, std::log(total_a));
    sb.log_weight = log_weights(b, std::log(total_b));
    const double half_gate = -gate_chi2 / 2.0;
    // Whether the pair is screened by the bound, and the bound.
    const auto bound_of = [&](std::size_t i, std::size_t j, double& bound) {
        // On this path `bound` is left unset, so callers may read it only after a true result.
        if (sa.positive_definite[i] == 0 || sb.positive_definite[j] == 0) return false;
        bound = std::max(position_gap(sa, i, sb, j) / (sa.trace[i] + sb.trace[j]), 0.0);
        return bound > gate_chi2;
    };
    // 3. First pass.
    LogSum bounded;     // L1
    LogSum exact;       // L2
    LogSum unresolved;  // L3
    bool judged = false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double log_a = sa.log_weight[i];
        if (std::isnan(log_a)) continue;
        for (std::size_t j = 0; j < b.size(); ++j) {
            if (std::isnan(sb.log_weight[j]) || sa.frame[i] != sb.frame[j]) continue;
            judged = true;
            const double log_pair = log_a + sb.log_weight[j];
            double bound = 0.0;
            if (bound_of(i, j, bound)) {
                // The bound never exceeds the true distance, so this term is at least the pair's
                // real share. That makes `bounded` an upper limit, not an estimate.
                bounded.add(log_pair - bound / 2.0);
                continue;
            }
            const auto distance = particle_pair_distance(a[i], b[j]);
            if (distance) {
                exact.add(log_pair - *distance / 2.0);
            } else {
                // Without a distance the pair could contribute at most its full weight, as if the
                // distance were zero.
                unresolved.add(log_pair);
            }
        }
    }
    // 4. Nothing compared.
    if (!judged) return PairVerdict::cannot_judge();
    // 5. Decide early when the bound terms cannot change the verdict.
    LogSum upper = bounded;
    upper.add(exact);
    upper.add(unresolved);
    double upper_log = upper.log();
    // `exact` is a lower limit of the full sum and `upper` an upper limit. If the upper limit is
    // below the threshold the pair is incompatible, and if the exact part alone reaches it the
    // pair is compatible. Only a threshold between the two needs the second pass.
    if (!(upper_log < half_gate) && !(exact.log() >= half_gate)) {
        // 6. Resolve the bound terms exactly.
        LogSum fallback;  // L4
        for (std::size_t i = 0; i < a.size(); ++i) {
            const double log_a = sa.log_weight[i];
            if (std::isnan(log_a)) continue;
            for (std::size_t j = 0; j < b.size(); ++j) {
                if (std::isnan(sb.log_weight[j]) || sa.frame[i] != sb.frame[j]) continue;
                double bound = 0.0;
                // Repeats the first pass's screen, so that exactly the pairs counted in `bounded`
                // are visited and none is added to `exact` twice.
                if (!bound_of(i, j, bound)) continue;
                const double log_pair = log_a + sb.log_weight[j];
                const auto distance = particle_pair_distance(a[i], b[j]);
                if (distance) {
                    exact.add(log_pair - *distance / 2.0);
                } else {
                    fallback.add(log_pair - bound / 2.0);
                }
            }
        }
        // Rebuilt from the parts instead of extended, because the old upper limit still holds the
        // bound terms that have now been replaced.
        upper = exact;
        upper.add(fallback);
        upper.add(unresolved);
        upper_log = upper.log();
    }
    // 7. Verdict.
    const double exact_log = exact.log();
    if (exact_log >= half_gate) {
        // The normalised weights sum to 1, so the log should not exceed zero; the clamp removes a
        // tiny negative statistic left by rounding.
        const double statistic = std::max(-2.0 * exact_log, 0.0);
        return PairVerdict::compatible(gated_score(statistic, gate_chi2));
    }
    // The exact terms fall short, but the terms without a distance could still lift the sum to the
    // threshold, so neither answer is proven.
    if (upper_log >= half_gate) return PairVerdict::cannot_judge();
    return PairVerdict::incompatible();
}

PairVerdict gmm_verdict(std::span<const PropagatedParticle> a, std::span<const PropagatedParticle> b,
                        std::size_t n_components, double gate_distance) {
    const auto mixture_a = fit_particle_mixture(a, n_components);
    const auto mixture_b = fit_particle_mixture(b, n_components);
    std::optional<double> smallest;
    for (const auto& ca : mixture_a) {
        for (const auto& cb : mixture_b) {
            const auto distance = bhattacharyya_distance(ca, cb);
            if (!distance) continue;
            // Rounding can push the distance of nearly equal components slightly below zero; the
            // clamp keeps the score's input non-negative.
            const double d = std::max(*distance, 0.0);
            if (!smallest || d < *smallest) smallest = d;
        }
    }
    if (!smallest) return PairVerdict::cannot_judge();
    // The closest pair of components decides alone: distances of 0.2 and 7 with a gate of 1 are
    // compatible, scored on 0.2.
    if (*smallest > gate_distance) return PairVerdict::incompatible();
    return PairVerdict::compatible(gated_score(*smallest, gate_distance));
}

Result<PairVerdict, GroupingFailure> score_statistical_pair(const HypothesisCloud& cloud_a,
                                                            const HypothesisCloud& cloud_b, const CloudSpread* spread_a,
                                                            const CloudSpread* spread_b,
                                                            std::span<const Observation> observations_a,
                                                            std::span<const Observation> observations_b,
                                                            const UCTPairScoring& scoring, double mu) {
    using S = UCTPairScoring;
    // 1. Only the four statistical strategies, only on clouds with hypotheses.
    const auto* particle = std::get_if<S::ParticleMahalanobis>(&scoring.strategy);
    const auto* weighted = std::get_if<S::WeightedParticleMahalanobis>(&scoring.strategy);
    const auto* gmm = std::get_if<S::GMM>(&scoring.strategy);
    const auto* joint = std::get_if<S::JointFitChiSquared>(&scoring.strategy);
    if (particle == nullptr && weighted == nullptr && gmm == nullptr && joint == nullptr) {
        return PairVerdict::cannot_judge();
    }
    if (cloud_a.hypotheses.empty() || cloud_b.hypotheses.empty()) return PairVerdict::cannot_judge();
    // Checked here because the mixture fit would treat zero as one component and return a verdict.
    if (gmm != nullptr && gmm->n_components == 0) return PairVerdict::cannot_judge();
    // 2. The joint fit has its own path; the others compare particles at the common epoch.
    if (joint != nullptr) {
        return joint_fit_verdict(cloud_a, cloud_b, spread_a, spread_b, observations_a, observations_b, *joint, mu);
    }
    auto pair = propagate_pair_to_common_epoch(cloud_a, spread_a, cloud_b, spread_b, mu);
    if (!pair) return Err{std::move(pair).error()};
    const auto particles_a = pair->a.particles();
    const auto particles_b = pair->b.particles();
    // The clouds had hypotheses, but a side may have no particles left at the common epoch.
    if (particles_a.empty() || particles_b.empty()) return PairVerdict::cannot_judge();
    // Returns before the spreads are prepared, since the mixtures build their covariances from the
    // scatter of the particle states.
    if (gmm != nullptr) {
        return gmm_verdict(particles_a, particles_b, static_cast<std::size_t>(gmm->n_components), gmm->gate_distance);
    }
    // 3. The spreads: the summary's where the side came from it, computed otherwise.
    std::vector<ParticleSpread> computed_a;
    // Both buffers must outlive the verdict calls below, as the spans may point into them.
    std::vector<ParticleSpread> computed_b;
    const auto spreads_a = side_spreads(pair->a, computed_a);
    const auto spreads_b = side_spreads(pair->b, computed_b);
    if (particle != nullptr) {
        return particle_mahalanobis_verdict(particles_a, spreads_a, particles_b, spreads_b, particle->gate_chi2);
    }
    // The first check let only four strategies through and three have returned by now, so
    // `weighted` is not null here.
    return weighted_particle_mahalanobis_verdict(particles_a, spreads_a, particles_b, spreads_b, weighted->gate_chi2);
}

}  // namespace velunor::estimation::uct
