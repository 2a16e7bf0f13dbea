// InsertionConfig, NewLaunchConfig, LaunchInsertion and insert_onto_orbit of `velunor.events`.
// The configurations are values whose builders return modified copies and check nothing; the
// insertion runs with the interpreter lock released and its result keeps the satellite it made as
// one Python object, whose truth arc becomes one Ephemeris object on the first read.
#include <string>
#include <utility>

#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/elements/elements_classes.hpp"
#include "bindings/elements/ephemeris_object.hpp"
#include "bindings/enums/burn_execution_mode.hpp"
#include "bindings/enums/performance_priority.hpp"
#include "bindings/events/events_classes.hpp"
#include "bindings/events/launch/insertion_classes.hpp"
#include "bindings/glue/once_cell.hpp"
#include "bindings/time/time_classes.hpp"
#include "core/value_checks.hpp"

namespace velunor::bindings {
namespace {
namespace events_launch_insertion_local {

using events::launch::BurnDispersion;
using events::launch::BurnExecutionMode;
using events::launch::InsertionConfig;
using events::launch::NewLaunchConfig;
using Record = LaunchInsertionRecord;

// Shared by both configurations: a copy with one field replaced.
template <class Config, auto Field, class Value>
Config with_field(const Config& config, Value value) {
    // The change goes into a copy and config stays as it was, so one configuration can be the base
    // of several variants. Calls can be chained, since each builder works on the value the
    // previous one returned; a caller that drops the returned value loses the change.
    Config copy = config;
    // Field is a pointer to member fixed at compile time, so the table entries need no function of
    // their own per field. For dispersion the Value type is a std::optional, so passing None
    // overwrites an earlier dispersion with an empty one.
    copy.*Field = std::move(value);
    return copy;
}

// Neither factory takes arguments: a configuration starts from the defaults of its own type and is
// then shaped through the builders.
InsertionConfig make_insertion_config() { return InsertionConfig{}; }
NewLaunchConfig make_new_launch_config() { return NewLaunchConfig{}; }

// NaN would compare as "no gap" and never stage; a negative fraction (always stage) stays allowed.
Result<InsertionConfig, std::string> with_staged_fraction(const InsertionConfig& config, double fraction) {
    // The check has to stand in front of with_field, which stores whatever it receives. Infinity
    // is refused along with NaN, while 0.1, 0 and -1 pass.
    if (auto ok = core::check_finite("fraction", fraction); !ok) return Err{std::move(ok).error()};
    // By the documented meaning, a threshold of 0.1 and a target semi-major axis of 7000 km stage
    // an injection whose axis is 800 km off, a gap of about 0.114. At 600 km off, about 0.086, the
    // gap alone does not stage it, though the distance to the target point still can.
    return with_field<InsertionConfig, &InsertionConfig::staged_energy_gap_fraction, double>(config, fraction);
}

using IC = Bind<InsertionConfig>;
// The energy-gap fraction goes through its own checked function and the other builders go straight
// to with_field, so a zero time span is stored without complaint. Calling with_dispersion without
// an argument removes a dispersion set before. Of the settings, burn_mode is the one this table
// lets Python read back.
const ClassItem kInsertionConfigItems[] = {
    IC::constructor<&make_insertion_config, "()">(),
    IC::method<&with_field<InsertionConfig, &InsertionConfig::settled_tail, time::TimeSpan>,
               "with_settled_tail($self, tail)">(R"doc(Returns a copy with the settled-orbit tail set.

Args:
    tail (TimeSpan): span flown on the reached orbit after the last burn.)doc"),
    IC::method<&with_field<InsertionConfig, &InsertionConfig::ephemeris_step, time::TimeSpan>,
               "with_ephemeris_step($self, step)">(R"doc(Returns a copy with the ephemeris sampling step set.

Args:
    step (TimeSpan): step handed to the ephemeris builder for every arc.)doc"),
    IC::method<&with_staged_fraction,
               "with_staged_energy_gap_fraction($self, fraction)">(
        R"doc(Returns a copy with the staged-mode energy-gap threshold set.

Args:
    fraction (float): relative semi-major-axis gap above which the insertion is staged; a negative value stages every insertion.

Raises:
    ValueError: fraction is not finite.)doc"),
    IC::method<&with_field<InsertionConfig, &InsertionConfig::burn_mode, BurnExecutionMode>,
               "with_burn_mode($self, burn_mode)">(R"doc(Returns a copy using the selected burn execution model.

Args:
    burn_mode (BurnExecutionMode): Finite (5e7 N, 450 s scenario thruster) or Impulsive.)doc"),
    IC::method<&with_field<InsertionConfig, &InsertionConfig::dispersion, std::optional<BurnDispersion>>,
               "with_dispersion($self, dispersion=None)">(
        R"doc(Returns a copy with optional seeded burn-execution dispersion.

Args:
    dispersion (BurnDispersion | None): errors of the mission burns; omitted or None gives nominal burns.)doc"),
    IC::getter<&InsertionConfig::burn_mode>("burn_mode", "The configured burn execution model."),
};

using NC = Bind<NewLaunchConfig>;
// These entries repeat the builder pattern for a separate type, so each names NewLaunchConfig
// members even where InsertionConfig has a field of the same name. Here with_dispersion has no
// default, and None must be passed explicitly. The parking altitude is a height, not a radius: 185
// km stands for an orbit radius of 6563.137 km.
const ClassItem kNewLaunchConfigItems[] = {
    NC::constructor<&make_new_launch_config, "()">(),
    NC::method<&with_field<NewLaunchConfig, &NewLaunchConfig::priority, frames::PerformancePriority>,
               "with_priority($self, priority)">(R"doc(Returns a copy with the ascent-integration priority set.

Args:
    priority (PerformancePriority): fidelity of the guided-ascent integration.)doc"),
    NC::method<&with_field<NewLaunchConfig, &NewLaunchConfig::parking_altitude, double>,
               "with_parking_altitude($self, altitude)">(R"doc(Returns a copy with the parking-orbit altitude set.

Args:
    altitude (float): altitude of the circular parking orbit above 6378.137 km [km].)doc"),
    NC::method<&with_field<NewLaunchConfig, &NewLaunchConfig::settled_tail, time::TimeSpan>,
               "with_settled_tail($self, tail)">(R"doc(Returns a copy with the on-orbit settled tail set.

Args:
    tail (TimeSpan): span flown on the reached orbit after the last insertion burn.)doc"),
    NC::method<&with_field<NewLaunchConfig, &NewLaunchConfig::ephemeris_step, time::TimeSpan>,
               "with_ephemeris_step($self, step)">(R"doc(Returns a copy with the emitted-ephemeris sampling step set.

Args:
    step (TimeSpan): step of the emitted arcs.)doc"),
    NC::method<&with_field<NewLaunchConfig, &NewLaunchConfig::burn_mode, BurnExecutionMode>,
               "with_burn_mode($self, burn_mode)">(R"doc(Returns a copy using the selected insertion-burn execution model.

Args:
    burn_mode (BurnExecutionMode): Finite or Impulsive.)doc"),
    NC::method<&with_field<NewLaunchConfig, &NewLaunchConfig::dispersion, std::optional<BurnDispersion>>,
               "with_dispersion($self, dispersion)">(R"doc(Returns a copy with optional seeded insertion-burn dispersion.

Args:
    dispersion (BurnDispersion | None): errors of the insertion burns; None gives nominal burns.)doc"),
    NC::getter<&NewLaunchConfig::burn_mode>("burn_mode", "The configured insertion-burn execution model."),
};

// The same Satellite object on every read.
PyObject* satellite_of(const Record& insertion) {
    // A getter hands its caller a reference of the caller's own. Without this increment, releasing
    // the returned object would use up the record's reference and could leave the record pointing
    // at a freed satellite.
    Py_IncRef(insertion.satellite.get());
    return insertion.satellite.get();
}

// The truth arc as one Ephemeris object, made on the first successful read. The satellite's
// cached record is shared, not copied; a read that finds it cleared fails and leaves the slot
// empty for a later read.
Result<PyObject*, PythonError> ephemeris_of(const Record& insertion) {
    // The record is const, but constness does not pass through a unique_ptr, so the slot can still
    // be filled here. Keeping the slot on the heap also lets the record be moved, which its mutex
    // and atomic could not be.
    InsertionEphemerisSlot& slot = *insertion.ephemeris;
    // First look without the mutex. The acquire load pairs with the release store below, so a
    // thread that sees the pointer also sees the finished object behind it. Once the slot is
    // filled, reads take this short path.
    PyObject* made = slot.value.load(std::memory_order_acquire);
    if (made == nullptr) {
        // Waiting for the guard while holding the interpreter lock could deadlock: the thread
        // inside this block calls into Python and may need that lock before it can finish and
        // release the guard.
        LockWithoutInterpreter lock(slot.guard);
        // Another thread may have filled the slot between the first look and the lock. Without
        // this second look, two threads that both saw null would each make an object; the later
        // store would overwrite the earlier pointer, leak its reference and give callers two
        // different objects.
        made = slot.value.load(std::memory_order_acquire);
        if (made == nullptr) {
            SharedBorrow<bodies::Satellite> satellite;
            // PythonError carries no message here; it tells the binding that a Python exception is
            // already set. The slot is still null on this path, so the next read tries again.
            if (!satellite.acquire(insertion.satellite.get())) return Err(PythonError{});
            // The arc is held by the satellite and not by the record, so clearing
            // satellite.ephemeris before the first read leaves nothing to wrap. After a successful
            // read the slot has its own object, and clearing the satellite's arc no longer affects
            // this getter.
            if (!satellite.get().ephemeris) {
                raise(PyExc_ValueError,
                      "the insertion's satellite no longer carries its truth arc: `satellite.ephemeris` was cleared "
                      "before `insertion.ephemeris` was first read");
                return Err(PythonError{});
            }
            made = ephemeris_into_python(satellite.get().ephemeris);
            if (made == nullptr) return Err(PythonError{});
            // The store comes after the null check and still under the guard, so the slot goes
            // from empty to a finished object exactly once. It takes over the reference in made,
            // which the slot's destructor releases.
            slot.value.store(made, std::memory_order_release);
        }
    }
    // The slot keeps its reference and the caller gets one more. The first read and all later ones
    // meet here, so both paths count references the same way.
    Py_IncRef(made);
    return made;
}

using LI = Bind<Record>;
// The satellite and the ephemeris go through functions because they must return a shared Python
// object, and the ephemeris read can fail. The other entries read record members directly.
const ClassItem kInsertionItems[] = {
    LI::getter<&satellite_of>("satellite", "The inserted satellite at the settle epoch."),
    LI::getter<&ephemeris_of>("ephemeris", "The continuous truth arc from injection through the settled tail."),
    LI::getter<&Record::injection_epoch>("injection_epoch", "The injection epoch."),
    LI::getter<&Record::transfer_burn_epochs>("transfer_burn_epochs",
                                              "The transfer-burn epochs (empty for a direct-inject trim)."),
    LI::getter<&Record::settle_epoch>("settle_epoch", "The epoch the satellite settles onto the target orbit."),
    LI::getter<&Record::is_staged>("is_staged",
                                   "``True`` for a staged phasing transfer, ``False`` for a direct-inject trim."),
    LI::getter<&Record::burn_durations>("burn_durations", "The burn durations [s]."),
    LI::getter<&Record::propellant_consumed>("propellant_consumed", "The total propellant consumed [kg]."),
};

}  // namespace events_launch_insertion_local
}  // namespace

// Bridges the library's insertion to Python in three steps: compute without the interpreter lock,
// turn a failure into a ValueError, then move the result into a record. The last two steps work
// with Python objects and must stay outside the released section.
Result<LaunchInsertionRecord, PythonError> insert_onto_orbit_entry(
    const elements::CartesianState& injection, const elements::KeplerianElements& target,
    const events_launch_insertion_local::InsertionConfig& config) {
    // The lambda bounds the life of released: it is destroyed as the lambda returns, so the
    // interpreter lock is held again before the result is looked at. Code inside the lambda must
    // not touch Python objects.
    Result<events::launch::LaunchInsertion, events::launch::InsertionError> result = [&] {
        AllowThreads released;
        return events::launch::insert_onto_orbit(injection, target, config);
    }();
    if (!result) {
        // Every error the library returns becomes a ValueError with its display text, so Python
        // code can tell the causes apart by message but not by exception type.
        raise(PyExc_ValueError, result.error().display());
        return Err(PythonError{});
    }
    events::launch::LaunchInsertion& inserted = *result;
    events_launch_insertion_local::Record record;
    // The satellite moves into a new Python object and takes its truth arc along, which is where
    // ephemeris_of later finds it. PyRef::steal takes over the new reference without adding
    // another. After this line inserted.satellite is moved from and must not be read.
    record.satellite = PyRef::steal(into_python<bodies::Satellite>(std::move(inserted.satellite)));
    // Returning here keeps a record with a null satellite from reaching Python; satellite_of and
    // ephemeris_of both use that pointer without testing it.
    if (!record.satellite) return Err(PythonError{});
    // The vectors are moved and the plain values below copied. The ephemeris is not assigned,
    // because the record's member initialiser has already made an empty slot that waits for the
    // first read.
    record.transfer_burn_epochs = std::move(inserted.transfer_burn_epochs);
    record.burn_durations = std::move(inserted.burn_durations);
    record.injection_epoch = inserted.injection_epoch;
    record.settle_epoch = inserted.settle_epoch;
    record.propellant_consumed = inserted.propellant_consumed;
    record.is_staged = inserted.is_staged;
    return record;
}

// A const array at namespace scope is local to its source by default; extern lets the module's
// item table refer to it. In the text, a lead of π − 0.35 is about 2.79 rad or 160 degrees, and
// the perigee limit of 6478.137 km lies 100 km above the 6378.137 km radius from which the parking
// altitude is measured.
extern const char kInsertOntoOrbitDoc[] = R"doc(Inserts an injection state onto a suspected target orbit.

The target point is the target elements' state at the injection epoch (μ = 398600.4418 km³/s², TEME). When the injection lies within 1 km of it and its semi-major axis within the configured fraction of the target's, one trim burn at the injection epoch replaces its velocity by the target's. Otherwise the object coasts until the target point leads it by π − 0.35 rad, burns onto a transfer corrected numerically to reach the target point, and matches the target velocity there. Both modes end with the settled tail. The interpreter lock is released for the whole computation.

Args:
    injection (CartesianState): the injection state, TEME, with velocity.
    target (KeplerianElements): the suspected on-orbit elements.
    config (InsertionConfig): burn model, dispersion, arc step, settled tail and staging threshold.

Returns:
    LaunchInsertion: the inserted satellite, its continuous truth arc, the burn epochs and durations and the propellant consumed.

Raises:
    ValueError: ill-formed injection or target elements, a staged correction that does not converge, a transfer perigee below 6478.137 km, or a failed propagation or burn.)doc";

