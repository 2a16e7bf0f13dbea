// The single-step methods: classic Runge-Kutta 4 at a fixed step and the embedded Dormand-Prince
// 5(4) pair with adaptive step control, with the derivative function both share.
#include "propagation/integrator/stepper.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/float_text.hpp"
#include "core/interrupt.hpp"
#include "eop/calendar.hpp"
#include "eop/epoch_numbers.hpp"
#include "eop/leap_seconds.hpp"
#include "eop/time_conversions.hpp"
#include "propagation/integrator/force_model.hpp"
#include "propagation/integrator/integrator.hpp"

namespace velunor::propagation::integrator {
namespace {

// Dormand & Prince (1980), the RK5(4)7M pair: nodes, stage weights, and the difference of the
// fifth- and fourth-order weights that estimates the local error.
constexpr double kC[7] = {0.0, 1.0 / 5.0, 3.0 / 10.0, 4.0 / 5.0, 8.0 / 9.0, 1.0, 1.0};
constexpr double kA[7][6] = {
    {},
    {1.0 / 5.0},
    {3.0 / 40.0, 9.0 / 40.0},
    {44.0 / 45.0, -56.0 / 15.0, 32.0 / 9.0},
    {19372.0 / 6561.0, -25360.0 / 2187.0, 64448.0 / 6561.0, -212.0 / 729.0},
    {9017.0 / 3168.0, -355.0 / 33.0, 46732.0 / 5247.0, 49.0 / 176.0, -5103.0 / 18656.0},
    {35.0 / 384.0, 0.0, 500.0 / 1113.0, 125.0 / 192.0, -2187.0 / 6784.0, 11.0 / 84.0},
};
constexpr double kE[7] = {71.0 / 57600.0,      0.0,          -71.0 / 16695.0, 71.0 / 1920.0,
                          -17253.0 / 339200.0, 22.0 / 525.0, -1.0 / 40.0};

constexpr double kDoneThreshold = 1e-12;
constexpr double kSmallestStep = 1e-9;
constexpr int kAttempts = 10000;
constexpr double kDecayRadius = 6378.135;
constexpr double kWgs84OneMinusE2 = 0.9933056200098587;
constexpr double kWgs84E2 = 0.0066943799901413165;

[[nodiscard]] double position_norm(const Vector3& v) noexcept { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// y + h·Σ w_j k_j for position (from the velocities) and velocity (from the accelerations).
template <int N>
[[nodiscard]] IntegrationState combine(const IntegrationState& y, double h, const double (&w)[N],
                                       const Derivative* k, const time::ModifiedJulianDate& epoch) noexcept {
    IntegrationState out{epoch, y.position, y.velocity};
    for (int i = 0; i < 3; ++i) {
        double dr = 0.0;
        double dv = 0.0;
        for (int j = 0; j < N; ++j) {
            dr += w[j] * k[j].velocity[i];
            dv += w[j] * k[j].acceleration[i];
        }
        out.position[i] += h * dr;
        out.velocity[i] += h * dv;
    }
    return out;
}

// Rust's `{:e}` form of a double: the shortest digits in scientific notation, no exponent sign
// for positive exponents and no leading zeros ("5e-10", "1.5e3", "0e0").
[[nodiscard]] std::string exponent_text(double value) {
    if (!std::isfinite(value)) return core::float_display(value);
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    const auto e = text.find('e');
    if (e == std::string::npos) return text;
    std::string mantissa = text.substr(0, e);
    std::string exponent = text.substr(e + 1);
    bool negative = false;
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
        negative = exponent[0] == '-';
        exponent.erase(0, 1);
    }
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    return mantissa + "e" + (negative ? "-" : "") + exponent;
}

// The classic Runge-Kutta 4 step of h from y whose first stage k1 is given, with the stages it
// took; the derivative at its end is left to the caller.
struct RungeKutta4Trial {
    IntegrationState state;
    Derivative k4;
};
[[nodiscard]] Result<RungeKutta4Trial, CoreError> runge_kutta4_trial(const ForceContext& context,
                                                                     const IntegrationState& y, const Derivative& k1,
                                                                     double h) {
    const time::ModifiedJulianDate mid = add_seconds(y.epoch, h / 2.0);
    const time::ModifiedJulianDate end = add_seconds(y.epoch, h);
    Derivative k[4];
    k[0] = k1;
    auto k2 = state_derivative(context, combine<1>(y, h / 2.0, {1.0}, &k[0], mid));
    if (!k2) return Err{std::move(k2).error()};
    k[1] = *k2;
    auto k3 = state_derivative(context, combine<1>(y, h / 2.0, {1.0}, &k[1], mid));
    if (!k3) return Err{std::move(k3).error()};
    k[2] = *k3;
    auto k4 = state_derivative(context, combine<1>(y, h, {1.0}, &k[2], end));
    if (!k4) return Err{std::move(k4).error()};
    k[3] = *k4;
    return RungeKutta4Trial{combine<4>(y, h, {1.0 / 6.0, 2.0 / 6.0, 2.0 / 6.0, 1.0 / 6.0}, k, end), k[3]};
}

[[nodiscard]] bool finite_state(const IntegrationState& y) noexcept {
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(y.position[i]) || !std::isfinite(y.velocity[i])) return false;
    }
    return true;
}

