// AdaptiveOrbitEstimator: the Python face of the adaptive orbit estimator. Processing an
// observation, the back-propagation residuals, the current estimate and the closure RMS release
// the interpreter lock while the estimator stays borrowed (exclusively to process, shared to read);
// the settings and the filter tuning run under the lock.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/enums/estimation_filter_mode.hpp"
#include "bindings/estimation/adaptive_orbit_estimator_class.hpp"
#include "bindings/estimation/filter_record_classes.hpp"
#include "bindings/estimation/filter_settings_classes.hpp"
#include "bindings/estimation/observation_class.hpp"
#include "bindings/estimation/observation_residual_class.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace estimation_adaptive_orbit_estimator_local {

using estimation::AdaptiveOrbitEstimator;
using estimation::Observation;
namespace ae = estimation::adaptive_estimator;

// Adapts the estimator's free functions and public fields to Python methods and properties. The
// recovery thresholds are plain fields, and most of their setters bring a value into range first,
// so a bad threshold is altered rather than refused. Observations enter one at a time through
// process_observation, and the read-only getters then report the mode, newest step and last
// recovery it left behind. Until a first observation has been processed there is no epoch, step or
// current estimate to read. The item table ties each function to its Python name, and spec() hands
// that table to the class.
Result<AdaptiveOrbitEstimator, std::string> make(const bodies::Satellite& a_priori,
                                                 std::vector<Observation> a_priori_observations) {
    // The vector belongs to this call, so it is moved on without a second copy. Creation can fail,
    // for instance when the seed has no Cartesian state, which is why the constructor returns a
    // Result instead of the estimator itself.
    return ae::create(a_priori, std::move(a_priori_observations));
}

Result<bool, std::string> process_observation(AdaptiveOrbitEstimator& e, const Observation& observation) {
    // The copy is taken while the interpreter lock is still held. After the release another Python
    // thread may run and change the caller's observation, so the filter has to read a private
    // copy. The order of the two locals matters at the end as well: they are destroyed in reverse,
    // so the lock is taken back before the copy goes away.
    const Observation copy = observation;
    AllowThreads allow;
    return ae::process_observation(e, copy);
}

void set_process_noise(AdaptiveOrbitEstimator& e, const estimation::ProcessNoise& process_noise) {
    ae::set_process_noise(e, process_noise);
}
void set_smoothing_lag(AdaptiveOrbitEstimator& e, time::TimeSpan lag) { ae::set_smoothing_lag(e, lag); }
void set_adaptive_process_noise(AdaptiveOrbitEstimator& e, bool enabled) { ae::set_adaptive_process_noise(e, enabled); }
// An empty optional is how Python's None arrives, and it is passed on as it is to switch gating
// off. Unlike most of the recovery thresholds below, the value is not clamped here.
void set_gate(AdaptiveOrbitEstimator& e, std::optional<double> value) { ae::set_innovation_gate_chi_squared(e, value); }

Result<std::vector<estimation::ObservationResidual>, std::string> back_propagation_residuals(
    const AdaptiveOrbitEstimator& e) {
    // The lock is released only for the computation. The guard ends with this function, so the
    // lock is held again by the time the returned vector is turned into Python objects.
    AllowThreads allow;
    return ae::back_propagation_residuals(e);
}

// ---- settings: clamped on the way in ----
std::uint64_t at_least_one(std::uint64_t value) { return value == 0 ? 1 : value; }
// The test asks whether the length is above zero rather than whether it is negative, so a length
// that compares false for any reason, NaN included, also falls back to the default span. A span of
// -5 s becomes TimeSpan{}, while 5 s is returned unchanged.
time::TimeSpan non_negative(time::TimeSpan span) { return ae::span_seconds(span) > 0.0 ? span : time::TimeSpan{}; }

