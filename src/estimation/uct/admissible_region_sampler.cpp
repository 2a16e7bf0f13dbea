/*
 * Samples the ranges and range rates that an angles-only tracklet fit leaves open, and turns the
 * kept samples into orbit hypotheses. The fit becomes a geometry, the geometry bounds the range,
 * and an armed curvature gate narrows that interval before the chosen strategy draws points. Every
 * drawn point must pass the same admissibility test, which applies the orbit bounds first and the
 * gate last. When the gate leaves nothing, sampling is repeated without it over the full interval.
 * Promotion is a separate step that rebuilds the geometry from the same fit and maps each particle
 * to a Cartesian state with covariance.
 */
#include "estimation/uct/admissible_region_sampler.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <variant>

#include "elements/covariance_matrix.hpp"
#include "elements/covariance_type.hpp"

namespace velunor::estimation::uct::admissible_region {
namespace {

constexpr double dot3(const Vec3& a, const Vec3& b) noexcept { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
constexpr Vec3 add3(const Vec3& a, const Vec3& b) noexcept { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
constexpr Vec3 scale3(double s, const Vec3& a) noexcept { return {s * a[0], s * a[1], s * a[2]}; }
constexpr Vec3 cross3(const Vec3& a, const Vec3& b) noexcept {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The object's position and velocity for a particle: r = R + ρu, v = Ṙ + ρ̇u + ρu̇.
Vec3 particle_position(const ARGeometry& g, double rho) noexcept { return add3(g.observer_position, scale3(rho, g.u)); }
Vec3 particle_velocity(const ARGeometry& g, double rho, double rho_dot) noexcept {
    return add3(add3(g.observer_velocity, scale3(rho_dot, g.u)), scale3(rho, g.u_dot));
}

bool all_finite(std::initializer_list<double> values) noexcept {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// The residual covariance S of the curvature test for range-rate term `rate_term` (−2ρ̇/ρ).
struct ResidualCovariance {
    double s_aa;
    double s_dd;
    double s_ad;
    double det;
    // S_αα > 0 and det S a positive normal number.
    [[nodiscard]] bool usable() const noexcept { return s_aa > 0.0 && det > 0.0 && std::isnormal(det); }
    // xᵀ S⁻¹ y.
    [[nodiscard]] double form(double xa, double xd, double ya, double yd) const noexcept {
        // The 2 × 2 inverse written out: swapped diagonal, negated off-diagonal, divided by the
        // determinant. Call usable() first, as nothing here guards the division.
        return (s_dd * xa * ya - s_ad * (xa * yd + xd * ya) + s_aa * xd * yd) / det;
    }
};

ResidualCovariance residual_covariance(const ARGeometry& g, double rate_term) noexcept {
    const CurvatureGate& gate = g.gate;
    const double sd = std::sin(g.declination);
    const double cd = std::cos(g.declination);
    // The floor keeps the tan δ terms finite at the poles, where cos δ vanishes.
    const double c2 = std::max(cd * cd, 1e-12);
    // The four p terms are the derivatives of the predicted accelerations with respect to the two
    // angular rates: p_aa and p_ad for right ascension, p_da and p_dd for declination. They must
    // stay in step with the formulas in curvature_residual, or the gate would weigh its residuals
    // with the wrong spread.
    const double p_aa = rate_term + 2.0 * (sd * cd / c2) * g.declination_rate;
    const double p_ad = 2.0 * (sd * cd / c2) * g.right_ascension_rate;
    const double p_dd = rate_term;
    const double p_da = -2.0 * sd * cd * g.right_ascension_rate;
    ResidualCovariance s{};
    // The residual is measured minus predicted, and both sides use the same fitted rates. Hence
    // the rate variances enter through the squared derivatives, and the rate-acceleration
    // covariances with a minus sign. The right ascension and declination fits are taken as
    // uncorrelated with each other.
    s.s_aa = gate.var_alpha_acceleration + gate.var_alpha_rate * p_aa * p_aa + gate.var_delta_rate * p_ad * p_ad -
             2.0 * p_aa * gate.cov_alpha_rate_acceleration;
    s.s_dd = gate.var_delta_acceleration + gate.var_alpha_rate * p_da * p_da + gate.var_delta_rate * p_dd * p_dd -
             2.0 * p_dd * gate.cov_delta_rate_acceleration;
    s.s_ad = gate.var_alpha_rate * p_aa * p_da + gate.var_delta_rate * p_ad * p_dd -
             p_da * gate.cov_alpha_rate_acceleration - p_ad * gate.cov_delta_rate_acceleration;
    s.det = s.s_aa * s.s_dd - s.s_ad * s.s_ad;
    return s;
}

// |r|² = ρ² + 2ρ(u·R) + |R|².
double radius_squared(const ARGeometry& g, double rho) noexcept {
    // Needs the gate's dot products, which make_geometry fills only when the fit has all the gate
    // inputs; the geometry of an ungated fit cannot be used here.
    return rho * rho + 2.0 * rho * g.gate.u_dot_r + g.gate.r_squared;
}

// The residual (measured − predicted) of the angular accelerations at (ρ, ρ̇).
std::pair<double, double> curvature_residual(const ARGeometry& g, double rho, double rho_dot, double r2,
                                             double mu) noexcept {
    const CurvatureGate& gate = g.gate;
    const double sd = std::sin(g.declination);
    const double cd = std::cos(g.declination);
    const double c2 = std::max(cd * cd, 1e-12);
    const double radius = std::sqrt(r2);
    // The prediction follows from two-body motion, with r̈ = −μr/|r|³ projected on e_α and e_δ.
    // Both are perpendicular to u, so the unknown range acceleration drops out and only the
    // observer's position and acceleration remain.
    const double gravity = -mu / (radius * radius * radius);
    // e_α has length cos δ, not 1, so its projection is divided by cos²δ as well as by ρ; e_δ is a
    // unit vector and needs only ρ. Both predictions are linear in ρ̇, which narrow_by_gate uses.
    const double predicted_alpha = (gravity * gate.e_alpha_dot_r - gate.e_alpha_dot_racc) / (rho * c2) -
                                   2.0 * rho_dot * g.right_ascension_rate / rho +
                                   2.0 * (sd * cd / c2) * g.right_ascension_rate * g.declination_rate;
    const double predicted_delta = (gravity * gate.e_delta_dot_r - gate.e_delta_dot_racc) / rho -
                                   2.0 * rho_dot * g.declination_rate / rho -
                                   sd * cd * g.right_ascension_rate * g.right_ascension_rate;
    return {gate.alpha_acceleration - predicted_alpha, gate.delta_acceleration - predicted_delta};
}

// Smallest and largest ρ and ρ̇ of particles (±infinity the wrong way round when there are none).
struct Extent {
    double rho_min, rho_max, rate_min, rate_max;
};

Extent extent_of(std::span<const ARParticle> particles) noexcept {
    // Starting from reversed infinities lets the first particle set all four limits without a
    // special case.
    double rho_min = std::numeric_limits<double>::infinity(), rho_max = -rho_min;
    double rate_min = rho_min, rate_max = -rho_min;
    for (const auto& p : particles) {
        rho_min = std::min(rho_min, p[0]);
        rho_max = std::max(rho_max, p[0]);
        rate_min = std::min(rate_min, p[1]);
        rate_max = std::max(rate_max, p[1]);
    }
    return {rho_min, rho_max, rate_min, rate_max};
}

// Bounding box of particles: (ρ_min, ρ̇_min) and the span (max(Δρ, 1), max(Δρ̇, 0.01)).
struct Box {
    double rho_min, rho_dot_min, rho_span, rho_dot_span;
};

Box bounding_box(const std::vector<ARParticle>& particles) noexcept {
    const Extent e = extent_of(particles);
    // The floors of 1 km and 0.01 km/s give a single particle, or particles on one line, a box
    // with some area to sample. The particles must not be empty, or the corner would be infinite;
    // both callers check that.
    return {e.rho_min, e.rate_min, std::max(e.rho_max - e.rho_min, 1.0), std::max(e.rate_max - e.rate_min, 0.01)};
}

// Appends admissible points (ρ_min, ρ̇_min) + span·(offset + stretch·h₂(i), offset + stretch·h₃(i)),
// i = 1 … 50000, until `target` particles are held.
void sample_box(std::vector<ARParticle>& particles, std::uint64_t target, const Box& box, double offset,
                double stretch, const ARGeometry& g, double mu, const ARBounds& bounds) {
    // The target counts the particles already held, not just the new ones. An offset of 0 with
    // stretch 1 covers the box itself, while −0.25 with 1.5 covers −0.25 to 1.25 spans: a box from
    // 1000 to 1400 km is sampled from 900 to 1500 km. Points that fall outside what is physical,
    // such as a negative range, are left to is_admissible.
    for (std::uint64_t i = 1; i <= kMaxHaltonPoints && particles.size() < target; ++i) {
        const double rho = box.rho_min + box.rho_span * (offset + stretch * radical_inverse(i, 2));
        const double rho_dot = box.rho_dot_min + box.rho_dot_span * (offset + stretch * radical_inverse(i, 3));
        if (is_admissible(g, rho, rho_dot, mu, bounds)) particles.push_back({rho, rho_dot, 1.0});
    }
}

std::vector<ARParticle> sample_grid(std::uint64_t n_rho, std::uint64_t n_rho_dot, double rho_lo, double rho_hi,
                                    const ARGeometry& g, double mu, const ARBounds& bounds) {
    std::vector<ARParticle> particles;
    if (n_rho == 0 || n_rho_dot == 0) return particles;
    for (std::uint64_t j = 0; j < n_rho; ++j) {
        // Both ends of the interval are grid points: three ranges over 1000 to 3000 km are 1000,
        // 2000 and 3000 km. A single point takes the lower end, as the general formula would
        // divide by zero.
        const double rho = n_rho == 1 ? rho_lo
                                      : rho_lo + static_cast<double>(j) * (rho_hi - rho_lo) / static_cast<double>(n_rho - 1);
        const auto rates = range_rate_interval(g, rho, mu);
        // The rate interval is computed anew for each range, so the grid is not a rectangle: its
        // rate spacing changes with ρ. A range without a valid interval contributes no points.
        if (!rates) continue;
        for (std::uint64_t m = 0; m < n_rho_dot; ++m) {
            const double rho_dot =
                n_rho_dot == 1 ? rates->first
                               : rates->first + static_cast<double>(m) * (rates->second - rates->first) /
                                                    static_cast<double>(n_rho_dot - 1);
            if (is_admissible(g, rho, rho_dot, mu, bounds)) particles.push_back({rho, rho_dot, 1.0});
        }
    }
    return particles;
}

std::vector<ARParticle> run_strategy(const AdmissibleRegionSampling& sampling, double rho_lo, double rho_hi,
                                     const ARGeometry& g, double mu, const ARBounds& bounds) {
    using S = AdmissibleRegionSampling;
    if (const auto* qmc = std::get_if<S::QuasiMonteCarlo>(&sampling.sampling)) {
        return sample_halton(qmc->n_particles, rho_lo, rho_hi, g, mu, bounds);
    }
    if (const auto* grid = std::get_if<S::Grid>(&sampling.sampling)) {
        return sample_grid(grid->n_rho, grid->n_rho_dot, rho_lo, rho_hi, g, mu, bounds);
    }
    const auto& adaptive = std::get<S::Adaptive>(sampling.sampling);
    auto particles = sample_halton(adaptive.coarse_particles, rho_lo, rho_hi, g, mu, bounds);
    // Without survivors there is no box to refine, and sample_box must not be given an empty set.
    if (adaptive.refinement_particles == 0 || particles.empty()) return particles;
    // The box is taken once from the coarse survivors, which stay in the result. With 180 kept and
    // 300 requested for refinement, the target is 480, fewer if the point limit comes first.
    const Box box = bounding_box(particles);
    // Saturating: a refinement count near the top of the range means "as many as the stage finds".
    const std::uint64_t held = particles.size();
    const std::uint64_t target = adaptive.refinement_particles > UINT64_MAX - held ? UINT64_MAX
                                                                                 : held + adaptive.refinement_particles;
    sample_box(particles, target, box, 0.0, 1.0, g, mu, bounds);
    return particles;
}

}  // namespace

ARGeometry make_geometry(const TrackletFit& fit, const ARBounds& bounds) noexcept {
    ARGeometry g;
    g.observer_position = fit.observer_state.position.inner;
    if (fit.observer_state.velocity) g.observer_velocity = fit.observer_state.velocity->inner;
    g.right_ascension = fit.right_ascension;
    g.declination = fit.declination;
    g.right_ascension_rate = fit.right_ascension_rate;
    g.declination_rate = fit.declination_rate;
    const double sa = std::sin(fit.right_ascension), ca = std::cos(fit.right_ascension);
    const double sd = std::sin(fit.declination), cd = std::cos(fit.declination);
    g.u = {cd * ca, cd * sa, sd};
    g.e_alpha = {-cd * sa, cd * ca, 0.0};
    g.e_delta = {-sd * ca, -sd * sa, cd};
    // e_α is left at length cos δ so that this sum is exactly the time derivative of u. It is
    // perpendicular to u, and the range-rate formula depends on that.
    g.u_dot = add3(scale3(fit.right_ascension_rate, g.e_alpha), scale3(fit.declination_rate, g.e_delta));

    const auto& k = bounds.curvature_k_sigma;
    // From here on only the gate is prepared. Every early return leaves it unarmed but the
    // geometry above complete, so the range functions and the orbit tests still work.
    if (!(k && std::isfinite(*k) && *k > 0.0)) return g;
    if (!fit.right_ascension_acceleration || !fit.declination_acceleration || !fit.right_ascension_covariance ||
        !fit.declination_covariance || !fit.observer_acceleration) {
        return g;
    }
    CurvatureGate& gate = g.gate;
    const auto& ra_cov = *fit.right_ascension_covariance;
    const auto& dec_cov = *fit.declination_covariance;
    gate.alpha_acceleration = *fit.right_ascension_acceleration;
    gate.delta_acceleration = *fit.declination_acceleration;
    // The covariance blocks are ordered angle, rate, acceleration, so index 1 is the rate and 2
    // the acceleration.
    gate.var_alpha_acceleration = ra_cov[2][2];
    gate.var_alpha_rate = ra_cov[1][1];
    gate.cov_alpha_rate_acceleration = ra_cov[1][2];
    gate.var_delta_acceleration = dec_cov[2][2];
    gate.var_delta_rate = dec_cov[1][1];
    gate.cov_delta_rate_acceleration = dec_cov[1][2];
    gate.observer_acceleration = fit.observer_acceleration->inner;
    gate.u_dot_r = dot3(g.u, g.observer_position);
    gate.r_squared = dot3(g.observer_position, g.observer_position);
    gate.e_alpha_dot_r = dot3(g.e_alpha, g.observer_position);
    gate.e_delta_dot_r = dot3(g.e_delta, g.observer_position);
    gate.e_alpha_dot_racc = dot3(g.e_alpha, gate.observer_acceleration);
    gate.e_delta_dot_racc = dot3(g.e_delta, gate.observer_acceleration);
    gate.k_squared = *k * *k;

    const bool finite =
        all_finite({gate.alpha_acceleration, gate.delta_acceleration, gate.var_alpha_acceleration, gate.var_alpha_rate,
                    gate.cov_alpha_rate_acceleration, gate.var_delta_acceleration, gate.var_delta_rate,
                    gate.cov_delta_rate_acceleration, gate.observer_acceleration[0], gate.observer_acceleration[1],
                    gate.observer_acceleration[2], gate.u_dot_r, gate.r_squared, gate.e_alpha_dot_r,
                    gate.e_delta_dot_r, gate.e_alpha_dot_racc, gate.e_delta_dot_racc, gate.k_squared,
                    fit.right_ascension, fit.declination, fit.right_ascension_rate, fit.declination_rate});
    // The gate is armed only for inputs that can form a covariance. The squared covariance may not
    // exceed the product of its variances: with variances 4 and 9 a covariance of 6 passes (36 ≤
    // 36) and 7 does not (49 > 36). Rejected inputs do not fail the fit; it is sampled without the
    // gate.
    g.gate_armed = finite && gate.var_alpha_acceleration > 0.0 && gate.var_delta_acceleration > 0.0 &&
                   gate.var_alpha_rate >= 0.0 && gate.var_delta_rate >= 0.0 &&
                   gate.cov_alpha_rate_acceleration * gate.cov_alpha_rate_acceleration <=
                       gate.var_alpha_rate * gate.var_alpha_acceleration &&
                   gate.cov_delta_rate_acceleration * gate.cov_delta_rate_acceleration <=
                       gate.var_delta_rate * gate.var_delta_acceleration;
    return g;
}

std::pair<double, double> range_interval(const ARGeometry& g, const ARBounds& bounds) noexcept {
    const double b = dot3(g.u, g.observer_position);
    const double r_obs2 = dot3(g.observer_position, g.observer_position);
    const double r_a = bounds.apogee_altitude_max + kEarthRadius;
    const double r_p = bounds.perigee_altitude_min + kEarthRadius;
    // The line of sight meets a sphere of radius r where ρ = −b ± √(b² − |R|² + r²), and d_a is
    // that discriminant for the apogee sphere; a negative value means the line misses it. For an
    // observer at 6378.137 km looking straight up, the default bounds give 150 km as the near
    // limit and 50000 km as the far one, or kMaxRange if that is smaller.
    const double d_a = b * b - r_obs2 + r_a * r_a;

    double rho_max = kMaxRange;
    if (d_a >= 0.0 && std::sqrt(d_a) - b > 0.0) rho_max = std::min(std::sqrt(d_a) - b, kMaxRange);

    // Stays 0 for an observer between the two spheres, where an admissible object may be
    // arbitrarily close.
    double rho_min = 0.0;
    if (r_p * r_p > r_obs2) {
        // Observer inside the perigee sphere: the exit point of that sphere along the line of sight.
        const double d_p = b * b - r_obs2 + r_p * r_p;
        if (d_p >= 0.0 && std::sqrt(d_p) - b > 0.0) rho_min = std::sqrt(d_p) - b;
    } else if (r_obs2 > r_a * r_a) {
        // Observer beyond the apogee sphere: the entry point of that sphere, when the line meets it ahead.
        if (d_a >= 0.0) {
            if (-b - std::sqrt(d_a) > 0.0) {
                rho_min = -b - std::sqrt(d_a);
            } else if (std::sqrt(d_a) - b > 0.0) {
                rho_min = std::sqrt(d_a) - b;
            }
        }
    }
    const double rho_lo = std::min(rho_min, rho_max);
    // Keeps the interval at least 1 km wide even when the limits cross or coincide, so the scan
    // and the samplers have a positive step.
    const double rho_hi = std::max(rho_max, rho_lo + 1.0);
    return {rho_lo, rho_hi};
}

std::optional<std::pair<double, double>> range_rate_interval(const ARGeometry& g, double rho, double mu) noexcept {
    const Vec3 r = particle_position(g, rho);
    const double radius = std::sqrt(dot3(r, r));
    // Close to the Earth's centre the escape speed grows without limit, so such ranges get no
    // interval.
    if (radius < 1.0) return std::nullopt;
    const double w = dot3(g.u, g.observer_velocity);
    // |Ṙ + ρu̇|², the squared speed without the range-rate part.
    const double big_w = dot3(g.observer_velocity, g.observer_velocity) + 2.0 * rho * dot3(g.observer_velocity, g.u_dot) +
                         rho * rho * dot3(g.u_dot, g.u_dot);
    // The bound-orbit condition v² < 2μ/|r| is a quadratic in ρ̇, because u̇ is perpendicular to
    // u, with the roots −w ± √d. With w = 1, 2μ/|r| = 119 and big_w = 20, d is 100 and the
    // interval runs from −11 to 9 km/s, before the clip to kMaxRangeRate. A d that is not positive
    // means no range rate gives a closed orbit.
    const double d = w * w + 2.0 * mu / radius - big_w;
    if (!(d > 0.0 && std::isfinite(d))) return std::nullopt;
    const double low = std::max(-w - std::sqrt(d), -kMaxRangeRate);
    const double high = std::min(std::sqrt(d) - w, kMaxRangeRate);
    if (!(std::isfinite(low) && std::isfinite(high) && low < high)) return std::nullopt;
    return std::pair{low, high};
}

bool is_admissible(const ARGeometry& g, double rho, double rho_dot, double mu, const ARBounds& bounds) noexcept {
    // The tests here and below are written as negated conditions so that a NaN fails them, as
    // every comparison with NaN is false.
    if (!(std::isfinite(rho) && std::isfinite(rho_dot) && rho > 0.0)) return false;
    const Vec3 r = particle_position(g, rho);
    const Vec3 v = particle_velocity(g, rho, rho_dot);
    const double radius = std::sqrt(dot3(r, r));
    const double v2 = dot3(v, v);
    if (!(std::isfinite(radius) && std::isfinite(v2))) return false;
    const double energy = v2 / 2.0 - mu / radius;
    if (!(std::isfinite(energy) && energy < 0.0)) return false;
    const double a = -mu / (2.0 * energy);
    const Vec3 h = cross3(r, v);
    // From |h|² = aμ(1 − e²). Rounding can push the difference slightly below zero for a nearly
    // circular orbit, which the clamp turns into e = 0 instead of NaN.
    const double e = std::sqrt(std::max(0.0, 1.0 - dot3(h, h) / (a * mu)));
    if (!(std::isfinite(e) && e <= bounds.eccentricity_max)) return false;
    const double perigee = a * (1.0 - e);
    const double apogee = a * (1.0 + e);
    if (!(std::isfinite(perigee) && std::isfinite(apogee))) return false;
    // The altitude bounds are compared as radii. With the defaults, a = 26000 km and e = 0.7 give
    // 7800 and 44200 km, which pass; e = 0.76 gives a perigee of 6240 km, below 6528.137 km, and
    // is rejected.
    if (!(perigee >= bounds.perigee_altitude_min + kEarthRadius)) return false;
    if (!(apogee <= bounds.apogee_altitude_max + kEarthRadius)) return false;
    // The gate comes last, so it only sees closed orbits within the bounds, and an unarmed gate
    // accepts them all.
    return !g.gate_armed || curvature_consistent(g, rho, rho_dot, mu);
}

bool curvature_consistent(const ARGeometry& g, double rho, double rho_dot, double mu) noexcept {
    const double r2 = radius_squared(g, rho);
    // In this function everything that cannot be evaluated counts as consistent: the gate may
    // reject a particle only on a finite, well-defined distance.
    if (!std::isfinite(r2) || r2 < 1.0) return true;
    const auto [res_a, res_d] = curvature_residual(g, rho, rho_dot, r2, mu);
    if (!(std::isfinite(res_a) && std::isfinite(res_d))) return true;
    const ResidualCovariance s = residual_covariance(g, -2.0 * rho_dot / rho);
    if (!s.usable()) return true;
    // The squared Mahalanobis distance of the residual, compared with k²; for k = 5 the limit is
    // 25.
    const double d2 = s.form(res_a, res_d, res_a, res_d);
    return !std::isfinite(d2) || d2 <= g.gate.k_squared;
}

std::pair<double, double> narrow_by_gate(const ARGeometry& g, double rho_lo, double rho_hi, double mu) noexcept {
    // The scan includes both ends of the interval, hence one step fewer than there are ranges.
    const double step = (rho_hi - rho_lo) / static_cast<double>(kGateScanRanges - 1);
    bool kept_any = false;
    double kept_min = 0.0, kept_max = 0.0;
    for (std::size_t n = 0; n < kGateScanRanges; ++n) {
        const double rho = rho_lo + static_cast<double>(n) * step;
        // The residual and the covariance both divide by ρ.
        if (rho <= 0.0) continue;
        bool keep = true;
        const double r2 = radius_squared(g, rho);
        if (std::isfinite(r2) && r2 >= 1.0) {
            // The covariance at the largest range rate; the residual is linear in ρ̇.
            const ResidualCovariance s = residual_covariance(g, -2.0 * kMaxRangeRate / rho);
            if (s.usable()) {
                const auto [r0_a, r0_d] = curvature_residual(g, rho, 0.0, r2, mu);
                // The residual at any range rate is r0 + qρ̇, as the predictions contain −2ρ̇
                // times the angular rate over ρ.
                const double q_a = 2.0 * g.right_ascension_rate / rho;
                const double q_d = 2.0 * g.declination_rate / rho;
                const double a = s.form(q_a, q_d, q_a, q_d);
                const double b = s.form(q_a, q_d, r0_a, r0_d);
                const double c = s.form(r0_a, r0_d, r0_a, r0_d);
                // The distance is aρ̇² + 2bρ̇ + c, whose smallest value over all ρ̇ is c − b²/a.
                // With a = 4, b = 6 and c = 30 that is 21, so the range is kept for k² = 25
                // although ρ̇ = 0 alone would fail. When a is not positive, the distance at ρ̇ = 0
                // is used.
                const double d2_min = a > 0.0 ? c - b * b / a : c;
                keep = !std::isfinite(d2_min) || d2_min <= g.gate.k_squared;
            }
        }
        if (keep) {
            if (!kept_any) kept_min = rho;
            kept_max = rho;
            kept_any = true;
        }
    }
    // With nothing kept the scan gives no guidance, so the interval is returned as it came.
    if (!kept_any) return {rho_lo, rho_hi};
    // One step is added on each side, because the true edge may lie between two scanned ranges.
    // Rejected ranges between the outermost kept ones stay inside; is_admissible tests each
    // particle again anyway.
    return {std::max(rho_lo, kept_min - step), std::min(rho_hi, kept_max + step)};
}

double radical_inverse(std::uint64_t i, std::uint64_t base) noexcept {
    double result = 0.0;
    double factor = 1.0 / static_cast<double>(base);
    // Mirrors the digits of i behind the point: 6 is 110 in base 2 and becomes 0.011, or 0.25 +
    // 0.125 = 0.375. Index 0 would give 0, the corner of the sampled area, so the callers start at
    // 1.
    while (i > 0) {
        result += factor * static_cast<double>(i % base);
        i /= base;
        factor /= static_cast<double>(base);
    }
    return result;
}

std::vector<ARParticle> sample_halton(std::uint64_t count, double rho_lo, double rho_hi, const ARGeometry& g,
                                      double mu, const ARBounds& bounds) {
    std::vector<ARParticle> particles;
    // Capped because the count comes from the configuration, and no more than kMaxHaltonPoints
    // candidates are tried in the loop below.
    particles.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, kMaxHaltonPoints)));
    for (std::uint64_t i = 1; i <= kMaxHaltonPoints && particles.size() < count; ++i) {
        const double rho = rho_lo + (rho_hi - rho_lo) * radical_inverse(i, 2);
        const auto rates = range_rate_interval(g, rho, mu);
        if (!rates) continue;
        // The second coordinate is scaled to the rate interval of this very range, so few points
        // are wasted on open orbits. Bases 2 and 3 share no factor, which keeps the pairs evenly
        // spread. No random numbers are involved: equal inputs give equal particles.
        const double rho_dot = rates->first + (rates->second - rates->first) * radical_inverse(i, 3);
        if (is_admissible(g, rho, rho_dot, mu, bounds)) particles.push_back({rho, rho_dot, 1.0});
    }
    // Fill stage: an armed gate that left the quota short resamples the kept cloud's box, widened
    // by a quarter span on each side.
    if (g.gate_armed && !particles.empty() && particles.size() < count) {
        sample_box(particles, count, bounding_box(particles), -0.25, 1.5, g, mu, bounds);
    }
    return particles;
}

AdmissibleRegion sample_particles(const TrackletFit& fit, const ARBounds& bounds,
                                  const AdmissibleRegionSampling& sampling, double mu) {
    ARGeometry g = make_geometry(fit, bounds);
    const auto [rho_lo, rho_hi] = range_interval(g, bounds);
    AdmissibleRegion region{fit.epoch, bounds, {}};
    if (g.gate_armed) {
        const auto [narrow_lo, narrow_hi] = narrow_by_gate(g, rho_lo, rho_hi, mu);
        region.particles = run_strategy(sampling, narrow_lo, narrow_hi, g, mu, bounds);
        // A gated sample is returned as soon as it holds one particle, even if it falls short of
        // the requested count.
        if (!region.particles.empty()) return region;
        // A gate that rejects everything falls back to the ungated sample over the full interval.
        g.gate_armed = false;
    }
    region.particles = run_strategy(sampling, rho_lo, rho_hi, g, mu, bounds);
    return region;
}

HypothesisCloud promote_particles(const TrackletFit& fit, std::span<const ARParticle> particles, double sigma_rho,
                                  double sigma_rho_dot) {
    HypothesisCloud cloud{fit.epoch, {}};
    const auto frame = fit.observer_state.reference_frame;
    const auto covariance_type = inertial_covariance_type(frame);
    if (!covariance_type) return cloud;  // no particle can be typed as inertial

    // Without a curvature sigma make_geometry skips the gate, which promotion does not use.
    const ARGeometry g = make_geometry(fit, ARBounds{.curvature_k_sigma = std::nullopt});
    const auto block_finite = [](const AngleCovariance& c) {
        return all_finite({c[0][0], c[0][1], c[1][0], c[1][1]});
    };
    // Only the angle and rate blocks are needed; a covariance with a non-finite acceleration entry
    // still counts.
    const bool propagated = fit.right_ascension_covariance && fit.declination_covariance &&
                            block_finite(*fit.right_ascension_covariance) && block_finite(*fit.declination_covariance);

    double s_rho = sigma_rho, s_rho_dot = sigma_rho_dot;
    if (propagated && particles.size() >= 2) {
        const Extent e = extent_of(particles);
        // Each particle stands for a share of the region, the extent divided by √n: 100 particles
        // over 2000 km get a range sigma of 200 km. The sigmas passed in remain for fewer than two
        // particles or an extent that is zero or not finite.
        const double root_n = std::sqrt(static_cast<double>(particles.size()));
        const double rho_extent = e.rho_max - e.rho_min;
        const double rate_extent = e.rate_max - e.rate_min;
        if (rho_extent > 0.0 && std::isfinite(rho_extent)) s_rho = rho_extent / root_n;
        if (rate_extent > 0.0 && std::isfinite(rate_extent)) s_rho_dot = rate_extent / root_n;
    }

    // Derivatives of e_α and e_δ with respect to α and δ (∂e_δ/∂δ = −u).
    const double sa = std::sin(g.right_ascension), ca = std::cos(g.right_ascension);
    const double sd = std::sin(g.declination), cd = std::cos(g.declination);
    const Vec3 de_alpha_dalpha{-cd * ca, -cd * sa, 0.0};
    const Vec3 de_delta_dalpha{sd * sa, -sd * ca, 0.0};
    const Vec3 de_alpha_ddelta{sd * sa, -sd * ca, 0.0};
    const Vec3 de_delta_ddelta = scale3(-1.0, g.u);
    // How u̇ turns when the angles change; the velocity rows of the Jacobian need this for their α
    // and δ columns.
    const Vec3 du_dot_dalpha = add3(scale3(g.right_ascension_rate, de_alpha_dalpha), scale3(g.declination_rate, de_delta_dalpha));
    const Vec3 du_dot_ddelta = add3(scale3(g.right_ascension_rate, de_alpha_ddelta), scale3(g.declination_rate, de_delta_ddelta));

    // Σ over (ρ, ρ̇, α, α̇, δ, δ̇), block diagonal.
    double sigma[6][6] = {};
    if (propagated) {
        const auto& ra = *fit.right_ascension_covariance;
        const auto& dec = *fit.declination_covariance;
        // The same Σ serves all particles; only the Jacobian depends on the individual range and
        // range rate.
        sigma[0][0] = s_rho * s_rho;
        sigma[1][1] = s_rho_dot * s_rho_dot;
        sigma[2][2] = ra[0][0];
        sigma[2][3] = ra[0][1];
        sigma[3][2] = ra[1][0];
        sigma[3][3] = ra[1][1];
        sigma[4][4] = dec[0][0];
        sigma[4][5] = dec[0][1];
        sigma[5][4] = dec[1][0];
        sigma[5][5] = dec[1][1];
    }

    cloud.hypotheses.reserve(particles.size());
    for (const auto& particle : particles) {
        const double rho = particle[0], rho_dot = particle[1];
        const Vec3 position = particle_position(g, rho);
        const Vec3 velocity = particle_velocity(g, rho, rho_dot);
        DenseMatrix matrix = DenseMatrix::zero(6, 6);
        if (propagated) {
            // J: columns are ∂(r, v)/∂(ρ, ρ̇, α, α̇, δ, δ̇), the observer state exact.
            double jac[6][6] = {};
            // Column order matches Σ. The position does not depend on any of the rates, hence the
            // zero columns.
            const Vec3 columns_r[6] = {g.u, {0, 0, 0}, scale3(rho, g.e_alpha), {0, 0, 0}, scale3(rho, g.e_delta), {0, 0, 0}};
            const Vec3 columns_v[6] = {g.u_dot,
                                       g.u,
                                       add3(scale3(rho_dot, g.e_alpha), scale3(rho, du_dot_dalpha)),
                                       scale3(rho, g.e_alpha),
                                       add3(scale3(rho_dot, g.e_delta), scale3(rho, du_dot_ddelta)),
                                       scale3(rho, g.e_delta)};
            for (int c = 0; c < 6; ++c) {
                for (int k = 0; k < 3; ++k) {
                    jac[k][c] = columns_r[c][k];
                    jac[3 + k][c] = columns_v[c][k];
                }
            }
            double js[6][6] = {};
            for (int i = 0; i < 6; ++i) {
                for (int j = 0; j < 6; ++j) {
                    double sum = 0.0;
                    for (int k = 0; k < 6; ++k) sum += jac[i][k] * sigma[k][j];
                    js[i][j] = sum;
                }
            }
            double full[6][6] = {};
            for (int i = 0; i < 6; ++i) {
                for (int j = 0; j < 6; ++j) {
                    double sum = 0.0;
                    // Indexing jac as [j][k] multiplies by the transpose, which completes JΣJᵀ.
                    for (int k = 0; k < 6; ++k) sum += js[i][k] * jac[j][k];
                    full[i][j] = sum;
                }
            }
            bool finite = true;
            for (int i = 0; i < 6; ++i) {
                for (int j = 0; j < 6; ++j) {
                    // Averaging with the mirrored entry removes the rounding differences between
                    // the two triangles, so the matrix is exactly symmetric.
                    const double value = (full[i][j] + full[j][i]) * 0.5;
                    finite = finite && std::isfinite(value);
                    matrix(i, j) = value;
                }
            }
            // A particle whose covariance is not finite is left out, as is one whose matrix
            // CovarianceMatrix::create refuses. The cloud can therefore be shorter than the
            // particle list, and its indices need not match.
            if (!finite) continue;
        } else {
            for (int k = 0; k < 3; ++k) {
                // Without a usable angle covariance the two given sigmas apply equally to every
                // position and velocity axis, with no correlation and no regard to the line of
                // sight.
                matrix(k, k) = sigma_rho * sigma_rho;
                matrix(3 + k, 3 + k) = sigma_rho_dot * sigma_rho_dot;
            }
        }
        auto covariance = CovarianceMatrix::create(std::move(matrix), *covariance_type);
        if (!covariance) continue;
        elements::CartesianState state;
        state.epoch = fit.epoch;
        state.position = {position};
        state.velocity = elements::CartesianVector{velocity};
        state.reference_frame = frame;
        // The particle's weight is passed on unchanged and not normalised.
        cloud.hypotheses.push_back(Hypothesis{fit.epoch, std::move(state), std::move(*covariance), particle[2]});
    }
    return cloud;
}

}  // namespace velunor::estimation::uct::admissible_region