[[nodiscard]] double difference_norm(const Vector3& a, const Vector3& b) noexcept {
    return position_norm(Vector3{a[0] - b[0], a[1] - b[1], a[2] - b[2]});
}

// The largest local error of a Runge-Kutta 4 step that still counts as resolving the step, as a
// fraction of the step's own change of position and of velocity. The error is the step's
// difference from the embedded third-order solution y + h/6·(k1 + 2k2 + 2k3 + k5), k5 the
// derivative at the new state (the next step's k1, so the estimate costs no evaluation), that is
// h/6·(k4 − k5). A step of a smooth orbit stays below the bound (under two-body gravity a 240-s
// step of a 400-km circular orbit errs by 1.0e-3 of its change, a 30-s step by 1.9e-6); a step
// whose middle stages dip into the dense atmosphere (a 240-s step with a 130-km perigee lost five
// sixths of the speed in one step), or one that drag makes stiff in the last minutes of a
// re-entry, errs by a sizeable part of its change and is not resolved by the fixed step.
constexpr double kResolvedStepError = 1e-2;

[[nodiscard]] double unresolved_fraction(const IntegrationState& y, const IntegrationState& next,
                                         const Derivative& k4, const Derivative& k5, double h,
                                         double absolute_tolerance) noexcept {
    Vector3 er{};
    Vector3 ev{};
    for (int i = 0; i < 3; ++i) {
        er[i] = h / 6.0 * (k4.velocity[i] - k5.velocity[i]);
        ev[i] = h / 6.0 * (k4.acceleration[i] - k5.acceleration[i]);
    }
    const double moved = absolute_tolerance + difference_norm(next.position, y.position);
    const double changed = absolute_tolerance + difference_norm(next.velocity, y.velocity);
    const double fraction = std::max(position_norm(er) / moved, position_norm(ev) / changed);
    // A fraction that is not a number (a non-finite stage) is no resolution at all.
    return std::isnan(fraction) ? std::numeric_limits<double>::infinity() : fraction;
}

// Halvings of the bracket around a surface crossing: 40 take a 240-s step to a fifth of a
// nanosecond, below the nanosecond of the epochs.
constexpr int kCrossingHalvings = 40;
// The bracket width (s) at which the crossing counts as found: 1 ms, under 10 m of travel.
constexpr double kCrossingWidth = 1e-3;

}  // namespace

