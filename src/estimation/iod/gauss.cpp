#include "estimation/iod/gauss.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "core/float_text.hpp"
#include "elements/iod_common.hpp"
#include "estimation/iod/sighting_fit.hpp"
#include "math/stumpff.hpp"

namespace velunor::estimation {
namespace {

using iod::Vector3;

constexpr double kSmallPositionLimit = 100.0;  // km: below this a Gauss result is not an orbit

// The geometry of one problem: lines of sight, observer positions, the time offsets and the
// vectors p_i that extract the slant ranges from d = R2 − c1 R1 − c3 R3.
struct GaussGeometry {
    Vector3 l[3];
    Vector3 r[3];
    Vector3 p[3];
    double tau1 = 0.0;
    double tau3 = 0.0;
};

// The two-term f and g series of the outer observations at the middle radius, and their
// denominator f1 g3 − f3 g1.
struct FgSeries {
    double f1 = 0.0, g1 = 0.0, f3 = 0.0, g3 = 0.0;
    double den = 0.0;
};

FgSeries fg_series(const GaussGeometry& g, double mu, double r) {
    const double r3 = r * r * r;
    FgSeries s;
    s.f1 = 1.0 - mu * g.tau1 * g.tau1 / (2.0 * r3);
    s.g1 = g.tau1 - mu * g.tau1 * g.tau1 * g.tau1 / (6.0 * r3);
    s.f3 = 1.0 - mu * g.tau3 * g.tau3 / (2.0 * r3);
    s.g3 = g.tau3 - mu * g.tau3 * g.tau3 * g.tau3 / (6.0 * r3);
    s.den = s.f1 * s.g3 - s.f3 * s.g1;
    return s;
}

// One evaluation of the series at the ratios (c1, c3).
struct SeriesStep : FgSeries {
    double c1 = 0.0, c3 = 0.0;
    Vector3 d{};
    Vector3 r2{};
    double c1_next = 0.0, c3_next = 0.0;
};

Result<SeriesStep, std::string> evaluate(const GaussGeometry& g, double mu, double c1, double c3) {
    using namespace iod;
    SeriesStep s;
    s.c1 = c1;
    s.c3 = c3;
    s.d = g.r[1] - c1 * g.r[0] - c3 * g.r[2];
    s.r2 = g.r[1] + dot(g.p[1], s.d) * g.l[1];
    const double r = norm(s.r2);
    if (r < 1e-10) return Err{std::string("computed position at middle observation is near zero")};
    static_cast<FgSeries&>(s) = fg_series(g, mu, r);
    if (std::abs(s.den) < 1e-14) return Err{std::string("f and g series denominator is near zero")};
    s.c1_next = s.g3 / s.den;
    s.c3_next = -s.g1 / s.den;
    return s;
}

// Phase 1's convergence test on the latest evaluation: the next half step moves both ratios by
// less than 1e-10.
bool settled(const SeriesStep& s) {
    return std::abs(0.5 * (s.c1_next - s.c1)) < 1e-10 && std::abs(0.5 * (s.c3_next - s.c3)) < 1e-10;
}

// The ratios (c1, c3) that the two-term f and g series give at the radius r (the series at r,
// exactly as an evaluation computes its next ratios); nothing when their denominator vanishes.
struct Ratios {
    double c1 = 0.0, c3 = 0.0;
};
std::optional<Ratios> series_ratios(const GaussGeometry& g, double mu, double r) {
    const FgSeries s = fg_series(g, mu, r);
    if (!std::isfinite(s.den) || std::abs(s.den) < 1e-14) return std::nullopt;
    return Ratios{s.g3 / s.den, -s.g1 / s.den};
}

// The fixed point of Phase 1 solved as a root when the relaxed iteration does not settle. Every
// fixed point of (c1, c3) is the series ratios at a radius r with F(r) = r, where F(r) is |r2| of
// the evaluation at the ratios of r; the relaxed step only contracts while −3 < F′ < 1, and at
// geosynchronous range with arcs of an hour or so F′ sits near −3, so the iteration oscillates
// thousands of kilometres about the fixed point or wanders off. Here h(r) = F(r) − r is solved
// by secant steps, bracketed and safeguarded by bisection once h changes sign, from the radius of
// a relaxed evaluation and its image. Only radii whose evaluation has a positive middle
// slant range are accepted. The result is the evaluation at the root, which meets Phase 1's own
// convergence test; nothing when no such root is found from this start. `probes` counts the
// evaluations against kMaxFixedPointProbes, shared by all the starts tried.
constexpr int kMaxFixedPointProbes = 100;
std::optional<SeriesStep> solve_fixed_point(const GaussGeometry& g, double mu, double r_start, int& probes) {
    struct Probe {
        double r = 0.0, h = 0.0;
        SeriesStep s{};
    };
    const auto probe = [&](double r) -> std::optional<Probe> {
        ++probes;
        if (!(r > kSmallPositionLimit) || !std::isfinite(r)) return std::nullopt;
        const auto ratios = series_ratios(g, mu, r);
        if (!ratios) return std::nullopt;
        auto s = evaluate(g, mu, ratios->c1, ratios->c3);
        if (!s || !(iod::dot(g.p[1], s->d) > 0.0)) return std::nullopt;
        const double h = iod::norm(s->r2) - r;
        if (!std::isfinite(h)) return std::nullopt;
        return Probe{r, h, *s};
    };

    auto a = probe(r_start);
    if (!a) return std::nullopt;
    if (settled(a->s)) return a->s;
    auto b = probe(a->r + a->h);
    if (!b) return std::nullopt;
    // Unbracketed: secant steps, pulled back half way towards the latest point while they land
    // where the evaluation is not admissible.
    while (!(a->h * b->h <= 0.0)) {
        if (settled(b->s)) return b->s;
        if (probes >= kMaxFixedPointProbes || b->h == a->h) return std::nullopt;
        double step = -b->h * (b->r - a->r) / (b->h - a->h);
        std::optional<Probe> next;
        while (probes < kMaxFixedPointProbes) {
            next = probe(b->r + step);
            if (next) break;
            step *= 0.5;
        }
        if (!next) return std::nullopt;
        a = b;
        b = next;
    }
    if (settled(b->s)) return b->s;
    // Bracketed: [lo, hi] holds a sign change of h; the secant of the two latest points is taken
    // when it falls inside the bracket and the bracket keeps shrinking, bisection otherwise.
    Probe lo = *a, hi = *b;
    Probe prev = *a, last = *b;
    double width_before = std::abs(hi.r - lo.r) * 2.0;
    while (probes < kMaxFixedPointProbes) {
        const double width = std::abs(hi.r - lo.r);
        double x = last.r - last.h * (last.r - prev.r) / (last.h - prev.h);
        const double left = std::min(lo.r, hi.r), right = std::max(lo.r, hi.r);
        if (!std::isfinite(x) || !(x > left && x < right) || width > 0.5 * width_before) x = 0.5 * (lo.r + hi.r);
        width_before = width;
        auto next = probe(x);
        if (!next) return std::nullopt;
        if (settled(next->s)) return next->s;
        if ((next->h < 0.0) == (lo.h < 0.0)) {
            lo = *next;
        } else {
            hi = *next;
        }
        prev = last;
        last = *next;
        if (!(std::abs(hi.r - lo.r) > 0.0)) return std::nullopt;
    }
    return std::nullopt;
}

// v2 from the slant ranges that d gives at the ratios (c1, c3) and the Lagrange coefficients.
Vector3 middle_velocity(const GaussGeometry& g, const Vector3& d, double c1, double c3, double f1, double f3,
                        double den) {
    using namespace iod;
    const Vector3 r1 = g.r[0] + (dot(g.p[0], d) / c1) * g.l[0];
    const Vector3 r3 = g.r[2] + (dot(g.p[2], d) / c3) * g.l[2];
    return (1.0 / den) * (f1 * r3 - f3 * r1);
}

// The exact f and g from the middle state over dt: (f, g), or nothing when the Kepler solve fails.
struct ExactFG {
    double f = 0.0, g = 0.0;
};
Result<ExactFG, std::string> exact_fg(const Vector3& r, const Vector3& v, double dt, double mu,
                                      bool to_roundoff = false) {
    using namespace iod;
    const double r0 = norm(r);
    const double sqrt_mu = std::sqrt(mu);
    const double alpha = 2.0 / r0 - dot(v, v) / mu;
    auto chi = to_roundoff ? universal_kepler_to_roundoff(dt, r0, dot(r, v), alpha, sqrt_mu)
                           : universal_kepler(dt, r0, dot(r, v), alpha, sqrt_mu);
    if (!chi) return Err{std::move(chi).error()};
    const double x = *chi;
    const auto [c, s] = math::stumpff_c_s(alpha * x * x);
    return ExactFG{1.0 - (x * x / r0) * c, dt - (x * x * x / sqrt_mu) * s};
}

}  // namespace

namespace iod {

Result<Vector3, std::string> kepler_position(const Vector3& r, const Vector3& v, double dt, double mu) {
    auto fg = exact_fg(r, v, dt, mu);
    if (!fg) return Err{std::move(fg).error()};
    return fg->f * r + fg->g * v;
}

Result<Vector3, std::string> kepler_position_to_roundoff(const Vector3& r, const Vector3& v, double dt, double mu) {
    auto fg = exact_fg(r, v, dt, mu, true);
    if (!fg) return Err{std::move(fg).error()};
    return fg->f * r + fg->g * v;
}

Result<std::array<AnglesOnlyObservation, 3>, std::string> reduce_observations(
    const std::array<Observation, 3>& observations) {
    std::array<AnglesOnlyObservation, 3> reduced;
    for (std::size_t i = 0; i < 3; ++i) {
        auto one = AnglesOnlyObservation::from_observation(observations[i]);
        if (!one) return Err{std::move(one).error()};
        reduced[i] = *one;
    }
    return reduced;
}

}  // namespace iod

Result<elements::CartesianState, std::string> GaussIOD::solve() const {
    auto reduced = iod::reduce_observations(observations);
    if (!reduced) return Err{std::move(reduced).error()};
    return solve((*reduced)[0], (*reduced)[1], (*reduced)[2], mu, max_iterations);
}

Result<elements::CartesianState, std::string> GaussIOD::solve(const AnglesOnlyObservation& obs1,
                                                              const AnglesOnlyObservation& obs2,
                                                              const AnglesOnlyObservation& obs3, double mu,
                                                              std::uint64_t max_iterations) {
    return iod::gauss_state(obs1, obs2, obs3, mu, max_iterations, iod::FitScope::Full);
}

Result<elements::CartesianState, std::string> iod::gauss_state(const AnglesOnlyObservation& obs1,
                                                               const AnglesOnlyObservation& obs2,
                                                               const AnglesOnlyObservation& obs3, double mu,
                                                               std::uint64_t max_iterations, FitScope scope) {
    using namespace iod;
    if (!(mu > 0.0)) return Err{std::string("gravitational parameter must be positive")};
    auto base = angles_only_geometry(obs1, obs2, obs3);
    if (!base) return Err{std::move(base).error()};
    GaussGeometry g;
    for (int i = 0; i < 3; ++i) {
        g.l[i] = base->l[i];
        g.r[i] = base->r[i];
    }
    g.tau1 = base->tau1;
    g.tau3 = base->tau3;
    const double tau = g.tau3 - g.tau1;
    if (std::abs(tau) < 1e-6 || std::abs(g.tau1) < 1e-6 || std::abs(g.tau3) < 1e-6) {
        return Err{std::string("observation time separations must be non-zero")};
    }
    const double d0 = dot(g.l[0], cross(g.l[1], g.l[2]));
    if (std::abs(d0) < 1e-14) return Err{std::string("line-of-sight vectors are coplanar (degenerate geometry)")};
    g.p[0] = (1.0 / d0) * cross(g.l[1], g.l[2]);
    g.p[1] = (1.0 / d0) * cross(g.l[0], g.l[2]);
    g.p[2] = (1.0 / d0) * cross(g.l[0], g.l[1]);

    // Phase 1: the fixed point on (c1, c3), each step relaxed by one half.
    auto step = evaluate(g, mu, g.tau3 / tau, -g.tau1 / tau);
    if (!step) return Err{std::move(step).error()};
    bool converged = false;
    if (max_iterations >= 2) {
        // The radii of the latest relaxed evaluations, the starts of the root solve below.
        double recent[4] = {0.0, 0.0, 0.0, 0.0};
        std::uint64_t evaluations = 0;
        for (std::uint64_t k = 1; k < max_iterations; ++k) {
            const double c1 = step->c1 + 0.5 * (step->c1_next - step->c1);
            const double c3 = step->c3 + 0.5 * (step->c3_next - step->c3);
            step = evaluate(g, mu, c1, c3);
            if (!step) return Err{std::move(step).error()};
            recent[evaluations++ % 4] = norm(step->r2);
            if (settled(*step)) {
                converged = true;
                break;
            }
        }
        // The relaxed iteration did not settle: solve its fixed point as a root instead, started
        // from the latest relaxed radius, then from the ones before it.
        int probes = 0;
        for (std::uint64_t back = 0; !converged && back < std::min<std::uint64_t>(evaluations, 4); ++back) {
            if (probes >= kMaxFixedPointProbes) break;
            if (auto root = solve_fixed_point(g, mu, recent[(evaluations - 1 - back) % 4], probes)) {
                step = *root;
                converged = true;
            }
        }
    }
    const SeriesStep& last = *step;
    const double r_phase1 = norm(last.r2);
    if (r_phase1 < kSmallPositionLimit) {
        std::string message = "IOD result has unreasonably small position magnitude: ";
        core::append_float_display(message, r_phase1);
        message += " km";
        return Err{std::move(message)};
    }
    const Vector3 v_phase1 = middle_velocity(g, last.d, last.c1, last.c3, last.f1, last.f3, last.den);

    // Phase 2: exact f and g averaged into the current ones, guarded against divergence.
    Vector3 r2 = last.r2;
    Vector3 v2 = v_phase1;
    double f1 = last.f1, g1 = last.g1, f3 = last.f3, g3 = last.g3;
    double previous_change = std::numeric_limits<double>::infinity();
    for (int k = 0; k < 30; ++k) {
        auto exact1 = exact_fg(r2, v2, g.tau1, mu);
        if (!exact1) break;
        auto exact3 = exact_fg(r2, v2, g.tau3, mu);
        if (!exact3) break;
        f1 = 0.5 * (f1 + exact1->f);
        g1 = 0.5 * (g1 + exact1->g);
        f3 = 0.5 * (f3 + exact3->f);
        g3 = 0.5 * (g3 + exact3->g);
        const double den = f1 * g3 - f3 * g1;
        if (std::abs(den) < 1e-14) break;
        const double c1 = g3 / den;
        const double c3 = -g1 / den;
        const Vector3 d = g.r[1] - c1 * g.r[0] - c3 * g.r[2];
        const Vector3 r2_new = g.r[1] + dot(g.p[1], d) * g.l[1];
        const double change = norm(r2_new - r2);
        if (std::isfinite(previous_change) && change > previous_change) break;
        const double r_new = norm(r2_new);
        if (!std::isfinite(r_new) || r_new < kSmallPositionLimit || r_new > 1e6) break;
        v2 = middle_velocity(g, d, c1, c3, f1, f3, den);
        r2 = r2_new;
        previous_change = change;
        if (change < 1e-6) break;
    }

    // The refined pair only when Phase 2 settled; otherwise the Phase-1 pair.
    if (!std::isfinite(previous_change) ||
        previous_change / r_phase1 > std::max(1e-6 / r_phase1, 1e-5)) {
        r2 = last.r2;
        v2 = v_phase1;
    }

    // The series and averaged refinements leave the state near, not on, the orbit through the
    // sightings (hundreds of arcseconds off on hour-long geosynchronous arcs): a least-squares
    // fit on the sightings themselves finishes it, and decides whether there is an orbit at all.
    auto fitted = iod::fit_sightings({obs1, obs2, obs3}, r2, v2, mu, "Gauss", {}, scope);
    if (!fitted && !converged) return Err{fitted.error() + "; Phase-1 fixed point did not converge"};
    return fitted;
}

}  // namespace velunor::estimation
