/*
 * Turns three sightings into an orbit state at the middle epoch by several routes. Each solver
 * refuses a non-positive mu before anything else and reports failures as text. Laplace derives a
 * start state from derivatives of the line of sight; Double-R, Gooding and Karimi-Mortari start
 * from a Gauss seed or circular guesses and combine flights to the outer epochs, projections onto
 * the lines of sight and Herrick-Gibbs velocities. Their start states go to fit_sightings, except
 * where a plausible Gauss seed is returned directly or Gooding runs with zero iterations. No state
 * is kept between calls.
 */
#include "estimation/iod/angles_only_methods.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "elements/iod_common.hpp"
#include "estimation/iod/gauss.hpp"
#include "estimation/iod/herrick_gibbs.hpp"
#include "estimation/iod/sighting_fit.hpp"
#include "propagation/two_body.hpp"

namespace velunor::estimation {
namespace {

using namespace iod;

constexpr std::uint64_t kPropagationCap = 50;
constexpr double kMinimumSlantRange = 50.0;     // km: projected ranges never fall below this
constexpr double kSemiMajorAxisCeiling = 200000.0;  // km

std::string positive_mu_message() { return "gravitational parameter must be positive"; }

// The plausibility test of a seed or candidate: bound, periapsis radius above 6300 km and, when
// asked, a semi-major axis below 200000 km.
bool plausible_orbit(const Vector3& r, const Vector3& v, double mu, bool bound_semi_major_axis) {
    // Specific orbital energy. A circular state at 7000 km gives −μ/14000, hence a = 7000 km, e =
    // 0 and a periapsis radius of 7000 km. Half that speed gives a = 4000 km, e = 0.75 and a
    // periapsis radius of 1000 km, which is rejected.
    const double energy = 0.5 * dot(v, v) - mu / norm(r);
    // Written as a negation so that a NaN energy is refused as well; beyond this test the
    // semi-major axis is positive.
    if (!(energy < 0.0)) return false;
    const double a = -mu / (2.0 * energy);
    if (bound_semi_major_axis && !(a < kSemiMajorAxisCeiling)) return false;
    const Vector3 h = cross(r, v);
    // On a near-circular orbit rounding can push h²/(μa) just above 1; the clamp keeps the square
    // root from becoming NaN.
    const double e = std::sqrt(std::max(1.0 - dot(h, h) / (mu * a), 0.0));
    return a * (1.0 - e) > kPeriapsisFloor;
}

// Checks t1 < t2 < t3 through τ12 = t2 − t1 and τ13 = t3 − t1.
Result<std::pair<double, double>, std::string> increasing_offsets(const AnglesOnlyTriplet& obs) {
    auto tau12 = seconds_between(obs[1].epoch, obs[0].epoch);
    if (!tau12) return Err{std::move(tau12).error()};
    auto tau13 = seconds_between(obs[2].epoch, obs[0].epoch);
    if (!tau13) return Err{std::move(tau13).error()};
    // Offsets of 60 and 150 s pass; a repeated or swapped epoch makes tau12 non-positive or not
    // less than tau13. The range iterations rely on this: they fly back by tau12 and forward by
    // tau13 − tau12.
    if (*tau12 <= 0.0 || *tau12 >= *tau13) return Err{std::string("observation epochs must be strictly increasing")};
    return std::pair{*tau12, *tau13};
}

// The point of a line of sight at the projection of `p` on it, the range held at 50 km or more.
Vector3 project(const Vector3& p, const Vector3& observer, const Vector3& los) {
    // With a unit `los` the dot product is the signed distance along the line. A point behind the
    // observer, say at −300 km, is moved to 50 km in front, while 1200 km stays as it is.
    const double rho = std::max(kMinimumSlantRange, dot(los, p - observer));
    return observer + rho * los;
}

// Position after `dt` seconds of two-body motion, a negative `dt` flying backwards. The propagated
// velocity is dropped because the callers need only the position.
Result<Vector3, std::string> fly(const Vector3& r, const Vector3& v, double dt, double mu) {
    auto moved = propagation::two_body::propagate(r, v, dt, mu, kPropagationCap);
    if (!moved) return Err{std::move(moved).error()};
    return moved->position;
}

// Takes the velocity alone from the Herrick-Gibbs state; the position stays with the caller. The
// epochs come from `obs`, so the three positions must be in its order.
Result<Vector3, std::string> herrick_gibbs_velocity(const Vector3& r1, const Vector3& r2, const Vector3& r3,
                                                    const AnglesOnlyTriplet& obs, double mu) {
    auto state = herrick_gibbs(to_cartesian(r1), to_cartesian(r2), to_cartesian(r3), obs[0].epoch, obs[1].epoch,
                               obs[2].epoch, mu);
    if (!state) return Err{std::move(state).error()};
    return state->velocity->inner;
}

// Slant-range iteration of Gooding's search: at most `passes` rounds of flying the middle state
// to the outer epochs, projecting onto the lines of sight and a Herrick-Gibbs velocity; done when
// the middle position moves less than `tolerance`. Nothing when a flight or velocity fails.
std::optional<std::pair<Vector3, Vector3>> refine_trial(Vector3 r2, Vector3 v, const AnglesOnlyTriplet& obs,
                                                        const Vector3 (&l)[3], double tau12, double tau13,
                                                        double mu, std::uint64_t passes) {
    for (std::uint64_t pass = 0; pass < passes; ++pass) {
        // Both flights leave from the same middle state, so `r2` and `v` may be replaced only
        // after both ends and the new velocity are known.
        auto p1 = fly(r2, v, -tau12, mu);
        auto p3 = fly(r2, v, tau13 - tau12, mu);
        if (!p1 || !p3) return std::nullopt;
        const Vector3 r1 = project(*p1, obs[0].observer_position, l[0]);
        const Vector3 r3 = project(*p3, obs[2].observer_position, l[2]);
        const Vector3 r2_next = project(r2, obs[1].observer_position, l[1]);
        auto v_next = herrick_gibbs_velocity(r1, r2_next, r3, obs, mu);
        if (!v_next) return std::nullopt;
        // Measured before `r2` is overwritten. The settling pass still stores its position and
        // velocity, so the returned pair belongs together. Zero passes return the start unchanged,
        // and using up the passes is not a failure.
        const bool settled = norm(r2_next - r2) < 1e-5;
        r2 = r2_next;
        v = *v_next;
        if (settled) break;
    }
    return std::pair{r2, v};
}

}  // namespace

namespace iod {

Vector3 circular_velocity_guess(const Vector3& r, double mu) noexcept {
    const double radius = norm(r);
    const Vector3 unit = (1.0 / radius) * r;
    // The axis switch keeps the divisor below away from zero: with +Z and |r̂z| < 0.9 the
    // remainder is longer than 0.43, and with +X it is at least 0.9. For r along +X the result
    // points along +Z.
    const Vector3 k = std::abs(unit[2]) < 0.9 ? Vector3{0.0, 0.0, 1.0} : Vector3{1.0, 0.0, 0.0};
    const Vector3 along = k - dot(k, unit) * unit;
    return (std::sqrt(mu / radius) / norm(along)) * along;
}

}  // namespace iod

Result<std::vector<elements::CartesianState>, std::string> MultiRevGaussIOD::solve(const AnglesOnlyTriplet& obs,
                                                                                   double mu,
                                                                                   std::uint64_t max_revs,
                                                                                   std::uint64_t max_iterations) {
    if (!(mu > 0.0)) return Err{positive_mu_message()};
    auto span = seconds_between(obs[2].epoch, obs[0].epoch);
    if (!span) return Err{std::move(span).error()};
    // Only the outer epochs are compared here; where the middle one lies is not tested in this
    // function.
    if (*span <= 0.0) return Err{std::string("first observation must precede third")};
    if (max_revs != 0) {
        return Err{std::string("multi-revolution Gauss for positive revolution counts is not implemented; use "
                               "max_revs = 0 or a refinement-seeded long-arc workflow")};
    }
    std::vector<elements::CartesianState> candidates;
    if (auto state = GaussIOD::solve(obs[0], obs[1], obs[2], mu, max_iterations)) candidates.push_back(*state);
    return candidates;
}

// Putting r = R + ρL into the two-body equation at the middle epoch gives three linear equations
// in ρ, its rate and its second derivative. Cramer's rule leaves ρ = a + b/r³, and requiring |R +
// ρL| = r turns that into an eighth-degree polynomial in r. Its root yields the range, the range
// rate and the start state for the fit.
Result<elements::CartesianState, std::string> LaplaceIOD::solve(const AnglesOnlyTriplet& obs, double mu) {
    if (!(mu > 0.0)) return Err{positive_mu_message()};
    auto geometry = angles_only_geometry(obs[0], obs[1], obs[2]);
    if (!geometry) return Err{std::move(geometry).error()};
    const double t1 = geometry->tau1, t3 = geometry->tau3;
    // Both offsets and their difference are denominators of the weights below. The epochs need
    // only be 1e-6 s apart; their order is not tested.
    if (std::abs(t1) < 1e-6 || std::abs(t3) < 1e-6 || std::abs(t3 - t1) < 1e-6) {
        return Err{std::string("observation epochs must be distinct")};
    }
    const auto& l = geometry->l;
    const auto& r = geometry->r;
    // First and second derivatives at the middle epoch of the quadratic through the samples.
    const double w1 = t3 / (t1 * (t3 - t1)), w2 = -(t1 + t3) / (t1 * t3), w3 = -t1 / (t3 * (t3 - t1));
    // With t1 = −60 and t3 = 60 the first-derivative weights are −1/120, 0, 1/120 and these are
    // 1/3600, −1/1800, 1/3600, the usual central differences. Each set sums to zero, so a constant
    // vector has zero derivatives.
    const double s1 = 2.0 / (t1 * (t1 - t3)), s2 = 2.0 / (t1 * t3), s3 = 2.0 / (t3 * (t3 - t1));
    const Vector3 l_dot = w1 * l[0] + w2 * l[1] + w3 * l[2];
    const Vector3 l_ddot = s1 * l[0] + s2 * l[1] + s3 * l[2];
    const Vector3 r_dot = w1 * r[0] + w2 * r[1] + w3 * r[2];
    const Vector3 r_ddot = s1 * r[0] + s2 * r[1] + s3 * r[2];
    const auto det = [](const Vector3& a, const Vector3& b, const Vector3& c) { return dot(a, cross(b, c)); };
    // The factor 2 comes from the term 2ρ̇L̇ in the acceleration. The determinant vanishes when
    // the line of sight and its two derivatives lie in one plane, and the range then cannot be
    // solved for.
    const double d = 2.0 * det(l[1], l_dot, l_ddot);
    if (std::abs(d) < 1e-18) return Err{std::string("Laplace determinant D is degenerate (coplanar derivatives)")};
    const double d1 = det(l[1], l_dot, r_ddot), d2 = det(l[1], l_dot, r[1]);
    const double d3 = det(l[1], r_ddot, l_ddot), d4 = det(l[1], r[1], l_ddot);
    const double a = -2.0 * d1 / d, b = -2.0 * mu * d2 / d, c = dot(l[1], r[1]);
    // With c = L·R, r² = ρ² + 2ρc + |R|². Substituting ρ = a + b/r³ and multiplying by r⁶ gives
    // the coefficients of r⁶, r³ and 1 that `poly` uses.
    const double v_coef = a * a + 2.0 * a * c + dot(r[1], r[1]);
    const double u_coef = -2.0 * b * (c + a);
    const double x_coef = -b * b;
    const auto poly = [&](double x) {
        const double x3 = x * x * x;
        const double x6 = x3 * x3;
        return x6 * x * x - v_coef * x6 + u_coef * x3 + x_coef;
    };
    const auto poly_derivative = [&](double x) {
        const double x2 = x * x;
        const double x5 = x2 * x2 * x;
        return 8.0 * x5 * x2 - 6.0 * v_coef * x5 + 3.0 * u_coef * x2;
    };

    // The first sign change upwards from 6400 km on a 189.0625 km grid, then bisection and Newton.
    double x_prev = 6400.0, p_prev = poly(x_prev);
    std::optional<double> root;
    std::optional<std::pair<double, double>> bracket;
    for (int k = 1; k <= 1024 && !root && !bracket; ++k) {
        // Can hold only for the starting sample at 6400 km, since a zero at a later node is caught
        // when it is computed.
        if (p_prev == 0.0) {
            root = x_prev;
            break;
        }
        // The last node, k = 1024, is 6400 + 193600 = 200000 km, the upper limit named in the
        // error text.
        const double x = 6400.0 + 189.0625 * k;
        const double p = poly(x);
        if (p == 0.0) {
            root = x;
        } else if (p_prev * p < 0.0) {
            bracket = std::pair{x_prev, x};
        } else {
            x_prev = x;
            p_prev = p;
        }
    }
    if (!root && !bracket) return Err{std::string("Laplace polynomial has no real root in [6400, 200000] km")};
    double distance = 0.0;
    if (root) {
        distance = *root;
    } else {
        auto [lo, hi] = *bracket;
        // A grid cell of 189.0625 km shrinks below 1e-6 km after 28 halvings, so the width ends
        // this loop before the cap of 50 does.
        for (int k = 0; k < 50 && std::abs(hi - lo) >= 1e-6; ++k) {
            const double m = 0.5 * (lo + hi);
            if (poly(lo) * poly(m) < 0.0) {
                hi = m;
            } else {
                lo = m;
            }
        }
        distance = 0.5 * (lo + hi);
        for (int k = 0; k < 50; ++k) {
            const double slope = poly_derivative(distance);
            // Dividing by a vanishing slope would throw the estimate far away, so the current
            // value is kept instead.
            if (std::abs(slope) < 1e-18) break;
            const double step = poly(distance) / slope;
            distance -= step;
            if (std::abs(step) < 1e-6) break;
        }
        // Newton steps are not confined to the bracket, so the result is tested again before it is
        // cubed and used as a divisor.
        if (!std::isfinite(distance) || distance < 6400.0) {
            return Err{std::string("Newton refinement produced non-physical root")};
        }
    }
    const double cube = distance * distance * distance;
    const double rho = a + b / cube;
    if (!std::isfinite(rho)) return Err{std::string("recovered slant range is non-finite")};
    // Cramer's rule for the range rate, with the same determinant `d` and the same root as the
    // range.
    const double rho_dot = -d3 / d - mu * d4 / (cube * d);
    // The derivatives of a quadratic through three samples leave the state degrees off the
    // sightings on long arcs; the fit to the sightings finishes it.
    return fit_sightings(obs, r[1] + rho * l[1], r_dot + rho_dot * l[1] + rho * l_dot, mu, "Laplace");
}

// Returns a plausible Gauss seed at once; otherwise it iterates on the three slant ranges and
// leaves the final state to the fit.
Result<elements::CartesianState, std::string> DoubleRIOD::solve(const AnglesOnlyTriplet& obs, double mu,
                                                                std::uint64_t max_iterations) {
    if (!(mu > 0.0)) return Err{positive_mu_message()};
    auto offsets = increasing_offsets(obs);
    if (!offsets) return Err{std::move(offsets).error()};
    const auto [tau12, tau13] = *offsets;
    const Vector3 l[3] = {line_of_sight(obs[0]), line_of_sight(obs[1]), line_of_sight(obs[2])};

    Vector3 r2, v2;
    auto gauss =
        gauss_state(obs[0], obs[1], obs[2], mu, std::max<std::uint64_t>(max_iterations, 200), FitScope::SeedOnly);
    if (gauss) {
        r2 = gauss->position.inner;
        v2 = gauss->velocity->inner;
        // An implausible seed is not discarded: its position and velocity start the iteration. The
        // 5000 km circular guess serves only when Gauss gives no state.
        if (plausible_orbit(r2, v2, mu, true)) return *gauss;
    } else {
        r2 = obs[1].observer_position + 5000.0 * l[1];
        v2 = circular_velocity_guess(r2, mu);
    }
    // Infinity keeps the first pass from looking converged, as its difference from any finite
    // range is infinite.
    double rho1_previous = std::numeric_limits<double>::infinity();
    for (std::uint64_t k = 1; k <= max_iterations; ++k) {
        auto p1 = fly(r2, v2, -tau12, mu);
        if (!p1) return Err{"Double-R: backward propagation to obs1 failed: " + p1.error()};
        auto p3 = fly(r2, v2, tau13 - tau12, mu);
        if (!p3) return Err{"Double-R: forward propagation to obs3 failed: " + p3.error()};
        const double rho1 = std::max(kMinimumSlantRange, dot(l[0], *p1 - obs[0].observer_position));
        const double rho3 = std::max(kMinimumSlantRange, dot(l[2], *p3 - obs[2].observer_position));
        // Once `r2` lies on its line of sight this projection reproduces the same range, so later
        // passes change the velocity. Convergence is therefore judged on the first range, which
        // still moves with it.
        const double rho2 = std::max(kMinimumSlantRange, dot(l[1], r2 - obs[1].observer_position));
        const Vector3 r1 = obs[0].observer_position + rho1 * l[0];
        const Vector3 r3 = obs[2].observer_position + rho3 * l[2];
        r2 = obs[1].observer_position + rho2 * l[1];
        auto v = herrick_gibbs_velocity(r1, r2, r3, obs, mu);
        if (!v) return Err{std::move(v).error()};
        v2 = *v;
        // Reaching `max_iterations` without this break is not an error; the latest state goes to
        // the fit, and with zero iterations the start state does.
        if (std::abs(rho1 - rho1_previous) < 1e-4) break;
        rho1_previous = rho1;
    }
    // The projections with Herrick-Gibbs velocities settle near, not on, the sightings; the fit
    // to the sightings finishes the state or reports that there is none from this start.
    return fit_sightings(obs, r2, v2, mu, "Double-R");
}

// Tries nine middle ranges when no plausible Gauss seed exists, ranks the surviving states by how
// far they miss the outer lines of sight, and fits them in that order.
Result<elements::CartesianState, std::string> GoodingIOD::solve(const AnglesOnlyTriplet& obs, double mu,
                                                                std::uint64_t max_iterations) {
    if (!(mu > 0.0)) return Err{positive_mu_message()};
    auto offsets = increasing_offsets(obs);
    if (!offsets) return Err{std::move(offsets).error()};
    const auto [tau12, tau13] = *offsets;
    if (auto gauss = gauss_state(obs[0], obs[1], obs[2], mu, std::max<std::uint64_t>(max_iterations, 50),
                                  FitScope::SeedOnly)) {
        if (plausible_orbit(gauss->position.inner, gauss->velocity->inner, mu, true)) return *gauss;
    }
    const Vector3 l[3] = {line_of_sight(obs[0]), line_of_sight(obs[1]), line_of_sight(obs[2])};
    // A state at the middle epoch, with its combined miss distance in km from the outer lines of
    // sight.
    struct Trial {
        Vector3 r, v;
        double cost;
    };
    std::vector<Trial> trials;
    for (int k = 0; k <= 8; ++k) {
        // Ranges evenly spaced in logarithm from 500 to 50000 km: k = 0 gives 500, k = 4 gives
        // 5000 and k = 8 gives 50000, each about 1.78 times the one before.
        const double rho = std::exp(std::log(500.0) + (k / 8.0) * std::log(100.0));
        const Vector3 r2 = obs[1].observer_position + rho * l[1];
        auto trial = refine_trial(r2, circular_velocity_guess(r2, mu), obs, l, tau12, tau13, mu, max_iterations);
        // A guess that fails in any of these steps is skipped, so one bad range does not end the
        // search.
        if (!trial) continue;
        const auto& [r, v] = *trial;
        // The semi-major axis is not limited here, unlike for the Gauss seed, so the wide end of
        // the range grid can still yield high orbits.
        if (!plausible_orbit(r, v, mu, false)) continue;
        auto p1 = fly(r, v, -tau12, mu);
        auto p3 = fly(r, v, tau13 - tau12, mu);
        if (!p1 || !p3) continue;
        const Vector3 d1 = *p1 - obs[0].observer_position;
        const Vector3 d3 = *p3 - obs[2].observer_position;
        // Removing the part along the line of sight leaves the perpendicular miss: for d1 = (3, 4,
        // 0) and l = (1, 0, 0) it is (0, 4, 0), or 4 km.
        const Vector3 off1 = d1 - dot(l[0], d1) * l[0];
        const Vector3 off3 = d3 - dot(l[2], d3) * l[2];
        const double cost = std::sqrt(dot(off1, off1) + dot(off3, off3));
        // A NaN cost would break the strict ordering that the sort below requires.
        if (!std::isfinite(cost)) continue;
        trials.push_back({r, v, cost});
    }
    if (trials.empty()) {
        return Err{std::string("Gooding: every initial ρ₂ guess failed to produce a converged candidate")};
    }
    // The trials in order of their miss, each fitted to the sightings; the first fit that meets
    // them is the answer, and when none does the best trial's failure is reported.
    std::stable_sort(trials.begin(), trials.end(), [](const Trial& a, const Trial& b) { return a.cost < b.cost; });
    // No refinement asked for: the search's own answer, the circular guess whose outer flights
    // pass closest to the outer lines of sight (the first of equal ones), without the fit.
    if (max_iterations == 0) return teme_state(obs[1].epoch, trials.front().r, trials.front().v);
    std::optional<Result<elements::CartesianState, std::string>> first_failure;
    for (const Trial& trial : trials) {
        auto fitted = fit_sightings(obs, trial.r, trial.v, mu, "Gooding");
        if (fitted) return fitted;
        // The trials are sorted, so the failure kept is that of the smallest miss. At least one
        // trial exists here, so the value is set by the time the loop ends without a fit.
        if (!first_failure) first_failure = std::move(fitted);
    }
    return std::move(*first_failure);
}

// Measured ranges fix their positions outright and only the others are iterated. The ranges are
// also handed to the fit.
Result<elements::CartesianState, std::string> KarimiMortariIOD::solve(
    const std::array<std::optional<double>, 3>& ranges, const AnglesOnlyTriplet& obs, double mu) {
    if (!(mu > 0.0)) return Err{positive_mu_message()};
    static constexpr const char* kNames[3] = {"range1", "range2", "range3"};
    for (int i = 0; i < 3; ++i) {
        // An absent range passes, while zero, negative and NaN values are refused under the name
        // of their slot.
        if (ranges[i] && !(*ranges[i] > 0.0)) return Err{std::string(kNames[i]) + " must be positive"};
    }
    auto offsets = increasing_offsets(obs);
    if (!offsets) return Err{std::move(offsets).error()};
    const auto [tau12, tau13] = *offsets;
    const Vector3 l[3] = {line_of_sight(obs[0]), line_of_sight(obs[1]), line_of_sight(obs[2])};
    std::optional<Vector3> pinned[3];
    for (int i = 0; i < 3; ++i) {
        if (ranges[i]) pinned[i] = obs[i].observer_position + *ranges[i] * l[i];
    }
    // With all three positions known there is nothing to iterate: a single Herrick-Gibbs velocity
    // completes the start state.
    if (pinned[0] && pinned[1] && pinned[2]) {
        auto start = herrick_gibbs(to_cartesian(*pinned[0]), to_cartesian(*pinned[1]), to_cartesian(*pinned[2]),
                                   obs[0].epoch, obs[1].epoch, obs[2].epoch, mu);
        if (!start) return start;
        return fit_sightings(obs, start->position.inner, start->velocity->inner, mu, "Karimi-Mortari", ranges);
    }
    Vector3 r2, v2;
    // The seed is used without a plausibility test, because here it only starts the iteration and
    // is never returned as the answer.
    if (auto gauss = gauss_state(obs[0], obs[1], obs[2], mu, 30, FitScope::SeedOnly)) {
        r2 = gauss->position.inner;
        v2 = gauss->velocity->inner;
    } else {
        r2 = obs[1].observer_position + 5000.0 * l[1];
        v2 = circular_velocity_guess(r2, mu);
    }
    // The loop has no condition of its own; it ends by a failure or by the return inside, on pass
    // 50 at the latest.
    for (int pass = 1;; ++pass) {
        Vector3 r1, r3;
        if (pinned[0]) {
            r1 = *pinned[0];
        } else {
            auto p1 = fly(r2, v2, -tau12, mu);
            if (!p1) return Err{std::move(p1).error()};
            r1 = project(*p1, obs[0].observer_position, l[0]);
        }
        if (pinned[2]) {
            r3 = *pinned[2];
        } else {
            auto p3 = fly(r2, v2, tau13 - tau12, mu);
            if (!p3) return Err{std::move(p3).error()};
            r3 = project(*p3, obs[2].observer_position, l[2]);
        }
        // A measured middle range replaces the seed's position on the first pass and gives the
        // same point on the next, so the movement is then zero and the loop ends by its second
        // pass.
        const Vector3 r2_next = pinned[1] ? *pinned[1] : project(r2, obs[1].observer_position, l[1]);
        auto v = herrick_gibbs_velocity(r1, r2_next, r3, obs, mu);
        if (!v) return Err{std::move(v).error()};
        if (norm(r2_next - r2) < 1e-4 || pass == 50) {
            // The velocity was computed from `r2_next`, so those two go to the fit together,
            // whether the position settled or the passes ran out.
            return fit_sightings(obs, r2_next, *v, mu, "Karimi-Mortari", ranges);
        }
        r2 = r2_next;
        v2 = *v;
    }
}

}  // namespace velunor::estimation
