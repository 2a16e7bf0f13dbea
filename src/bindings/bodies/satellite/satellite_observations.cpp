// Satellite members of observations: the hosted sensors, the truth and simulated observations a
// satellite makes or is the object of, and the residuals and fit statistics of observations
// against it. The computing methods release the interpreter lock: the observation builders keep
// `self` exclusively borrowed (its dispatcher may refresh its caches) and work on a copy of the
// target; the residual methods borrow `self` shared and never change it.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings/bodies/satellite/satellite_items.hpp"
#include "bindings/bodies/sensor_class.hpp"
#include "bindings/bodies/sensor_constraints_class.hpp"
#include "bindings/elements/geodetic_classes.hpp"
#include "bindings/enums/reference_frame.hpp"
#include "bindings/estimation/observation_class.hpp"
#include "bindings/estimation/observation_residual_class.hpp"
#include "bindings/glue/errors.hpp"
#include "bindings/time/time_classes.hpp"
#include "core/log.hpp"
#include "estimation/satellite/residuals.hpp"
#include "objects/satellite/observations.hpp"

namespace velunor::bindings::satellite_items {
namespace {
namespace bodies_satellite_satellite_observations_local {

using bodies::Satellite;
using bodies::Sensor;
using core::ReferenceFrame;
using estimation::Observation;
using estimation::ObservationResidual;
using time::ModifiedJulianDate;

// Target given to the debug message in residuals_per_observation_entry. It is plain text that
// nothing ties to the real namespaces, so renaming one of them leaves the log target as it is.
constexpr std::string_view kLogTarget = "velunor::bindings::bodies::satellite";


// The satellite comes in as a mutable reference because propagating it may refresh its caches. The
// two optional arguments are treated differently: an absent observer is handed on as absent and
// resolved by the core function, while an absent frame is replaced here. A failure leaves as plain
// text, not as a Python exception, because the interpreter lock is not held anywhere in this body.
Result<Observation, std::string> observation_at_epoch_entry(Satellite& satellite, const Sensor& sensor,
                                                            const ModifiedJulianDate& epoch,
                                                            std::optional<elements::GeodeticPosition> observer,
                                                            std::optional<ReferenceFrame> reference_frame) {
    // Declared first so that it spans the whole body. C++ builds the return value before it
    // destroys locals, so even the returned Result is formed without the lock; code added here
    // must not touch Python objects or raise.
    AllowThreads released;
    // TEME stands in for an omitted frame, which matches the None default in the Python signature.
    return bodies::satellite::observation_at_epoch(satellite, sensor, epoch, observer,
                                                   reference_frame.value_or(ReferenceFrame::TEME));
}

// The target copied for the run. The host is held exclusively for the whole call, so a target that
// is the host itself is copied from that hold (the run then refuses the self-observation by id,
// before the sensor lookup) instead of being borrowed a second time, which would fail with the
// borrow error.
Result<Satellite, PythonError> copy_target(const Satellite& host, InstanceArgument<Satellite> target) {
    // This compares object identity, not ids. A different Satellite object that carries the same
    // id goes through the borrow below and is left for the run to refuse.
    if (target.is_receiver(host)) return Satellite(host);
    // Lives until this function returns, so the borrow covers the copying and nothing more. The
    // long computation then holds no borrow on the target, and another thread may change the
    // original without affecting the run.
    SharedBorrow<Satellite> held;
    // The PythonError returned here is an empty marker that carries no text. The exception itself
    // has to be pending in the interpreter already, so this must run with the lock held.
    if (!target.borrow(held)) return Err{PythonError{}};
    // The copy is complete before `held` is destroyed, so no reference into the borrowed object
    // escapes.
    return Satellite(held.get());
}

// A failure of the run, raised as ValueError once the interpreter lock is back.
template <class T>
Result<T, PythonError> raised(Result<T, std::string> outcome) {
    // The outcome is owned by this function, so its value is moved out; for a list of observations
    // that avoids a deep copy.
    if (outcome) return std::move(outcome).value();
    // The exception is set first and the empty marker returned after it. A marker returned with no
    // exception pending would tell the caller of a failure that Python cannot describe.
    raise(PyExc_ValueError, outcome.error());
    return Err{PythonError{}};
}

// Works in three phases: copy the target with the lock held, compute with it released, then turn
// the outcome into a value or an exception with it held again. The sensor id is taken by value, so
// the run reads text that this call owns and not the storage of a Python string.
Result<Observation, PythonError> simulated_observation_entry(Satellite& satellite, std::string sensor_id,
                                                             InstanceArgument<Satellite> target,
                                                             const ModifiedJulianDate& epoch,
                                                             ReferenceFrame reference_frame, std::uint64_t seed) {
    // Has to come before the lock is released, because borrowing the target can fail with a Python
    // exception.
    auto target_copy = copy_target(satellite, target);
    if (!target_copy) return Err{PythonError{}};
    // The lambda is called on the spot and exists to bound the lifetime of `released`. With
    // AllowThreads placed directly in the function body, the final return would call raised()
    // before the lock was back. Capturing by reference is enough, since the lambda ends before any
    // captured local does.
    Result<Observation, std::string> outcome = [&] {
        AllowThreads released;
        // The satellite is the live object and may have its caches refreshed, whereas the target
        // is the private copy.
        return bodies::satellite::simulated_observation_at_epoch(satellite, *target_copy, sensor_id, epoch,
                                                                 reference_frame, seed);
    }();
    // Runs after the lambda has returned, hence with the lock held, as raising ValueError
    // requires.
    return raised(std::move(outcome));
}

// Follows the same three phases as simulated_observation_entry, but for a list. The target is
// copied once for the whole run, so 1000 epochs cost one copy and see one consistent target. No
// frame is accepted here, unlike in the single-epoch call.
Result<std::vector<Observation>, PythonError> simulated_observations_entry(
    Satellite& satellite, std::string sensor_id, InstanceArgument<Satellite> target,
    std::vector<ModifiedJulianDate> epochs, const bodies::SensorConstraints& constraints, std::uint64_t seed) {
    // A failed copy ends the call before any epoch is handled, with the borrow exception pending.
    auto target_copy = copy_target(satellite, target);
    if (!target_copy) return Err{PythonError{}};
    // The Result wraps the whole vector, so the outcome is either a complete list or one error
    // text; there is no way to hand back the observations made before a failure.
    Result<std::vector<Observation>, std::string> outcome = [&] {
        AllowThreads released;
        // One seed serves the whole list. Since the noise is documented to depend on the epoch and
        // not on the position in the list, reordering the epochs should not change the noise drawn
        // for a given one.
        return bodies::satellite::simulated_observations(satellite, *target_copy, sensor_id, epochs, constraints,
                                                         seed);
    }();
    return raised(std::move(outcome));
}

// The const reference matches the shared borrow: several threads may read one satellite at once.
// The observations arrive as an owned vector, so changes to the Python list during the run do not
// reach it. One failure replaces the whole list by an error text; residuals_per_observation_entry
// is the variant that keeps the other scores.
Result<std::vector<ObservationResidual>, std::string> residuals_entry(const Satellite& satellite,
                                                                      std::vector<Observation> observations) {
    // Held to the end of the body, so the error text must travel back as a string and become an
    // exception later.
    AllowThreads released;
    return bodies::satellite::get_residuals(satellite, observations);
}

// A residual without a closure is left out of the mean, not counted as zero. Closures of 3 km and
// 4 km beside one residual without any give sqrt(25 / 2), about 3.54 km; counting the third as
// zero would give 2.89 km.
Result<double, std::string> rms_entry(const Satellite& satellite, std::vector<Observation> observations) {
    AllowThreads released;
    return bodies::satellite::rms(satellite, observations);
}

// Differs from rms_entry in being free of units where noise figures exist. A residual of 0.02 with
// a sigma of 0.01 has weight 10000 and contributes 0.0004 * 10000 = 4, the square of 2 sigma. A
// channel without a noise figure has weight 1 and contributes in its own unit, so mixing both
// kinds affects what the number means.
Result<double, std::string> weighted_rms_entry(const Satellite& satellite, std::vector<Observation> observations) {
    AllowThreads released;
    return bodies::satellite::weighted_rms(satellite, observations);
}

// The return type has no error arm: a failed observation becomes an empty slot and its text goes
// to the log alone.
std::vector<std::optional<ObservationResidual>> residuals_per_observation_entry(
    const Satellite& satellite, std::vector<Observation> observations) {
    // Declared outside the block below so that the results outlive the section that runs without
    // the lock.
    std::vector<Result<ObservationResidual, std::string>> entries;
    {
        // The inner block ends right after the computation, so the logging and the building of the
        // result run with the lock held again.
        AllowThreads released;
        entries = bodies::satellite::get_residuals_per_observation(satellite, observations);
    }
    // Goes by index because an error is matched to its observation by position. This relies on the
    // core function returning its entries in input order and no more of them than there are
    // observations.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i]) continue;
        // Must happen before the next loop, which replaces each error by an empty optional and so
        // drops its text.
        VELUNOR_LOG(log::Level::Debug, kLogTarget, "get_residuals_per_observation: observation {} scored None: {}",
                    observations[i].id, entries[i].error());
    }
    std::vector<std::optional<ObservationResidual>> residuals;
    residuals.reserve(entries.size());
    // Takes a mutable reference so that values can be moved out; `entries` must not be read for
    // its residuals afterwards.
    for (auto& entry : entries) {
        if (entry) {
            residuals.emplace_back(std::move(entry).value());
        } else {
            // The empty slot keeps positions aligned with the input: if the second of three
            // observations fails, the result is [r0, None, r2], not a list of two.
            residuals.emplace_back(std::nullopt);
        }
    }
    return residuals;
}

}  // namespace bodies_satellite_satellite_observations_local
}  // namespace

