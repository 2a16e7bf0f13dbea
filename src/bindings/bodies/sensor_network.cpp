// SensorNetwork: a container of sensor hosts. Every host is stored as a private deep copy and every
// read copies again, so neither the caller's objects nor the lists handed out reach the network.
#include <string>
#include <utility>
#include <vector>

#include "bindings/bodies/ground_station_class.hpp"
#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/bodies/sensor_network_class.hpp"
#include "bindings/bodies/sensor_scheduling_context_class.hpp"
#include "bindings/events/sensor_schedule/scheduling_classes.hpp"
#include "bindings/events/sensor_schedule/sensor_schedule.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/errors.hpp"
#include "bindings/time/time_classes.hpp"
#include "events/sensor_schedule/sensor_scheduling_run.hpp"

namespace velunor::bindings {

// A scheduling call that failed: the run's text (ValueError), or a conversion of the result that
// could not allocate its objects (the internal error).
struct ScheduleFailure {
    // Message given to the Python exception as it stands; the code that builds the failure fills
    // it from the error of the step that failed.
    std::string text;
    // Selects the exception type. In the functions below it is true for one case, a finished
    // schedule that could not be converted into Python objects; bad input, preparation, lowering
    // and run errors leave it false.
    bool internal = false;
};

// Lets the scheduling functions below return ScheduleFailure as their error type. The
// specialization has to be declared before the first use that would instantiate ErrorConversion
// for this type, so keep it above the bindings in kItems.
template <>
struct ErrorConversion<ScheduleFailure> {
    // Sets a Python exception and therefore needs the interpreter lock. The scheduling functions
    // hold their AllowThreads as a local, which is gone once they have returned the failure.
    static void raise_error(const ScheduleFailure& failure) {
        if (failure.internal) {
            raise_internal_error(failure.text);
        } else {
            raise(PyExc_ValueError, failure.text);
        }
    }
};

namespace {
namespace bodies_sensor_network_local {

using bodies::GroundStation;
using bodies::Satellite;
using bodies::SensorNetwork;

SensorNetwork make() { return SensorNetwork{}; }

// No id is compared here, so adding one station twice stores two entries. If it hosts a sensor,
// the shared sensor id comes to light only when a scheduling or preparation call refuses the
// network.
void add_ground_station(SensorNetwork& network, const GroundStation& ground_station) {
    network.ground_stations.push_back(ground_station);
}

void add_observer_satellite(SensorNetwork& network, const Satellite& observer_satellite) {
    // Satellites are duplicated through clone() here and in observer_satellites, whereas a
    // GroundStation goes through its copy constructor. Keep the clone when changing this line,
    // since the network must not share state with the caller's satellite.
    network.observer_satellites.push_back(observer_satellite.clone());
}

// Returning by value copies the whole vector on each read. In Python,
// network.ground_stations.append(x) therefore changes a list that is then dropped; a station gets
// into the network through add_ground_station.
std::vector<GroundStation> ground_stations(const SensorNetwork& network) { return network.ground_stations; }

// Serves two callers: the Python attribute of the same name and copy_network, which relies on it
// for the clones of its private copy. The order of insertion is kept.
std::vector<Satellite> observer_satellites(const SensorNetwork& network) {
    std::vector<Satellite> copies;
    // The final size is known, so one allocation is enough and no clone has to be moved while the
    // vector grows.
    copies.reserve(network.observer_satellites.size());
    for (const Satellite& satellite : network.observer_satellites) copies.push_back(satellite.clone());
    return copies;
}

using bodies::SensorSchedulingContext;
using events::sensor_schedule::SensorSchedule;
using events::sensor_schedule::SensorSchedulingOptions;
using events::sensor_schedule::SensorTaskRequest;
using time::ModifiedJulianDate;

// A private deep copy for a run without the interpreter lock.
SensorNetwork copy_network(const SensorNetwork& network) {
    // Built member by member, so a new member of SensorNetwork must be added here as well;
    // otherwise the runs would see its default value instead of the caller's.
    SensorNetwork copy;
    copy.ground_stations = network.ground_stations;
    copy.observer_satellites = observer_satellites(network);
    return copy;
}

// Returns a plain string as its error, not a ScheduleFailure, because nothing is converted into a
// schedule record on this path. The requests arrive by value, so the work without the lock reads
// this call's own list.
Result<SensorSchedulingContext, std::string> prepare_scheduling_context(const SensorNetwork& network,
                                                                        std::vector<SensorTaskRequest> requests,
                                                                        const ModifiedJulianDate& start,
                                                                        const ModifiedJulianDate& end) {
    // The copy must be taken while the lock is still held, because it reads the caller's network,
    // which another Python thread could change as soon as the lock is gone. The scheduling
    // functions below keep the same order.
    SensorNetwork copy = copy_network(network);
    // Declared after the copy and so destroyed before it: the lock is back by the time the copied
    // hosts are freed.
    AllowThreads released;
    return bodies::prepare_scheduling_core(copy, requests, start, end);
}

// The run over a context, the failed targets marked, the result converted; without the lock.
Result<SensorScheduleRecord, ScheduleFailure> run_and_convert(const SensorNetwork& network,
                                                              const SensorSchedulingContext& context,
                                                              const std::vector<SensorTaskRequest>& requests,
                                                              const SensorSchedulingOptions& options,
                                                              events::sensor_schedule::CustodyProbeTable probes = {},
                                                              bool effect_path = false) {
    // The two defaulted arguments tell the paths apart: plain demand comes with an empty probe
    // table and effect_path false, effect demand with the probes from lowering and true. The
    // probes are moved on, as they are not needed here again.
    auto schedule = events::sensor_schedule::schedule_requests(network, context, requests, options,
                                                               std::move(probes), effect_path);
    if (!schedule) return Err{ScheduleFailure{std::move(schedule).error(), false}};
    // Targets that preparation had to leave out are known to the context, not to the finished
    // schedule, so their tasks get their reason in this step. It has to come before the
    // conversion, which moves the schedule away.
    events::sensor_schedule::mark_ephemeris_failures(*schedule, context.skipped_target_ids);
    auto record = schedule_into_python(std::move(*schedule));
    // The plan itself succeeded and only its conversion failed, so this is the one failure marked
    // internal; the caller's input is not to blame and no ValueError is raised.
    if (!record) return Err{ScheduleFailure{std::move(record).error(), true}};
    return std::move(*record);
}

// Prepares a context and uses it for this one run. For several runs over the same targets and
// horizon, prepare_scheduling_context with schedule_with_context does the propagation once.
Result<SensorScheduleRecord, ScheduleFailure> schedule(const SensorNetwork& network,
                                                       std::vector<SensorTaskRequest> requests,
                                                       const ModifiedJulianDate& start, const ModifiedJulianDate& end,
                                                       const SensorSchedulingOptions& options) {
    SensorNetwork copy = copy_network(network);
    AllowThreads released;
    // The context is a local that outlives run_and_convert, which takes it by reference.
    // Preparation and planning both read the same private copy, so they see the same hosts even if
    // the caller adds one meanwhile.
    auto context = bodies::prepare_scheduling_core(copy, requests, start, end);
    // Must come before *context is used: a failed preparation holds no context. Its text becomes a
    // ValueError.
    if (!context) return Err{ScheduleFailure{std::move(context).error(), false}};
    return run_and_convert(copy, *context, requests, options);
}

// Takes no start or end, because the horizon is the one stored in the context. Targets skipped
// when that context was prepared are marked in this run too, through run_and_convert.
Result<SensorScheduleRecord, ScheduleFailure> schedule_with_context(const SensorNetwork& network,
                                                                    const SensorSchedulingContext& context,
                                                                    std::vector<SensorTaskRequest> requests,
                                                                    const SensorSchedulingOptions& options) {
    SensorNetwork copy = copy_network(network);
    AllowThreads released;
    return run_and_convert(copy, context, requests, options);
}

using events::sensor_schedule::SDAEffectRequest;

// Every effect request checked, the first failure raised.
Status<ScheduleFailure> validate_effects(const std::vector<SDAEffectRequest>& effects) {
    // Stops at the first effect that fails and returns its text alone, so with two bad requests
    // the second shows up only after the first is corrected. An empty list passes.
    for (const SDAEffectRequest& effect : effects) {
        if (auto valid = events::sensor_schedule::validate_effect_request(effect); !valid) {
            return Err{ScheduleFailure{std::move(valid).error(), false}};
        }
    }
    // Unit{} is the success value of a Status, which carries nothing but the error.
    return Unit{};
}

// The effects lowered over the context's horizon, then the run on the effect path.
Result<SensorScheduleRecord, ScheduleFailure> run_effects(const SensorNetwork& network,
                                                          const SensorSchedulingContext& context,
                                                          const std::vector<SDAEffectRequest>& effects,
                                                          const SensorSchedulingOptions& options) {
    // The horizon is read from the context and not passed in, so both effect entry points lower
    // over exactly the span for which the access windows were found.
    auto lowered = events::sensor_schedule::lower_effect_requests(effects, context.start, context.end);
    // The lowering error is a type of its own, not a string, hence display() to get the text for
    // the ValueError.
    if (!lowered) return Err{ScheduleFailure{lowered.error().display(), false}};
    // The requests are passed by reference while the probes are moved out. These are separate
    // members, so the move leaves the requests intact, and lowered lives until the call has
    // returned.
    return run_and_convert(network, context, lowered->requests, options, std::move(lowered->custody_probes), true);
}

// The order is validate, copy, release the lock, prepare, then lower and run. Preparation comes
// before lowering because lowering needs the context's horizon.
Result<SensorScheduleRecord, ScheduleFailure> schedule_effects(const SensorNetwork& network,
                                                               std::vector<SDAEffectRequest> effects,
                                                               const ModifiedJulianDate& start,
                                                               const ModifiedJulianDate& end,
                                                               const SensorSchedulingOptions& options) {
    // Runs before the network is copied or anything is propagated, so a bad effect costs little
    // and is reported ahead of other errors: with a negative mission_value and an end before
    // start, the ValueError is about the effect.
    if (auto valid = validate_effects(effects); !valid) return Err{std::move(valid).error()};
    SensorNetwork copy = copy_network(network);
    AllowThreads released;
    // Preparation reads only the targets.
    std::vector<SensorTaskRequest> targets(effects.size());
    // Fills in the satellite and leaves the other members at their defaults. These requests serve
    // preparation alone; the run gets the ones that lowering makes from the effects. Two effects
    // on one satellite give two entries here, as repeated targets in a plain request list would.
    for (std::size_t i = 0; i < effects.size(); ++i) targets[i].satellite = effects[i].satellite;
    auto context = bodies::prepare_scheduling_core(copy, targets, start, end);
    if (!context) return Err{ScheduleFailure{std::move(context).error(), false}};
    return run_effects(copy, *context, effects, options);
}

// Like schedule_effects without the preparation: the effects are still validated first and the
// network still copied under the lock, then the run uses the given context and its horizon.
Result<SensorScheduleRecord, ScheduleFailure> schedule_effects_with_context(const SensorNetwork& network,
                                                                            const SensorSchedulingContext& context,
                                                                            std::vector<SDAEffectRequest> effects,
                                                                            const SensorSchedulingOptions& options) {
    if (auto valid = validate_effects(effects); !valid) return Err{std::move(valid).error()};
    SensorNetwork copy = copy_network(network);
    AllowThreads released;
    return run_effects(copy, context, effects, options);
}

using B = Bind<SensorNetwork>;
// The signature texts follow the parameter order of the bound functions, with $self for the
// network; the context variants take the context first. The two host lists are bound to functions
// that return copies and have no setter, so the add methods are the way to put a host in.
const ClassItem kItems[] = {
    B::constructor<&make, "()">(),
    B::method<&add_ground_station, "add_ground_station($self, ground_station)">(
        R"doc(Appends a copy of a ground station, its position and every hosted sensor included.

Stations accumulate in insertion order. Later changes to `ground_station` do not reach the network.

Args:
    ground_station (GroundStation): the station to copy.)doc"),
    B::method<&add_observer_satellite, "add_observer_satellite($self, observer_satellite)">(
        R"doc(Appends a copy of a satellite as an orbiting sensor host, its hosted sensors included.

Observer satellites accumulate in insertion order. Later changes to `observer_satellite` do not reach the network.

Args:
    observer_satellite (Satellite): the satellite to copy.

Raises:
    RuntimeError: "Already mutably borrowed" when another thread is changing a Satellite passed here at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc"),
    B::method<&prepare_scheduling_context, "prepare_scheduling_context($self, requests, start, end)">(
        R"doc(Propagates the targets of `requests` and the observer satellites over [start, end] and finds the access windows of every (sensor, target) pair.

Only the target satellite of each request is read; the result serves any number of `schedule_with_context` calls with other demand on the same targets. A target that cannot be propagated is left out, and its tasks are later reported unscheduled with "target ephemeris propagation failed".

The access windows are found on a 60-second sample grid from `start`, each edge refined between its two samples; the grid is not made finer, so a window that opens and closes between two samples (shorter than the 60 s step, such as a target up and sunlit for half a minute) can be missed, and a task whose only window it was reads "no feasible access window".

Args:
    requests (list[SensorTaskRequest]): the demand whose targets to prepare.
    start (ModifiedJulianDate): start of the horizon.
    end (ModifiedJulianDate): end of the horizon, at most 366 days after `start`.

Returns:
    SensorSchedulingContext: the captured propagation and access windows.

Raises:
    ValueError: `end` is before `start`, the horizon is longer than 366 days, two sensors of the network share an id, or an observer satellite, the shared sampling or a site's ephemeris cannot be built.)doc"),
    B::method<&schedule, "schedule($self, requests, start, end, options)">(
        R"doc(Plans the network's sensors against `requests` over [start, end].

The same as `schedule_with_context(prepare_scheduling_context(requests, start, end), requests, options)`. Access windows shorter than the 60 s sample step can be missed (see `prepare_scheduling_context`).

A Sample or Dwell with a revisit interval R is asked for at the anchors `start`, `start` + R, ...: occurrence 0 may be placed anywhere in the horizon; every later occurrence i is placed with its look starting at or after `start` + i·R and ending by the next anchor, or is reported unscheduled with the reason that stopped it ("no feasible access window" when the target is not in view of an allowed sensor in that interval, "cadence revisit exceeds available sensor capacity" when it is but the sensors' time is taken, and for every revisit on a network without sensors).

Args:
    requests (list[SensorTaskRequest]): the demand, in priority-band and weight order as the scheduler sorts it.
    start (ModifiedJulianDate): start of the horizon.
    end (ModifiedJulianDate): end of the horizon, at most 366 days after `start`.
    options (SensorSchedulingOptions): the scheduler's knobs.

Returns:
    SensorSchedule: the looks per sensor in roster order, the unplaced tasks with their reasons and one achieved-effect report per lowered request.

Raises:
    ValueError: an invalid horizon, two sensors of the network sharing an id, a preparation failure, an option this scheduler does not support, or work past the run's bounds (more than 100000 look-sensor pairs, the same over all effect-weighted chains, or a backfill spacing that leaves room for more than 5000 looks; see SensorSchedulingOptions).)doc"),
    B::method<&schedule_with_context, "schedule_with_context($self, context, requests, options)">(
        R"doc(Plans the network's sensors against `requests` over the horizon of a prepared context.

Nothing is propagated: the targets and access windows come from `context`, which must have been prepared from this network. A target the context does not know finds no access window.

Args:
    context (SensorSchedulingContext): the prepared horizon.
    requests (list[SensorTaskRequest]): the demand.
    options (SensorSchedulingOptions): the scheduler's knobs.

Returns:
    SensorSchedule: as `schedule` returns it.

Raises:
    ValueError: two sensors of the network sharing an id, an option this scheduler does not support, or work past the run's bounds (more than 100000 look-sensor pairs, the same over all effect-weighted chains, or a backfill spacing that leaves room for more than 5000 looks; see SensorSchedulingOptions).)doc"),
    B::method<&schedule_effects, "schedule_effects($self, effects, start, end, options)">(
        R"doc(Plans the network's sensors against effect-based demand over [start, end].

Every effect request is validated first; the horizon is then checked and the targets prepared as `schedule` does. Each effect is lowered into its looks (Custody cadences follow the target's covariance), same-target demand that one look covers is merged, and after a first solve the soft demand that other committed looks already cover is pruned and the freed time offered to the rest in a second solve, kept only when it achieves more. Pruned demand is reported unscheduled with "demand already covered by credited looks" and credited by the look that covers it.

Args:
    effects (list[SDAEffectRequest]): the effect demand.
    start (ModifiedJulianDate): start of the horizon.
    end (ModifiedJulianDate): end of the horizon, at most 366 days after `start`.
    options (SensorSchedulingOptions): the scheduler's knobs.

Returns:
    SensorSchedule: the looks, the unplaced tasks and one achieved-effect report per lowered request, credits of every kind included.

Raises:
    ValueError: an effect request outside its domain (a negative mission_value set after construction included), an invalid horizon, two sensors of the network sharing an id, a preparation failure, an option this scheduler does not support, work past the run's bounds (more than 100000 look-sensor pairs, the same over all effect-weighted chains, or a backfill spacing that leaves room for more than 5000 looks; see SensorSchedulingOptions), or epochs of different time systems without the conversion tables.)doc"),
    B::method<&schedule_effects_with_context, "schedule_effects_with_context($self, context, effects, options)">(
        R"doc(Plans the network's sensors against effect-based demand over the horizon of a prepared context.

As `schedule_effects`, with the targets and access windows taken from `context`.

Args:
    context (SensorSchedulingContext): the prepared horizon.
    effects (list[SDAEffectRequest]): the effect demand.
    options (SensorSchedulingOptions): the scheduler's knobs.

Returns:
    SensorSchedule: as `schedule_effects` returns it.

Raises:
    ValueError: an effect request outside its domain, two sensors of the network sharing an id, an option this scheduler does not support, work past the run's bounds (more than 100000 look-sensor pairs, the same over all effect-weighted chains, or a backfill spacing that leaves room for more than 5000 looks; see SensorSchedulingOptions), or epochs of different time systems without the conversion tables.)doc"),
    B::attribute<&ground_stations>("ground_stations", "Fixed terrestrial sensor sites, in insertion order."),
    B::attribute<&observer_satellites>("observer_satellites",
                                       "Orbiting sensor hosts (observer satellites), in insertion order."),
};

}  // namespace bodies_sensor_network_local
}  // namespace

// Built on the first call and kept for the life of the program, so each caller gets a reference to
// the same spec.
const ClassTypeSpec& ClassInfo<bodies_sensor_network_local::SensorNetwork>::spec() {
    static const ClassTypeSpec spec = Bind<bodies_sensor_network_local::SensorNetwork>::spec(
        R"doc(The sensor hosts of an operator, gathered to schedule against: fixed ground stations and orbiting observer satellites, each with its own sensors.

A pure container: hosts are stored as private deep copies in insertion order and every property read copies them again. Nothing is removed or reordered. Adding a host checks no id; scheduling keys its timelines, windows and results on sensor ids, so every scheduling method (and prepare_scheduling_context) refuses a network in which two sensors, on one host or on two, share an id, naming it. Target ids are not checked.)doc",
        bodies_sensor_network_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