CoreError surface_crossing(IntegrationWorkspace& workspace, const IntegrationState& below, double h,
                           const std::function<Result<IntegrationState, CoreError>(double)>& state_at) {
    double above_length = 0.0;
    double below_length = h;
    IntegrationState inside = below;
    for (int i = 0; i < kCrossingHalvings && std::fabs(below_length - above_length) > kCrossingWidth; ++i) {
        const double middle = 0.5 * (above_length + below_length);
        auto trial = state_at(middle);
        // A trial that cannot be formed leaves the crossing where it was last bracketed.
        if (!trial || !finite_state(*trial)) break;
        if (below_surface(*trial, workspace)) {
            below_length = middle;
            inside = *trial;
        } else {
            above_length = middle;
        }
    }
    auto decayed = below_surface(inside, workspace);
    return decayed ? std::move(*decayed) : decay_stop(inside, h, workspace);
}

namespace {

// A point of the fixed-step walk: the state and the derivative there, when known, that the next
// step starts from (first-same-as-last).
struct GridPoint {
    IntegrationState state;
    std::optional<Derivative> carried;
};

// One Runge-Kutta 4 step of h from a grid point. A step that does not resolve its own change (see
// kResolvedStepError) is taken by the error-controlled Dormand-Prince 5(4) instead, over the same
// interval at the settings' tolerances, as Gauss-Jackson 8 hands over a node its corrector cannot
// settle: the fixed step of a decaying orbit would otherwise sample the dense atmosphere far
// from the trajectory and report the re-entry hours early, or diverge through the Earth. A step
// that ends below the surface ends the walk at the surface crossing.
[[nodiscard]] Result<GridPoint, CoreError> runge_kutta4_step(const ForceContext& context, const GridPoint& from,
                                                             double h) {
    const IntegrationState& y = from.state;
    Derivative k1{};
    if (from.carried) {
        k1 = *from.carried;
    } else {
        auto first = state_derivative(context, y);
        if (!first) return Err{std::move(first).error()};
        k1 = *first;
    }
    auto trial = runge_kutta4_trial(context, y, k1, h);
    if (!trial) return Err{std::move(trial).error()};
    bool resolved = finite_state(trial->state);
    std::optional<Derivative> k5;
    if (resolved && !below_surface(trial->state, context.workspace)) {
        // A derivative that cannot be formed at the end is the next step's failure, if there is a
        // next step; this one stands unchecked.
        if (auto end = state_derivative(context, trial->state)) {
            k5 = *end;
            resolved = unresolved_fraction(y, trial->state, trial->k4, *k5, h,
                                           context.settings.absolute_tolerance) <= kResolvedStepError;
        }
    } else if (resolved) {
        // Ending below the surface: the step is judged by its two halves, the ends of which a
        // resolved step puts where it puts its own end.
        auto half = runge_kutta4_trial(context, y, k1, h / 2.0);
        if (!half) return Err{std::move(half).error()};
        auto k1_half = state_derivative(context, half->state);
        if (k1_half && finite_state(half->state)) {
            auto second = runge_kutta4_trial(context, half->state, *k1_half, h / 2.0);
            if (!second) return Err{std::move(second).error()};
            const double span = context.settings.absolute_tolerance +
                                difference_norm(trial->state.position, y.position);
            resolved = difference_norm(second->state.position, trial->state.position) <= kResolvedStepError * span;
        } else {
            resolved = false;
        }
    }
    if (!resolved) {
        auto stepped = dormand_prince_interval(context, y, h, context.settings.absolute_tolerance,
                                               context.settings.relative_tolerance, &k1);
        if (!stepped) return Err{std::move(stepped).error()};
        return GridPoint{stepped->state, stepped->derivative};
    }
    if (below_surface(trial->state, context.workspace)) {
        const auto part_of_step = [&](double length) -> Result<IntegrationState, CoreError> {
            auto part = runge_kutta4_trial(context, y, k1, length);
            if (!part) return Err{std::move(part).error()};
            return part->state;
        };
        return Err{surface_crossing(context.workspace, trial->state, h, part_of_step)};
    }
    return GridPoint{trial->state, k5};
}

// One step of h seconds from a grid point: Runge-Kutta 4, or one Dormand-Prince interval.
[[nodiscard]] Result<GridPoint, CoreError> grid_step(const ForceContext& context, bool runge_kutta,
                                                     const GridPoint& from, double h) {
    if (runge_kutta) return runge_kutta4_step(context, from, h);
    auto next = dormand_prince_interval(context, from.state, h, context.settings.absolute_tolerance,
                                        context.settings.relative_tolerance, from.carried ? &*from.carried : nullptr);
    if (!next) return Err{std::move(next).error()};
    return GridPoint{next->state, next->derivative};
}

// The workspace memos whose values depend on the position as well as the epoch (the third-body sum
// and the density are kept per epoch and serve any later evaluation at that epoch). A closing step
// of the walk must leave them as the grid steps left them, or the grid step that follows it would
// be served from the closing step's stages, which a walk to a later offset alone never visits.
struct PositionMemos {
    IntegrationWorkspace::ThirdBodyMemo third_body;
    IntegrationWorkspace::DensityMemo density;

