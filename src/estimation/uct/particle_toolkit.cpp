/*
 * Carries the hypotheses of a cloud to another epoch as weighted particles with covariances, and
 * compares two particles by squared Mahalanobis distance. The per-hypothesis work sits in
 * propagate_cloud_by: it leaves out a hypothesis it cannot use instead of failing, so a particle's
 * index may be smaller than that of its hypothesis. cloud_spread runs it once at the cloud's own
 * epoch and keeps the Jacobian inverses, which propagate_pair_to_common_epoch later hands back to
 * it for the cloud that has to move. Only a failed epoch difference is returned as an error. The
 * functions keep no state between calls.
 */
#include "estimation/uct/particle_toolkit.hpp"

#include <algorithm>
#include <cmath>

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <Eigen/LU>

#include "elements/equinoctial_jacobian.hpp"
#include "elements/kalman_common.hpp"
#include "propagation/two_body.hpp"

namespace velunor::estimation::uct {
namespace {

using Matrix6d = Eigen::Matrix<double, 6, 6>;
using Vector6d = Eigen::Matrix<double, 6, 1>;
using MatrixMap = Eigen::Map<Matrix6d>;
using ConstMatrixMap = Eigen::Map<const Matrix6d>;
namespace two_body = propagation::two_body;

[[nodiscard]] double norm3(const std::array<double, 3>& v) noexcept {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Forward differences of two-body motion about the hypothesis state, one column per perturbed
// component; none when a perturbed propagation fails.
std::optional<Matrix6d> finite_difference_transition(const two_body::Vector3& r0, const two_body::Vector3& v0,
                                                     const two_body::PositionVelocity& nominal, double dt, double mu) {
    // The relative step has a floor of 0.001 km: at 7,000 km the relative part would be 0.0007, so
    // the floor applies, while at 42,000 km the step is 0.0042. The velocity floor of 1e-6 km/s
    // holds up to 10 km/s.
    const double position_step = std::max(1e-7 * norm3(r0), 0.001);
    const double velocity_step = std::max(1e-7 * norm3(v0), 1e-6);
    Matrix6d f;
    for (int k = 0; k < 6; ++k) {
        two_body::Vector3 r = r0;
        two_body::Vector3 v = v0;
        const double step = k < 3 ? position_step : velocity_step;
        if (k < 3) {
            r[k] += step;
        } else {
            v[k - 3] += step;
        }
        // Uses the same dt, mu and iteration cap as the nominal run, so that the difference of the
        // two end states comes from the step alone.
        auto moved = two_body::propagate(r, v, dt, mu, kParticlePropagationIterations);
        if (!moved) return std::nullopt;
        for (int i = 0; i < 3; ++i) {
            f(i, k) = (moved->position[i] - nominal.position[i]) / step;
            f(i + 3, k) = (moved->velocity[i] - nominal.velocity[i]) / step;
        }
    }
    return f;
}

// Model-error noise of the unmodelled J2 acceleration over |dt|, added in place.
void add_j2_noise(MatrixMap p, const two_body::Vector3& r, double dt, double j2_factor) noexcept {
    const double radius = norm3(r);
    // Inside the equatorial radius, or for a radius that is not finite, the covariance is left as
    // it is.
    if (!std::isfinite(radius) || radius < kJ2EarthRadius) return;
    // The squared sine of the latitude. The square root below is 1 on the equator (q = 0) and 2
    // over the poles (q = 1), so the term is twice as strong there at equal radius.
    const double q = (r[2] / radius) * (r[2] / radius);
    const double radius2 = radius * radius;
    const double magnitude =
        std::sqrt((1.0 - q) * (5.0 * q - 1.0) * (5.0 * q - 1.0) + q * (5.0 * q - 3.0) * (5.0 * q - 3.0)) * j2_factor /
        (radius2 * radius2);
    const double s = magnitude * magnitude;
    const double dt2 = dt * dt;
    // A constant acceleration error a gives a·dt²/2 in position and a·dt in velocity; the terms
    // are the products of these two. With dt = 10 s they are 2500 s, 500 s and 100 s.
    const double position_term = s * dt2 * dt2 / 4.0;
    const double cross_term = s * std::abs(dt) * dt2 / 2.0;
    const double velocity_term = s * dt2;
    // Checked before anything is written, so that an overflow leaves the covariance without noise
    // and not partly changed.
    if (!std::isfinite(position_term) || !std::isfinite(cross_term) || !std::isfinite(velocity_term)) return;
    for (int i = 0; i < 3; ++i) {
        p(i, i) += position_term;
        p(i, i + 3) += cross_term;
        p(i + 3, i) += cross_term;
        p(i + 3, i + 3) += velocity_term;
    }
}

}  // namespace

TransitionCacheEntry transition_cache_entry(const Hypothesis& hypothesis, double mu) noexcept {
    TransitionCacheEntry entry;
    auto jacobian = equinoctial_jacobian::cartesian_to_equinoctial(hypothesis.state, mu);
    // Each early return hands back the default entry, whose usable flag is false; callers then
    // fall back to forward differences.
    if (!jacobian) return entry;
    Matrix6d j;
    for (int i = 0; i < 6; ++i) {
        for (int k = 0; k < 6; ++k) j(i, k) = jacobian->matrix[i][k];
    }
    const Eigen::PartialPivLU<Matrix6d> lu(j);
    for (int i = 0; i < 6; ++i) {
        // PartialPivLU does not report singularity itself, so an exact zero on the diagonal of U
        // is tested before the inverse is taken.
        if (lu.matrixLU()(i, i) == 0.0) return entry;
    }
    const Matrix6d inverse = lu.inverse();
    if (!inverse.allFinite()) return entry;
    MatrixMap(entry.jacobian_inverse.data()) = inverse;
    entry.semi_major_axis = jacobian->semi_major_axis;
    entry.usable = true;
    return entry;
}

void propagate_cloud_by(const HypothesisCloud& cloud,
                        std::optional<std::span<const TransitionCacheEntry>> transition_cache, double dt, double mu,
                        std::vector<PropagatedParticle>& out) {
    out.clear();
    out.reserve(cloud.hypotheses.size());
    const bool mu_valid = std::isfinite(mu) && mu > 0.0;
    const double j2_factor = mu * kJ2AccelerationCoefficient * kJ2EarthRadius * kJ2EarthRadius;
    // The index counts skipped hypotheses too, because the cache is aligned with hypotheses and
    // not with particles: if hypothesis 1 has no velocity, particle 1 comes from hypothesis 2 and
    // must read cache entry 2.
    for (std::size_t count = 0; count < cloud.hypotheses.size(); ++count) {
        const Hypothesis& hypothesis = cloud.hypotheses[count];
        if (!hypothesis.state.velocity) continue;
        const DenseMatrix& stored = hypothesis.covariance.matrix;
        if (!hypothesis.covariance.covariance_type.is_inertial() || stored.rows < 6 || stored.columns < 6) continue;
        const two_body::Vector3& r0 = hypothesis.state.position.inner;
        const two_body::Vector3& v0 = hypothesis.state.velocity->inner;
        auto moved = two_body::propagate(r0, v0, dt, mu, kParticlePropagationIterations);
        if (!moved) continue;

        PropagatedParticle particle;
        MatrixMap p(particle.covariance.data());
        // Takes the leading 6 × 6 block; further rows and columns of a larger covariance are not
        // carried along.
        for (std::size_t c = 0; c < 6; ++c) {
            for (std::size_t r = 0; r < 6; ++r)
                p(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)) = stored(r, c);
        }
        if (dt != 0.0) {
            std::optional<Matrix6d> f;
            TransitionCacheEntry computed;
            const TransitionCacheEntry* entry = nullptr;
            if (transition_cache) {
                // A cache shorter than the cloud leaves the entry null, which leads to forward
                // differences; the entry is not computed here.
                if (count < transition_cache->size()) entry = &(*transition_cache)[count];
            } else {
                computed = transition_cache_entry(hypothesis, mu);
                entry = &computed;
            }
            if (entry != nullptr && entry->usable) {
                elements::CartesianState end_state = hypothesis.state;
                end_state.position = elements::CartesianVector{moved->position};
                end_state.velocity = elements::CartesianVector{moved->velocity};
                f = kalman_common::two_body_stm(ConstMatrixMap(entry->jacobian_inverse.data()), entry->semi_major_axis,
                                                end_state, dt, mu);
            }
            // Also reached when the closed form gives no matrix. If the differences fail as well,
            // the particle is still emitted, with its stored covariance plus the J2 noise.
            if (!f) f = finite_difference_transition(r0, v0, *moved, dt, mu);
            // p is both read and overwritten, so the product is evaluated into a temporary first.
            if (f) p = (*f * p * f->transpose()).eval();
            if (mu_valid) add_j2_noise(p, moved->position, dt, j2_factor);
        }
        for (int i = 0; i < 3; ++i) {
            particle.state[i] = moved->position[i];
            particle.state[i + 3] = moved->velocity[i];
        }
        particle.weight = hypothesis.weight;
        particle.reference_frame = hypothesis.state.reference_frame;
        out.push_back(particle);
    }
}

Result<std::vector<PropagatedParticle>, GroupingFailure> propagate_cloud(
    const HypothesisCloud& cloud, std::optional<std::span<const TransitionCacheEntry>> transition_cache,
    const time::ModifiedJulianDate& target, double mu) {
    // Target minus cloud epoch: a target before the cloud gives a negative dt and propagates
    // backwards.
    auto dt = grouping_seconds_between(target, cloud.epoch);
    if (!dt) return Err{std::move(dt).error()};
    std::vector<PropagatedParticle> particles;
    propagate_cloud_by(cloud, transition_cache, *dt, mu, particles);
    return particles;
}

ParticleSpread particle_spread(const ParticleMatrix& covariance) noexcept {
    const ConstMatrixMap c(covariance.data());
    // The Cholesky factorisation reads only the lower triangle, so without this step an asymmetric
    // input would be judged by half of its entries.
    const Matrix6d s = (c + c.transpose()) * 0.5;
    const double trace = s.trace();
    // Written as a negated comparison so that a NaN trace is caught too; the trace is returned
    // unchanged.
    if (!(trace > 0.0) || !std::isfinite(trace)) return {false, trace};
    const Eigen::LLT<Matrix6d> llt(s);
    return {llt.info() == Eigen::Success, trace};
}

CloudSpread cloud_spread(const HypothesisCloud& cloud, double mu) {
    CloudSpread spread;
    spread.transition_cache.reserve(cloud.hypotheses.size());
    for (const Hypothesis& hypothesis : cloud.hypotheses) {
        spread.transition_cache.push_back(transition_cache_entry(hypothesis, mu));
    }
    // The cloud's own epoch: no time passes, so nothing is propagated and no noise is added.
    propagate_cloud_by(cloud, std::span<const TransitionCacheEntry>(spread.transition_cache), 0.0, mu,
                       spread.particles);
    // Built from the particles and not from the hypotheses, so that spreads[k] belongs to
    // particles[k] even when hypotheses were skipped.
    spread.spreads.reserve(spread.particles.size());
    for (const PropagatedParticle& particle : spread.particles) {
        spread.spreads.push_back(particle_spread(particle.covariance));
    }
    return spread;
}

// Swapping p and q gives the same distance. Example: with diagonal covariances, x variances 1 and
// 3 and states 3 km apart in x only, the sum is 4 and the result 9/4 = 2.25.
std::optional<double> particle_pair_distance(const PropagatedParticle& p, const PropagatedParticle& q) noexcept {
    if (p.reference_frame != q.reference_frame) return std::nullopt;
    const ConstMatrixMap cp(p.covariance.data());
    const ConstMatrixMap cq(q.covariance.data());
    const Matrix6d sum = cp + cq;
    const Matrix6d c = (sum + sum.transpose()) * 0.5;
    Vector6d delta;
    for (int i = 0; i < 6; ++i) delta(i) = p.state[i] - q.state[i];
    double d2 = 0.0;
    const Eigen::LLT<Matrix6d> llt(c);
    if (llt.info() == Eigen::Success) {
        // Δᵀ(L Lᵀ)⁻¹Δ = |L⁻¹Δ|²: one triangular solve instead of two.
        d2 = llt.matrixL().solve(delta).squaredNorm();
    } else {
        // Reached when the sum is not positive definite. An indefinite matrix can still be solved
        // but may give a negative value, which the last check turns into no distance.
        const Eigen::PartialPivLU<Matrix6d> lu(c);
        for (int i = 0; i < 6; ++i) {
            if (lu.matrixLU()(i, i) == 0.0) return std::nullopt;
        }
        d2 = delta.dot(lu.solve(delta));
    }
    if (!std::isfinite(d2) || d2 < 0.0) return std::nullopt;
    return d2;
}

Result<ParticlePair, GroupingFailure> propagate_pair_to_common_epoch(const HypothesisCloud& a,
                                                                     const CloudSpread* a_spread,
                                                                     const HypothesisCloud& b,
                                                                     const CloudSpread* b_spread, double mu) {
    auto separation = grouping_seconds_between(b.epoch, a.epoch);
    if (!separation) return Err{std::move(separation).error()};
    ParticlePair pair;
    // Equal epochs give a separation of zero and take b's. With a at 0 s and b at 600 s, a is
    // carried forward by 600 s and b stays.
    pair.epoch = *separation >= 0.0 ? b.epoch : a.epoch;
    const auto fill = [&](const HypothesisCloud& cloud, const CloudSpread* spread,
                          ParticleSide& side) -> Status<GroupingFailure> {
        auto dt = grouping_seconds_between(pair.epoch, cloud.epoch);
        if (!dt) return Err{std::move(dt).error()};
        if (spread != nullptr) {
            if (*dt == 0.0) {
                // Only the pointer is stored: no particle is copied, and the spreads stay
                // available through the side.
                side.borrowed = spread;
            } else {
                propagate_cloud_by(cloud, std::span<const TransitionCacheEntry>(spread->transition_cache), *dt, mu,
                                   side.owned);
            }
        } else {
            // Without a summary the side owns its particles even when dt is zero, and so offers no
            // spreads.
            propagate_cloud_by(cloud, std::nullopt, *dt, mu, side.owned);
        }
        return Unit{};
    };
    if (auto filled = fill(a, a_spread, pair.a); !filled) return Err{std::move(filled).error()};
    if (auto filled = fill(b, b_spread, pair.b); !filled) return Err{std::move(filled).error()};
    return pair;
}

}  // namespace velunor::estimation::uct
