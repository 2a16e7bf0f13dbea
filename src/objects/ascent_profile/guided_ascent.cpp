#include "objects/ascent_profile/guided_ascent.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>

#include "core/float_text.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::elements {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kPlaneMargin = 0.01;          // rad, both plane-reachability tests
constexpr double kMinKick = 1e-5;              // rad
constexpr double kMaxKick = kPi / 2.0 - 1e-5;  // 1.5707863267948965 rad
constexpr double kMinCutoff = 0.01;            // s
constexpr double kMaxYaw = 0.5;                // rad either way, far beyond any plane the pad lies near
constexpr std::array<double, 4> kSteps = {1e-5, 1e-5, 0.01, 1e-5};
constexpr int kLineSearchTrials = 12;
// A starting guess whose flight comes down restarts from a kick this much smaller, at most this
// many guesses in all (0.4 rad falls to 0.03 rad over them).
constexpr double kGuessKickBackoff = 0.75;
constexpr int kGuessRestarts = 10;
// With the azimuth held at a corridor bound, the weight of the flight-path angle and speed errors
// over the plane's in the merit of a step.
constexpr double kHeldWeight = 1e6;
// The damped fallback after a failed line search: trials per iteration, the first damping relative
// to the largest diagonal term of JᵀJ, and its growth from trial to trial.
constexpr int kDampedTrials = 16;
constexpr double kInitialDamping = 1e-4;
constexpr double kDampingGrowth = 10.0;
constexpr double kInf = std::numeric_limits<double>::infinity();

void append_value(std::string& out, double value) { core::append_float_display(out, value); }

// Into [0, 2π).
double normalize_angle(double angle) {
    double reduced = std::fmod(angle, kTwoPi);
    if (reduced < 0.0) reduced += kTwoPi;
    return reduced >= kTwoPi ? 0.0 : reduced;
}

// Into (−π, π].
double wrap_pi(double angle) {
    double reduced = std::fmod(angle + kPi, kTwoPi);
    if (reduced <= 0.0) reduced += kTwoPi;
    return reduced - kPi;
}

bool wrapping(const bodies::LaunchSite& site) { return site.corridor_max < site.corridor_min; }

bool inside(const bodies::LaunchSite& site, double azimuth) {
    if (!std::isfinite(azimuth)) return false;
    const double a = normalize_angle(azimuth);
    if (wrapping(site)) return a >= site.corridor_min || a <= site.corridor_max;
    return site.corridor_min <= a && a <= site.corridor_max;
}

// An azimuth outside a wrapping corridor goes to the nearer bound; the minimum wins only when
// strictly nearer.
double snap_into_wrapping(const bodies::LaunchSite& site, double azimuth) {
    if (inside(site, azimuth)) return azimuth;
    const double to_min = normalize_angle(site.corridor_min - azimuth);
    const double to_max = normalize_angle(azimuth - site.corridor_max);
    return to_min < to_max ? site.corridor_min : site.corridor_max;
}

double seconds(const time::TimeSpan& span) {
    return static_cast<double>(span.days) * 86400.0 + static_cast<double>(span.nanoseconds) / 1e9;
}

double shooting_norm(const ShootingResidual& f) {
    return std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2] + f[3] * f[3]);
}

ShootingResidual residual_of(const CartesianState& injection, const InjectionTarget& target) {
    const CartesianVector& r = injection.position;
    const CartesianVector v = injection.velocity.value_or(CartesianVector{});
    const double hx = r.y() * v.z() - r.z() * v.y();
    const double hy = r.z() * v.x() - r.x() * v.z();
    const double node = std::sqrt(hx * hx + hy * hy) > 1e-9 ? normalize_angle(std::atan2(hx, -hy)) : 0.0;
    const double rn = magnitude(r);
    const double vn = magnitude(v);
    const double gamma = std::asin(std::clamp(dot(r, v) / (rn * vn), -1.0, 1.0));
    const double hz = r.x() * v.y() - r.y() * v.x();
    const double inclination = std::atan2(std::sqrt(hx * hx + hy * hy), hz);
    return {wrap_pi(node - target.raan), gamma - target.flight_path_angle, vn - target.injection_speed,
            inclination - target.inclination};
}

