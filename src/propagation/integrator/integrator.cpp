// The entries of the numerical integrator: a Cartesian state to an epoch, in TEME, with the
// workspace lent to the chosen stepper; the same across a finite burn; the orbit-class step cap.
#include "propagation/integrator/integrator.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numeric>
#include <span>
#include <string>
#include <vector>

#include "core/float_text.hpp"
#include "propagation/integrator/gauss_jackson.hpp"
#include "propagation/integrator/stepper.hpp"
#include "eop/calendar.hpp"

namespace velunor::propagation::integrator {
namespace {

using elements::CartesianState;
using time::ModifiedJulianDate;

constexpr double kStepCapMu = 398600.4415;  // EGM96, whatever the gravity model
constexpr double kIntegratorEpochTolerance = 1e-9;

[[nodiscard]] bool finite(const Vector3& v) noexcept {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

void append_vector(std::string& out, const Vector3& v) {
    out += '[';
    for (int i = 0; i < 3; ++i) {
        if (i > 0) out += ", ";
        core::append_float_debug(out, v[i]);
    }
    out += ']';
}

// The state in TEME with its velocity, as steps 1 and 2 of both entries require.
[[nodiscard]] Result<CartesianState, CoreError> teme_state(const Integrator& integrator, const CartesianState& state) {
    auto teme = elements::to_reference_frame(state, core::ReferenceFrame::TEME,
                                             integrator.settings.force_model.frame_transform_priority);
    if (!teme) return Err{CoreError::state_conversion(std::move(teme).error())};
    if (!teme->velocity) return Err{CoreError::velocity_required()};
    return std::move(*teme);
}

// The TEME state of an integration at the requested epoch, in the caller's frame.
[[nodiscard]] Result<CartesianState, CoreError> output_state(const Integrator& integrator,
                                                             const ModifiedJulianDate& target,
                                                             const IntegrationState& y,
                                                             core::ReferenceFrame frame) {
    if (!finite(y.position) || !finite(y.velocity)) return Err{non_finite_state(target, y.position, y.velocity)};
    CartesianState teme;
    teme.epoch = target;
    teme.position = {y.position};
    teme.velocity = elements::CartesianVector{y.velocity};
    teme.reference_frame = core::ReferenceFrame::TEME;
    const auto priority = integrator.settings.force_model.frame_transform_priority;
    auto converted = elements::to_reference_frame(teme, frame, priority);
    if (!converted) return Err{CoreError::state_conversion(std::move(converted).error())};
    return std::move(*converted);
}

[[nodiscard]] bool valid_step(double step) noexcept { return step != 0.0 && std::isfinite(step); }

// One integration from `start` to each of `offsets` (seconds, all of one sign, growing in
// magnitude) with the workspace taken from the integrator; on failure the workspace is dropped, so
// the next call starts a fresh one.
[[nodiscard]] Status<CoreError> integrate(Integrator& integrator, const IntegrationState& start,
                                          std::span<const double> offsets, std::span<IntegrationState> out,
                                          const PhysicalProperties& properties, const FiniteBurn* burn) {
    std::unique_ptr<IntegrationWorkspace> workspace = integrator.take_workspace();
    const bool multistep = integrator.settings.integrator_type == IntegratorType::GaussJackson8;
    const ForceContext context{integrator.settings, properties, *workspace, burn};
    // A burn arc is walked with Dormand-Prince 5(4) under Gauss-Jackson 8 as well: the multistep
    // formulas and their interpolation assume an acceleration smooth across the node span, which
    // the thrust is not at the arc's ends, and an arc far shorter than the orbit-class spacing would
    // be read off nodes past its end (a 0.6 s burn interpolated in a 240 s interval lost 4% of its
    // delta-v). walk_fixed_step_to takes Dormand-Prince steps for every type but Runge-Kutta 4.
    auto result = multistep && burn == nullptr
                      ? gauss_jackson8_propagate_to(integrator, context, start, offsets, out)
                      : walk_fixed_step_to(context, start, offsets, std::fabs(integrator.settings.step_size), out);
    if (result) integrator.give_back(std::move(workspace));
    return result;
}

[[nodiscard]] Result<IntegrationState, CoreError> integrate(Integrator& integrator, const IntegrationState& start,
                                                            double dt, const PhysicalProperties& properties,
                                                            const FiniteBurn* burn) {
    IntegrationState y{};
    auto done = integrate(integrator, start, std::span<const double>(&dt, 1), std::span<IntegrationState>(&y, 1),
                          properties, burn);
    if (!done) return Err{std::move(done).error()};
    return y;
}

}  // namespace

CoreError non_finite_state(const ModifiedJulianDate& epoch, const Vector3& position, const Vector3& velocity) {
    std::string message = "integrator produced a non-finite state at ";
    time::append_iso(message, epoch);
    message += ": position ";
    append_vector(message, position);
    message += " km, velocity ";
    append_vector(message, velocity);
    message += " km/s";
    return CoreError::satellite_escaped(std::move(message));
}

std::unique_ptr<IntegrationWorkspace> Integrator::take_workspace() {
    std::unique_ptr<IntegrationWorkspace> taken = std::move(workspace);
    if (!taken) taken = std::make_unique<IntegrationWorkspace>();
    taken->reset(context_table);
    return taken;
}

double cap_step_for_orbit(const Vector3& position, const Vector3& velocity, double step) noexcept {
    const double r = std::sqrt(position[0] * position[0] + position[1] * position[1] + position[2] * position[2]);
    const double v2 = velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2];
    const double energy = v2 / 2.0 - kStepCapMu / r;
    const Vector3 h = frames::cross(position, velocity);
    const double h2 = h[0] * h[0] + h[1] * h[1] + h[2] * h[2];
    const double e = std::sqrt(std::max(0.0, 1.0 + 2.0 * energy * h2 / (kStepCapMu * kStepCapMu)));
    double class_step = 30.0;
    if (e >= 0.1) {
        class_step = 15.0;
    } else if (-kStepCapMu / (2.0 * energy) >= 30000.0) {
        class_step = 240.0;
    }
    return step < class_step ? step : class_step;
}

Result<CartesianState, CoreError> propagate_to_epoch(Integrator& integrator, const ModifiedJulianDate& target,
                                                     const CartesianState& state,
                                                     const PhysicalProperties& properties) {
    auto teme = teme_state(integrator, state);
    if (!teme) return Err{std::move(teme).error()};
    auto dt = seconds_between(target, teme->epoch);
    if (!dt) return Err{std::move(dt).error()};
    if (std::fabs(*dt) <= kIntegratorEpochTolerance) {
        auto back = elements::to_reference_frame(*teme, state.reference_frame,
                                                 integrator.settings.force_model.frame_transform_priority);
        if (!back) return Err{CoreError::state_conversion(std::move(back).error())};
        return std::move(*back);
    }
    if (!valid_step(integrator.settings.step_size)) {
        return Err{CoreError::invalid_step_size(integrator.settings.step_size)};
    }
    const IntegrationState start{teme->epoch, teme->position.inner, teme->velocity->inner};
    auto y = integrate(integrator, start, *dt, properties, nullptr);
    if (!y) return Err{std::move(y).error()};
    return output_state(integrator, target, *y, state.reference_frame);
}

Result<std::vector<CartesianState>, CoreError> propagate_to_epochs(Integrator& integrator,
                                                                   std::span<const ModifiedJulianDate> targets,
                                                                   const CartesianState& state,
                                                                   const PhysicalProperties& properties) {
    auto teme = teme_state(integrator, state);
    if (!teme) return Err{std::move(teme).error()};
    const std::size_t count = targets.size();
    std::vector<double> offsets(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto dt = seconds_between(targets[i], teme->epoch);
        if (!dt) return Err{std::move(dt).error()};
        offsets[i] = *dt;
    }
    // The targets in order of their offsets (a list in several time systems need not be ordered
    // in time): [0, behind) lie before the state, [behind, ahead) at its epoch, the rest after it.
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return offsets[a] < offsets[b]; });
    const auto first_not_behind = std::find_if(order.begin(), order.end(), [&](std::size_t i) {
        return offsets[i] >= -kIntegratorEpochTolerance;
    });
    const auto first_ahead = std::find_if(first_not_behind, order.end(), [&](std::size_t i) {
        return offsets[i] > kIntegratorEpochTolerance;
    });
    const std::size_t behind = static_cast<std::size_t>(first_not_behind - order.begin());
    const std::size_t ahead = static_cast<std::size_t>(first_ahead - order.begin());
    if ((behind > 0 || ahead < count) && !valid_step(integrator.settings.step_size)) {
        return Err{CoreError::invalid_step_size(integrator.settings.step_size)};
    }

    std::vector<CartesianState> states(count);
    const IntegrationState start{teme->epoch, teme->position.inner, teme->velocity->inner};
    std::vector<double> pass_offsets;
    std::vector<IntegrationState> pass_states;
    pass_offsets.reserve(std::max(behind, count - ahead));
    pass_states.reserve(pass_offsets.capacity());
    // One march backward through the earlier targets (nearest first), then one forward through the
    // later ones: each target is served by the same integration that its own propagation from the
    // state performs, without repeating the stretch that the targets before it share.
    const auto pass = [&](auto first, auto last) -> Status<CoreError> {
        if (first == last) return Unit{};
        pass_offsets.clear();
        for (auto it = first; it != last; ++it) pass_offsets.push_back(offsets[*it]);
        pass_states.resize(pass_offsets.size());
        auto done = integrate(integrator, start, pass_offsets, pass_states, properties, nullptr);
        if (!done) return done;
        std::size_t k = 0;
        for (auto it = first; it != last; ++it, ++k) {
            auto out = output_state(integrator, targets[*it], pass_states[k], state.reference_frame);
            if (!out) return Err{std::move(out).error()};
            states[*it] = std::move(*out);
        }
        return Unit{};
    };
    if (auto done = pass(std::make_reverse_iterator(first_not_behind), order.rend()); !done) {
        return Err{std::move(done).error()};
    }
    if (behind < ahead) {
        auto back = elements::to_reference_frame(*teme, state.reference_frame,
                                                 integrator.settings.force_model.frame_transform_priority);
        if (!back) return Err{CoreError::state_conversion(std::move(back).error())};
        for (auto it = first_not_behind; it != first_ahead; ++it) states[*it] = *back;
    }
    if (auto done = pass(first_ahead, order.end()); !done) return Err{std::move(done).error()};
    return states;
}