// The signature text and the entry function have to agree by hand: the names after $self stand for
// the C++ parameters after the satellite, in the same order, and the None defaults fit the two
// std::optional parameters.
ClassItem get_observation_at_epoch() {
    return B::method<&bodies_satellite_satellite_observations_local::observation_at_epoch_entry,
                     "get_observation_at_epoch($self, sensor, epoch, observer=None, reference_frame=None)">(
        R"doc(Returns the noiseless observation of this satellite at an epoch.

The observer is the ground site, or the Earth's centre at rest when none is given. Range and, when the satellite's state has a velocity, range rate are geometric; right ascension and declination are retarded for light time when both states carry a velocity. No angle rates. The sensor is copied into the result and its noise figures are not applied. The satellite keeps its propagation caches; the interpreter lock is released meanwhile.

Args:
    sensor (Sensor): the sensor the observation names.
    epoch (ModifiedJulianDate): the epoch.
    observer (GeodeticPosition | None): the ground site; None for the geocentre.
    reference_frame (ReferenceFrame | None): the frame of the states and angles; None for TEME.

Returns:
    Observation: the observation, with a fresh identifier.

Raises:
    ValueError: when the satellite cannot be propagated or a state cannot be converted.
    RuntimeError: "Already borrowed" when another thread is using the same satellite at that moment (this call changes it and holds it throughout); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

// Here reference_frame has no default, in line with the plain ReferenceFrame parameter of the
// entry; adding None to the text would need an optional there too.
ClassItem get_simulated_observation_at_epoch() {
    return B::method<&bodies_satellite_satellite_observations_local::simulated_observation_entry,
                     "get_simulated_observation_at_epoch($self, sensor_id, target, epoch, reference_frame, seed)">(
        R"doc(Returns what a sensor hosted on this satellite reports of another satellite at an epoch.

The geometry from this satellite to the target, the angles retarded for light time, with zero-mean Gaussian noise on exactly the components whose noise figure the sensor declares (a figure of 0.0 reproduces the truth). The noise depends only on (seed, epoch, sensor id, target id). No constraint is tested. The target is copied first; the interpreter lock is released meanwhile.

Args:
    sensor_id (str): the id of the hosted sensor.
    target (Satellite): the observed satellite.
    epoch (ModifiedJulianDate): the epoch.
    reference_frame (ReferenceFrame): the frame of the states and angles.
    seed (int): unsigned 64-bit seed of the noise.

Returns:
    Observation: the simulated observation, with a fresh identifier.

Raises:
    ValueError: "observer satellite '<id>' cannot observe itself: observer.id == target.id" when the target is this satellite (or another carrying its id), tested before the sensor is looked up; an unknown sensor, a sensor with TDOA or FDOA noise, a declared component the geometry lacks, observer and target at one position (no line of sight), or a propagation failure.
    RuntimeError: "Already borrowed" when another thread is using the same satellite at that moment (this call changes it and holds it throughout); give each thread its own Satellite, or guard a shared one with a lock.
    RuntimeError: "Already mutably borrowed" when another thread is changing a Satellite passed here at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

// The constraints act as a filter, so the result can be shorter than `epochs`, even empty, without
// that being an error. Callers must match results by epoch and not by index.
ClassItem get_simulated_observations() {
    return B::method<&bodies_satellite_satellite_observations_local::simulated_observations_entry,
                     "get_simulated_observations($self, sensor_id, target, epochs, constraints, seed)">(
        R"doc(Returns the simulated observations of another satellite at the epochs that pass the constraints.

The epochs are taken in the given order, in TEME: this satellite is propagated, the target's state is read from its cached ephemeris, epochs that fail the constraints are skipped and the others simulated as by `get_simulated_observation_at_epoch`. Any failure discards the whole list. The interpreter lock is released meanwhile.

Args:
    sensor_id (str): the id of the hosted sensor.
    target (Satellite): the observed satellite, with a cached ephemeris.
    epochs (Sequence[ModifiedJulianDate]): the epochs.
    constraints (SensorConstraints): the gate.
    seed (int): unsigned 64-bit seed of the noise.

Returns:
    list[Observation]: one observation per passing epoch, in the order of `epochs`.

Raises:
    ValueError: as for `get_simulated_observation_at_epoch`, and when the target has no stored state.
    RuntimeError: "Already borrowed" when another thread is using the same satellite at that moment (this call changes it and holds it throughout); give each thread its own Satellite, or guard a shared one with a lock.
    RuntimeError: "Already mutably borrowed" when another thread is changing a Satellite passed here at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

// Results are in input order although evaluation goes by epoch, so the error reported for several
// bad observations need not belong to the first one in the list.
ClassItem get_residuals() {
    return B::method<&bodies_satellite_satellite_observations_local::residuals_entry,
                     "get_residuals($self, observations)">(
        R"doc(Returns the observed-minus-expected residual of every observation against this satellite.

The observations are carried into TEME and evaluated in epoch order: from the satellite's cached ephemeris when it covers them all, from its SGP4-XP or PPT3 propagator, or from a copy of the satellite; the satellite itself is never changed. The interpreter lock is released meanwhile.

Args:
    observations (Sequence[Observation]): the observations.

Returns:
    list[ObservationResidual]: one residual per observation, in input order.

Raises:
    ValueError: with the first state failure in epoch order, else the first residual failure.
    RuntimeError: "Already mutably borrowed" when another thread is changing the same satellite at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

// ValueError is absent from the errors below because the bound entry cannot return a failure,
// whichever observations fail.
ClassItem get_residuals_per_observation() {
    return B::method<&bodies_satellite_satellite_observations_local::residuals_per_observation_entry,
                     "get_residuals_per_observation($self, observations)">(
        R"doc(Returns the residual of every observation scored on its own, None where it fails.

Each observation is carried into TEME and compared with a copy of the satellite propagated to its epoch; a failure leaves None in its slot (logged at DEBUG level) and the others are still scored. The interpreter lock is released meanwhile.

Args:
    observations (Sequence[Observation]): the observations.

Returns:
    list[ObservationResidual | None]: one entry per observation, in input order.

Raises:
    RuntimeError: "Already mutably borrowed" when another thread is changing the same satellite at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

// An empty list is an error and not 0.0, which would read as a perfect fit.
ClassItem get_rms() {
    return B::method<&bodies_satellite_satellite_observations_local::rms_entry, "get_rms($self, observations)">(
        R"doc(Returns the root mean square of the cross-line-of-sight closures of the observations [km].

Residuals without a closure (observations that constrain no position) are left out. The interpreter lock is released meanwhile.

Args:
    observations (Sequence[Observation]): the observations.

Returns:
    float: the RMS [km].

Raises:
    ValueError: for an empty list, a residual failure, or no closure at all.
    RuntimeError: "Already mutably borrowed" when another thread is changing the same satellite at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

// Wrapping keeps a right ascension that crosses zero from counting as a full turn: 0.01 rad
// observed against 6.27 rad expected is a raw difference of -6.26, wrapped to about 0.023.
ClassItem get_weighted_rms() {
    return B::method<&bodies_satellite_satellite_observations_local::weighted_rms_entry,
                     "get_weighted_rms($self, observations)">(
        R"doc(Returns the noise-weighted root mean square of the observations' residuals [number of sigma].

Every measured channel counts with weight 1/sigma² of its sensor's noise figure (1 without one); the right-ascension residual is wrapped into [-pi, pi). The interpreter lock is released meanwhile.

Args:
    observations (Sequence[Observation]): the observations.

Returns:
    float: the weighted RMS.

Raises:
    ValueError: for an empty list, a residual failure, or no weighted measurement.
    RuntimeError: "Already mutably borrowed" when another thread is changing the same satellite at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

}  // namespace velunor::bindings::satellite_items