// The open-loop steering of one trial: the kick clamped into [0, π/2], the cutoff at least 0.01 s.
Result<GravityTurnSteering, AscentError> trial_steering(const ShootingSettings& settings, double kick_angle,
                                                        std::optional<double> cutoff, double yaw) {
    if (!std::isfinite(kick_angle)) return Err(AscentError(InvalidKickAngle{kick_angle}));
    auto steering = GravityTurnSteering::make(std::clamp(kick_angle, 0.0, kPi / 2.0), settings.trigger);
    if (!steering) return Err(std::move(steering).error());
    steering->yaw = std::clamp(yaw, -kMaxYaw, kMaxYaw);
    if (!cutoff) return std::move(*steering);
    return steering->with_cutoff(std::max(*cutoff, kMinCutoff));
}

// A trial flight. The probes that fly a whole burn (the pass choice, the time of flight, the budget)
// only read where the burn heads and fly on through the ground; the shooting trials stop there.
Result<AscentInjection, AscentError> fly_trial(const ShootingSettings& settings, const ShootingContext& context,
                                               double azimuth, double kick_angle, std::optional<double> cutoff,
                                               double yaw = 0.0, bool stop_at_ground = true) {
    auto steering = trial_steering(settings, kick_angle, cutoff, yaw);
    if (!steering) return Err(std::move(steering).error());
    return AscentProfile::fly_to_injection(context.vehicle, context.site, azimuth, context.liftoff_epoch,
                                           ascent_step(settings.priority), AscentSteering{*steering},
                                           context.liftoff_state, stop_at_ground);
}

using Jacobian = std::array<std::array<double, 4>, 4>;  // [row][column]

// Solves J Δ = −F by Gaussian elimination with partial pivoting; returns det J (Δ is meaningful
// only when it is not negligible).
double solve_newton_step(Jacobian j, ShootingResidual f, ShootingControls& step) {
    double det = 1.0;
    for (std::size_t i = 0; i < 4; ++i) f[i] = -f[i];
    for (std::size_t c = 0; c < 4; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < 4; ++r) {
            if (std::fabs(j[r][c]) > std::fabs(j[pivot][c])) pivot = r;
        }
        if (pivot != c) {
            std::swap(j[pivot], j[c]);
            std::swap(f[pivot], f[c]);
            det = -det;
        }
        det *= j[c][c];
        if (j[c][c] == 0.0) return 0.0;
        for (std::size_t r = c + 1; r < 4; ++r) {
            const double factor = j[r][c] / j[c][c];
            for (std::size_t k = c; k < 4; ++k) j[r][k] -= factor * j[c][k];
            f[r] -= factor * f[c];
        }
    }
    for (std::size_t c = 4; c-- > 0;) {
        double sum = f[c];
        for (std::size_t k = c + 1; k < 4; ++k) sum -= j[c][k] * step[k];
        step[c] = sum / j[c][c];
    }
    return det;
}

// The step of the free controls (θ, t_c, β) with the azimuth held at a corridor bound: it meets
// the linearised flight-path angle and speed rows exactly and, along the one direction that
// leaves them unchanged, brings the plane rows (the node scaled by sin i, the inclination) to
// their least squares.
struct HeldStep {
    bool valid = false;
    std::array<double, 3> step{};
    double constraint_norm = 0.0;  // |(γ error, speed error)|
    double plane_gradient = 0.0;   // the plane residual along the direction the free controls move it
};