    [[nodiscard]] static PositionMemos of(const IntegrationWorkspace& workspace) noexcept {
        return {workspace.third_body, workspace.density};
    }
    void restore(IntegrationWorkspace& workspace) const noexcept {
        workspace.third_body = third_body;
        workspace.density = density;
    }
};

}  // namespace

CoreError epoch_difference_unavailable(const time::ModifiedJulianDate& a, const time::ModifiedJulianDate& b,
                                       const eop::EopError& error) {
    if (eop::leap_seconds::is_table_failure(error)) {
        return CoreError::generic(fmt::format("Leap-second data is unavailable for propagation: the time from {} to {} "
                                              "needs TAI-UTC: {}",
                                              time::to_iso(b), time::to_iso(a), error.display()));
    }
    return CoreError::eop_unavailable(
        fmt::format("the time from {} to {} needs UT1-UTC: {}", time::to_iso(b), time::to_iso(a), error.display()));
}

Result<double, CoreError> seconds_between(const time::ModifiedJulianDate& a, const time::ModifiedJulianDate& b) {
    auto span = time::difference(a, b);
    if (!span) return Err{epoch_difference_unavailable(a, b, span.error())};
    return time::in_seconds(*span);
}

Result<Vector3, CoreError> acceleration_at(const ForceContext& context, const time::ModifiedJulianDate& epoch,
                                           const Vector3& position, const Vector3& velocity) {
    // Every integrator evaluates here at every stage, so a Ctrl-C reaches a long integration
    // within 256 evaluations: milliseconds even for the heaviest force model.
    core::poll_interrupt();
    double mass = context.properties.mass;
    double elapsed = 0.0;
    if (context.burn != nullptr) {
        auto since_start = seconds_between(epoch, context.burn->start);
        if (!since_start) return Err{std::move(since_start).error()};
        elapsed = *since_start;
        mass = burn_mass(*context.burn, elapsed);
    }
    auto a = total_acceleration(context.settings, epoch, position, velocity, context.properties, context.workspace,
                                mass);
    if (!a) return a;
    if (context.burn != nullptr) {
        const auto thrust = thrust_acceleration(*context.burn, elapsed, position, velocity);
        for (int i = 0; i < 3; ++i) (*a)[i] += thrust[i];
    }
    return a;
}

Result<Derivative, CoreError> state_derivative(const ForceContext& context, const IntegrationState& state) {
    auto a = acceleration_at(context, state.epoch, state.position, state.velocity);
    if (!a) return Err{std::move(a).error()};
    return Derivative{state.velocity, *a};
}

Result<IntegrationState, CoreError> walk_fixed_step(const ForceContext& context, const IntegrationState& state,
                                                    double dt, double step) {
    IntegrationState out{};
    auto walked = walk_fixed_step_to(context, state, std::span<const double>(&dt, 1), step,
                                     std::span<IntegrationState>(&out, 1));
    if (!walked) return Err{std::move(walked).error()};
    return out;
}