std::uint64_t get_recovery_trigger(const AdaptiveOrbitEstimator& e) { return e.recovery_trigger; }
// Assigning 0 stores 1 and assigning 3 stores 3, so reading the property back can give a different
// number from the one written. Only the threshold changes: the current run of rejections and the
// mode are left as they are.
void set_recovery_trigger(AdaptiveOrbitEstimator& e, std::uint64_t v) { e.recovery_trigger = at_least_one(v); }
std::uint64_t get_escalation(const AdaptiveOrbitEstimator& e) { return e.escalation_rejections; }
void set_escalation(AdaptiveOrbitEstimator& e, std::uint64_t v) { e.escalation_rejections = at_least_one(v); }
std::uint64_t get_promotion(const AdaptiveOrbitEstimator& e) { return e.promotion_accepts; }
void set_promotion(AdaptiveOrbitEstimator& e, std::uint64_t v) { e.promotion_accepts = at_least_one(v); }
double get_inflation(const AdaptiveOrbitEstimator& e) { return e.inflation_factor; }
// The comparison is written so that NaN, which compares false with everything, ends up as 1.0;
// std::max(v, 1.0) would let it through. The floor matters because a multiplier below 1 would
// shrink the covariance instead of inflating it: 0.5 is stored as 1.0, and 2.5 stays 2.5.
void set_inflation(AdaptiveOrbitEstimator& e, double v) { e.inflation_factor = v >= 1.0 ? v : 1.0; }
double get_gate_ceiling(const AdaptiveOrbitEstimator& e) { return e.plausibility_gate; }
// NaN and negative values both fail the test and become 0.0. As the gated quantity is a squared
// distance, 0.0 is the tightest ceiling possible, so a bad value makes the gate stricter and never
// wider.
void set_gate_ceiling(AdaptiveOrbitEstimator& e, double v) { e.plausibility_gate = v >= 0.0 ? v : 0.0; }
double get_delta_v(const AdaptiveOrbitEstimator& e) { return e.maximum_candidate_delta_v; }
// Handled like the plausibility gate: -0.2 and NaN are both stored as 0.0, while 0.05 is kept and
// means 0.05 km/s.
void set_delta_v(AdaptiveOrbitEstimator& e, double v) { e.maximum_candidate_delta_v = v >= 0.0 ? v : 0.0; }
std::uint64_t get_failing_inflations(const AdaptiveOrbitEstimator& e) { return e.maximum_failing_inflations; }
// Not passed through at_least_one, because 0 has a meaning of its own here: an empty budget, which
// turns inflation off while Failing.
void set_failing_inflations(AdaptiveOrbitEstimator& e, std::uint64_t v) { e.maximum_failing_inflations = v; }
time::TimeSpan get_trigger_span(const AdaptiveOrbitEstimator& e) { return e.minimum_trigger_span; }
// A stored zero sets no minimum duration, so the time condition no longer holds a rejection run
// back and the count in recovery_trigger is left to decide.
void set_trigger_span(AdaptiveOrbitEstimator& e, time::TimeSpan v) { e.minimum_trigger_span = non_negative(v); }
time::TimeSpan get_retry_span(const AdaptiveOrbitEstimator& e) { return e.minimum_heavy_retry_span; }
// Zero removes the waiting time between heavy searches while Failing, so any negative span given
// here means no wait rather than an error.
void set_retry_span(AdaptiveOrbitEstimator& e, time::TimeSpan v) { e.minimum_heavy_retry_span = non_negative(v); }

// ---- read-only state ----
std::optional<std::string> get_strategy(const AdaptiveOrbitEstimator& e) {
    // The field stays empty until a recovery candidate has been adopted, so it has to be tested
    // before it is dereferenced below. The label is then copied into a string that the result
    // owns.
    if (!e.last_recovery_strategy) return std::nullopt;
    return std::string(estimation::recovery_candidates::strategy_label(*e.last_recovery_strategy));
}
std::optional<std::uint64_t> get_recovered(const AdaptiveOrbitEstimator& e) {
    // The counter is a plain number that holds something even when nothing has been adopted, so
    // the strategy field decides whether it means anything. Without this test Python would read a
    // number where there was no recovery. It also keeps the two last_recovery properties None or
    // set together.
    if (!e.last_recovery_strategy) return std::nullopt;
    return e.last_recovery_observations_recovered;
}
bool get_has_converged(const AdaptiveOrbitEstimator& e) { return e.has_converged; }
estimation::EstimationFilterMode get_mode(const AdaptiveOrbitEstimator& e) { return e.mode; }
std::uint64_t get_rejections(const AdaptiveOrbitEstimator& e) { return e.consecutive_rejections; }
std::optional<estimation::FilterStepResult> get_last_step(const AdaptiveOrbitEstimator& e) { return ae::last_step(e); }
std::uint64_t get_a_priori_count(const AdaptiveOrbitEstimator& e) { return e.a_priori_observations.size(); }
std::optional<time::ModifiedJulianDate> get_epoch(const AdaptiveOrbitEstimator& e) { return ae::epoch(e); }
// Before the first processed observation this returns an error, which Python sees as ValueError,
// whereas epoch gives None in the same state. Code that only wants to know whether an estimate
// exists can therefore test epoch first.
Result<bodies::Satellite, std::string> get_current_estimate(const AdaptiveOrbitEstimator& e) {
    AllowThreads allow;
    return ae::current_estimate(e);
}
// The nested result keeps three outcomes apart: an error when the residuals cannot be formed, an
// empty optional when there is nothing to measure, and a number otherwise. Python sees them as
// ValueError, None and a float, so a None must not be taken for a failed computation.
Result<std::optional<double>, std::string> get_clos_rms(const AdaptiveOrbitEstimator& e) {
    AllowThreads allow;
    return ae::back_propagation_clos_rms(e);
}

