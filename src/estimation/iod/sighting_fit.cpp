#include "estimation/iod/sighting_fit.hpp"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

#include "core/float_text.hpp"
#include "elements/iod_common.hpp"
#include "estimation/iod/gauss.hpp"

namespace velunor::estimation::iod {
namespace {

constexpr int kMaxResiduals = 12;
constexpr int kMaxIterations = 200;        // Gauss-Newton needs a handful; the damping may need more
constexpr double kDifferenceStep = 1e-7;   // central-difference step in units of |r2| and |v2|
constexpr double kDampingCeiling = 1e14;   // no descent left once the damping grows past this
constexpr double kMinimumSlantRange = 50.0;  // km: the nearest a moved start is put to the observer

using Residuals = Eigen::Matrix<double, Eigen::Dynamic, 1, 0, kMaxResiduals, 1>;
using Jacobian = Eigen::Matrix<double, Eigen::Dynamic, 6, 0, kMaxResiduals, 6>;
using State = Eigen::Matrix<double, 6, 1>;

// What the residuals of one problem need besides the state: the offsets from the middle epoch,
// two unit vectors across each line of sight, and the ranges.
struct Problem {
    const std::array<AnglesOnlyObservation, 3>& obs;
    double dt[3] = {0.0, 0.0, 0.0};
    Vector3 l[3] = {};
    Vector3 across[3][2] = {};
    std::array<std::optional<double>, 3> ranges = {};
    double mu = 0.0;
    double position_scale = 1.0, velocity_scale = 1.0;
    int count = 6;
    // The second pass: flights solved to round-off, and the whole difference between the predicted
    // and the observed line of sight as residual. The first pass's components across the line of
    // sight vanish for an object straight behind the observer as well, and the fit can settle
    // there (a miss of π); |u − l| = 2 sin(θ/2) vanishes only on the sighting.
    bool second_pass = false;
};

Vector3 unit(const Vector3& a) { return (1.0 / norm(a)) * a; }

// The predicted line of sight and slant range of record i, or nothing when the flight fails.
struct Sighting {
    Vector3 u;
    double range = 0.0;
};
std::optional<Sighting> predict(const Problem& p, int i, const Vector3& r2, const Vector3& v2, bool to_roundoff) {
    Vector3 at = r2;
    if (i != 1) {
        auto moved = to_roundoff ? kepler_position_to_roundoff(r2, v2, p.dt[i], p.mu)
                                 : kepler_position(r2, v2, p.dt[i], p.mu);
        if (!moved || !all_finite(*moved)) return std::nullopt;
        at = *moved;
    }
    const Vector3 d = at - p.obs[i].observer_position;
    const double range = norm(d);
    if (!(range > 0.0) || !std::isfinite(range)) return std::nullopt;
    return Sighting{(1.0 / range) * d, range};
}

Vector3 position_of(const Problem& p, const State& x) {
    return {x[0] * p.position_scale, x[1] * p.position_scale, x[2] * p.position_scale};
}
Vector3 velocity_of(const Problem& p, const State& x) {
    return {x[3] * p.velocity_scale, x[4] * p.velocity_scale, x[5] * p.velocity_scale};
}

// The components of each predicted line of sight across the observed one, then the relative range
// misses; false when a flight fails.
bool residuals(const Problem& p, const State& x, Residuals& out) {
    out.resize(p.count);
    const Vector3 r2 = position_of(p, x), v2 = velocity_of(p, x);
    int k = p.second_pass ? 9 : 6;
    for (int i = 0; i < 3; ++i) {
        const auto s = predict(p, i, r2, v2, p.second_pass);
        if (!s) return false;
        if (p.second_pass) {
            for (int c = 0; c < 3; ++c) out[3 * i + c] = s->u[c] - p.l[i][c];
        } else {
            out[2 * i] = dot(s->u, p.across[i][0]);
            out[2 * i + 1] = dot(s->u, p.across[i][1]);
        }
        if (p.ranges[i]) out[k++] = (s->range - *p.ranges[i]) / *p.ranges[i];
    }
    return out.allFinite();
}

bool jacobian(const Problem& p, const State& x, Jacobian& out) {
    out.resize(p.count, 6);
    Residuals plus, minus;
    for (int j = 0; j < 6; ++j) {
        State xp = x, xm = x;
        xp[j] += kDifferenceStep;
        xm[j] -= kDifferenceStep;
        if (!residuals(p, xp, plus) || !residuals(p, xm, minus)) return false;
        out.col(j) = (plus - minus) / (2.0 * kDifferenceStep);
    }
    return true;
}

struct Misses {
    double angle = 0.0;
    double range = 0.0;
};
std::optional<Misses> misses(const Problem& p, const Vector3& r2, const Vector3& v2, bool to_roundoff = true) {
    Misses m;
    for (int i = 0; i < 3; ++i) {
        const auto s = predict(p, i, r2, v2, to_roundoff);
        if (!s) return std::nullopt;
        m.angle = std::max(m.angle, std::atan2(norm(cross(s->u, p.l[i])), dot(s->u, p.l[i])));
        if (p.ranges[i]) m.range = std::max(m.range, std::abs(s->range - *p.ranges[i]) / *p.ranges[i]);
    }
    return m;
}

// Levenberg-Marquardt from x: the last accepted state, or nothing when the flight of x fails.
std::optional<State> descend(const Problem& p, State x) {
    Residuals r, trial;
    if (!residuals(p, x, r)) return std::nullopt;
    double cost = r.squaredNorm();
    double damping = 1e-3;
    Jacobian j;
    for (int iteration = 0; iteration < kMaxIterations && cost > 0.0; ++iteration) {
        if (!jacobian(p, x, j)) break;
        const Eigen::Matrix<double, 6, 6> a = j.transpose() * j;
        const State g = j.transpose() * r;
        bool accepted = false;
        State step = State::Zero();
        while (damping < kDampingCeiling) {
            Eigen::Matrix<double, 6, 6> m = a;
            for (int k = 0; k < 6; ++k) m(k, k) += damping * std::max(a(k, k), 1e-12);
            step = m.ldlt().solve(-g);
            if (!step.allFinite()) {
                damping *= 10.0;
                continue;
            }
            const State candidate = x + step;
            if (residuals(p, candidate, trial) && trial.squaredNorm() < cost) {
                x = candidate;
                r = trial;
                cost = trial.squaredNorm();
                damping = std::max(damping * 0.1, 1e-12);
                accepted = true;
                break;
            }
            damping *= 10.0;
        }
        if (!accepted || step.norm() < 1e-15) break;
    }
    return x;
}

Result<Problem*, std::string> prepare(Problem& p) {
    for (int i = 0; i < 3; ++i) {
        auto dt = seconds_between(p.obs[i].epoch, p.obs[1].epoch);
        if (!dt) return Err{std::move(dt).error()};
        p.dt[i] = *dt;
        p.l[i] = line_of_sight(p.obs[i]);
        const Vector3 k = std::abs(p.l[i][2]) < 0.9 ? Vector3{0.0, 0.0, 1.0} : Vector3{1.0, 0.0, 0.0};
        p.across[i][0] = unit(cross(k, p.l[i]));
        p.across[i][1] = cross(p.l[i], p.across[i][0]);
        if (p.ranges[i]) ++p.count;
    }
    return &p;
}

}  // namespace

Result<double, std::string> largest_sighting_miss(const std::array<AnglesOnlyObservation, 3>& obs, const Vector3& r2,
                                                  const Vector3& v2, double mu) {
    Problem p{obs};
    p.mu = mu;
    if (auto ready = prepare(p); !ready) return Err{std::move(ready).error()};
    const auto m = misses(p, r2, v2);
    if (!m) return Err{std::string("two-body flight to an observation epoch failed")};
    return m->angle;
}

Result<elements::CartesianState, std::string> fit_sightings(const std::array<AnglesOnlyObservation, 3>& obs,
                                                            const Vector3& r2, const Vector3& v2, double mu,
                                                            std::string_view method,
                                                            const std::array<std::optional<double>, 3>& ranges,
                                                            FitScope scope) {
    Problem p{obs};
    p.mu = mu;
    p.ranges = ranges;
    if (auto ready = prepare(p); !ready) return Err{std::move(ready).error()};
    const auto failure = [&](std::string_view why) {
        std::string message(method);
        message += " IOD found no orbit through the observed lines of sight: ";
        message += why;
        return Err{std::move(message)};
    };
    if (!all_finite(r2) || !all_finite(v2) || !(norm(r2) > 0.0) || !(norm(v2) > 0.0)) {
        return failure("the starting state is not finite");
    }
    // Both halves of the state in units of their own size, so that one damping and one difference
    // step suit kilometres and kilometres per second alike.
    p.position_scale = norm(r2);
    p.velocity_scale = norm(v2);
    State start;
    start << r2[0] / p.position_scale, r2[1] / p.position_scale, r2[2] / p.position_scale,
        v2[0] / p.velocity_scale, v2[1] / p.velocity_scale, v2[2] / p.velocity_scale;

    // The sightings' own noise, where they state one, widens the angle a state may leave: an
    // exactly determined fit on a short arc can stall at a few microradians, well inside the noise
    // of real optical data.
    const bool ranged = ranges[0] || ranges[1] || ranges[2];
    double angle_tolerance = ranged ? kRangedTolerance : kSightingTolerance;
    for (const auto& o : obs) {
        if (o.angular_noise) angle_tolerance = std::max(angle_tolerance, *o.angular_noise);
    }
    const double exact_tolerance = ranged ? kRangedTolerance : kSightingTolerance;
    const bool seed_only = scope == FitScope::SeedOnly;
    if (seed_only) angle_tolerance = exact_tolerance;

    // First pass as it always ran; an answer within the fixed tolerance stands as it is. Otherwise
    // a second pass from the same start with round-off flights and the full residual, and the
    // better of the two is judged against the sightings' noise.
    const auto first = descend(p, start);
    std::optional<State> x = first;
    std::optional<Misses> best;
    if (first) best = misses(p, position_of(p, *first), velocity_of(p, *first), !seed_only);
    if (!seed_only && (!best || !(best->angle <= exact_tolerance && best->range <= kRangedTolerance))) {
        p.second_pass = true;
        p.count = 9 + (ranges[0] ? 1 : 0) + (ranges[1] ? 1 : 0) + (ranges[2] ? 1 : 0);
        const auto worse = [&](const Misses& a, const Misses& b) {
            return std::max(a.angle / angle_tolerance, a.range / kRangedTolerance) >
                   std::max(b.angle / angle_tolerance, b.range / kRangedTolerance);
        };
        // A start whose middle position lies behind the observer or off the middle line of sight
        // can lead the descent into a minimum degrees away; the same start moved onto that line,
        // in front of the observer at the same distance along it, is tried as well.
        const Vector3 observer = obs[1].observer_position;
        const double along = std::max(std::abs(dot(p.l[1], r2 - observer)), kMinimumSlantRange);
        const Vector3 on_line = observer + along * p.l[1];
        State moved = start;
        for (int k = 0; k < 3; ++k) moved[k] = on_line[k] / p.position_scale;
        for (const State& from : {start, moved}) {
            const auto second = descend(p, from);
            if (!second) continue;
            const auto m = misses(p, position_of(p, *second), velocity_of(p, *second));
            if (m && (!best || worse(*best, *m))) {
                best = m;
                x = second;
            }
        }
    }
    if (!x) return failure("the two-body flight of the starting state failed");
    if (!best) return failure("the two-body flight of the fitted state failed");
    const Vector3 r_fit = position_of(p, *x), v_fit = velocity_of(p, *x);
    if (!(best->angle <= angle_tolerance)) {
        std::string why = "the best state misses a line of sight by ";
        core::append_float_display(why, best->angle);
        why += " rad (tolerance ";
        core::append_float_display(why, angle_tolerance);
        why += " rad)";
        return failure(why);
    }
    if (!(best->range <= kRangedTolerance)) {
        std::string why = "the best state misses a measured range by ";
        core::append_float_display(why, best->range * 100.0);
        why += " % (tolerance ";
        core::append_float_display(why, kRangedTolerance * 100.0);
        why += " %)";
        return failure(why);
    }
    if (seed_only) return teme_state(obs[1].epoch, r_fit, v_fit);
    // Three sightings of an Earth-orbiting object may admit more than one two-body orbit; one that
    // escapes or dives below the surface is not an initial orbit of it.
    const double radius = norm(r_fit);
    const double energy = 0.5 * dot(v_fit, v_fit) - mu / radius;
    const Vector3 h = cross(r_fit, v_fit);
    const Vector3 e_vector = (1.0 / mu) * cross(v_fit, h) - (1.0 / radius) * r_fit;
    const double periapsis = dot(h, h) / (mu * (1.0 + norm(e_vector)));
    if (!(energy < 0.0) || !(periapsis > kPeriapsisFloor)) {
        std::string message(method);
        message += " IOD found no bound orbit above the Earth through the sightings (the best state has specific "
                   "energy ";
        core::append_float_display(message, energy);
        message += " km²/s² and periapsis radius ";
        core::append_float_display(message, periapsis);
        message += " km)";
        return Err{std::move(message)};
    }
    return teme_state(obs[1].epoch, r_fit, v_fit);
}

}  // namespace velunor::estimation::iod