Status<CoreError> walk_fixed_step_to(const ForceContext& context, const IntegrationState& state,
                                     std::span<const double> offsets, double step, std::span<IntegrationState> out) {
    const bool runge_kutta = context.settings.integrator_type == IntegratorType::RungeKutta4;
    // A start below the surface is refused before any step: the field inside the Earth grows
    // without bound towards the centre, and steps from there end in numbers, not in a decay.
    if (std::any_of(offsets.begin(), offsets.end(), [](double offset) { return std::fabs(offset) > kDoneThreshold; })) {
        if (auto decayed = decayed_start(state, context.workspace)) return Err{std::move(*decayed)};
    }
    GridPoint grid{state, std::nullopt};
    double walked = 0.0;  // signed seconds from `state` to the grid point
    // The last closing step, its length and the memos it left: an offset on the grid closes with a
    // whole step, which the next offset's walk then takes from the same point; it is taken once.
    GridPoint closing{};
    double closing_step = 0.0;
    PositionMemos closing_memos{};
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        const double offset = offsets[i];
        const double sign = offset < 0.0 ? -1.0 : 1.0;
        double rest = offset - walked;
        // Whole steps while more than a step and the floor remain; the last step takes the rest.
        while (std::fabs(rest) - step >= kRemainderFloor) {
            const double h = sign * step;
            if (closing_step == h) {
                grid = closing;
                closing_memos.restore(context.workspace);
            } else {
                auto next = grid_step(context, runge_kutta, grid, h);
                if (!next) return Err{std::move(next).error()};
                grid = *next;
            }
            closing_step = 0.0;
            walked += h;
            // The grid epoch is counted from the start, so the nanosecond rounding of the inner
            // Dormand-Prince steps does not accumulate along the walk.
            grid.state.epoch = add_seconds(state.epoch, walked);
            rest = offset - walked;
        }
        if (!(std::fabs(rest) > kDoneThreshold)) {
            out[i] = grid.state;
            continue;
        }
        const PositionMemos grid_memos = PositionMemos::of(context.workspace);
        auto last = grid_step(context, runge_kutta, grid, rest);
        if (!last) return Err{std::move(last).error()};
        out[i] = last->state;
        closing = *last;
        closing_step = rest;
        closing_memos = PositionMemos::of(context.workspace);
        grid_memos.restore(context.workspace);
    }
    return Unit{};
}