Result<CartesianState, CoreError> propagate_through_burn(Integrator& integrator, const ModifiedJulianDate& target,
                                                         const CartesianState& state,
                                                         const PhysicalProperties& properties,
                                                         const FiniteBurn& burn) {
    auto teme = teme_state(integrator, state);
    if (!teme) return Err{std::move(teme).error()};
    const ModifiedJulianDate t0 = teme->epoch;
    auto total = seconds_between(target, t0);
    if (!total) return Err{std::move(total).error()};
    if (*total <= 0.0) {
        return Err{CoreError::invalid_maneuver("backward propagation through a finite burn is not supported")};
    }
    const ModifiedJulianDate burn_end = add_seconds(burn.start, burn.duration);
    auto to_start = seconds_between(burn.start, t0);
    if (!to_start) return Err{std::move(to_start).error()};
    auto to_end = seconds_between(burn_end, t0);
    if (!to_end) return Err{std::move(to_end).error()};
    const double m = *to_start;
    const double o = *to_end;
    const double n = *total;

    struct Arc {
        ModifiedJulianDate end;
        bool burning;
    };
    std::vector<Arc> arcs;
    if (m > 1e-9) arcs.push_back({m <= n ? burn.start : target, false});
    if (std::max(m, 0.0) < n && m < n) {
        const double length = (o <= n ? o : n) - std::max(m, 0.0);
        if (length > 1e-9) arcs.push_back({o <= n ? burn_end : target, true});
    }
    if (o < n) arcs.push_back({target, false});
    if (arcs.empty()) return state;
    if (!valid_step(integrator.settings.step_size)) {
        return Err{CoreError::invalid_step_size(integrator.settings.step_size)};
    }

    IntegrationState y{t0, teme->position.inner, teme->velocity->inner};
    for (const Arc& arc : arcs) {
        auto length = seconds_between(arc.end, y.epoch);
        if (!length) return Err{std::move(length).error()};
        if (std::fabs(*length) <= kIntegratorEpochTolerance) continue;
        // The history does not cross an arc boundary: the acceleration is discontinuous there.
        if (integrator.settings.integrator_type == IntegratorType::GaussJackson8) integrator.invalidate_gj8_cache();
        auto next = integrate(integrator, y, *length, properties, arc.burning ? &burn : nullptr);
        if (!next) return Err{std::move(next).error()};
        y = *next;
    }
    return output_state(integrator, target, y, state.reference_frame);
}

}  // namespace velunor::propagation::integrator
