// KickTrigger, InjectionEnvelopeConfig, InjectionSample and InjectionEnvelope: the Python faces
// of the injection-envelope records. The trigger and the configuration's builders refuse a NaN or
// infinite value where it enters; the ranges and their order are checked when a sweep starts
// (or a steering program is built). The builders return modified copies; every getter returns
// new objects.
#include <string>
#include <string_view>
#include <utility>

#include "bindings/bodies/launch/launch_classes.hpp"
#include "bindings/elements/elements_classes.hpp"
#include "bindings/elements/injection_classes.hpp"
#include "bindings/enums/performance_priority.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"
#include "bindings/time/time_classes.hpp"
#include "bindings/glue/errors.hpp"

namespace velunor::bindings {
namespace {
namespace elements_injection_envelope_local {

using elements::InjectionEnvelope;
using elements::InjectionEnvelopeConfig;
using elements::InjectionSample;
using elements::KickTrigger;
namespace envelope = elements::injection_envelope;

// Builds an owned string from the enum's name, so the text Python receives does not depend on the
// trigger staying alive. The kind decides how `threshold` is read: 2000 means metres for
// "Altitude" and seconds for "Time".
std::string trigger_kind(const KickTrigger& trigger) { return std::string(elements::name(trigger.kind)); }

// Value-initialises the record, so the defaults Python sees come from the member initialisers in
// C++ and not from this binding. The defaults quoted in the class doc below are text and must be
// kept in step with them by hand.
InjectionEnvelopeConfig make_config() { return InjectionEnvelopeConfig{}; }

InjectionEnvelopeConfig with_priority(const InjectionEnvelopeConfig& config, frames::PerformancePriority priority) {
    // Copying first keeps the caller's object untouched. The configuration is thereby immutable
    // from Python, which lets a sweep read it by reference while other Python threads run. Writing
    // through the argument instead would break that.
    InjectionEnvelopeConfig copy = config;
    // The priority is an enum value, so there is no number to refuse here and the builder returns
    // a plain configuration rather than a Result. It sets n, the points per axis, so the work
    // grows with its cube: 3, 5 and 7 points give 27, 125 and 343 ascents.
    copy.priority = priority;
    return copy;
}
InjectionEnvelopeConfig with_kick_trigger(const InjectionEnvelopeConfig& config, const KickTrigger& trigger) {
    InjectionEnvelopeConfig copy = config;
    // The trigger's threshold was already tested for NaN and infinity by the static method that
    // made it, so it is not tested again. A negative threshold is still stored without complaint
    // and surfaces once a sweep flies its first grid point.
    copy.kick_trigger = trigger;
    return copy;
}
// A pair of finite bounds, each named; their order and range are the sweep's to check.
Status<std::string> finite_pair(std::string_view first, double a, std::string_view second, double b) {
    // The first bound is tested before the second and ends the check, so a pair with two bad
    // values names the first: (NaN, NaN) reports "min". The failed status is returned as it is,
    // with the message already built.
    if (auto ok = check_value<ValueRule::Finite>(first, a); !ok) return ok;
    // Reached once the first bound has passed, so this status is the answer for the whole pair. A
    // reversed pair such as (0.6, 0.3) succeeds, because both numbers are finite.
    return check_value<ValueRule::Finite>(second, b);
}

Result<InjectionEnvelopeConfig, std::string> with_kick_angle_range(const InjectionEnvelopeConfig& config, double min,
                                                                   double max) {
    // Testing before the copy means a refused call yields an error and no half-changed
    // configuration. The names given here are the ones the Python signature shows, so the message
    // points at the argument the user typed. The message is moved out because the status ends with
    // this statement.
    if (auto ok = finite_pair("min", min, "max", max); !ok) return Err{std::move(ok).error()};
    InjectionEnvelopeConfig copy = config;
    // Both bounds are replaced together, so there is no way to pass through a state with a new
    // minimum and an old maximum. With the default (0.30, 0.60), a call with (0.7, 0.9) works in
    // one step, where setting the minimum alone would leave (0.7, 0.6). The order in the braces is
    // the (min, max) that the getter hands back.
    copy.kick_angle_range = {min, max};
    return copy;
}
Result<InjectionEnvelopeConfig, std::string> with_energy_range(const InjectionEnvelopeConfig& config, double min,
                                                               double max) {
    // Same finite test as for the kick angles, with the same argument names. Infinity is refused
    // here, while a finite bound above 1, such as 1.2, passes and is left for the validation at
    // the start of a sweep.
    if (auto ok = finite_pair("min", min, "max", max); !ok) return Err{std::move(ok).error()};
    InjectionEnvelopeConfig copy = config;
    // The bounds are fractions of the burn-to-depletion time, not energies, whatever the field is
    // called. For a vehicle that burns 500 s to depletion, (0.85, 1.0) places the cutoffs between
    // 425 s and 500 s.
    copy.energy_range = {min, max};
    return copy;
}
Result<InjectionEnvelopeConfig, std::string> with_perigee_altitude_floor(const InjectionEnvelopeConfig& config,
                                                                         double floor_km) {
    // A NaN floor must not get in: comparisons with NaN are false, so a later test of a perigee
    // against it could not sort grid points into admissible and excluded.
    if (auto ok = check_value<ValueRule::Finite>("floor_km", floor_km); !ok) return Err{std::move(ok).error()};
    InjectionEnvelopeConfig copy = config;
    // Stored in kilometres as a height above the 6378.137 km radius, not as a radius from the
    // Earth's centre. A floor of 120 therefore stands for a perigee radius of 6498.137 km.
    copy.perigee_altitude_floor = floor_km;
    return copy;
}

Result<KickTrigger, std::string> altitude_trigger(double meters) {
    // The record's own factory is not asked to judge the number, so the test stands in front of
    // it. The Result return type is what lets the binding report a ValueError instead of handing
    // out a trigger with a useless threshold.
    if (auto ok = check_value<ValueRule::Finite>("meters", meters); !ok) return Err{std::move(ok).error()};
    // Finite but odd values go through: a call with -5 yields a trigger, and the refusal comes
    // later from whatever uses it. The unit is fixed by the choice of factory, here metres.
    return KickTrigger::altitude(meters);
}
Result<KickTrigger, std::string> time_trigger(double seconds) {
    // Mirrors the altitude trigger, but names `seconds` so that the message matches this method's
    // argument.
    if (auto ok = check_value<ValueRule::Finite>("seconds", seconds); !ok) return Err{std::move(ok).error()};
    // The same number makes a different trigger here: 20 fires 20 s after liftoff, while the
    // altitude factory would fire it at a height gain of 20 m. Code that reads the threshold must
    // look at the kind as well.
    return KickTrigger::time(seconds);
}

// The table has no constructor entry, which leaves the two checked static methods as the way in
// from Python. That is how the rule of a finite threshold is kept. The cast on the last entry
// picks one overload of `repr`, since the address of an overloaded function is ambiguous without a
// target type.
const ClassItem kTriggerItems[] = {
    Bind<KickTrigger>::static_method<&altitude_trigger, "Altitude(meters)">(
        R"doc(Returns a trigger that fires the pitch-over once the radial height above the pad, |r| − |r_liftoff|, reaches `meters`.

Any finite value is accepted; its range is checked when a steering program is built from the trigger.

Args:
    meters (float): the height gain [m].

Raises:
    ValueError: meters is NaN or infinite.)doc"),
    Bind<KickTrigger>::static_method<&time_trigger, "Time(seconds)">(
        R"doc(Returns a trigger that fires the pitch-over `seconds` after liftoff.

Any finite value is accepted; its range is checked when a steering program is built from the trigger.

Args:
    seconds (float): the time after liftoff [s].

Raises:
    ValueError: seconds is NaN or infinite.)doc"),
    Bind<KickTrigger>::attribute<&trigger_kind>("kind", "\"Altitude\" or \"Time\"."),
    Bind<KickTrigger>::getter<&KickTrigger::threshold>("threshold",
                                                       "Metres for an Altitude trigger, seconds for a Time trigger."),
    Bind<KickTrigger>::repr<static_cast<std::string (*)(const KickTrigger&)>(&elements::repr)>(),
};

// There are getters and `with_` methods but no setters, so a change has to be taken from the
// return value. Calling with_priority and dropping the result changes nothing. Builders chain, and
// the later call wins when two set the same field. The text before each `$self` is the name Python
// sees, and the argument names in it should match those used in the checks above.
const ClassItem kConfigItems[] = {
    Bind<InjectionEnvelopeConfig>::constructor<&make_config, "()">(),
    Bind<InjectionEnvelopeConfig>::method<&with_priority, "with_priority($self, priority)">(
        R"doc(Returns a copy with another priority; this configuration is unchanged.

Args:
    priority (PerformancePriority): grid density (3, 5 or 7 points per axis for Speed, Balanced, Precision) and ascent step.)doc"),
    Bind<InjectionEnvelopeConfig>::method<&with_kick_trigger, "with_kick_trigger($self, trigger)">(
        R"doc(Returns a copy with another kick trigger; this configuration is unchanged.

Args:
    trigger (KickTrigger): fires the pitch-over on every swept ascent.)doc"),
    Bind<InjectionEnvelopeConfig>::method<&with_kick_angle_range, "with_kick_angle_range($self, min, max)">(
        R"doc(Returns a copy with another swept kick-angle range; its order and range are checked when a sweep starts.

Args:
    min (float): smallest kick angle off vertical [rad].
    max (float): largest kick angle off vertical [rad].

Raises:
    ValueError: min or max is NaN or infinite, naming it.)doc"),
    Bind<InjectionEnvelopeConfig>::method<&with_energy_range, "with_energy_range($self, min, max)">(
        R"doc(Returns a copy with another swept energy-allocation range; its order and range are checked when a sweep starts.

Args:
    min (float): smallest cutoff fraction of the burn-to-depletion time.
    max (float): largest cutoff fraction of the burn-to-depletion time.

Raises:
    ValueError: min or max is NaN or infinite, naming it.)doc"),
    Bind<InjectionEnvelopeConfig>::method<&with_perigee_altitude_floor,
                                          "with_perigee_altitude_floor($self, floor_km)">(
        R"doc(Returns a copy with another perigee-altitude floor; its range is checked when a sweep starts.

Args:
    floor_km (float): minimum admissible perigee altitude above 6378.137 km [km].

Raises:
    ValueError: floor_km is NaN or infinite.)doc"),
    Bind<InjectionEnvelopeConfig>::getter<&InjectionEnvelopeConfig::priority>("priority",
                                                                              "Grid density and ascent step."),
    Bind<InjectionEnvelopeConfig>::getter<&InjectionEnvelopeConfig::kick_trigger>(
        "kick_trigger", "What fires the pitch-over on every swept ascent."),
    Bind<InjectionEnvelopeConfig>::getter<&InjectionEnvelopeConfig::kick_angle_range>(
        "kick_angle_range", "Swept kick angles off vertical as (min, max) [rad]."),
    Bind<InjectionEnvelopeConfig>::getter<&InjectionEnvelopeConfig::energy_range>(
        "energy_range", "Swept cutoff fractions of the burn-to-depletion time as (min, max)."),
    Bind<InjectionEnvelopeConfig>::getter<&InjectionEnvelopeConfig::perigee_altitude_floor>(
        "perigee_altitude_floor", "Minimum admissible perigee altitude above 6378.137 km [km]."),
};

// A sample offers its text form and no numeric fields here. Its azimuth, elements and state are
// read through the column attributes of the envelope, at the sample's own index.
const ClassItem kSampleItems[] = {
    Bind<InjectionSample>::repr<static_cast<std::string (*)(const InjectionSample&)>(&envelope::repr)>(),
};

// The vehicle, site and configuration are read through the call's shared borrows, which keep them
// unchanged while the sweep runs without the interpreter lock; the epoch is a copy.
Result<InjectionEnvelope, elements::InjectionEnvelopeError> sweep(const bodies::LaunchVehicle& vehicle,
                                                                  const bodies::LaunchSite& site,
                                                                  time::ModifiedJulianDate launch_epoch,
                                                                  const InjectionEnvelopeConfig& config) {
    // Released before the validation so that the entire call runs without the lock. From here to
    // the return no Python object may be touched, and that is why errors travel as C++ values.
    // Being a local, the guard is destroyed after the return value has been built.
    AllowThreads allow;
    // Validated ahead of the liftoff state, so a bad configuration is reported as such even when
    // the epoch would fail too. This is where ranges accepted by the builders are refused: (0.6,
    // 0.3) for the kick angles gets this far and stops.
    if (auto valid = elements::validate(config); !valid) {
        // The validation error is wrapped twice, first as the case it belongs to and then as the
        // general sweep error, so that callers see one error type whatever went wrong.
        return Err{elements::InjectionEnvelopeError(elements::InvalidEnvelopeConfig{valid.error()})};
    }
    // Site and epoch are the same for the whole grid, so the liftoff state is worked out once and
    // handed to the sweep. It can fail, for instance when the Earth-orientation tables do not
    // cover the epoch.
    auto liftoff = elements::ascent_liftoff_state(site, launch_epoch);
    // Reported as an ascent failure rather than a kind of its own, because without this state the
    // first ascent of the grid could not start. The error is moved, as the result is not used
    // afterwards.
    if (!liftoff) return Err{elements::InjectionEnvelopeError(elements::EnvelopeAscentFailure{std::move(liftoff).error()})};
    // Dereferencing is valid because the empty case returned on the line before. The sweep can
    // still fail by itself, and its Result is passed on unchanged.
    return InjectionEnvelope::sweep(vehicle, site, launch_epoch, config, *liftoff);
}

using E = Bind<InjectionEnvelope>;
// Columns run parallel to `samples`: entry k of a scalar column belongs to sample k, while
// positions and velocities use entries 3k to 3k + 2. The bands are plain minima and maxima, so
// nodes at 0.1 and 6.2 rad give (0.1, 6.2) although they lie about 0.18 rad apart across zero. For
// a = 7000 km and e = 0.01 the apogee and perigee heights are 691.863 and 551.863 km.
const ClassItem kEnvelopeItems[] = {
    E::static_method<&sweep, "sweep(vehicle, site, launch_epoch, config)">(
        R"doc(Sweeps the injection orbits a vehicle reaches from a site at one liftoff epoch.

Flies a grid of gravity-turn ascents (3, 5 or 7 points per axis by the configuration's priority): launch azimuths across the site's corridor, kick angles across the configured range, and engine cutoffs at the configured fractions of the vehicle's burn-to-depletion time (a fraction of 1 burns to depletion). Grid points that end in an open orbit or below the perigee-altitude floor are counted as excluded. The interpreter lock is released for the whole sweep; the result does not depend on the number of threads.

Args:
    vehicle (LaunchVehicle): the vehicle.
    site (LaunchSite): the pad and its azimuth corridor.
    launch_epoch (ModifiedJulianDate): the liftoff epoch of every ascent.
    config (InjectionEnvelopeConfig): the sweep's settings, checked first.

Returns:
    InjectionEnvelope: the admissible samples in grid order.

Raises:
    ValueError: for an invalid configuration, a failed ascent (the first in grid order, including a liftoff state the Earth-orientation tables cannot give), or a grid without any admissible orbit.)doc"),
    E::getter<&InjectionEnvelope::launch_epoch>("launch_epoch", "The single liftoff epoch of every ascent."),
    E::getter<&InjectionEnvelope::config>("config", "The configuration swept (a copy)."),
    E::getter<&InjectionEnvelope::samples>(
        "samples", "The admissible grid points in grid order: azimuth, then kick angle, then energy allocation."),
    E::attribute<&envelope::launch_azimuths>("launch_azimuths", "Launch azimuth of each sample [rad]."),
    E::attribute<&envelope::kick_angles>("kick_angles", "Kick angle of each sample [rad]."),
    E::attribute<&envelope::energy_allocations>("energy_allocations", "Energy allocation of each sample."),
    E::attribute<&envelope::semi_major_axes>("semi_major_axes", "Semi-major axis of each sample [km]."),
    E::attribute<&envelope::eccentricities>("eccentricities", "Eccentricity of each sample."),
    E::attribute<&envelope::inclinations>("inclinations", "Inclination of each sample [rad]."),
    E::attribute<&envelope::ascending_nodes>("ascending_nodes",
                                             "Right ascension of the ascending node of each sample [rad]."),
    E::attribute<&envelope::arguments_of_periapsis>("arguments_of_periapsis",
                                                    "Argument of periapsis of each sample [rad]."),
    E::attribute<&envelope::mean_anomalies>("mean_anomalies", "Mean anomaly of each sample [rad]."),
    E::attribute<&envelope::positions>("positions", "x, y, z of each sample's TEME position, flat [km]."),
    E::attribute<&envelope::velocities>(
        "velocities", "vx, vy, vz of each sample's TEME velocity, flat [km/s]; NaN for a state without velocity."),
    E::getter<&InjectionEnvelope::total_grid_points>("total_grid_points", "Grid points tried (n³)."),
    E::getter<&InjectionEnvelope::excluded_count>("excluded_count",
                                                  "Grid points excluded as suborbital or non-elliptic."),
    E::getter<&InjectionEnvelope::ground_impact_count>(
        "ground_impact_count", "Excluded grid points whose ascent met the ground before injection."),
    E::attribute<&envelope::excluded_fraction>("excluded_fraction", "excluded_count / total_grid_points."),
    E::attribute<&envelope::inclination_band>("inclination_band",
                                              "(min, max) of the samples' inclinations, NaN skipped [rad]."),
    E::attribute<&envelope::raan_band>(
        "raan_band", "(min, max) of the samples' ascending nodes, NaN skipped, without wrap-around [rad]."),
    E::attribute<&envelope::apogee_range>("apogee_range",
                                          "(min, max) of a(1 + e) − 6378.137 over the samples, NaN skipped [km]."),
    E::attribute<&envelope::perigee_range>("perigee_range",
                                           "(min, max) of a(1 − e) − 6378.137 over the samples, NaN skipped [km]."),
    E::len<&InjectionEnvelope::size>(),
    E::repr<static_cast<std::string (*)(const InjectionEnvelope&)>(&envelope::repr)>(),
};

}  // namespace elements_injection_envelope_local
}  // namespace

const ClassTypeSpec& ClassInfo<elements_injection_envelope_local::KickTrigger>::spec() {
    // A function-local static is built on the first call, and C++ guarantees that this happens
    // once even if threads race. Later calls return the same object, so the reference stays valid
    // for the rest of the program.
    static const ClassTypeSpec spec = Bind<elements_injection_envelope_local::KickTrigger>::spec(
        R"doc(What fires the pitch-over of a gravity-turn ascent: a height gain above the pad or a time after liftoff.

Made by the static methods `Altitude` and `Time`; Python code cannot construct it directly.)doc",
        elements_injection_envelope_local::kTriggerItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<elements_injection_envelope_local::InjectionEnvelopeConfig>::spec() {
    // The doc states the defaults and the bounds in numbers. Whoever changes the record's
    // initialisers or its validation has to change this text as well, because nothing ties the two
    // together at compile time.
    static const ClassTypeSpec spec = Bind<elements_injection_envelope_local::InjectionEnvelopeConfig>::spec(
        R"doc(Settings of an injection-envelope sweep.

A new configuration holds the defaults: priority Balanced, kick trigger Altitude 2000 m, kick angles (0.30, 0.60) rad, energy allocations (0.85, 1.0) and a perigee-altitude floor of 0 km. The `with_` builders return modified copies. with_kick_angle_range, with_energy_range and with_perigee_altitude_floor refuse a NaN or infinite value at once, naming it ("min must be finite; got NaN"); the order and bounds of the ranges (0 <= min <= max <= π/2 for kick angles, 0 < min <= max <= 1 for energy allocations) are checked when a sweep starts, which refuses the configuration before any ascent; with_priority and with_kick_trigger take any value of their class, and a kick trigger whose threshold is negative fails the sweep at its first grid point.)doc",
        elements_injection_envelope_local::kConfigItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<elements_injection_envelope_local::InjectionSample>::spec() {
    // Specified as a class of its own because the envelope's `samples` getter hands these objects
    // to Python, even though they carry little more than a text form there.
    static const ClassTypeSpec spec = Bind<elements_injection_envelope_local::InjectionSample>::spec(
        R"doc(One admissible grid point of an injection-envelope sweep.

Made by the sweep; Python code cannot construct it directly.)doc",
        elements_injection_envelope_local::kSampleItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<elements_injection_envelope_local::InjectionEnvelope>::spec() {
    // The item table lists `sweep` as a static method and no constructor, so an envelope in Python
    // is the outcome of a successful sweep. Reads build new lists, so a loop should fetch a column
    // once rather than on each pass.
    static const ClassTypeSpec spec = Bind<elements_injection_envelope_local::InjectionEnvelope>::spec(
        R"doc(The insertion orbits a launch vehicle reaches from a launch site at one liftoff epoch.

The admissible points of a grid of ascents (launch azimuth × kick angle × energy allocation) that end in a closed orbit above the perigee floor, with column and summary reads. Every list getter builds a new list on each read. Python code cannot construct it directly.)doc",
        elements_injection_envelope_local::kEnvelopeItems);
    return spec;
}

}  // namespace velunor::bindings
