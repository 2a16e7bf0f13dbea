// UnscentedKalmanFilter: the Python face of the unscented filter. Runs and smoothing release the
// interpreter lock while the filter is borrowed (exclusively for solve and process_observation,
// shared for the smoothers and the current estimate); every member that changes what the cached
// estimate depends on empties the cache first.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/estimation/covariance_classes.hpp"
#include "bindings/estimation/filter_record_classes.hpp"
#include "bindings/estimation/filter_settings_classes.hpp"
#include "bindings/estimation/filter_settings_items.hpp"
#include "bindings/estimation/observation_class.hpp"
#include "bindings/estimation/observation_residual_class.hpp"
#include "bindings/estimation/unscented_filter_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"
#include "core/thread_pool.hpp"
#include "estimation/kalman/equinoctial_state.hpp"
#include "estimation/observation_residual.hpp"

namespace velunor::bindings {
namespace {
namespace estimation_unscented_kalman_filter_local {

using estimation::FilterResult;
using estimation::FilterStepResult;
using estimation::Observation;
using estimation::ObservationResidual;
using estimation::SigmaPointParameters;
using estimation::UnscentedKalmanFilter;
namespace ukf = estimation::unscented_kalman_filter;
namespace kc = estimation::kalman_common;

Result<UnscentedKalmanFilter, std::string> make(std::vector<Observation> observations,
                                                const bodies::Satellite& a_priori) {
    // The observations were passed by value and can be moved, but the satellite is only borrowed
    // for this call, so the filter is given a clone to keep as its seed.
    return ukf::create(std::move(observations), a_priori.clone());
}

// Other Python threads can run during the solve. The exclusive borrow on f, not the interpreter
// lock, is what keeps them from reading or changing a half-finished run.
Result<FilterResult, std::string> solve(UnscentedKalmanFilter& f) {
    AllowThreads allow;
    return ukf::solve(f);
}

Result<bool, std::string> process_observation(UnscentedKalmanFilter& f, const Observation& observation) {
    // This copy must come before the lock is released. The reference points into an object that
    // Python owns, and another thread could change it while the step runs. The filter needs no
    // such copy because it is borrowed exclusively.
    const Observation copy = observation;
    AllowThreads allow;
    // There are three outcomes to tell apart: true when the gate accepted the observation, false
    // when the step ran but the gate turned it down, and an error when the step could not be done.
    // A false is therefore not a failure.
    return ukf::process_observation(f, copy);
}

// One smoothing pass yields every state, and each is then mapped to a satellite in the same order.
// Any failure discards the whole list, so a caller never gets a result with gaps and can rely on
// index i being the i-th processed observation.
Result<std::vector<bodies::Satellite>, std::string> smooth(const UnscentedKalmanFilter& f) {
    AllowThreads allow;
    auto states = ukf::rts_smooth(f);
    if (!states) return Err(std::move(states).error());
    std::vector<bodies::Satellite> out;
    out.reserve(states->size());
    for (const auto& state : *states) {
        // The filter is passed along with the state because the state vector alone does not make a
        // satellite; the conversion also draws on what f holds.
        auto satellite = ukf::estimate_from_state(f, state);
        if (!satellite) return Err(std::move(satellite).error());
        out.push_back(std::move(*satellite));
    }
    return out;
}

// Smoothing runs once and the residuals are then formed in parallel from its states. Each smoothed
// state is already at its observation's epoch, so nothing is propagated here, unlike in residuals,
// which carries a single estimate to every epoch.
Result<std::vector<ObservationResidual>, std::string> smoothed_residuals(const UnscentedKalmanFilter& f) {
    AllowThreads allow;
    auto states = ukf::rts_smooth(f);
    if (!states) return Err(std::move(states).error());
    const auto& observations = f.core.observations;
    // States and observations are paired purely by index below, so unequal lengths would pair the
    // wrong items or read past the end of the observations. With 5 states and 6 observations the
    // call stops here and reports both counts.
    if (states->size() != observations.size()) {
        return Err("smoothed-state count " + std::to_string(states->size()) + " does not match observation count " +
                   std::to_string(observations.size()));
    }
    // One residual per pair on the pool, in index order; once a pair fails the rest are skipped
    // and the lowest failing index reports.
    std::vector<std::optional<Result<ObservationResidual, std::string>>> results(states->size());
    // Relaxed ordering is enough because the flag only saves work and passes no data between
    // threads. The results are read after parallel_for has returned, not on the strength of this
    // flag.
    std::atomic<bool> failed{false};
    // Each index writes only its own slot of results, which was sized beforehand, so the workers
    // need no lock. The captures by reference rely on parallel_for not returning until the work is
    // finished.
    core::parallel_for(states->size(), [&](std::size_t i) {
        if (failed.load(std::memory_order_relaxed)) return;
        const auto& state = (*states)[i];
        // The filter's states are equinoctial, while a residual is formed against a Cartesian
        // state, so each vector is converted at its own epoch first. A failed conversion is stored
        // in the slot like any other result, because a worker cannot return from the outer
        // function.
        auto cartesian = kc::equinoctial_to_cartesian_vector(state.state_vector, state.epoch, kc::kMu);
        if (!cartesian) {
            results[i].emplace(Err(std::move(cartesian).error()));
        } else {
            results[i].emplace(estimation::observation_residual::from_observation(
                observations[i], kc::cartesian_state_from_vector(*cartesian, state.epoch)));
        }
        if (!results[i]->ok()) failed.store(true, std::memory_order_relaxed);
    });
    std::vector<ObservationResidual> out;
    out.reserve(results.size());
    // An empty slot means that its index was skipped, which happens only after another index has
    // failed. The loop steps over empty slots and returns at the first stored error, so with slot
    // 1 empty and slot 2 failed it reports slot 2.
    for (auto& r : results) {
        if (r && !r->ok()) return Err(std::move(*r).error());
    }
    // Reaching this line proves that every slot is filled and holds a value, which the double
    // dereference needs: the first star opens the optional, the second the Result. Merging this
    // loop into the one above would lose that guarantee.
    for (auto& r : results) out.push_back(std::move(**r));
    return out;
}

// Epochs compared as (days, nanoseconds, time-system order), no conversion between systems.
bool epoch_less(const time::ModifiedJulianDate& a, const time::ModifiedJulianDate& b) {
    // The tuple compares days first, then nanoseconds, and the time system only breaks a tie. Day
    // 60000 with 5 ns comes before day 60000 with 7 ns whatever their systems are, so the order is
    // chronological only among epochs of one system.
    return std::tuple(a.days, a.nanoseconds, static_cast<int>(a.time_system)) <
           std::tuple(b.days, b.nanoseconds, static_cast<int>(b.time_system));
}

// A copy primed with the past-arc observations of [seed − lag, seed], in epoch order; an
// observation that fails is left out. The filter itself is not touched.
UnscentedKalmanFilter with_a_priori_observations(const UnscentedKalmanFilter& f,
                                                 std::vector<Observation> a_priori_observations) {
    AllowThreads allow;
    // The copy takes over the filter's run state as well. If that state is already later than the
    // past-arc epochs, process_observation refuses them as out of order and they are left out, so
    // priming is meant for a filter that has not yet run past its seed.
    UnscentedKalmanFilter copy = f;
    const auto& lag = f.core.smoothing_lag;
    // The lag in seconds serves only for the sign test below. A lag of 5 days and 0 ns gives
    // 432000 s, which is 120 h.
    const double seconds = static_cast<double>(lag.days) * 86400.0 + static_cast<double>(lag.nanoseconds) / 1e9;
    // A zero or negative lag leaves no window, and without a Cartesian a priori there is no seed
    // epoch to measure from. In both cases the caller still gets a usable copy, just not a primed
    // one.
    if (!(seconds > 0.0) || !f.core.a_priori.cartesian_state) return copy;
    const time::ModifiedJulianDate seed = f.core.a_priori.cartesian_state->epoch;
    const time::ModifiedJulianDate start = seed - lag;
    std::vector<Observation> kept;
    for (auto& o : a_priori_observations) {
        const auto& e = o.topocentric_state.epoch;
        // The two negated comparisons mean start <= e <= seed. With a seed at day 60100 and a lag
        // of 5 days, observations at exactly 60095 and 60100 are kept and one a nanosecond outside
        // is dropped. Moving out of the list is fine since the vector belongs to this call.
        if (!epoch_less(e, start) && !epoch_less(seed, e)) kept.push_back(std::move(o));
    }
    // Sorting is required because process_observation refuses an observation earlier than the
    // current epoch, so unsorted input would lose items. The stable sort keeps the caller's order
    // for equal epochs, which are accepted one after the other.
    std::stable_sort(kept.begin(), kept.end(), [](const Observation& a, const Observation& b) {
        return epoch_less(a.topocentric_state.epoch, b.topocentric_state.epoch);
    });
    // Both the gate's verdict and any error are dropped on purpose. A failed observation is not
    // stored, so the loop can carry on with the next one.
    for (const auto& o : kept) (void)ukf::process_observation(copy, o);
    return copy;
}

void set_process_noise(UnscentedKalmanFilter& f, const estimation::ProcessNoise& noise) {
    // An estimate cached under the old noise model would otherwise still be handed out by
    // current_estimate after the change. The same reason holds for the other setters that clear
    // the cache.
    f.clear_cached_result();
    f.core.process_noise = noise;
}

Status<std::string> inflate_covariance(UnscentedKalmanFilter& f, double factor) {
    // The check comes before the cache is cleared, so a refused factor leaves even the cached
    // estimate in place.
    if (auto ok = check_value<ValueRule::Positive>("factor", factor); !ok) return ok;
    f.clear_cached_result();
    // The factor scales variances, not standard deviations: 4 doubles every standard deviation,
    // and 0.25 halves it.
    kc::inflate_covariance(f.core, factor);
    return Unit{};
}

// Returns a copy, so changing the returned object has no effect on the filter until it is passed
// to set_sigma_parameters.
SigmaPointParameters get_sigma_parameters(const UnscentedKalmanFilter& f) { return f.sigma_parameters; }

void set_sigma_parameters(UnscentedKalmanFilter& f, const SigmaPointParameters& params) {
    f.clear_cached_result();
    f.sigma_parameters = params;
}

Status<std::string> set_adaptive_process_noise_parameters(UnscentedKalmanFilter& f, std::uint64_t window,
                                                          double scale_min, double scale_max, double ewma) {
    // The scale limits and the exponent are checked together before the first write, so the filter
    // never ends up with some new values and some old ones.
    if (auto ok = check_adaptive_parameters(scale_min, scale_max, ewma); !ok) return ok;
    f.clear_cached_result();
    // The window counts observations to average over, and an average over none is undefined, so 0
    // becomes 1; a window of 7 is stored as 7.
    f.core.adaptive_window = window == 0 ? 1 : window;
    f.core.adaptive_scale_min = scale_min;
    f.core.adaptive_scale_max = scale_max;
    f.core.adaptive_ewma = ewma;
    return Unit{};
}

bool get_maneuver_detected(const UnscentedKalmanFilter& f, std::string sensor_id) {
    return kc::maneuver_detected(f.core.maneuver_monitor, sensor_id);
}

// None and a score of 0.0 mean different things: the first says that the monitor has no evidence
// from this sensor, the second that it has evidence which scores zero.
std::optional<double> get_maneuver_detection_score(const UnscentedKalmanFilter& f, std::string sensor_id) {
    return kc::maneuver_detection_score(f.core.maneuver_monitor, sensor_id);
}

// The cached estimate is left alone because it does not depend on the maneuver evidence.
// Afterwards each sensor scores None until new evidence comes in.
void reset_maneuver_detector(UnscentedKalmanFilter& f) { f.core.maneuver_monitor.clear(); }

std::optional<time::ModifiedJulianDate> epoch(const UnscentedKalmanFilter& f) {
    if (!f.core.current_state) return std::nullopt;
    return f.core.current_state->epoch;
}

std::optional<FilterStepResult> last_step(const UnscentedKalmanFilter& f) {
    // Calling back() on an empty vector is undefined behaviour, so the case before any step must
    // be caught first.
    if (f.core.steps.empty()) return std::nullopt;
    return f.core.steps.back();
}

// The forward-filtered estimate against every stored observation; what fails is left out.
std::vector<ObservationResidual> residuals(const UnscentedKalmanFilter& f) {
    std::vector<ObservationResidual> out;
    // A filter that has not run gives an empty list instead of an error, and so does an estimate
    // that cannot be formed. An empty result therefore does not prove that there are no stored
    // observations.
    if (!f.core.current_state) return out;
    auto estimate = ukf::estimate_from_state(f, *f.core.current_state);
    if (!estimate) return out;
    for (const auto& o : f.core.observations) {
        // The one estimate from the latest step is carried to each observation's epoch, in TEME,
        // the frame in which observations are stored. Failures are skipped, so 10 observations
        // with one failure give 9 residuals, and positions in the list need not match those in the
        // observations.
        auto state = estimate->get_state_at_epoch(o.topocentric_state.epoch, core::ReferenceFrame::TEME);
        if (!state) continue;
        auto residual = estimation::observation_residual::from_observation(o, *state);
        if (residual) out.push_back(std::move(*residual));
    }
    return out;
}

// Reading this property can set off a fixed-lag smoothing pass, which is why a plain getter
// releases the interpreter lock.
Result<bodies::Satellite, std::string> current_estimate(const UnscentedKalmanFilter& f) {
    AllowThreads allow;
    return ukf::current_estimate(f);
}

Result<estimation::CovarianceMatrix, std::string> covariance(const UnscentedKalmanFilter& f) {
    // The lambda is called on the spot and exists to limit the guard's scope: the lock is released
    // for the smoothing only and is held again for the error return and the matrix work below.
    Result<estimation::FilterState, std::string> state = [&] {
        AllowThreads allow;
        return ukf::current_estimate_state(f);
    }();
    if (!state) return Err(std::move(state).error());
    // Rounding can leave mirrored entries slightly different, and averaging with the transpose
    // makes them equal: 2.0 and 2.2 both become 2.1, while the diagonal keeps its values.
    const estimation::FilterMatrix symmetric = 0.5 * (state->covariance + state->covariance.transpose());
    return estimation::CovarianceMatrix{kc::to_dense_matrix(symmetric), estimation::CovarianceType::equinoctial()};
}

using B = Bind<UnscentedKalmanFilter>;
// These are the entries bound in this file alone; the settings shared with other filters are
// joined in below. Methods that take a lock or a cached result into account must be changed in the
// functions above, since the table only names them.
const ClassItem kOwnItems[] = {
    B::constructor<&make, "(observations, a_priori)">(),
    B::method<&solve, "solve($self)">(R"doc(Runs the filter from the a priori over every stored observation.

The observations are processed in epoch order (converted to TEME); the previous run's history is
cleared first.

Returns:
    FilterResult: one step per observation and the final state.

Raises:
    ValueError: when there is no observation, or a step fails.)doc"),
    B::method<&process_observation, "process_observation($self, observation)">(
        R"doc(Processes one more observation on the running filter, seeding it from the a priori first when it has no state.

Observations must come in time order: one earlier than the filter's current epoch is refused (one at the same epoch is taken); solve sorts the stored observations instead.

Args:
    observation (Observation): the observation; stored (in TEME) when its step succeeds.

Returns:
    bool: whether the innovation gate accepted it.

Raises:
    ValueError: when the observation is earlier than the filter's epoch (the message names both epochs) or cannot be processed; nothing is stored then.)doc"),
    B::method<&smooth, "smooth($self)">(R"doc(Runs the Rauch-Tung-Striebel smoother over the whole processed arc.

Returns:
    list[Satellite]: one smoothed estimate per processed observation, in processing order, each a TEME
    Cartesian state with its covariance mapped from the equinoctial elements.

Raises:
    ValueError: when no observation has been processed or a predicted covariance is singular.)doc"),
    B::method<&smoothed_residuals, "smoothed_residuals($self)">(
        R"doc(Residuals of every stored observation against the smoothed state at its own epoch, computed in one parallel pass.

Prefer it to a loop of ``get_residual`` calls.

Returns:
    list[ObservationResidual]: one residual per stored observation, aligned with ``smooth``.

Raises:
    ValueError: when smoothing fails, a residual cannot be formed, or the stored observations are not the ones the
    steps processed ("smoothed-state count {} does not match observation count {}").)doc"),
    B::method<&with_a_priori_observations, "with_a_priori_observations($self, a_priori_observations)">(
        R"doc(Returns an independent copy of the filter primed with recent past-arc observations.

The observations whose epochs lie within ``smoothing_lag`` before the a priori's epoch (both ends included) are
processed on the copy in epoch order, so that smoothing reaches across the seed epoch; one that fails to process is
left out. This filter is not changed.

Args:
    a_priori_observations (list[Observation]): the candidate past-arc observations.

Returns:
    UnscentedKalmanFilter: the primed copy.)doc"),
    B::method<&set_process_noise, "set_process_noise($self, process_noise)">(
        R"doc(Replaces the process-noise model.

Its dimension must match the state (6, plus 1 each for drag and SRP when estimated); the next time update checks it.

Args:
    process_noise (ProcessNoise): the new model (copied).)doc"),
    B::method<&inflate_covariance, "inflate_covariance($self, factor)">(
        R"doc(Multiplies the current covariance (and the last step's post-fit covariance) by a factor.

The cheap first tier of filter recovery; a factor above 1 widens the innovation gate for the following updates.

Args:
    factor (float): the multiplier, finite and greater than 0.

Raises:
    ValueError: if factor is not finite and > 0; nothing is changed.)doc"),
    B::method<&get_sigma_parameters, "get_sigma_parameters($self)">("Returns the sigma-point scaling in effect."),
    B::method<&set_sigma_parameters, "set_sigma_parameters($self, params)">(
        R"doc(Replaces the sigma-point scaling.

Args:
    params (SigmaPointParameters): alpha, beta and kappa, stored unchanged.)doc"),
    B::method<&set_adaptive_process_noise_parameters,
              "set_adaptive_process_noise_parameters($self, window, scale_min, scale_max, ewma)">(
        R"doc(Sets the adaptive process-noise parameters.

Args:
    window (int): accepted observations averaged per adaptation; 0 stores 1.
    scale_min (float): the smallest process-noise scale, finite and > 0.
    scale_max (float): the largest process-noise scale, finite, > 0 and not below scale_min.
    ewma (float): the exponent of each adaptation step, finite and >= 0.

Raises:
    ValueError: naming the first value outside its range; nothing is changed.)doc"),
    B::method<&get_maneuver_detected, "get_maneuver_detected($self, sensor_id)">(
        R"doc(Whether the maneuver monitor's score for a sensor has reached the detection threshold (12).

Args:
    sensor_id (str): the sensor identifier, matched exactly.)doc"),
    B::method<&get_maneuver_detection_score, "get_maneuver_detection_score($self, sensor_id)">(
        R"doc(The maneuver monitor's score for a sensor, or None when it has no evidence from it.

Args:
    sensor_id (str): the sensor identifier, matched exactly.)doc"),
    B::method<&reset_maneuver_detector, "reset_maneuver_detector($self)">(
        "Clears the maneuver evidence of every sensor."),
    B::getter<&epoch>("epoch", "Epoch of the latest forward-filtered step, or None before any step."),
    B::getter<&last_step>("last_step", "The record of the last processed observation, or None before any step."),
    B::getter<&residuals>(
        "residuals",
        "Residuals of the stored observations against the forward-filtered estimate; those that cannot be formed are "
        "left out."),
    B::getter<&current_estimate>(
        "current_estimate",
        R"doc(The best orbit at the latest processed observation, as a TEME Cartesian state with its covariance.

With a positive ``smoothing_lag`` it is the fixed-lag smoothed orbit, carried to the latest epoch; otherwise the
forward-filtered one.

Raises:
    ValueError: "filter has not been run" before any step, or when smoothing fails.)doc"),
    B::getter<&covariance>(
        "covariance",
        R"doc(The filter's native equinoctial covariance of the reported estimate.

Fixed-lag smoothed when smoothing is engaged, else forward-filtered; tagged ``CovarianceType.Equinoctial`` over
[a, af, ag, chi, psi, mean_longitude] plus the drag and SRP entries when estimated (km², dimensionless, rad²). The
position and velocity accessors of ``CovarianceMatrix`` refuse it; obtain a Cartesian covariance explicitly with
``to_type`` to an inertial TEME type about the Cartesian state of ``current_estimate``. That conversion is a
first-order Jacobian image whose condition number grows with orbit size (about 3e7 at LEO, 3e9 at GEO).

Raises:
    ValueError: when no state has been produced yet or a smoothing step fails.)doc"),
};

// The three tables are joined at run time, so this vector is filled during start-up, after
// kOwnItems because that stands earlier in the same file. Code in another file's static
// initialisers must not call spec(), as the vector might still be empty then.
const std::vector<ClassItem> kItems = join_class_items(
    {FilterSettingsItems<UnscentedKalmanFilter>::shared(), FilterSettingsItems<UnscentedKalmanFilter>::unscented_only(),
     kOwnItems});

}  // namespace estimation_unscented_kalman_filter_local
}  // namespace

const ClassTypeSpec& ClassInfo<estimation::UnscentedKalmanFilter>::spec() {
    // Built on the first call, by which time kItems must have been filled; later calls return the
    // same object, so items joined afterwards would not show up.
    static const ClassTypeSpec spec = Bind<estimation::UnscentedKalmanFilter>::spec(
        R"doc(Sequential orbit estimator using the Van der Merwe scaled sigma-point (unscented) formulation; the scaling is set with
``set_sigma_parameters``.

The internal state is equinoctial, [a, af, ag, chi, psi, mean_longitude] in km, four dimensionless elements and rad,
optionally extended with the drag and SRP parameters. ``current_estimate`` reports an inertial TEME Cartesian state,
mapping the covariance by the equinoctial Jacobian on read; ``covariance`` reports the unmapped equinoctial matrix
tagged ``CovarianceType.Equinoctial``. By default ``current_estimate`` is fixed-lag smoothed over 120 h.

The seed orbit must have an equinoctial form: elliptic, not at the retrograde limit (inclination of pi), and not
exactly circular and exactly equatorial at once.

Args:
    observations (list[Observation]): the observations a run processes.
    a_priori (Satellite): the seed of every run; must carry a Cartesian state.)doc",
        estimation_unscented_kalman_filter_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