HeldStep held_azimuth_step(const Jacobian& j, const ShootingResidual& f, double plane_scale) {
    using Vec3 = std::array<double, 3>;
    auto row = [&](std::size_t i, double scale) { return Vec3{scale * j[i][1], scale * j[i][2], scale * j[i][3]}; };
    auto dot3 = [](const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const Vec3 a = row(1, 1.0);
    const Vec3 b = row(2, 1.0);
    const Vec3 node = row(0, plane_scale);
    const Vec3 tilt = row(3, 1.0);
    const Vec3 free = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double aa = dot3(a, a);
    const double ab = dot3(a, b);
    const double bb = dot3(b, b);
    const double gram = aa * bb - ab * ab;
    HeldStep held;
    held.constraint_norm = std::hypot(f[1], f[2]);
    if (!(gram > 0.0)) return held;
    // The least-norm step that meets both rows: a combination of the rows themselves.
    const double ya = (-f[1] * bb + f[2] * ab) / gram;
    const double yb = (-f[2] * aa + f[1] * ab) / gram;
    const Vec3 meet = {ya * a[0] + yb * b[0], ya * a[1] + yb * b[1], ya * a[2] + yb * b[2]};
    const double pn0 = dot3(node, free);
    const double pn1 = dot3(tilt, free);
    const double pn2 = pn0 * pn0 + pn1 * pn1;
    if (!(pn2 > 0.0)) return held;
    const double p0 = plane_scale * f[0];
    const double p1 = f[3];
    held.plane_gradient = (pn0 * p0 + pn1 * p1) / std::sqrt(pn2);
    const double along = -(pn0 * (p0 + dot3(node, meet)) + pn1 * (p1 + dot3(tilt, meet))) / pn2;
    for (std::size_t k = 0; k < 3; ++k) held.step[k] = meet[k] + along * free[k];
    held.valid = std::isfinite(held.step[0]) && std::isfinite(held.step[1]) && std::isfinite(held.step[2]);
    return held;
}

}  // namespace

// ---- errors -------------------------------------------------------------------------------------

void GuidedAscentEvaluation::append_display(std::string& out) const {
    out += "ascent evaluation failed during the shooting solve: ";
    error.append_display(out);
}
void InclinationBelowLatitude::append_display(std::string& out) const {
    out += "target inclination ";
    append_value(out, inclination);
    out += " rad is below the site latitude ";
    append_value(out, latitude);
    out += " rad; the plane is unreachable from a direct launch";
}
void InclinationAboveRetrogradeCeiling::append_display(std::string& out) const {
    out += "target inclination ";
    append_value(out, inclination);
    out += " rad is above the retrograde ceiling for site latitude ";
    append_value(out, latitude);
    out += " rad (maximum reachable \u03c0 \u2212 latitude); the plane is unreachable from a direct launch";
}
void GuidedAzimuthOutsideCorridor::append_display(std::string& out) const {
    out += "the launch azimuth ";
    append_value(out, azimuth);
    out += " rad needed to reach the target inclination is outside the site corridor [";
    append_value(out, corridor_min);
    out += ", ";
    append_value(out, corridor_max);
    out += "] rad";
}
void OverBudget::append_display(std::string& out) const {
    out += "target injection speed ";
    append_value(out, target_speed);
    out += " km/s exceeds the vehicle's best achievable ";
    append_value(out, best_speed);
    out += " km/s (over budget)";
}
void NotConverged::append_display(std::string& out) const {
    out += "shooting corrector did not converge in ";
    out += std::to_string(iterations);
    out += " iterations (residual norm ";
    append_value(out, residual_norm);
    out += ")";
}

std::uint8_t GuidedAscentError::tag() const noexcept {
    if (const auto* evaluation = get_if<GuidedAscentEvaluation>()) {
        return static_cast<std::uint8_t>(evaluation->error.kind());
    }
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(kind()) - 1 + AscentError::kind_count);
}

// ---- the solve ----------------------------------------------------------------------------------

Status<GuidedAscentError> plane_reachability(double inclination, double latitude) {
    const double phi = std::fabs(latitude);
    if (phi > inclination + kPlaneMargin) return Err(GuidedAscentError(InclinationBelowLatitude{inclination, phi}));
    if (inclination - kPlaneMargin > kPi - phi) {
        return Err(GuidedAscentError(InclinationAboveRetrogradeCeiling{inclination, phi}));
    }
    return Unit{};
}