Result<IntervalResult, CoreError> dormand_prince_interval(const ForceContext& context, const IntegrationState& state,
                                                          double interval, double absolute_tolerance,
                                                          double relative_tolerance, const Derivative* carried) {
    Derivative k[7];
    if (carried != nullptr) {
        k[0] = *carried;
    } else {
        auto first = state_derivative(context, state);
        if (!first) return Err{std::move(first).error()};
        k[0] = *first;
    }
    IntegrationState y = state;
    double h = interval;
    double remaining = std::fabs(interval);
    double done = 0.0;  // signed seconds from `state` to y
    const double sign = interval < 0.0 ? -1.0 : 1.0;
    // Set after a closing step is rejected: the next trial leaves the rest of the interval open
    // rather than stretching to close it, since a stretched trial would be the rejected step again.
    bool keep_open = false;
    // The last trial whose error could not be formed (a stage left the finite numbers), while no
    // trial after it has been accepted: the failure to report when the step collapses.
    std::optional<IntegrationState> non_finite;
    // The stages of a trial of hu seconds from y; the fifth-order solution, the seventh stage.
    // Stage epochs are counted from the start of the interval, not from the previous step's rounded
    // epoch: rounding each step to the nanosecond would drift the epochs along the interval, and a
    // burn arc's last stages would then fall past the end of its thrust. A trial that closes the
    // interval puts its last stages at the interval's end epoch.
    const auto trial = [&](double hu, bool closes, Derivative (&stages)[7]) -> Result<IntegrationState, CoreError> {
        IntegrationState y5{};
        for (int s = 1; s < 7; ++s) {
            const time::ModifiedJulianDate epoch =
                add_seconds(state.epoch, closes && kC[s] == 1.0 ? interval : done + kC[s] * hu);
            IntegrationState stage{};
            switch (s) {
                case 1: stage = combine<1>(y, hu, {kA[1][0]}, stages, epoch); break;
                case 2: stage = combine<2>(y, hu, {kA[2][0], kA[2][1]}, stages, epoch); break;
                case 3: stage = combine<3>(y, hu, {kA[3][0], kA[3][1], kA[3][2]}, stages, epoch); break;
                case 4: stage = combine<4>(y, hu, {kA[4][0], kA[4][1], kA[4][2], kA[4][3]}, stages, epoch); break;
                case 5:
                    stage = combine<5>(y, hu, {kA[5][0], kA[5][1], kA[5][2], kA[5][3], kA[5][4]}, stages, epoch);
                    break;
                default:
                    stage = combine<6>(y, hu, {kA[6][0], kA[6][1], kA[6][2], kA[6][3], kA[6][4], kA[6][5]}, stages,
                                       epoch);
                    y5 = stage;
                    break;
            }
            auto derivative = state_derivative(context, stage);
            if (!derivative) return Err{std::move(derivative).error()};
            stages[s] = *derivative;
        }
        return y5;
    };
    // The failure of a step that collapsed: a trial that left the finite numbers says so; a state
    // below the surface is the decay; any other collapse is an unusable step size.
    const auto collapsed = [&](double step) -> CoreError {
        if (non_finite) return non_finite_state(non_finite->epoch, non_finite->position, non_finite->velocity);
        return decay_stop(y, step, context.workspace);
    };
    for (int attempts = kAttempts;; --attempts) {
        if (remaining <= kDoneThreshold) return IntervalResult{y, k[0]};
        if (attempts == 0) return Err{collapsed(h)};
        // A trial step that would leave less than the floor takes the rest of the interval with it.
        const bool closes = !keep_open && remaining - std::fabs(h) < kRemainderFloor;
        const double hu = closes ? sign * remaining : h;
        auto tried = trial(hu, closes, k);
        if (!tried) return Err{std::move(tried).error()};
        const IntegrationState& y5 = *tried;
        // The largest scaled component error. A component that is not a number (a stage that left
        // the finite numbers) makes the whole error not a number, which no comparison accepts:
        // such a trial is rejected and the step shrinks by the smallest factor.
        double error = 0.0;
        for (int i = 0; i < 3; ++i) {
            double er = 0.0;
            double ev = 0.0;
            for (int j = 0; j < 7; ++j) {
                er += kE[j] * k[j].velocity[i];
                ev += kE[j] * k[j].acceleration[i];
            }
            const double scale_r =
                absolute_tolerance + relative_tolerance * std::max(std::fabs(y.position[i]), std::fabs(y5.position[i]));
            const double scale_v =
                absolute_tolerance + relative_tolerance * std::max(std::fabs(y.velocity[i]), std::fabs(y5.velocity[i]));
            for (const double component : {std::fabs(hu * er) / scale_r, std::fabs(hu * ev) / scale_v}) {
                if (!(component <= error)) error = component;  // NaN is kept once met
                if (std::isnan(error)) break;
            }
            if (std::isnan(error)) break;
        }
        if (!std::isfinite(error) || !finite_state(y5)) {
            non_finite = y5;
            error = std::numeric_limits<double>::infinity();
        }
        if (error <= 1.0) {
            if (below_surface(y5, context.workspace)) {
                // The accepted step meets the surface: the crossing inside it, by shorter trials of
                // the same step from y (their stages kept apart from k, which the bisection does not
                // need after this).
                const Derivative k1 = k[0];
                const auto part_of_step = [&](double length) -> Result<IntegrationState, CoreError> {
                    Derivative stages[7];
                    stages[0] = k1;
                    return trial(length, false, stages);
                };
                return Err{surface_crossing(context.workspace, y5, hu, part_of_step)};
            }
            y = y5;
            non_finite.reset();
            k[0] = k[6];
            remaining = closes ? 0.0 : remaining - std::fabs(hu);
            done = closes ? interval : done + hu;
            keep_open = false;
            // The interval is complete: the step the controller would try next is never taken, so
            // it cannot collapse.
            if (remaining <= kDoneThreshold) return IntervalResult{y, k[0]};
        }
        const double factor =
            error <= 2.220446049250313e-16 ? 2.0 : std::min(5.0, std::max(0.2, 0.9 * std::pow(error, -0.2)));
        h = hu * factor;
        if (!(error <= 1.0) && closes) {
            // A rejected closing step: at most half the rest next, and that trial is not stretched
            // back to the whole rest, so every rejection shortens the step that is tried.
            h = sign * std::min(std::fabs(h), 0.5 * remaining);
            keep_open = remaining - std::fabs(h) < kRemainderFloor;
        }
        if (!(std::fabs(h) >= kSmallestStep)) return Err{collapsed(h)};
    }
}

