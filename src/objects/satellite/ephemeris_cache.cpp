// A satellite's cached ephemeris: generated over a window on the epoch grid (by PPT3 or the
// state-at-epoch dispatcher) or along the integrator's own lattice (a Cartesian-only Gauss-Jackson
// satellite), served again while it covers a later window in the same frame.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/float_text.hpp"
#include "core/interrupt.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "eop/epoch_numbers.hpp"
#include "eop/time_conversions.hpp"
#include "objects/satellite/cache_window.hpp"
#include "objects/satellite/satellite.hpp"
#include "propagation/integrator/gauss_jackson.hpp"
#include "propagation/integrator/stepper.hpp"
#include "propagation/propagation_error.hpp"

namespace velunor::bodies {
namespace {

using elements::CartesianState;
using elements::Ephemeris;
using propagation::integrator::IntegrationState;
using time::ModifiedJulianDate;
using time::TimeSpan;

// The length of a step in seconds for its messages and tests: whole days × 86400 plus nanoseconds
// / 1e9. Dividing (rather than multiplying by 1e-9, which is inexact) gives the correctly rounded
// quotient, so a 60 s step reads 60, not 60.00000000000001.
double step_in_seconds(const TimeSpan& step) noexcept {
    return static_cast<double>(step.days) * 86400.0 + static_cast<double>(step.nanoseconds) / 1e9;
}

// The largest number of states reserved up front for one arc. The count is a hint: a window of
// many more states still grows the list, and a tiny step can never make one reservation ask for
// more memory than the machine has.
constexpr std::size_t kMaxReservedStates = 1'048'576;
constexpr double kEpochTolerance = 1e-9;  // s

// The most states one cache call may hold. The cache and the deep copy Satellite.cache_ephemeris
// hands to Python take about 256 bytes a state together (measured: a 30-day, 1-s cache of
// 2,592,001 states grew the process by 0.66 GB, 45 days by 0.97 GB), so the bound keeps one call
// near 2.6 GB whatever the machine. A longer window is cached in parts or with a longer step.
constexpr double kMaxCachedStates = 10'000'000.0;

// The error of a state list that cannot be allocated.
CoreError allocation_failure(double count) {
    std::string text = "Ephemeris of ";
    core::append_float_display(text, count);
    text += " states does not fit in memory";
    return CoreError::generic(std::move(text));
}

// The error of a window of more states than one cache call may hold.
CoreError too_many_states(double count) {
    std::string text = "Ephemeris of ";
    core::append_float_display(text, count);
    text += " states exceeds the limit of 10000000 states one cache call may hold; cache the window in parts or "
            "with a longer step";
    return CoreError::generic(std::move(text));
}

// Whether a list of `count` states fits in the machine's physical memory: a window that does not
// is refused up front instead of growing until the allocator (or the system) gives up.
bool fits_in_memory(double count) {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    const double limit = pages > 0 && page_size > 0 ? static_cast<double>(pages) * static_cast<double>(page_size)
                                                    : std::numeric_limits<double>::infinity();
    const double bytes = count * static_cast<double>(sizeof(CartesianState));
    return bytes <= limit && bytes <= static_cast<double>(std::vector<CartesianState>().max_size());
}

// The number of states an arc of `seconds` at `step` holds: ceil(|seconds / step|) + 2.
double state_count(double seconds, double step) { return std::ceil(std::fabs(seconds) / std::fabs(step)) + 2.0; }

// ceil(seconds / step) + 2, capped; 2 for a non-finite or non-positive quotient.
std::size_t reservation(double seconds, double step) {
    const double quotient = std::ceil(std::fabs(seconds) / std::fabs(step));
    if (!(quotient >= 0.0)) return 2;
    if (quotient >= static_cast<double>(kMaxReservedStates)) return kMaxReservedStates;
    return std::min(static_cast<std::size_t>(quotient) + 2, kMaxReservedStates);
}

// end − start in seconds from the stored fields, time systems ignored: the same measure as the
// grid's own epoch order, used only to size the reservation.
double raw_seconds(const ModifiedJulianDate& start, const ModifiedJulianDate& end) {
    return static_cast<double>(end.days - start.days) * 86400.0 +
           static_cast<double>(end.nanoseconds - start.nanoseconds) / 1e9;
}

// The next epoch of the grid after `epoch`, or none once the grid has reached `end`.
std::optional<ModifiedJulianDate> next_grid_epoch(const ModifiedJulianDate& epoch, const ModifiedJulianDate& end,
                                                  const TimeSpan& step) {
    if (!(epoch < end)) return std::nullopt;
    const ModifiedJulianDate next = epoch + step;
    return next < end ? next : end;
}

// InvalidStepSize for a step that is not finite and positive or a start after end.
Status<CoreError> check_step(const ModifiedJulianDate& start, const ModifiedJulianDate& end, const TimeSpan& step) {
    const double step_seconds = step_in_seconds(step);
    if (!std::isfinite(step_seconds) || !(step_seconds > 0.0) || end < start) {
        return Err{CoreError::invalid_step_size(step_seconds)};
    }
    return Unit{};
}

bool finite(const propagation::integrator::Vector3& v) noexcept {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

bool finite(const CartesianState& state) noexcept {
    return finite(state.position.inner) && (!state.velocity || finite(state.velocity->inner)) &&
           (!state.acceleration || finite(state.acceleration->inner));
}

Result<CartesianState, CoreError> in_frame(CartesianState state, core::ReferenceFrame frame,
                                           frames::PerformancePriority priority) {
    if (state.reference_frame == frame) return state;
    auto converted = elements::to_reference_frame(state, frame, priority);
    if (!converted) return Err{CoreError::state_conversion(std::move(converted).error())};
    return std::move(converted).value();
}

// A fixed-step Gauss-Jackson 8 walk from `start` toward `target` with step h (negated backward):
// every node after the start is appended (TEME, with velocity and acceleration) until one lies
// within 1 ns of the target or beyond it. The start-up nodes are emitted like the stepped ones, so
// the arc has no gap; a step that restarts the history at a smaller spacing continues from the
// newest node emitted.
Status<CoreError> walk_to_epoch(const propagation::integrator::Integrator& integrator,
                                propagation::integrator::IntegrationWorkspace& workspace,
                                const IntegrationState& start, const ModifiedJulianDate& target, double h,
                                bool backward, const propagation::PhysicalProperties& properties,
                                std::vector<CartesianState>& output) {
    namespace gj = propagation::integrator;
    const gj::ForceContext context{integrator.settings, properties, workspace, nullptr};
    auto to_target = gj::seconds_between(target, start.epoch);
    if (!to_target) return Err{std::move(to_target).error()};
    // The target in the start's time system, so that every node compares without a table.
    const ModifiedJulianDate end = gj::add_seconds(start.epoch, *to_target);
    const auto reached = [&](const ModifiedJulianDate& epoch) {
        const double remaining = time::in_seconds(time::canonical_difference(end, epoch));
        return backward ? remaining >= -kEpochTolerance : remaining <= kEpochTolerance;
    };
    if (reached(start.epoch)) return Unit{};

    // The lattice overshoots the target by up to a spacing: a node (or start-up node) that meets
    // the ground past the target must not end an arc that stays above it up to the target. The
    // arc then closes from its last node exactly at the target, and the decay stands only when
    // the ground comes first.
    const auto close_from = [&](const IntegrationState& from, CoreError decayed) -> Status<CoreError> {
        if (decayed.kind() != CoreErrorKind::SatelliteDecayed) return Err{std::move(decayed)};
        auto closed = gj::gauss_jackson8_close(context, from,
                                               time::in_seconds(time::canonical_difference(end, from.epoch)));
        if (!closed) return Err{std::move(decayed)};
        CartesianState state;
        state.epoch = end;
        state.position = {closed->state.position};
        state.velocity = elements::CartesianVector{closed->state.velocity};
        state.acceleration = elements::CartesianVector{closed->derivative.acceleration};
        state.reference_frame = core::ReferenceFrame::TEME;
        output.push_back(state);
        return Unit{};
    };

    double step = backward ? -h : h;
    auto started = gj::gauss_jackson8_startup(context, start, step);
    if (!started) return close_from(start, std::move(started).error());
    gj::GaussJackson8History history = *started;
    const double minimum_spacing = std::max(std::fabs(integrator.settings.step_size) / 64.0, 1.0);
    ModifiedJulianDate last = start.epoch;
    for (;;) {
        core::poll_interrupt();
        for (int i = 8; i >= 0; --i) {
            const gj::GaussJackson8Node& node = history.back(i);
            if (backward ? !(node.epoch < last) : !(last < node.epoch)) continue;
            CartesianState state;
            state.epoch = node.epoch;
            state.position = {node.position};
            state.velocity = elements::CartesianVector{node.velocity};
            state.acceleration = elements::CartesianVector{node.acceleration};
            state.reference_frame = core::ReferenceFrame::TEME;
            // A diverging integration (a state inside the Earth, say) ends the walk at its first
            // non-finite node instead of integrating on through NaN to the target.
            if (!finite(state)) {
                return Err{propagation::integrator::non_finite_state(node.epoch, node.position, node.velocity)};
            }
            output.push_back(state);
            last = node.epoch;
            if (reached(last)) return Unit{};
        }
        auto report = gj::gauss_jackson8_step(context, integrator.corrector_form, history, step, minimum_spacing);
        if (!report) {
            const gj::GaussJackson8Node& newest = history.newest();
            return close_from({newest.epoch, newest.position, newest.velocity}, std::move(report).error());
        }
    }
}

}  // namespace

Status<CoreError> check_ephemeris_grid(const ModifiedJulianDate& start, const ModifiedJulianDate& end,
                                       const TimeSpan& step) {
    if (auto valid = check_step(start, end, step); !valid) return valid;
    const double count = state_count(raw_seconds(start, end), step_in_seconds(step));
    if (!fits_in_memory(count)) return Err{allocation_failure(count - 1.0)};
    if (count - 1.0 > kMaxCachedStates) return Err{too_many_states(count - 1.0)};
    return Unit{};
}

std::optional<CoreError> non_finite_state(std::span<const CartesianState> states) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    for (const CartesianState& state : states) {
        if (finite(state)) continue;
        const propagation::integrator::Vector3 velocity =
            state.velocity ? state.velocity->inner : propagation::integrator::Vector3{kNaN, kNaN, kNaN};
        return propagation::integrator::non_finite_state(state.epoch, state.position.inner, velocity);
    }
    return std::nullopt;
}

std::vector<ModifiedJulianDate> epoch_grid(const ModifiedJulianDate& start, const ModifiedJulianDate& end,
                                           const TimeSpan& step) {
    std::vector<ModifiedJulianDate> grid;
    grid.reserve(reservation(raw_seconds(start, end), step_in_seconds(step)));
    for (std::optional<ModifiedJulianDate> epoch = start; epoch; epoch = next_grid_epoch(*epoch, end, step)) {
        grid.push_back(*epoch);
    }
    return grid;
}

Result<std::shared_ptr<const Ephemeris>, CoreError> Satellite::build_ephemeris(const ModifiedJulianDate& start,
                                                                               const ModifiedJulianDate& end,
                                                                               const TimeSpan& step,
                                                                               core::ReferenceFrame frame) {
    // A covering cache in the requested frame is served before anything is validated.
    if (ephemeris_covers(ephemeris.get(), start, end) && ephemeris->states.front().reference_frame == frame) {
        return ephemeris;
    }
    const bool on_grid = sgp4_propagator || !cartesian_state ||
                         integrator.settings.integrator_type != propagation::IntegratorType::GaussJackson8;
    // The whole-arc integration follows its own lattice: there the step is only validated.
    if (auto valid = on_grid ? check_ephemeris_grid(start, end, step) : check_step(start, end, step); !valid) {
        return Err{std::move(valid).error()};
    }
    const double step_seconds = step_in_seconds(step);
    const frames::PerformancePriority priority = integrator.settings.performance_priority;
    std::vector<CartesianState> states;
    std::optional<CartesianState> last_teme;  // the integrated arc's last state, kept on success

    try {
        if (!sgp4_propagator && cartesian_state &&
            integrator.settings.integrator_type == propagation::IntegratorType::GaussJackson8) {
            // The whole arc along the integrator's lattice around the state's epoch.
            auto teme = elements::to_reference_frame(*cartesian_state, core::ReferenceFrame::TEME,
                                                     integrator.settings.force_model.frame_transform_priority);
            if (!teme) return Err{CoreError::state_conversion(std::move(teme).error())};
            if (!teme->velocity) return Err{CoreError::velocity_required()};
            const double step_size = integrator.settings.step_size;
            if (!std::isfinite(step_size) || step_size == 0.0) return Err{CoreError::invalid_step_size(step_size)};
            const IntegrationState initial{teme->epoch, teme->position.inner, teme->velocity->inner};
            const double h = propagation::integrator::cap_step_for_orbit(initial.position, initial.velocity,
                                                                        std::fabs(step_size));
            auto before = propagation::integrator::seconds_between(initial.epoch, start);
            if (!before) return Err{std::move(before).error()};
            auto after = propagation::integrator::seconds_between(end, initial.epoch);
            if (!after) return Err{std::move(after).error()};
            const double count = (*before > 0.0 ? state_count(*before, h) : 0.0) +
                                 (*after > 0.0 ? state_count(*after, h) : 0.0) + 1.0;
            if (!fits_in_memory(count)) return Err{allocation_failure(count)};
            if (count > kMaxCachedStates) return Err{too_many_states(count)};
            states.reserve(std::min(reservation(*before, h), kMaxReservedStates) +
                           std::min(reservation(*after, h), kMaxReservedStates) + 1);

            const propagation::PhysicalProperties properties = physical_properties();
            std::unique_ptr<propagation::integrator::IntegrationWorkspace> workspace = integrator.take_workspace();
            if (*before > kEpochTolerance) {
                auto walked = walk_to_epoch(integrator, *workspace, initial, start, h, true, properties, states);
                if (!walked) return Err{std::move(walked).error()};
                std::reverse(states.begin(), states.end());
            }
            CartesianState first = *teme;
            first.acceleration.reset();
            states.push_back(std::move(first));
            if (*after > kEpochTolerance) {
                auto walked = walk_to_epoch(integrator, *workspace, initial, end, h, false, properties, states);
                if (!walked) return Err{std::move(walked).error()};
            }
            integrator.give_back(std::move(workspace));
            last_teme = states.back();
            if (frame != core::ReferenceFrame::TEME) {
                core::InterruptPoll poll;
                for (CartesianState& state : states) {
                    poll();
                    auto converted = in_frame(std::move(state), frame, priority);
                    if (!converted) return Err{std::move(converted).error()};
                    state = std::move(converted).value();
                }
            }
        } else if (ppt3_propagator) {
            states.reserve(reservation(raw_seconds(start, end), step_seconds));
            propagation::ResonanceCache resonance;  // one sweep in increasing epochs
            const ModifiedJulianDate propagator_epoch = ppt3_propagator->epoch_utc();
            core::InterruptPoll poll;
            for (std::optional<ModifiedJulianDate> epoch = start; epoch; epoch = next_grid_epoch(*epoch, end, step)) {
                poll();
                auto utc = time::to_system(*epoch, time::TimeSystem::UTC);
                if (!utc) {
                    return Err{propagation::propagation_error::fmt_with_satellite(
                        CoreError::invalid_ppt3_state("failed to convert the target epoch to UTC"), id, *epoch)};
                }
                const double minutes = time::in_seconds(time::canonical_difference(*utc, propagator_epoch)) / 60.0;
                auto pv = ppt3_propagator->propagate_minutes(minutes, resonance);
                if (!pv) {
                    return Err{propagation::propagation_error::fmt_with_satellite(std::move(pv).error(), id, *epoch)};
                }
                CartesianState state;
                state.epoch = *epoch;
                state.position = pv->position;
                state.velocity = pv->velocity;
                state.reference_frame = core::ReferenceFrame::TEME;
                auto converted = in_frame(std::move(state), frame, priority);
                if (!converted) return Err{std::move(converted).error()};
                states.push_back(std::move(converted).value());
            }
        } else {
            states.reserve(reservation(raw_seconds(start, end), step_seconds));
            core::InterruptPoll poll;
            for (std::optional<ModifiedJulianDate> epoch = start; epoch; epoch = next_grid_epoch(*epoch, end, step)) {
                poll();
                auto state = get_state_at_epoch(*epoch, frame);
                if (!state) return Err{std::move(state).error()};
                states.push_back(std::move(state).value());
            }
        }
    } catch (const std::bad_alloc&) {
        return Err{allocation_failure(static_cast<double>(states.size()) + 1.0)};
    } catch (const std::length_error&) {
        return Err{allocation_failure(static_cast<double>(states.size()) + 1.0)};
    }

    // The propagators refuse non-finite results, but the dispatcher may answer from an old arc
    // that holds one: the list is checked whole before it replaces the cache.
    if (auto failure = non_finite_state(states)) return Err{std::move(*failure)};
    if (last_teme) last_integrated_state = std::move(last_teme);

    // The list becomes the ephemeris without copying a state: the first state seeds it, the
    // others are moved in, and the grid and radius bounds are computed once.
    CartesianState first = states.front();
    Ephemeris built = Ephemeris::create(id, ephemeris_norad_id(), std::move(first), 1);
    built.states = std::move(states);
    built.finalize_uniform_grid();
    ephemeris = std::make_shared<const Ephemeris>(std::move(built));
    return ephemeris;
}

Result<std::shared_ptr<const Ephemeris>, CoreError> cache_window_ephemeris(Satellite& satellite,
                                                                          const ModifiedJulianDate& start,
                                                                          const ModifiedJulianDate& end,
                                                                          const TimeSpan& step,
                                                                          core::ReferenceFrame frame) {
    return satellite.build_ephemeris(end < start ? end : start, end, step, frame);
}

std::optional<TimeSpan> Satellite::integrated_cache_step(const ModifiedJulianDate& start,
                                                         const ModifiedJulianDate& end) const {
    if (sgp4_propagator || ppt3_propagator) return std::nullopt;
    if (ephemeris_covers(ephemeris.get(), start, end)) return std::nullopt;
    if (!cartesian_state || !cartesian_state->velocity) return std::nullopt;
    const double step = propagation::integrator::cap_step_for_orbit(
        cartesian_state->position.inner, cartesian_state->velocity->inner, std::fabs(integrator.settings.step_size));
    if (!std::isfinite(step) || !(step > 0.0)) return std::nullopt;
    return TimeSpan::from_seconds(step);
}

std::optional<std::string> Satellite::prepare_integrated_ephemeris(const ModifiedJulianDate& start,
                                                                   const ModifiedJulianDate& end) {
    const std::optional<TimeSpan> step = integrated_cache_step(start, end);
    if (!step) return std::nullopt;
    auto built = build_ephemeris(start, end, *step, core::ReferenceFrame::TEME);
    if (!built) return built.error().display();
    return std::nullopt;
}

}  // namespace velunor::bodies