Result<ShootingResidual, AscentError> shooting_residual(const ShootingSettings& settings,
                                                        const ShootingContext& context,
                                                        const ShootingControls& controls) {
    auto injection = fly_trial(settings, context, controls[0], controls[1], controls[2], controls[3]);
    if (!injection) return Err(std::move(injection).error());
    return residual_of(injection->state, context.target);
}

GuidedAscentError shooting_failure(const ShootingSettings& settings, const ShootingContext& context, double azimuth,
                                   double kick_angle, std::size_t iterations, double residual_norm, double yaw) {
    auto depletion = fly_trial(settings, context, azimuth, kick_angle, std::nullopt, yaw, false);
    if (depletion && depletion->state.velocity) {
        const double best = magnitude(*depletion->state.velocity);
        if (context.target.injection_speed > best + settings.tolerance) {
            return OverBudget{context.target.injection_speed, best};
        }
    }
    return NotConverged{static_cast<std::uint64_t>(iterations), residual_norm};
}

Result<GuidedAscent, AscentError> fly_guided(const ShootingSettings& settings, const ShootingContext& context,
                                             const ShootingControls& controls, std::size_t iterations,
                                             double residual_norm) {
    auto steering = trial_steering(settings, controls[1], controls[2], controls[3]);
    if (!steering) return Err(std::move(steering).error());
    auto profile = AscentProfile::fly(context.vehicle, context.site, controls[0], context.liftoff_epoch,
                                      ascent_step(settings.priority), {}, AscentSteering{*steering},
                                      context.liftoff_state);
    if (!profile) return Err(std::move(profile).error());
    return GuidedAscent{std::move(*profile), iterations, residual_norm};
}

namespace {

Result<GuidedAscent, GuidedAscentError> fly_guided_or_error(const ShootingSettings& settings,
                                                            const ShootingContext& context,
                                                            const ShootingControls& controls, std::size_t iterations,
                                                            double residual_norm) {
    auto flown = fly_guided(settings, context, controls, iterations, residual_norm);
    if (!flown) return Err(GuidedAscentError(std::move(flown).error()));
    return std::move(*flown);
}

}  // namespace

Result<GuidedAscent, GuidedAscentError> shoot_to_target(const bodies::LaunchVehicle& vehicle,
                                                        const bodies::LaunchSite& site,
                                                        const time::ModifiedJulianDate& liftoff_epoch,
                                                        const InjectionTarget& target,
                                                        const ShootingSettings& settings) {
    auto liftoff = ascent_liftoff_state(site, liftoff_epoch);
    if (!liftoff) return Err(GuidedAscentError(std::move(liftoff).error()));
    return shoot_from_liftoff(settings, ShootingContext{vehicle, site, liftoff_epoch, *liftoff, target});
}

