/*
 * Sets up, resets and configures the core record that the Kalman filters share, and reads
 * diagnostics back from it. A core starts in init_filter, and the driver's solve calls reset_run
 * before it steps through the observations. The setters bring values into range or clear the
 * history that depends on them, so a plain assignment to the same field would skip that work. The
 * diagnostics read two different records: the id lists scan every step of the run, while the
 * recent figures cover just the trimmed consistency window.
 */
#include "estimation/kalman/filter_core.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace velunor::estimation::kalman_common {

Result<KalmanFilterCore, std::string> init_filter(std::vector<Observation> observations, bodies::Satellite a_priori) {
    if (!a_priori.cartesian_state) {
        return Err{std::string("a_priori must have a cartesian_state to initialize the Kalman filter")};
    }
    KalmanFilterCore core;
    core.a_priori = std::move(a_priori);
    core.observations = std::move(observations);
    return core;
}

void reset_run(KalmanFilterCore& core) {
    core.steps.clear();
    // With no current state, the next run_step seeds again from the a priori.
    core.current_state.reset();
    core.consistency_history.clear();
    core.escalation_window.clear();
    core.escalation_rung = 0;
    core.escalation_rung_count = 0;
    core.maneuver_monitor.clear();
}

Eigen::Index state_dimension(const KalmanFilterCore& core) noexcept {
    return 6 + (core.estimate_drag ? 1 : 0) + (core.estimate_srp ? 1 : 0);
}

void set_consistency_window(KalmanFilterCore& core, std::uint64_t value) {
    // A window of 0 becomes 1, so the trim below still keeps the newest sample.
    const std::uint64_t n = value == 0 ? 1 : value;
    core.consistency_window = n;
    while (core.consistency_history.size() > n) core.consistency_history.pop_front();
}

void set_innovation_gate_escalation(KalmanFilterCore& core, std::optional<InnovationGateEscalation> value) {
    if (value) {
        InnovationGateEscalation& e = *value;
        if (e.window == 0) e.window = 1;
        if (e.trigger_fraction >= 1.0) {
            e.trigger_fraction = 1.0;
        } else if (!(e.trigger_fraction > 0.0)) {  // non-positive or NaN
            e.trigger_fraction = kDefaultTriggerFraction;
        }
        if (!(e.inflation_factor > 1.0)) e.inflation_factor = 1.0;
        if (e.maximum_rungs == 0) e.maximum_rungs = 1;
    }
    // The clamps above wrote through a reference into value, so this stores the corrected
    // settings.
    core.innovation_gate_escalation = value;
    core.escalation_window.clear();
    core.escalation_rung = 0;
}

void set_adaptive_process_noise(KalmanFilterCore& core, bool value) {
    core.adaptive_process_noise = value;
    core.process_noise_scale = 1.0;
    // Samples gathered under the old setting must not drive the scale that restarts at 1.
    core.adaptive_nis_history.clear();
    if (value) core.measurement_noise_scale = 1.0;
}

void set_estimated_parameters(KalmanFilterCore& core, bool estimate_drag, bool estimate_srp) {
    // Drag alone and SRP alone both give 1, so they pick the same one-parameter model.
    const std::size_t extra = (estimate_drag ? 1U : 0U) + (estimate_srp ? 1U : 0U);
    // The built-in models by the number of parameter axes they carry (0, 1, 2).
    const std::array<ProcessNoise, 3> cartesian{ProcessNoise::default_cartesian(),
                                                ProcessNoise::default_cartesian_with_drag(),
                                                ProcessNoise::default_cartesian_with_drag_srp()};
    const std::array<ProcessNoise, 3> equinoctial{ProcessNoise::default_equinoctial(),
                                                  ProcessNoise::default_equinoctial_with_drag(),
                                                  ProcessNoise::default_equinoctial_with_drag_srp()};
    for (const auto* family : {&cartesian, &equinoctial}) {
        // Compared by value against all three sizes, so a built-in model is recognised whatever
        // flags were set before.
        if (std::find(family->begin(), family->end(), core.process_noise) != family->end()) {
            core.process_noise = (*family)[extra];
            break;
        }
    }
    // The current state is not resized; if its length no longer fits, run_step refuses it until
    // solve reseeds.
    core.estimate_drag = estimate_drag;
    core.estimate_srp = estimate_srp;
}

namespace {

std::vector<std::string> ids_where(const KalmanFilterCore& core, bool accepted) {
    std::vector<std::string> ids;
    for (const FilterStepResult& step : core.steps) {
        if (step.accepted == accepted) ids.push_back(step.observation_id);
    }
    return ids;
}

}  // namespace

std::vector<std::string> accepted_observation_ids(const KalmanFilterCore& core) { return ids_where(core, true); }
std::vector<std::string> rejected_observation_ids(const KalmanFilterCore& core) { return ids_where(core, false); }

std::optional<double> recent_rejection_fraction(const KalmanFilterCore& core) {
    const std::size_t total = core.consistency_history.size();
    if (total == 0) return std::nullopt;
    std::size_t rejected = 0;
    for (const ConsistencySample& s : core.consistency_history) {
        if (!s.accepted) ++rejected;
    }
    return static_cast<double>(rejected) / static_cast<double>(total);
}

std::optional<double> recent_normalized_nis_mean(const KalmanFilterCore& core) {
    double sum = 0.0;
    std::size_t count = 0;
    for (const ConsistencySample& s : core.consistency_history) {
        // Steps without an innovation carry NaN, which would spoil the sum: 1.0, NaN, 2.0 averages
        // to 1.5. Rejected steps with a finite value still count.
        if (std::isfinite(s.normalized_nis)) {
            sum += s.normalized_nis;
            ++count;
        }
    }
    if (count == 0) return std::nullopt;
    return sum / static_cast<double>(count);
}

}  // namespace velunor::estimation::kalman_common
