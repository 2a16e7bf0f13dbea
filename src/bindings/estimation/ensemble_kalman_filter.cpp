// EnsembleKalmanFilter: the Python face of the stochastic ensemble Kalman filter. Runs, forecasts
// and the two estimate getters release the interpreter lock while the filter is borrowed
// (exclusively for the methods, shared for the getters); an ensemble too large for memory raises
// MemoryError, every other failure ValueError with the core's text.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/estimation/covariance_classes.hpp"
#include "bindings/estimation/ensemble_kalman_filter_class.hpp"
#include "bindings/estimation/filter_settings_classes.hpp"
#include "bindings/estimation/observation_class.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {

// Chooses the Python exception for errors of the ensemble core. The specialisation has to stand
// before the item table below, because the bindings there use it for this error type, and C++ does
// not allow a template to be specialised after it has been implicitly instantiated for the same
// type.
template <>
struct ErrorConversion<estimation::EnsembleFilterError> {
    // Only the flag decides the exception type; the core's text is used in both cases.
    static void raise_error(const estimation::EnsembleFilterError& error) {
        raise(error.out_of_memory ? PyExc_MemoryError : PyExc_ValueError, error.text);
    }
};

namespace {
namespace estimation_ensemble_kalman_filter_local {

using estimation::EnsembleFilterError;
using estimation::EnsembleKalmanFilterCore;
using estimation::Observation;
namespace enkf = estimation::ensemble_kalman_filter;

// Creates the filter from observations it takes over and a clone of the a priori, so the filter
// does not hold on to the caller's Satellite.
Result<EnsembleKalmanFilterCore, std::string> make(std::vector<Observation> observations,
                                                   const bodies::Satellite& a_priori) {
    // The a priori is tested before it is cloned, so a Satellite without a Cartesian state is
    // refused at construction and not at the first prior draw. The message is the core's own
    // constant, which keeps the wording in one place.
    if (!a_priori.cartesian_state) return Err{std::string(enkf::kNoCartesianState)};
    return enkf::create(std::move(observations), a_priori.clone());
}

// The filter is used in place, not copied, while other Python threads run. That depends on the
// exclusive borrow held for a non-const reference: another thread cannot read or change the filter
// until the run is over.
Result<bodies::Satellite, EnsembleFilterError> solve(EnsembleKalmanFilterCore& f) {
    AllowThreads allow;
    return enkf::solve(f);
}

// Has two separate kinds of negative outcome. False means that the gate rejected the observation,
// which is a normal result; a failure travels in the error and becomes an exception.
Result<bool, EnsembleFilterError> process_observation(EnsembleKalmanFilterCore& f, const Observation& observation) {
    // The borrow covers the filter but the observation is a Python object of its own, so it is
    // copied while the lock is still held. Moving this line below the guard would read it while
    // other threads may be running.
    const Observation copy = observation;
    AllowThreads allow;
    return enkf::process_observation(f, copy);
}

// The epoch arrives by value, so there is nothing to copy before the lock is released. Success
// carries no value, only the changed state of the filter.
Status<EnsembleFilterError> advance_to_epoch(EnsembleKalmanFilterCore& f, time::ModifiedJulianDate epoch) {
    AllowThreads allow;
    return enkf::forecast(f, epoch);
}

// This setter and the two after it only store their value; nothing is recomputed, and an ensemble
// that already exists is left as it is. The noise model is not checked here, so one of the wrong
// dimension is accepted now and reported by a later forecast.
void set_process_noise(EnsembleKalmanFilterCore& f, const estimation::ProcessNoise& noise) { f.process_noise = noise; }
// An empty optional switches the gate off. That differs from a gate of 0, which is stored as a
// real threshold. No range is checked.
void set_gate(EnsembleKalmanFilterCore& f, std::optional<double> gate) { f.innovation_gate_chi_squared = gate; }
// The value multiplies standard deviations, so a scale of 2 makes the noise covariance four times
// as large.
void set_scale(EnsembleKalmanFilterCore& f, double scale) { f.measurement_noise_scale = scale; }

std::uint64_t get_ensemble_size(const EnsembleKalmanFilterCore& f) { return f.ensemble_size; }
// At least two members are kept because one member alone has no spread to form a sample covariance
// from: 0 and 1 become 2, while 2 and above are stored unchanged. Since this sets only the number,
// reading the property back may give a different value from the one assigned.
void set_ensemble_size(EnsembleKalmanFilterCore& f, std::uint64_t value) { f.ensemble_size = value < 2 ? 2 : value; }
std::uint64_t get_seed(const EnsembleKalmanFilterCore& f) { return f.seed; }
// Every 64-bit value is accepted, zero included. Storing a seed does not redraw the current
// ensemble.
void set_seed(EnsembleKalmanFilterCore& f, std::uint64_t value) { f.seed = value; }
double get_inflation(const EnsembleKalmanFilterCore& f) { return f.inflation; }
// Values above 1 are kept; 1 and below, and NaN, mean no inflation.
void set_inflation(EnsembleKalmanFilterCore& f, double value) { f.inflation = value > 1.0 ? value : 1.0; }

// Works on the filter itself without the lock, which the shared borrow allows: other readers may
// run at the same time, but a method that changes the filter may not. Before the first forecast
// there is no ensemble, and the core's error is returned.
Result<bodies::Satellite, std::string> current_estimate(const EnsembleKalmanFilterCore& f) {
    AllowThreads allow;
    return enkf::current_estimate(f);
}

// Uses the same shared borrow as current_estimate. Its error is a plain string, so it does not
// pass through the conversion above that can raise MemoryError.
Result<estimation::CovarianceMatrix, std::string> covariance(const EnsembleKalmanFilterCore& f) {
    AllowThreads allow;
    return enkf::covariance(f);
}

// This getter and those after it read stored fields under the lock. An empty optional reaches
// Python as None, so they can be read on a new filter without raising.
std::optional<time::ModifiedJulianDate> epoch(const EnsembleKalmanFilterCore& f) { return f.epoch; }
// Has three states: None before any update, False when the gate rejected the latest one, True when
// it was assimilated. Test for None first, since both None and False count as false in Python.
std::optional<bool> last_update_accepted(const EnsembleKalmanFilterCore& f) { return f.last_update_accepted; }
std::optional<double> last_chi_squared(const EnsembleKalmanFilterCore& f) { return f.last_innovation_chi_squared; }
std::optional<std::uint64_t> last_dimension(const EnsembleKalmanFilterCore& f) { return f.last_measurement_dimension; }
// The id list is copied on each read, so a list fetched earlier does not grow as the filter goes
// on.
std::vector<std::string> accepted_ids(const EnsembleKalmanFilterCore& f) { return f.accepted_observation_ids; }
std::vector<std::string> rejected_ids(const EnsembleKalmanFilterCore& f) { return f.rejected_observation_ids; }

// The texts for the writable properties are constants because each is given twice, to the getter
// and to the setter, and the two must agree.
constexpr const char* kEnsembleSizeDoc =
    "Number of members drawn at the next prior draw (default 100); values below 2 are stored as 2.";
constexpr const char* kSeedDoc = "Base seed of every random draw step (default 5003019001474147684).";
constexpr const char* kInflationDoc =
    "Multiplicative inflation of the forecast spread about the ensemble mean; values not above 1.0, and NaN, are "
    "stored as 1.0 (no inflation).";

using B = Bind<EnsembleKalmanFilterCore>;
// A getter and a setter with the same name form one writable property. Process noise, gate and
// noise scale are set through methods instead and have no getter here, so Python cannot read them
// back. Note that current_estimate and covariance can raise on plain attribute access, while epoch
// and the last-update values give None.
const ClassItem kItems[] = {
    B::constructor<&make, "(observations, a_priori)">(),
    B::method<&solve, "solve($self)">(R"doc(Runs the filter from the a priori over every stored observation.

The observations are converted to TEME and processed in epoch order, after the ensemble, the draw
counter, the id lists and the last-update values are reset; two runs with equal settings are equal
bit for bit.

Returns:
    Satellite: the ensemble mean at the last observation, with the ensemble covariance (TEME).

Raises:
    ValueError: when there is no observation, or a step fails.
    MemoryError: when the ensemble cannot be held in memory.)doc"),
    B::method<&process_observation, "process_observation($self, observation)">(
        R"doc(Forecasts the ensemble to the observation's epoch and assimilates the observation.

The observation is not stored; the prior ensemble is drawn first when there is none. Observations must come in time order: one earlier than the ensemble's epoch is refused (one at the same epoch is taken); solve sorts the stored observations instead.

Args:
    observation (Observation): the observation.

Returns:
    bool: whether the innovation gate accepted it.

Raises:
    ValueError: when the observation is earlier than the ensemble's epoch (the message names both epochs), or the forecast or the update fails; the ensemble is then as it was.
    MemoryError: when the ensemble cannot be held in memory.)doc"),
    B::method<&advance_to_epoch, "advance_to_epoch($self, epoch)">(
        R"doc(Forecasts the ensemble to an epoch, with process noise and inflation.

Args:
    epoch (ModifiedJulianDate): the target epoch.

Raises:
    ValueError: when the forecast fails; the ensemble is then as it was.
    MemoryError: when the ensemble cannot be held in memory.)doc"),
    B::method<&set_process_noise, "set_process_noise($self, process_noise)">(
        R"doc(Replaces the process-noise model; its dimension (6) is checked at the next forecast step.

Args:
    process_noise (ProcessNoise): the new model (copied).)doc"),
    B::method<&set_gate, "set_innovation_gate_chi_squared($self, gate)">(
        R"doc(Sets the chi-squared gate on the normalized innovation squared of the mean innovation.

Args:
    gate (float | None): the threshold; None accepts every observation.)doc"),
    B::method<&set_scale, "set_measurement_noise_scale($self, scale)">(
        R"doc(Sets the standard-deviation multiplier of the sensor noise; the noise covariance scales by its square.

Args:
    scale (float): the multiplier, stored unchanged.)doc"),
    B::getter<&get_ensemble_size>("ensemble_size", kEnsembleSizeDoc),
    B::setter<&set_ensemble_size>("ensemble_size", kEnsembleSizeDoc),
    B::getter<&get_seed>("seed", kSeedDoc),
    B::setter<&set_seed>("seed", kSeedDoc),
    B::getter<&get_inflation>("inflation", kInflationDoc),
    B::setter<&set_inflation>("inflation", kInflationDoc),
    B::getter<&current_estimate>(
        "current_estimate",
        R"doc(The ensemble mean as a TEME Cartesian state at the ensemble epoch, with the ensemble covariance.

Raises:
    ValueError: "filter has not processed any observation" before the first forecast.)doc"),
    B::getter<&covariance>(
        "covariance",
        R"doc(The ensemble sample covariance over [x, y, z, vx, vy, vz] (km, km/s), tagged Inertial(TEME).

Raises:
    ValueError: "filter has not processed any observation" before the first forecast.)doc"),
    B::getter<&epoch>("epoch", "Epoch of the ensemble, or None before the first forecast."),
    B::getter<&last_update_accepted>("last_update_accepted",
                                     "Gate outcome of the latest update, or None before any update."),
    B::getter<&last_chi_squared>(
        "last_innovation_chi_squared",
        "Normalized innovation squared of the latest update's mean innovation, or None before any update."),
    B::getter<&last_dimension>("last_measurement_dimension",
                               "Measurement dimension of the latest update, or None before any update."),
    B::getter<&accepted_ids>("accepted_observation_ids", "Ids of the assimilated observations, in processing order."),
    B::getter<&rejected_ids>("rejected_observation_ids",
                             "Ids of the observations the gate rejected, in processing order."),
};

}  // namespace estimation_ensemble_kalman_filter_local
}  // namespace

// Joins the class text with the item table. The table is named through its inner namespace, which
// keeps short names such as make, solve and kItems apart from those of other bindings even when
// several sources are compiled as one unit.
const ClassTypeSpec& ClassInfo<estimation::EnsembleKalmanFilterCore>::spec() {
    static const ClassTypeSpec spec = Bind<estimation::EnsembleKalmanFilterCore>::spec(
        R"doc(Stochastic ensemble Kalman filter for sequential orbit determination.

The state distribution is an equally weighted ensemble of Cartesian TEME members [x, y, z, vx, vy, vz]
(km, km/s), drawn from the a priori (its covariance, or 0.5 km and 5e-5 km/s per axis without one),
propagated member by member without Jacobians, perturbed by process noise and inflated in each
forecast, and updated with perturbed observations through a gain formed in equinoctial elements.
Every random draw comes from SplitMix64 streams of ``seed``, so results are reproducible bit for
bit whatever the number of threads.

Args:
    observations (list[Observation]): the observations ``solve`` processes (copied).
    a_priori (Satellite): the seed of the prior ensemble; must carry a Cartesian state.)doc",
        estimation_ensemble_kalman_filter_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