Result<GuidedAscent, GuidedAscentError> shoot_from_liftoff(const ShootingSettings& settings,
                                                           const ShootingContext& context) {
    const bodies::LaunchSite& site = context.site;
    const bool wraps = wrapping(site);

    // Azimuth choice: the ascending or descending pass onto the plane, whichever the corridor
    // holds; with both inside, the descending one only when its node error is strictly smaller.
    const double s = std::clamp(std::cos(context.target.inclination) / std::cos(site.position.latitude), -1.0, 1.0);
    const double ascending = normalize_angle(std::asin(s));
    const double descending = normalize_angle(kPi - std::asin(s));
    auto align = [&](double azimuth) { return fly_trial(settings, context, azimuth, 0.4, std::nullopt, 0.0, false); };
    double azimuth = 0.0;
    std::optional<AscentInjection> chosen;
    if (inside(site, ascending)) {
        auto up = align(ascending);
        if (!up) return Err(GuidedAscentError(std::move(up).error()));
        azimuth = ascending;
        chosen = std::move(*up);
        if (inside(site, descending)) {
            auto down = align(descending);
            if (!down) return Err(GuidedAscentError(std::move(down).error()));
            if (std::fabs(residual_of(down->state, context.target)[0]) <
                std::fabs(residual_of(chosen->state, context.target)[0])) {
                azimuth = descending;
                chosen = std::move(*down);
            }
        }
    } else if (inside(site, descending)) {
        auto down = align(descending);
        if (!down) return Err(GuidedAscentError(std::move(down).error()));
        azimuth = descending;
        chosen = std::move(*down);
    } else {
        return Err(GuidedAscentError(GuidedAzimuthOutsideCorridor{site.corridor_min, site.corridor_max, ascending}));
    }

    // Nominal time of flight: the upper bound of the cutoff.
    auto flight = time::difference(chosen->state.epoch, context.liftoff_epoch);
    const double nominal = flight ? seconds(*flight) : std::numeric_limits<double>::quiet_NaN();

    // The first cutoff: where the chosen flight first reaches the target speed. Starting from
    // burnout instead leaves a speed error of kilometres per second, whose linearisation throws
    // the azimuth and the yaw far off (into the corridor's bounds) on the first step.
    auto first_cutoff = [&](double kick_angle) -> Result<double, GuidedAscentError> {
        double cutoff = nominal;
        if (!(nominal >= kMinCutoff)) return cutoff;
        auto steering = trial_steering(settings, kick_angle, std::nullopt, 0.0);
        if (!steering) return Err(GuidedAscentError(std::move(steering).error()));
        auto recorded = AscentProfile::fly(context.vehicle, site, azimuth, context.liftoff_epoch,
                                           ascent_step(settings.priority), {}, AscentSteering{*steering},
                                           context.liftoff_state, false);
        if (!recorded) return Err(GuidedAscentError(std::move(recorded).error()));
        for (const CartesianState& sample : recorded->states) {
            if (!sample.velocity || magnitude(*sample.velocity) < context.target.injection_speed) continue;
            if (auto elapsed = time::difference(sample.epoch, context.liftoff_epoch)) {
                cutoff = std::clamp(seconds(*elapsed), kMinCutoff, nominal);
            }
            break;
        }
        return cutoff;
    };
    const std::array<double, 4> lower = {wraps ? -kInf : site.corridor_min, kMinKick, kMinCutoff, -kMaxYaw};

    auto evaluate = [&](const ShootingControls& at) -> Result<ShootingResidual, GuidedAscentError> {
        auto f = shooting_residual(settings, context, at);
        if (!f) return Err(GuidedAscentError(std::move(f).error()));
        return *f;
    };
    // The starting guess. A kick that tips a heavy or slow-burning vehicle over too far brings it
    // back to the ground before the cutoff; a gentler kick keeps it higher, so the guess restarts
    // from a smaller kick until its flight stays above the ground.
    ShootingControls x{};
    auto guess = [&](double kick_angle) -> Result<ShootingResidual, GuidedAscentError> {
        auto cutoff = first_cutoff(kick_angle);
        if (!cutoff) return Err(std::move(cutoff).error());
        x = {azimuth, kick_angle, *cutoff, 0.0};
        x[0] = wraps ? snap_into_wrapping(site, x[0]) : std::clamp(x[0], site.corridor_min, site.corridor_max);
        return evaluate(x);
    };
    auto comes_down = [](const Result<ShootingResidual, GuidedAscentError>& trial) {
        const auto* evaluation = trial ? nullptr : trial.error().get_if<GuidedAscentEvaluation>();
        return evaluation && evaluation->error.kind() == AscentErrorKind::GroundImpact;
    };
    double kick_angle = settings.initial_kick_angle;
    auto first = guess(kick_angle);
    for (int restart = 1; restart < kGuessRestarts && comes_down(first); ++restart) {
        kick_angle *= kGuessKickBackoff;
        first = guess(kick_angle);
    }
    const std::array<double, 4> upper = {wraps ? kInf : site.corridor_max, kMaxKick, nominal, kMaxYaw};
    // The controls from + scale·step brought inside their bounds (the azimuth into the corridor).
    const auto bounded_step = [&](const ShootingControls& from, const ShootingControls& step, double scale) {
        ShootingControls next = from;
        next[0] = from[0] + scale * step[0];
        next[0] = wraps ? snap_into_wrapping(site, normalize_angle(next[0]))
                        : std::clamp(next[0], site.corridor_min, site.corridor_max);
        next[1] = std::clamp(from[1] + scale * step[1], kMinKick, kMaxKick);
        next[2] = std::clamp(from[2] + scale * step[2], kMinCutoff, nominal);
        next[3] = std::clamp(from[3] + scale * step[3], -kMaxYaw, kMaxYaw);
        return next;
    };
    auto fail = [&](std::size_t iterations, double residual) {
        return Err(shooting_failure(settings, context, x[0], x[1], iterations, residual, x[3]));
    };
    if (!first) return Err(std::move(first).error());
    ShootingResidual f = *first;
    double f_norm = shooting_norm(f);

    // A vehicle that injects within 0.01 s of liftoff leaves no room for the cutoff: nothing to
    // iterate over, so the solve is classified as it stands.
    if (!(nominal >= kMinCutoff)) {
        if (f_norm < settings.tolerance) return fly_guided_or_error(settings, context, x, 0, f_norm);
        return fail(0, f_norm);
    }

    // With the azimuth held at a corridor bound the plane has one control left (the yaw) for its two
    // components, so the solve meets the flight-path angle and the speed and comes as near the plane
    // as the corridor allows, leaving the wedge to what follows the ascent. Its merit weighs the
    // angle and speed errors far above the plane's, measured as the angle between the planes.
    const double plane_scale = std::sin(context.target.inclination);
    auto held_merit = [&](const ShootingResidual& r) {
        const double node = plane_scale * r[0];
        return node * node + kHeldWeight * (r[1] * r[1] + r[2] * r[2]) + r[3] * r[3];
    };
    std::size_t accepted = 0;
    for (;;) {
        if (f_norm < settings.tolerance) break;
        // One-sided differences, backwards where a forward step would leave the bounds.
        Jacobian jacobian{};
        for (std::size_t j = 0; j < 4; ++j) {
            const double delta = x[j] + kSteps[j] > upper[j] ? -kSteps[j] : kSteps[j];
            ShootingControls moved = x;
            moved[j] = (j == 0 && wraps) ? x[j] + delta : std::clamp(x[j] + delta, lower[j], upper[j]);
            double d = moved[j] - x[j];
            if (!(std::fabs(d) > 1e-13)) continue;
            auto fj = evaluate(moved);
            if (comes_down(fj)) {
                // A guess that grazes the ground: the difference is taken on the other side.
                moved[j] = (j == 0 && wraps) ? x[j] - delta : std::clamp(x[j] - delta, lower[j], upper[j]);
                d = moved[j] - x[j];
                if (!(std::fabs(d) > 1e-13)) return Err(std::move(fj).error());
                fj = evaluate(moved);
            }
            if (!fj) return Err(std::move(fj).error());
            for (std::size_t i = 0; i < 4; ++i) jacobian[i][j] = ((*fj)[i] - f[i]) / d;
        }
        ShootingControls step{};
        const double det = solve_newton_step(jacobian, f, step);
        if (!(std::fabs(det) >= 1e-30)) return fail(accepted, f_norm);
        if ((step[0] > 0.0 && x[0] == site.corridor_max) || (step[0] < 0.0 && x[0] == site.corridor_min)) {
            const HeldStep held = held_azimuth_step(jacobian, f, plane_scale);
            if (!held.valid) return fail(accepted, f_norm);
            // Converged: the angle and the speed met, and no move of the free controls that keeps
            // them met brings the plane nearer.
            if (held.constraint_norm < settings.tolerance && std::fabs(held.plane_gradient) < settings.tolerance) {
                return fly_guided_or_error(settings, context, x, accepted, f_norm);
            }
            const double merit = held_merit(f);
            bool improved = false;
            double lambda = 1.0;
            for (int trial = 0; trial < kLineSearchTrials && !improved; ++trial, lambda *= 0.5) {
                ShootingControls next = x;
                next[1] = std::clamp(x[1] + lambda * held.step[0], kMinKick, kMaxKick);
                next[2] = std::clamp(x[2] + lambda * held.step[1], kMinCutoff, nominal);
                next[3] = std::clamp(x[3] + lambda * held.step[2], -kMaxYaw, kMaxYaw);
                auto fn = shooting_residual(settings, context, next);
                if (!fn && fn.error().kind() == AscentErrorKind::GroundImpact) continue;
                if (!fn) return Err(GuidedAscentError(std::move(fn).error()));
                if (held_merit(*fn) < merit) {
                    x = next;
                    f = *fn;
                    f_norm = shooting_norm(f);
                    improved = true;
                }
            }
            if (!improved) return fail(accepted, f_norm);
            ++accepted;
            if (accepted >= settings.max_iterations) return fail(accepted, f_norm);
            continue;
        }
        bool improved = false;
        double lambda = 1.0;
        for (int trial = 0; trial < kLineSearchTrials; ++trial, lambda *= 0.5) {
            const ShootingControls next = bounded_step(x, step, lambda);
            auto fn = shooting_residual(settings, context, next);
            // A trial whose path comes down to the ground is a step too far: it is shortened.
            if (!fn && fn.error().kind() == AscentErrorKind::GroundImpact) continue;
            if (!fn) return Err(GuidedAscentError(std::move(fn).error()));
            const double next_norm = shooting_norm(*fn);
            if (next_norm < f_norm) {
                x = next;
                f = *fn;
                f_norm = next_norm;
                improved = true;
                break;
            }
        }
        if (!improved) {
            // The Newton step, clamped into the bounds, did not lower |F|: typically a control
            // pushed against its bound (the azimuth at a corridor's edge) takes with it the part of
            // the step the others needed. Levenberg-Marquardt steps (JᵀJ + μ D) δ = −Jᵀ F, D the
            // diagonal of JᵀJ, turn from the Newton step toward the scaled steepest descent as μ
            // grows, and a short enough descent step, clamped, lowers |F| wherever the bounded
            // problem is not at its own minimum. Only when none does is the solve a failure.
            Jacobian normal{};
            ShootingResidual gradient{};
            double largest = 0.0;
            for (std::size_t a = 0; a < 4; ++a) {
                for (std::size_t b = 0; b < 4; ++b) {
                    for (std::size_t i = 0; i < 4; ++i) normal[a][b] += jacobian[i][a] * jacobian[i][b];
                }
                for (std::size_t i = 0; i < 4; ++i) gradient[a] += jacobian[i][a] * f[i];
                largest = std::max(largest, normal[a][a]);
            }
            double damping = kInitialDamping;
            for (int trial = 0; trial < kDampedTrials && !improved && largest > 0.0;
                 ++trial, damping *= kDampingGrowth) {
                Jacobian damped = normal;
                for (std::size_t a = 0; a < 4; ++a) damped[a][a] += damping * std::max(normal[a][a], 1e-12 * largest);
                ShootingControls descent{};
                if (!(std::fabs(solve_newton_step(damped, gradient, descent)) > 0.0)) continue;
                const ShootingControls next = bounded_step(x, descent, 1.0);
                auto fn = shooting_residual(settings, context, next);
                if (!fn && fn.error().kind() == AscentErrorKind::GroundImpact) continue;
                if (!fn) return Err(GuidedAscentError(std::move(fn).error()));
                const double next_norm = shooting_norm(*fn);
                if (next_norm < f_norm) {
                    x = next;
                    f = *fn;
                    f_norm = next_norm;
                    improved = true;
                }
            }
        }
        if (!improved) return fail(accepted, f_norm);
        ++accepted;
        if (accepted >= settings.max_iterations) {
            if (f_norm < settings.tolerance) break;
            return fail(accepted, f_norm);
        }
    }
    return fly_guided_or_error(settings, context, x, accepted, f_norm);
}

}  // namespace velunor::elements
