// KalmanFilterCore: the record the extended and the unscented Kalman filter both begin with (the
// a priori, the settings, the step history, the current estimate and the diagnostic state), its
// construction, the resets of a run, the setters whose assignment clamps or resets, the
// diagnostics read from the history, and the bookkeeping after every step (consistency window,
// gate-escalation ladder, adaptive process noise). The filters keep the orbit as equinoctial
// elements [a, af, ag, chi, psi, L], then the drag coefficient when `estimate_drag`, then the
// SRP coefficient when `estimate_srp`.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "elements/observation.hpp"
#include "estimation/innovation_gate_escalation.hpp"
#include "estimation/kalman/filter_records.hpp"
#include "estimation/kalman/maneuver_monitor.hpp"
#include "estimation/process_noise.hpp"
#include "objects/satellite/satellite.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::estimation {

// (normalised NIS, accepted) of one processed step; the NIS is NaN for a step without innovation.
struct ConsistencySample {
    double normalized_nis = 0.0;
    bool accepted = false;
};

// The circular buffers hold their entries oldest first; a push appends and then drops entries
// from the front until the buffer has its allowed length.
struct KalmanFilterCore {
    bodies::Satellite a_priori;  // seed of every run; must carry a Cartesian state
    std::optional<double> innovation_gate_chi_squared;
    std::optional<double> robust_huber_threshold;
    std::optional<InnovationGateEscalation> innovation_gate_escalation = InnovationGateEscalation{};
    std::vector<Observation> observations;  // as given: not sorted, filtered or converted
    ProcessNoise process_noise = ProcessNoise::default_cartesian();
    std::deque<double> adaptive_nis_history;
    std::deque<bool> escalation_window;  // true = not accepted
    std::deque<ConsistencySample> consistency_history;
    std::vector<FilterStepResult> steps;
    std::optional<FilterState> current_state;  // none: not yet seeded
    ManeuverMonitor maneuver_monitor;
    double measurement_noise_scale = 1.0;
    time::TimeSpan smoothing_lag{};
    double process_noise_scale = 1.0;
    std::uint64_t adaptive_window = 20;
    double adaptive_scale_min = 1.0;
    double adaptive_scale_max = 1.0e6;
    double adaptive_ewma = 0.1;
    std::uint64_t escalation_rung = 0;        // rungs of the current episode
    std::uint64_t escalation_rung_count = 0;  // rungs since the last reset
    std::uint64_t consistency_window = 100;   // 0 acts as 1
    bool estimate_drag = false;
    bool estimate_srp = false;
    bool skip_failed_updates = false;
    bool adaptive_process_noise = false;
    bool bounded_inflation = false;  // every filter constructor sets it right after init_filter
};