namespace {

// The altitude of a state above the decay ellipsoid, and whether it is that (the Earth's rotation
// formed) or only the height above the sphere of the equatorial radius.
struct DecayHeight {
    double altitude = 0.0;
    bool ellipsoidal = false;
};

DecayHeight decay_height(const IntegrationState& state, IntegrationWorkspace& workspace) {
    DecayHeight height{position_norm(state.position) - kDecayRadius, false};
    if (auto earth = earth_rotation_at(state.epoch, workspace)) {
        const Vector3 r_e = frames::multiply(earth->rotation, state.position);
        const double radius = position_norm(r_e);
        height.ellipsoidal = true;
        if (radius == 0.0) {
            height.altitude = -kDecayRadius;
        } else {
            const double s = r_e[2] / radius;
            height.altitude = radius - kDecayRadius * std::sqrt(kWgs84OneMinusE2 / (1.0 - kWgs84E2 * (1.0 - s * s)));
        }
    }
    return height;
}

// "<what>: geodetic altitude … km at <epoch> is below the Earth's surface (the reference
// ellipsoid)", or with the height above the sphere when the ellipsoid could not be placed.
std::string decayed_text(std::string_view what, const DecayHeight& height, const time::ModifiedJulianDate& epoch) {
    std::string message(what);
    message += height.ellipsoidal ? ": geodetic altitude " : ": altitude ";
    core::append_float_debug_fixed(message, height.altitude, 3);
    if (height.ellipsoidal) {
        message += " km at ";
        time::append_iso(message, epoch);
        message += " is below the Earth's surface (the reference ellipsoid)";
    } else {
        message += " km above the sphere of radius ";
        core::append_float_display(message, kDecayRadius);
        message += " km at ";
        time::append_iso(message, epoch);
        message += " is below the Earth's surface (no Earth orientation to place the ellipsoid)";
    }
    return message;
}

}  // namespace

double decay_altitude(const IntegrationState& state, IntegrationWorkspace& workspace) {
    return decay_height(state, workspace).altitude;
}

std::optional<CoreError> below_surface(const IntegrationState& state, IntegrationWorkspace& workspace) {
    // The ellipsoid lies inside the sphere of its equatorial radius, so a state outside that sphere
    // (every state of an orbit that has not decayed) costs one dot product and no rotation.
    const Vector3& r = state.position;
    if (!(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] < kDecayRadius * kDecayRadius)) return std::nullopt;
    const DecayHeight height = decay_height(state, workspace);
    if (!(height.altitude < 0.0)) return std::nullopt;
    return CoreError::satellite_decayed(decayed_text("integrator reached a decayed state", height, state.epoch));
}

std::optional<CoreError> decayed_start(const IntegrationState& state, IntegrationWorkspace& workspace) {
    if (!below_surface(state, workspace)) return std::nullopt;
    return CoreError::satellite_decayed(
        decayed_text("integrator started at a decayed state", decay_height(state, workspace), state.epoch));
}

CoreError decay_stop(const IntegrationState& state, double collapsed_step, IntegrationWorkspace& workspace) {
    const DecayHeight height = decay_height(state, workspace);
    if (height.altitude < 0.0) {
        std::string message =
            decayed_text("integrator adaptive step collapsed at a decayed state", height, state.epoch);
        message += "; collapsed step ";
        message += exponent_text(collapsed_step);
        message += " s";
        return CoreError::satellite_decayed(std::move(message));
    }
    return CoreError::invalid_step_size(collapsed_step);
}

}  // namespace velunor::propagation::integrator