// Built once, on the first call. The defaults in the docstring are plain text, not read from
// InsertionConfig, so a default changed in the struct has to be changed here too.
const ClassTypeSpec& ClassInfo<events_launch_insertion_local::InsertionConfig>::spec() {
    static const ClassTypeSpec spec = Bind<events_launch_insertion_local::InsertionConfig>::spec(
        R"doc(Configuration for [`insert_onto_orbit`][velunor.events.insert_onto_orbit].

Defaults: no dispersion, a 60 s ephemeris step, a 3600 s settled tail, a staged-energy-gap fraction of 0.1 and finite burns. The builders return modified copies and check nothing.)doc",
        events_launch_insertion_local::kInsertionConfigItems);
    return spec;
}

// The same holds for these defaults, which belong to NewLaunchConfig. The 3600 s tail, 60 s step
// and finite burns are stated in both docstrings, and the two types can change independently.
const ClassTypeSpec& ClassInfo<events_launch_insertion_local::NewLaunchConfig>::spec() {
    static const ClassTypeSpec spec = Bind<events_launch_insertion_local::NewLaunchConfig>::spec(
        R"doc(Configuration of a `new_launch_into_suspected_orbit` scenario.

Defaults: no dispersion, a 185 km parking altitude, a 3600 s settled tail, a 60 s ephemeris step, finite burns and Balanced ascent integration. The builders return modified copies and check nothing.)doc",
        events_launch_insertion_local::kNewLaunchConfigItems);
    return spec;
}

// Record is LaunchInsertionRecord, which Python sees as LaunchInsertion, while in C++ that name
// belongs to the library's own result. The binding exposes the record because it holds the
// satellite as a Python object, and that is what lets each read return the same one.
const ClassTypeSpec& ClassInfo<events_launch_insertion_local::Record>::spec() {
    static const ClassTypeSpec spec = Bind<events_launch_insertion_local::Record>::spec(
        R"doc(The result of [`insert_onto_orbit`][velunor.events.insert_onto_orbit].

`satellite` and `ephemeris` return the same objects on every read; the other getters return new objects.)doc",
        events_launch_insertion_local::kInsertionItems);
    return spec;
}

}  // namespace velunor::bindings