namespace kalman_common {

// Earth's gravitational parameter of every conversion of the filters (EGM96), km³/s².
inline constexpr double kMu = 398600.4415;

// The core around copies of the observations (given order) and the a priori; nothing is converted
// or propagated. Text: "a_priori must have a cartesian_state to initialize the Kalman filter".
[[nodiscard]] Result<KalmanFilterCore, std::string> init_filter(std::vector<Observation> observations,
                                                               bodies::Satellite a_priori);

// The reset at the start of a run: steps, current state, consistency and escalation windows, both
// rung counters and the maneuver monitor. Settings, the process-noise scale and the adaptive
// window carry over.
void reset_run(KalmanFilterCore& core);

// 6, 7 or 8: the state length the flags call for.
[[nodiscard]] Eigen::Index state_dimension(const KalmanFilterCore& core) noexcept;

// ---- assignments with clamps and resets ---------------------------------------------------------

// max(value, 1), trimming the consistency history to the newest entries at once.
void set_consistency_window(KalmanFilterCore& core, std::uint64_t value);
// None switches the ladder off; a value is brought into its domain (window and rungs ≥ 1, trigger
// in (0, 1] with 0.8 for a non-positive or NaN one, factor ≥ 1 with NaN giving 1). Either way the
// escalation window empties and the episode's rung counter is 0; the total count stays.
void set_innovation_gate_escalation(KalmanFilterCore& core, std::optional<InnovationGateEscalation> value);
// Stores the flag, sets the process-noise scale to 1 and empties the adaptive window; enabling
// also pins the measurement-noise scale to 1.
void set_adaptive_process_noise(KalmanFilterCore& core, bool value);

// Turns the estimation of the drag term or the radiation-pressure term on or off. A process noise
// that is one of the built-in models (Cartesian or equinoctial, with or without the parameter axes)
// follows the state's new size, so the filter runs as set; a model the caller set stays as it is,
// and the next step names the mismatch with the model that fits.
void set_estimated_parameters(KalmanFilterCore& core, bool estimate_drag, bool estimate_srp);

// ---- diagnostics -------------------------------------------------------------------------------

[[nodiscard]] std::vector<std::string> accepted_observation_ids(const KalmanFilterCore& core);
[[nodiscard]] std::vector<std::string> rejected_observation_ids(const KalmanFilterCore& core);
// Rejected entries / entries of the consistency window; none for an empty window.
[[nodiscard]] std::optional<double> recent_rejection_fraction(const KalmanFilterCore& core);
// Mean of the finite normalised NIS values of the window; none without one.
[[nodiscard]] std::optional<double> recent_normalized_nis_mean(const KalmanFilterCore& core);

// ---- the bookkeeping after a step (consistency_window.cpp) --------------------------------------

inline constexpr double kEscalationCalmFraction = 0.5;
inline constexpr double kDefaultTriggerFraction = 0.8;
// Largest variances a rung may leave on the diagonal of a, af..psi and L.
inline constexpr double kInflationBoundA = 1e8;  // km²
inline constexpr double kInflationBoundElement = 0.25;
inline constexpr double kInflationBoundL = 9.869604401089358;  // π² rad²

// Appends (ν, accepted) to the consistency window and, while the gate and the ladder are both on,
// the rejection flag to the escalation window; fires a rung when a full window's rejection
// fraction is strictly above the trigger, ends the episode when it is below one half.
void record_consistency(KalmanFilterCore& core, double normalized_nis, bool accepted);
// Accepted steps only: nudges the process-noise scale by mean^ewma of a full window of accepted
// normalised NIS values, bounded as min(max_scale, max(min_scale, x)) (well defined for any
// pair, NaN or inverted).
void adapt_process_noise(KalmanFilterCore& core, double normalized_nis);
// The current covariance, and the last step's post-fit covariance, multiplied by the factor.
void inflate_covariance(KalmanFilterCore& core, double factor);
// Whether factor·P keeps the diagonal of the six elements non-negative, finite and within bounds.
[[nodiscard]] bool inflation_within_bounds(const FilterMatrix& covariance, double factor);


// ---- the per-observation driver (filter_driver.cpp) ---------------------------------------------

// What a filter's time update hands back: the state predicted to the target epoch and the matrix
// its step record keeps for the smoother (the unscented cross covariance; an extended filter
// leaves it empty and the driver records the n × n zero matrix).
struct TimeUpdate {
    FilterState predicted;
    FilterMatrix smoother_cross_covariance;
};

// The two operations a filter plugs into the driver. Both read the core and change nothing; an
// error is a text. The measurement update returns the complete step record: the predicted state
// as pre-fit, the updated (or, rejected, the unchanged) state as post-fit.
class FilterUpdates {
public:
    virtual ~FilterUpdates() = default;
    [[nodiscard]] virtual Result<TimeUpdate, std::string> time_update(const KalmanFilterCore& core,
                                                                      const FilterState& state,
                                                                      const time::ModifiedJulianDate& target) const = 0;
    [[nodiscard]] virtual Result<FilterStepResult, std::string> measurement_update(
        const KalmanFilterCore& core, const FilterState& predicted, const Observation& observation) const = 0;
};

// Default seed covariance without an a-priori one: 0.5 km and 5e-5 km/s standard deviations.
inline constexpr double kSeedPositionVariance = 0.25;
inline constexpr double kSeedVelocityVariance = 2.5e-9;
inline constexpr double kParameterVarianceFloorSigma = 0.01;
inline constexpr double kParameterRelativeSigma = 0.5;

// The seed at the a-priori epoch, before its time update: the a priori's TEME state as
// equinoctial elements (then the coefficients the flags ask for), and its covariance (or the
// default) converted through Inertial(TEME) to Equinoctial about the state, nudged to e ≥ 1e-4
// and |tan(i/2)| ≥ 1e-4 so that the Jacobian is regular, resized to n with zero-variance
// coefficients given (max(0.5·|value|, 0.01))². Texts: "a_priori must have a cartesian_state to
// initialize the Kalman filter", the frame conversion's, "filter initialization: seed state has
// no equinoctial form: {}", "filter initialization: seed covariance has no equinoctial form: {}",
// "filter initialization: seed state|covariance is non-finite (NaN or infinity) at MJD {}".
[[nodiscard]] Result<FilterState, std::string> seed_state(const KalmanFilterCore& core);
void seed_parameter_variances(FilterMatrix& covariance, const FilterVector& state_vector, bool estimate_drag,
                              bool estimate_srp) noexcept;

// One observation (already in TEME): seeds on the first call (the seed carried to the observation
// epoch by the filter's time update), predicts, updates, records the step and does the
// bookkeeping in a fixed order: current state, maneuver monitor, history, adaptive process noise
// (accepted steps), consistency window and escalation ladder. Returns the step's acceptance. A
// failure before the record leaves the core unchanged; with `skip_failed_updates` a failed
// measurement update is recorded as a skipped step instead. A current state whose length differs
// from the one the flags call for (they changed after seeding) fails with "filter state has {}
// elements but estimate_drag={} and estimate_srp={} call for {}; run solve to reseed the filter".
[[nodiscard]] Result<bool, std::string> run_step(KalmanFilterCore& core, const Observation& observation,
                                                 const FilterUpdates& updates);

// The run over the stored observations: prepared (TEME, epoch order), the previous run reset, one
// step per observation; the stored observations replaced by the prepared list when every step
// succeeded. The first error ends the run, keeping the steps and the state so far and the stored
// observations as they were. Texts: the preparation's, "no observations to process" (nothing
// reset), the steps', "filter did not produce a final state".
[[nodiscard]] Result<FilterResult, std::string> solve(KalmanFilterCore& core, const FilterUpdates& updates);

// A filter steps forward in time only: an observation earlier than the filter's epoch would make
// the time update run backwards over the arc already assimilated. Refuses one earlier than
// `filter_epoch` (an absent epoch, before the first step, refuses nothing; the same instant passes)
// with "observation epoch {iso} is earlier than the filter epoch {iso}; process_observation takes
// observations in time order (solve sorts them)". Epochs of two time systems are compared as
// instants; a failed conversion returns its text.
[[nodiscard]] Status<std::string> check_observation_order(const time::ModifiedJulianDate& observation_epoch,
                                                          const std::optional<time::ModifiedJulianDate>& filter_epoch);

// One more step on the current run, neither sorted nor reset: the observation converted to TEME
// and, when its step succeeds, appended to the stored observations. An observation earlier than
// the current state is refused (check_observation_order) and leaves the core unchanged.
[[nodiscard]] Result<bool, std::string> process_observation(KalmanFilterCore& core, const Observation& observation,
                                                            const FilterUpdates& updates);

}  // namespace kalman_common
}  // namespace velunor::estimation