using B = Bind<AdaptiveOrbitEstimator>;
// A writable setting takes two entries, a getter and a setter, and both must spell the same
// property name. State that belongs to the filter, such as mode, last_step and
// consecutive_rejections, has a getter entry only. The clamping rules are repeated in the property
// texts, so a changed limit in a setter above needs its text here changed too.
const ClassItem kItems[] = {
    B::constructor<&make, "(a_priori, a_priori_observations)">(),
    B::method<&process_observation, "process_observation($self, observation)">(
        R"doc(Feeds one observation to the filter and updates the mode, recovering when the gate locks the filter out.

Args:
    observation (Observation): the observation (copied).

Returns:
    bool: whether the filter's innovation gate accepted this observation; a recovery it triggered does not change
    the answer.

Raises:
    ValueError: when the observation is earlier than the filter's epoch (the message names both epochs) or the filter cannot process it; the estimator is left as it was.)doc"),
    B::method<&set_process_noise, "set_process_noise($self, process_noise)">(
        R"doc(Replaces the filter's process-noise model.

Args:
    process_noise (ProcessNoise): the new model (copied).)doc"),
    B::method<&set_smoothing_lag, "set_smoothing_lag($self, lag)">(
        R"doc(Sets the filter's fixed smoothing lag.

Args:
    lag (TimeSpan): stored unchanged; zero disables smoothing.)doc"),
    B::method<&set_adaptive_process_noise, "set_adaptive_process_noise($self, enabled)">(
        R"doc(Switches the filter's adaptive process noise.

The process-noise scale returns to 1 and the adaptive window empties; enabling also sets the measurement-noise
scale to 1.

Args:
    enabled (bool): the switch.)doc"),
    B::method<&set_gate, "set_innovation_gate_chi_squared($self, value)">(
        R"doc(Sets the filter's normalized-innovation-squared gate.

Args:
    value (float | None): the chi-square ceiling, stored unchanged; None disables gating (every observation the
    filter can process is accepted, and no recovery starts).)doc"),
    B::method<&back_propagation_residuals, "back_propagation_residuals($self)">(
        R"doc(Residuals of the a-priori observations against the current estimate.

Before the first processed observation the a-priori satellite stands in for the estimate.

Returns:
    list[ObservationResidual]: one per a-priori observation, empty when none were given.

Raises:
    ValueError: when the estimate or a residual cannot be formed.)doc"),
    B::getter<&get_recovery_trigger>("recovery_trigger",
                                     "Consecutive rejections that trigger recovery; 0 is stored as 1."),
    B::setter<&set_recovery_trigger>("recovery_trigger"),
    B::getter<&get_escalation>(
        "escalation_rejections",
        "Further consecutive rejections while Recovering before escalation to Failing; 0 is stored as 1."),
    B::setter<&set_escalation>("escalation_rejections"),
    B::getter<&get_promotion>("promotion_accepts",
                              "Consecutive accepts that promote Recovering or Failing to Nominal; 0 is stored as 1."),
    B::setter<&set_promotion>("promotion_accepts"),
    B::getter<&get_inflation>("inflation_factor",
                              "Covariance multiplier of one inflation step; below 1 or NaN is stored as 1."),
    B::setter<&set_inflation>("inflation_factor"),
    B::getter<&get_gate_ceiling>(
        "plausibility_gate",
        "Mahalanobis-squared ceiling for a plain batch candidate; below 0 or NaN is stored as 0."),
    B::setter<&set_gate_ceiling>("plausibility_gate"),
    B::getter<&get_delta_v>("maximum_candidate_delta_v",
                            "Delta-v magnitude ceiling of a maneuver candidate [km/s]; below 0 or NaN is stored as 0."),
    B::setter<&set_delta_v>("maximum_candidate_delta_v"),
    B::getter<&get_failing_inflations>("maximum_failing_inflations",
                                       "Inflation budget per Failing episode; 0 disables inflation while Failing."),
    B::setter<&set_failing_inflations>("maximum_failing_inflations"),
    B::getter<&get_trigger_span>(
        "minimum_trigger_span",
        "Minimum duration a rejection run must cover before it triggers; a non-positive span is stored as zero."),
    B::setter<&set_trigger_span>("minimum_trigger_span"),
    B::getter<&get_retry_span>(
        "minimum_heavy_retry_span",
        "Minimum time between heavy searches while Failing; a non-positive span is stored as zero."),
    B::setter<&set_retry_span>("minimum_heavy_retry_span"),
    B::getter<&get_strategy>(
        "last_recovery_strategy",
        R"doc(Strategy of the last adopted candidate ("bls", "maneuver", "cold-bls" or "cold-maneuver"), or None.)doc"),
    B::getter<&get_recovered>("last_recovery_observations_recovered",
                              "Observations the last adopted candidate brought within the gate, or None."),
    B::getter<&get_has_converged>("has_converged",
                                  "Whether the filter has established a trusted fit; never goes back to False."),
    B::getter<&get_mode>("mode", "The operating mode (EstimationFilterMode)."),
    B::getter<&get_rejections>("consecutive_rejections", "Rejections since the last accepted observation or adoption."),
    B::getter<&get_last_step>("last_step", "The filter's newest step record, or None before the first update."),
    B::getter<&get_a_priori_count>("a_priori_observation_count", "The number of a-priori observations."),
    B::getter<&get_current_estimate>(
        "current_estimate",
        R"doc(The filter's current estimate: a TEME Cartesian state with its covariance.

Raises:
    ValueError: before the first processed observation.)doc"),
    B::getter<&get_epoch>("epoch", "The filter's current epoch, or None before the first processed observation."),
    B::getter<&get_clos_rms>(
        "back_propagation_clos_rms",
        R"doc(RMS [km] of the cross-line-of-sight closures of the a-priori observations against the current estimate.

None without a-priori observations or when none constrains position; memoised per filter state.

Raises:
    ValueError: when the residuals cannot be formed.)doc"),
};

}  // namespace estimation_adaptive_orbit_estimator_local
}  // namespace

const ClassTypeSpec& ClassInfo<estimation::AdaptiveOrbitEstimator>::spec() {
    // A function-local static is initialised on the first call and only once, even if several
    // threads arrive together, so every caller gets a reference to the same spec. The table has
    // static storage as well and stays valid for as long as the spec does.
    static const ClassTypeSpec spec = Bind<estimation::AdaptiveOrbitEstimator>::spec(
        R"doc(Self-relaxing sequential orbit estimator: an unscented Kalman filter recovering itself by batch re-fits.

Observations are fed one at a time. From the run of gate accepts and rejects the estimator keeps a mode (Nominal,
Recovering, Failing). While it has no trusted fit, a sustained rejection run triggers a batch least-squares re-fit over
the past arc and the observations seen so far; once converged, a rejection run first inflates the filter covariance,
then runs a heavy search whose batch candidates are gated for plausibility, replayed through a fresh filter and the
best adopted. Without an innovation gate (``set_innovation_gate_chi_squared``) every observation is accepted.

Args:
    a_priori (Satellite): the seed; must carry a Cartesian state.
    a_priori_observations (list[Observation]): the past arc, used by cold re-fits and back-propagation.)doc",
        estimation_adaptive_orbit_estimator_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
