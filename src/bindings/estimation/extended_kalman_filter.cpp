// ExtendedKalmanFilter: the Python face of the extended Kalman filter. `solve` and
// `process_observation` run the core with the interpreter lock released while they hold the
// filter exclusively; everything else runs under the lock.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/estimation/covariance_classes.hpp"
#include "bindings/estimation/extended_kalman_filter_class.hpp"
#include "bindings/estimation/filter_record_classes.hpp"
#include "bindings/estimation/filter_settings_classes.hpp"
#include "bindings/estimation/filter_settings_items.hpp"
#include "bindings/estimation/observation_class.hpp"
#include "bindings/estimation/observation_residual_class.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"
#include "estimation/kalman/equinoctial_state.hpp"
#include "estimation/kalman/maneuver_monitor.hpp"
#include "estimation/observation_residual.hpp"

namespace velunor::bindings {
namespace {
namespace estimation_extended_kalman_filter_local {

using estimation::ExtendedKalmanFilter;
using estimation::Observation;
namespace ekf = estimation::extended_kalman_filter;

// Hands the observations and a clone of the a priori to the core, which decides whether they can
// form a filter. The order given is kept at this point; sorting is left to solve.
Result<ExtendedKalmanFilter, std::string> make(std::vector<Observation> observations,
                                               const bodies::Satellite& a_priori) {
    return ekf::create(std::move(observations), a_priori.clone());
}

// The run changes the filter in place with the lock released, so it relies on the exclusive borrow
// for its whole length. If it fails, the filter is not rolled back: last_step and epoch may then
// describe the part that was completed.
Result<estimation::FilterResult, std::string> solve(ExtendedKalmanFilter& filter) {
    AllowThreads released;
    return ekf::solve(filter);
}

Result<bool, std::string> process_observation(ExtendedKalmanFilter& filter, const Observation& observation) {
    // Copied under the lock, because the exclusive borrow protects the filter and not the caller's
    // observation. The copy must stay above the guard.
    Observation copy = observation;
    AllowThreads released;
    return ekf::process_observation(filter, copy);
}

// Replaces only the stored a priori. The current state, the steps and the observations are left in
// place, so this call does not restart a run that is under way.
void set_a_priori(ExtendedKalmanFilter& filter, const bodies::Satellite& a_priori) {
    filter.core.a_priori = a_priori.clone();
}

// Takes over the new list without sorting it or touching the current state and the steps. Until
// the next run, residuals therefore compares the new observations with the estimate made from the
// old ones.
void set_observations(ExtendedKalmanFilter& filter, std::vector<Observation> observations) {
    filter.core.observations = std::move(observations);
}

// The model is stored without a look at its dimension, so a mismatch with the filter state shows
// up at the next time update and not here.
void set_process_noise(ExtendedKalmanFilter& filter, const estimation::ProcessNoise& process_noise) {
    filter.core.process_noise = process_noise;
}

// Stores the four settings as a group: all of them or, when a check fails, none. The scale that
// the filter has already reached is not changed here, even if it lies outside the new limits.
Status<std::string> set_adaptive_parameters(ExtendedKalmanFilter& filter, std::uint64_t window, double scale_min,
                                            double scale_max, double ewma) {
    // The check has to come before the first assignment, otherwise a bad value would leave the
    // filter with a mixture of old and new settings. The window is not passed to it, as it is
    // corrected below and never refused.
    if (auto ok = check_adaptive_parameters(scale_min, scale_max, ewma); !ok) return ok;
    // An average needs at least one entry, so 0 is stored as 1; 1 and above are kept as given.
    filter.core.adaptive_window = window == 0 ? 1 : window;
    filter.core.adaptive_scale_min = scale_min;
    filter.core.adaptive_scale_max = scale_max;
    filter.core.adaptive_ewma = ewma;
    return Unit{};
}

// Asks the monitor about one sensor. The evidence is kept per sensor, so the answer says nothing
// about the others, and asking does not change the filter. An unknown id gives False, the same
// answer as a known sensor whose score is still low.
bool maneuver_detected(const ExtendedKalmanFilter& filter, std::string sensor_id) {
    return estimation::kalman_common::maneuver_detected(filter.core.maneuver_monitor, sensor_id);
}

// Tells apart the two cases that maneuver_detected merges: None means there is no evidence for
// this id, a number means there is some. A misspelt id therefore looks like a sensor that has not
// been seen.
std::optional<double> maneuver_score(const ExtendedKalmanFilter& filter, std::string sensor_id) {
    return estimation::kalman_common::maneuver_detection_score(filter.core.maneuver_monitor, sensor_id);
}

// Empties the monitor and nothing else: the estimate, the steps and the stored observations stay,
// so the run can go on from where it is with fresh evidence.
void reset_maneuver_detector(ExtendedKalmanFilter& filter) { filter.core.maneuver_monitor.clear(); }

// Here the missing state is an ordinary answer, None, while covariance and current_estimate treat
// it as an error. The optional has to be tested before it is read.
std::optional<time::ModifiedJulianDate> epoch(const ExtendedKalmanFilter& filter) {
    if (!filter.core.current_state) return std::nullopt;
    return filter.core.current_state->epoch;
}

// Returns a copy of the newest step with its type labels set for Python. The test for an empty
// list is required, because back() on an empty vector is undefined behaviour.
std::optional<estimation::FilterStepResult> last_step(const ExtendedKalmanFilter& filter) {
    if (filter.core.steps.empty()) return std::nullopt;
    estimation::FilterStepResult step = filter.core.steps.back();
    // The filter's states are in equinoctial elements, so both the pre-fit and the post-fit state
    // are tagged that way; without the tag a reader could take the numbers for other coordinates.
    // Only the labels of the copy are set: no value is converted, and the step in the filter stays
    // as it was.
    step.pre_fit_state.covariance_type = estimation::CovarianceType::equinoctial();
    step.post_fit_state.covariance_type = estimation::CovarianceType::equinoctial();
    return step;
}

// What could be formed: an observation whose propagation or residual fails is left out.
std::vector<estimation::ObservationResidual> residuals(const ExtendedKalmanFilter& filter) {
    // Forms the current estimate once, carries it to the epoch of each stored observation and
    // takes the residual there. Because failures are skipped, the result can be shorter than the
    // observation list and the positions need not match: if the third of five observations fails,
    // item 2 of the four results belongs to the fourth observation.
    std::vector<estimation::ObservationResidual> out;
    if (!filter.core.current_state) return out;
    auto estimate = ekf::current_estimate(filter, *filter.core.current_state);
    // A failed estimate also ends in an empty list, so [] does not prove that the filter has not
    // run. Read current_estimate to get the reason as an exception.
    if (!estimate) return out;
    for (const Observation& observation : filter.core.observations) {
        // Every observation is compared with the latest estimate, not with the state the filter
        // had when it processed that observation. These residuals therefore differ in general from
        // the innovations seen during the run, and they change as further observations are added.
        auto state = estimate->get_state_at_epoch(observation.topocentric_state.epoch, core::ReferenceFrame::TEME);
        if (!state) continue;
        auto residual = estimation::observation_residual::from_observation(observation, *state);
        if (residual) out.push_back(std::move(*residual));
    }
    return out;
}

// Returns the covariance in the filter's own elements, without the mapping to Cartesian
// coordinates that current_estimate makes. The filter's matrix is only read; the symmetric form
// goes into the returned object.
Result<estimation::CovarianceMatrix, std::string> covariance(const ExtendedKalmanFilter& filter) {
    if (!filter.core.current_state) return Err{std::string("filter has not been run")};
    const estimation::FilterMatrix& p = filter.core.current_state->covariance;
    // Rounding can leave the entries (i, j) and (j, i) slightly different, so each pair is
    // replaced by its mean: 2.0 and 2.2 both become 2.1, and the diagonal keeps its values. The
    // result below is put together directly and does not pass through CovarianceMatrix::create, so
    // the symmetry has to be made here.
    const estimation::FilterMatrix symmetric = (p + p.transpose()) / 2.0;
    return estimation::CovarianceMatrix{estimation::kalman_common::to_dense_matrix(symmetric),
                                        estimation::CovarianceType::equinoctial()};
}

// The state is stored as an optional, so it is tested before it is handed to the core. Unlike
// residuals, this passes the core's error on to the caller.
Result<bodies::Satellite, std::string> current_estimate(const ExtendedKalmanFilter& filter) {
    if (!filter.core.current_state) return Err{std::string("filter has not been run")};
    return ekf::current_estimate(filter, *filter.core.current_state);
}

// This switch sits on the filter itself, while the other settings in this file are in filter.core.
// Setting it only stores the choice and recomputes nothing that has already been processed.
bool get_analytic_jacobian(const ExtendedKalmanFilter& filter) { return filter.analytic_jacobian; }
void set_analytic_jacobian(ExtendedKalmanFilter& filter, bool value) { filter.analytic_jacobian = value; }

using B = Bind<ExtendedKalmanFilter>;
// Holds the entries written for this filter alone; the settings it has in common with others come
// from FilterSettingsItems and are added below. Both halves of analytic_jacobian repeat the same
// text, so change them together.
const ClassItem kOwnItems[] = {
    B::constructor<&make, "(observations, a_priori)">(),
    B::method<&solve, "solve($self)">(
        R"doc(Runs the filter over the stored observations and returns the run.

The observations are converted to TEME and processed in epoch order from a fresh seed of the a priori; the previous run's history is cleared (the adaptive process-noise scale and window carry over). The stored observations become the processed list.

Returns:
    FilterResult: one step per observation and the final state.

Raises:
    ValueError: no observations, a conversion, seeding, time-update or measurement-update failure; the steps made so far stay in the filter.)doc"),
    B::method<&process_observation, "process_observation($self, observation)">(
        R"doc(Processes one more observation on the current run and returns whether the gate accepted it.

The first observation after construction (or while no state exists) seeds the filter from the a priori. Observations must come in time order: one earlier than the filter's current epoch is refused (one at the same epoch is taken); solve sorts the stored observations instead. The observation, in TEME, is stored whether accepted or not; a failure stores nothing.

Args:
    observation (Observation): the observation; it is copied.

Returns:
    bool: True when the innovation gate accepted it.

Raises:
    ValueError: when the observation is earlier than the filter's epoch (the message names both epochs) or cannot be processed; nothing is stored then.)doc"),
    B::method<&set_a_priori, "set_a_priori($self, a_priori)">(
        R"doc(Replaces the a priori with a copy; it takes effect at the next seeding.

Args:
    a_priori (Satellite): the new a priori, which needs a Cartesian state when the filter next seeds.

Raises:
    RuntimeError: "Already mutably borrowed" when another thread is changing a Satellite passed here at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc"),
    B::method<&set_observations, "set_observations($self, observations)">(
        R"doc(Replaces the stored observations with copies.

Give them in chronological order; `solve` sorts them by epoch itself.

Args:
    observations (Sequence[Observation]): the observations.)doc"),
    B::method<&set_process_noise, "set_process_noise($self, process_noise)">(
        R"doc(Replaces the nominal process noise with a copy.

Its dimension must match the filter state (6, plus one for drag and one for SRP when estimated); the next time update checks it. A diagonal model is in equinoctial element units and is used as it is; the coupled Cartesian model is mapped into elements at each step.

Args:
    process_noise (ProcessNoise): the model.)doc"),
    B::method<&set_adaptive_parameters,
              "set_adaptive_process_noise_parameters($self, window, scale_min, scale_max, ewma)">(
        R"doc(Sets the adaptive process-noise parameters.

Args:
    window (int): accepted observations averaged per adaptation (0 stores 1).
    scale_min (float): the smallest process-noise scale, finite and > 0.
    scale_max (float): the largest process-noise scale, finite, > 0 and not below scale_min.
    ewma (float): the exponent of the averaged normalised NIS applied per adaptation, finite and >= 0.

Raises:
    ValueError: naming the first value outside its range; nothing is changed.)doc"),
    B::method<&maneuver_detected, "get_maneuver_detected($self, sensor_id)">(
        R"doc(Whether the maneuver monitor's score for the sensor has reached 12.

Args:
    sensor_id (str): the sensor identifier (exact match).

Returns:
    bool: False for a sensor without evidence.)doc"),
    B::method<&maneuver_score, "get_maneuver_detection_score($self, sensor_id)">(
        R"doc(The maneuver monitor's score for the sensor.

Args:
    sensor_id (str): the sensor identifier (exact match).

Returns:
    float | None: None for a sensor without evidence.)doc"),
    B::method<&reset_maneuver_detector, "reset_maneuver_detector($self)">(
        "Forgets the maneuver evidence of every sensor."),
    B::getter<&epoch>("epoch", "Epoch of the current filter state, or None before the first step."),
    B::getter<&last_step>("last_step", "The last processed step, or None before the first step."),
    B::getter<&residuals>("residuals",
                          "Residuals of the stored observations against the current estimate (those that could be "
                          "formed), or [] before the first step."),
    B::getter<&covariance>(
        "covariance",
        "The current equinoctial covariance, symmetrised, tagged CovarianceType.Equinoctial ([a, af, ag, chi, psi, "
        "L], then drag and SRP when estimated)."),
    B::getter<&current_estimate>(
        "current_estimate",
        "The current estimate as a Satellite: TEME Cartesian state with the covariance mapped from equinoctial."),
    B::getter<&get_analytic_jacobian>(
        "analytic_jacobian",
        "True (the default) builds the measurement Jacobian analytically, False by finite differences."),
    B::setter<&set_analytic_jacobian>(
        "analytic_jacobian",
        "True (the default) builds the measurement Jacobian analytically, False by finite differences."),
};

// Puts the shared settings first and this filter's own entries after them. It is a vector filled
// at load time, not a constant table, so it must stay below kOwnItems: objects in one source file
// are initialised in the order in which they are defined.
const std::vector<ClassItem> kItems =
    join_class_items({FilterSettingsItems<ExtendedKalmanFilter>::shared(), kOwnItems});

}  // namespace estimation_extended_kalman_filter_local
}  // namespace

// Reads the joined list on the first call and keeps the finished spec from then on. That first
// call must come after the load-time initialisation of this file, since kItems has no content
// before it.
const ClassTypeSpec& ClassInfo<estimation::ExtendedKalmanFilter>::spec() {
    static const ClassTypeSpec spec = Bind<estimation::ExtendedKalmanFilter>::spec(
        R"doc(An extended Kalman filter of an orbit, observation by observation.

The internal state is equinoctial: [a, af, ag, chi, psi, L], with the drag (B*) and SRP (A/m) coefficients appended when estimated. The mean is carried between observations by the a priori's own propagator, the covariance by the two-body transition matrix of the elements; updates are in Joseph form with an optional chi-square gate.

`current_estimate` reports an inertial TEME Cartesian state for the Satellite contract, mapping the covariance by the equinoctial Jacobian on read; `covariance` reports the unmapped equinoctial matrix tagged CovarianceType.Equinoctial.

Args:
    observations (Sequence[Observation]): the observations, copied in the given order.
    a_priori (Satellite): the a priori, copied; it needs a Cartesian state.)doc",
        estimation_extended_kalman_filter_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
