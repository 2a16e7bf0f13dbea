// ScenarioConfig, LaunchScenario, NewLaunchScenario and the scenario functions of `velunor.events`:
// co_orbital_intercept, high_velocity_intercept and new_launch_into_suspected_orbit. The functions
// copy their configuration, run with the interpreter lock released, and move each satellite of the
// result into its own Python Satellite once; the results hand out those same objects on every read
// and a new copy of the report.
#include <optional>
#include <utility>

#include "bindings/enums/burn_execution_mode.hpp"
#include "bindings/enums/intercept_endgame.hpp"
#include "bindings/events/events_classes.hpp"
#include "bindings/events/launch/checked_builders.hpp"
#include "bindings/events/launch/scenario_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "events/launch/scenario/new_launch.hpp"

namespace velunor::bindings {
namespace {
namespace events_launch_scenario_local {

using events::launch::BurnDispersion;
using events::launch::BurnExecutionMode;
using events::launch::InterceptEndgame;
using events::launch::LaunchScenarioError;
using events::launch::ScenarioConfig;

// ---- ScenarioConfig ----------------------------------------------------------------------------

ScenarioConfig make_scenario_config() { return ScenarioConfig{}; }

// Stores whatever value the binding has converted, without a range check. With
// std::optional<BurnDispersion> as the Value, None becomes an empty optional and the assignment
// clears the field, so one function both sets and removes the dispersion. The horizon does not go
// through here but through checked_with, because it has to be finite and above zero.
template <auto Field, class Value>
ScenarioConfig with_field(const ScenarioConfig& config, Value value) {
    // The builders chain on copies: config.with_endgame(a).with_burn_mode(b) leaves config itself
    // as it was.
    ScenarioConfig copy = config;
    copy.*Field = std::move(value);
    return copy;
}

using C = Bind<ScenarioConfig>;
// The constructor takes no arguments, so a configuration starts from the defaults and is shaped by
// the builders. Each use of with_field names both the member and the type to convert from; the two
// have to fit, or the assignment inside the template does not compile.
const ClassItem kConfigItems[] = {
    C::constructor<&make_scenario_config, "()">(),
    C::method<&checked_with<ScenarioConfig, &ScenarioConfig::max_time_of_flight, "max_time_of_flight",
                            ValueRule::Positive>,
              "with_max_time_of_flight($self, max_time_of_flight)">(R"doc(Returns a copy with the intercept horizon set.

Args:
    max_time_of_flight (float): horizon from liftoff within which the crossing is searched [s], finite and > 0.

Raises:
    ValueError: if max_time_of_flight is not finite or not above zero, naming it.)doc"),
    C::method<&with_field<&ScenarioConfig::post_intercept_tail, time::TimeSpan>,
              "with_post_intercept_tail($self, tail)">(R"doc(Returns a copy with the post-intercept tail set.

Args:
    tail (TimeSpan): how far both truth arcs run past the intercept epoch.)doc"),
    C::method<&with_field<&ScenarioConfig::ephemeris_step, time::TimeSpan>,
              "with_ephemeris_step($self, step)">(R"doc(Returns a copy with the truth-arc sampling step set.

Args:
    step (TimeSpan): step requested for every truth arc.)doc"),
    C::method<&with_field<&ScenarioConfig::burn_mode, BurnExecutionMode>, "with_burn_mode($self, burn_mode)">(
        R"doc(Returns a copy with the departure-burn execution model set.

Args:
    burn_mode (BurnExecutionMode): Finite (the scenario thruster, solved until the flown arc hits the target) or Impulsive.)doc"),
    C::method<&with_field<&ScenarioConfig::endgame, InterceptEndgame>, "with_endgame($self, endgame)">(
        R"doc(Returns a copy with the intercept endgame set.

Args:
    endgame (InterceptEndgame): KineticHit, or Rendezvous for an arrival burn matching the target's velocity (co-orbital only).)doc"),
    C::method<&with_field<&ScenarioConfig::dispersion, std::optional<BurnDispersion>>,
              "with_dispersion($self, dispersion)">(R"doc(Returns a copy with the seeded burn dispersion set or removed.

Args:
    dispersion (BurnDispersion | None): execution errors of every flown scenario burn; None removes them.)doc"),
    C::getter<&ScenarioConfig::burn_mode>("burn_mode", "The departure-burn execution model."),
    C::getter<&ScenarioConfig::endgame>("endgame", "The intercept endgame."),
};

// ---- LaunchScenario, NewLaunchScenario ---------------------------------------------------------

PyObject* new_reference(const PyRef& object) {
    // The caller receives a reference of its own while the record keeps the one it has. Without
    // the increment, the caller's release would use up the record's reference and the record would
    // be left pointing at a freed object. With a count of 1 held by the record, a read raises it
    // to 2 and dropping the result brings it back to 1. The interpreter lock must be held.
    Py_IncRef(object.get());
    return object.get();
}
// Hands out the stored object and not a conversion, so scenario.interceptor is
// scenario.interceptor holds in Python, and a change made through one read is visible through the
// next.
PyObject* interceptor_of(const LaunchScenarioRecord& scenario) { return new_reference(scenario.interceptor); }
PyObject* target_of(const LaunchScenarioRecord& scenario) { return new_reference(scenario.target); }
PyObject* satellite_of(const NewLaunchScenarioRecord& scenario) { return new_reference(scenario.satellite); }

using S = Bind<LaunchScenarioRecord>;
// The two ways of binding explain the difference in behaviour. The satellites go through functions
// that return the stored Python object; the report is bound as a member and is converted anew, so
// editing a report that was read does not alter the scenario. There is no constructor: these
// objects come from the intercept functions.
const ClassItem kScenarioItems[] = {
    S::getter<&interceptor_of>("interceptor",
                               "The interceptor Satellite with its truth arc (the same object on every read)."),
    S::getter<&target_of>("target", "The target Satellite copy with its truth arc (the same object on every read)."),
    S::getter<&LaunchScenarioRecord::report>("report", "The scenario report (a new copy on every read)."),
};

using N = Bind<NewLaunchScenarioRecord>;
// Uses the same split as the table above, with one satellite in place of two.
const ClassItem kNewLaunchItems[] = {
    N::getter<&satellite_of>("satellite",
                             "The launched-object Satellite with its truth arc (the same object on every read)."),
    N::getter<&NewLaunchScenarioRecord::report>("report", "The scenario report (a new copy on every read)."),
};

// Common last step of both intercept functions: it turns the C++ result into a record that owns
// Python objects. It has to run with the interpreter lock held, since raising an exception and
// creating Satellites both touch the interpreter. On failure a Python exception is pending and the
// returned PythonError only signals that.
Result<LaunchScenarioRecord, PythonError> into_record(
    Result<events::launch::LaunchScenario, LaunchScenarioError> built) {
    if (!built) {
        // The scenario functions report their failures to Python as ValueError, with the text the
        // error itself provides.
        raise(PyExc_ValueError, built.error().display());
        return Err(PythonError{});
    }
    // built is a by-value parameter, so its satellites and report can be moved out piece by piece.
    // After that the scenario is only a shell and must not be read again.
    events::launch::LaunchScenario& scenario = *built;
    LaunchScenarioRecord record;
    // The conversion happens here, once, and later reads only share the result. steal takes over
    // the reference that into_python returns without adding another; adding one would leak the
    // Satellite.
    record.interceptor = PyRef::steal(into_python<bodies::Satellite>(std::move(scenario.interceptor)));
    // An empty reference means the conversion failed. No exception is raised here, unlike in the
    // branch above, because the failing conversion is expected to have set one already.
    if (!record.interceptor) return Err(PythonError{});
    record.target = PyRef::steal(into_python<bodies::Satellite>(std::move(scenario.target)));
    // By now the record owns the interceptor. Returning early destroys the record, which lets that
    // reference go, so no clean-up code is needed.
    if (!record.target) return Err(PythonError{});
    record.report = std::move(scenario.report);
    return record;
}

}  // namespace events_launch_scenario_local
}  // namespace

Result<LaunchScenarioRecord, PythonError> co_orbital_intercept_entry(
    const bodies::LaunchVehicle& vehicle, const bodies::LaunchSite& site, double launch_azimuth,
    const elements::GravityTurnSteering& steering, const time::ModifiedJulianDate& launch_epoch,
    const bodies::Satellite& target, const events_launch_scenario_local::ScenarioConfig* config) {
    // The configuration is copied while the interpreter lock is still held. The computation then
    // works on its own settings and does not read the caller's object during the time other Python
    // threads may run. A null pointer stands for None or an omitted argument and gives the
    // defaults.
    const events_launch_scenario_local::ScenarioConfig settings =
        config != nullptr ? *config : events_launch_scenario_local::ScenarioConfig{};
    // The lambda is called on the spot and exists to limit the life of the lock release. When it
    // returns, the lock has been taken back, and only then may into_record create Python objects.
    // Releasing in the function body itself would keep the lock away during that step.
    auto built = [&] {
        AllowThreads released;
        return events::launch::co_orbital_intercept(vehicle, site, launch_azimuth, steering, launch_epoch, target,
                                                    settings);
    }();
    return events_launch_scenario_local::into_record(std::move(built));
}

// Takes no vehicle, azimuth or steering, because the interceptor leaves straight from the pad and
// no ascent is flown. It shares ScenarioConfig with the co-orbital function, so a configuration
// can arrive with the Rendezvous endgame; that combination is refused with a ValueError.
Result<LaunchScenarioRecord, PythonError> high_velocity_intercept_entry(
    const bodies::LaunchSite& site, const time::ModifiedJulianDate& launch_epoch, const bodies::Satellite& target,
    const events_launch_scenario_local::ScenarioConfig* config) {
    const events_launch_scenario_local::ScenarioConfig settings =
        config != nullptr ? *config : events_launch_scenario_local::ScenarioConfig{};
    // Same scoped release as in co_orbital_intercept_entry: the lock is back before the result is
    // converted.
    auto built = [&] {
        AllowThreads released;
        return events::launch::high_velocity_intercept(site, launch_epoch, target, settings);
    }();
    // The result is moved in, so the satellites and their sampled arcs are not copied on the way
    // to Python.
    return events_launch_scenario_local::into_record(std::move(built));
}

// Has its own configuration type and yields one satellite, so it cannot use into_record and
// repeats the same steps below. A change to how errors or ownership are handled there has to be
// made here too.
Result<NewLaunchScenarioRecord, PythonError> new_launch_into_suspected_orbit_entry(
    const bodies::LaunchSite& site, const bodies::LaunchVehicle& vehicle, const elements::KeplerianElements& suspected,
    const events::launch::LaunchWindow& window, const events::launch::NewLaunchConfig* config) {
    // Copied before the lock is released, with null again meaning the defaults.
    const events::launch::NewLaunchConfig settings = config != nullptr ? *config : events::launch::NewLaunchConfig{};
    auto built = [&] {
        AllowThreads released;
        return events::launch::new_launch_into_suspected_orbit(site, vehicle, suspected, window, settings);
    }();
    // Tested after the lambda has ended, because raise needs the interpreter lock.
    if (!built) {
        raise(PyExc_ValueError, built.error().display());
        return Err(PythonError{});
    }
    NewLaunchScenarioRecord record;
    // Moves the satellite out of the result and converts it once. Only the satellite is emptied by
    // this; built->report is a separate member and is still whole when it is moved below.
    record.satellite = PyRef::steal(into_python<bodies::Satellite>(std::move(built->satellite)));
    if (!record.satellite) return Err(PythonError{});
    record.report = std::move(built->report);
    return record;
}

// The sampling limits mentioned here bound the search. For a target with a 5400 s period, 16
// transfers per revolution means one about every 337.5 s, and 3 revolutions end at 16200 s, inside
// the default horizon of 21600 s. For such a target a longer horizon alone does not lengthen the
// chase.
extern const char kCoOrbitalInterceptDoc[] = R"doc(Generates the truth arcs of a co-orbital intercept of one target.

Flies the gravity-turn ascent to injection (integration step 0.1 s), finds the cheapest Lambert chase of the target from the injection state over up to 3 target revolutions at 16 transfers per revolution within the horizon (no delta-v budget), then corrects the departure velocity with full-force propagation until the interceptor passes through the target's position at the intercept epoch, and flies the departure burn (and, for a rendezvous, the arrival burn). The interpreter lock is released for the whole computation.

Args:
    vehicle (LaunchVehicle): the interceptor's vehicle, flown bottom-first to injection.
    site (LaunchSite): the launch site.
    launch_azimuth (float): launch azimuth, clockwise from north, inside the site's corridor [rad].
    steering (GravityTurnSteering): the gravity-turn program flown to injection.
    launch_epoch (ModifiedJulianDate): the liftoff epoch.
    target (Satellite): the catalogued object to intercept; only read.
    config (ScenarioConfig | None): None or omitted gives ScenarioConfig().

Returns:
    LaunchScenario: the interceptor and target satellites with their truth arcs, and the report.

Raises:
    ValueError: a failed ascent, no crossing within the horizon, no Lambert seed, a correction that does not converge, or a failed truth-arc propagation.
    RuntimeError: "Already mutably borrowed" when another thread is changing a Satellite passed here at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc";

// The limit of 1000000 crossing steps at 30 s each corresponds to a horizon of 30000000 s. The
// default of 21600 s needs 720 steps, so the limit only catches extreme values, which
// with_max_time_of_flight accepts as long as they are finite and positive.
extern const char kHighVelocityInterceptDoc[] = R"doc(Generates the truth arcs of a high-velocity (direct-ascent) intercept of one target.

Departs straight from the pad at the liftoff epoch (its TEME state), finds the cheapest boosted pad-to-crossing Lambert arc every 30 s up to the horizon (no delta-v budget), then corrects and flies the departure as co_orbital_intercept does. The interpreter lock is released for the whole computation.

Args:
    site (LaunchSite): the site whose pad the interceptor departs from.
    launch_epoch (ModifiedJulianDate): the liftoff and departure epoch.
    target (Satellite): the catalogued object to intercept; only read.
    config (ScenarioConfig | None): None or omitted gives ScenarioConfig().

Returns:
    LaunchScenario: the interceptor and target satellites with their truth arcs, and the report.

Raises:
    ValueError: a rendezvous endgame (co-orbital only), a horizon of more than 1000000 crossing steps, a pad that cannot be placed in TEME, no crossing within the horizon, no Lambert seed, a correction that does not converge, or a failed truth-arc propagation.
    RuntimeError: "Already mutably borrowed" when another thread is changing a Satellite passed here at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc";

// The examples in the text follow from the allowance of 0.01 rad, about 0.573°. From 28.5° N the
// lowest inclination accepted is therefore about 27.93°: 28.0° falls short of the latitude by 0.5°
// and is flown, 27.0° falls short by 1.5° and is refused. On the retrograde side the limit is
// about 180° - 28.5° + 0.573° = 152.07°.
extern const char kNewLaunchIntoSuspectedOrbitDoc[] = R"doc(Generates the truth arc of a new launch onto a suspected orbit.

Finds the earliest liftoff in the window at which the pad crosses the suspected orbit plane in the direction of an in-corridor launch azimuth (northbound for the ascending pass, southbound for the descending one; a 300 s scan and bisection), flies the guided ascent onto a circular parking orbit in that plane (azimuth, kick, cutoff and a yaw of the thrust, so that both the node and the inclination are met), inserts onto the full suspected orbit with a staged transfer, and joins the ascent and the insertion into one continuous ephemeris. The interpreter lock is released for the whole computation.

The suspected elements are read as TEME elements (μ = 398600.4418 km³/s²) and carry no epoch of their own: the plane is the inclination and ascending node as given, held fixed in TEME over the whole window (no precession, no nodal drift). The mean anomaly as given names the point of the orbit where the insertion ends: after a phasing coast and the staged transfer the launched object arrives there, with the orbit's velocity, at the report's settle_epoch (minutes to more than an hour after injection), so its osculating mean anomaly equals the given one at settle_epoch, not at the injection epoch; before that epoch it is still on its way, and from it on it moves along the orbit.

The plane is reachable when the inclination is at least the site's latitude less 0.01 rad and at most π less the latitude plus 0.01 rad: within that allowance the guided ascent's yaw turns the climb into the plane although a launch due east from the pad could not reach it (28.0° from 28.5° N is flown; the report's plane_wedge tells what the ascent left to the insertion), beyond it the call is refused before any ascent as unreachable (27.0° from 28.5° N).

Args:
    site (LaunchSite): the launch site.
    vehicle (LaunchVehicle): the launch vehicle.
    suspected (KeplerianElements): the suspected orbit, TEME elements (see above).
    window (LaunchWindow): the liftoff window.
    config (NewLaunchConfig | None): None or omitted gives NewLaunchConfig().

Returns:
    NewLaunchScenario: the launched-object satellite with its truth arc, and the report; the report's plane_wedge and plane_change_delta_v give what the ascent left to the insertion.

Raises:
    ValueError: an unreachable plane (see above), no aligning epoch in the window, a failed guided ascent or insertion, or a failed assembly of the arc.)doc";

// The defaults listed are those of a value-initialised ScenarioConfig. The entry functions use the
// same one when config is None, so leaving the argument out and passing ScenarioConfig() give the
// same run.
const ClassTypeSpec& ClassInfo<events_launch_scenario_local::ScenarioConfig>::spec() {
    static const ClassTypeSpec spec = events_launch_scenario_local::C::spec(
        R"doc(Configuration of an intercept scenario (co_orbital_intercept, high_velocity_intercept).

Defaults: no dispersion, a 21600 s horizon, a 600 s post-intercept tail, a 60 s ephemeris step, finite burns and a kinetic hit. The builders return modified copies; with_max_time_of_flight refuses a horizon that is not finite and > 0.)doc",
        events_launch_scenario_local::kConfigItems);
    return spec;
}

// The identity promise in this text rests on into_record converting each satellite once and on the
// getters returning that stored object. Converting inside a getter would break it.
const ClassTypeSpec& ClassInfo<LaunchScenarioRecord>::spec() {
    static const ClassTypeSpec spec = events_launch_scenario_local::S::spec(
        R"doc(An intercept scenario: the interceptor and the target with their truth arcs, and the report.

`interceptor` and `target` return the same objects on every read; `report` returns a new copy.)doc",
        events_launch_scenario_local::kScenarioItems);
    return spec;
}

// The report is the cheaper of the two to copy out repeatedly only if it is read sparingly, so
// callers that need several of its values should keep one copy in a variable.
const ClassTypeSpec& ClassInfo<NewLaunchScenarioRecord>::spec() {
    static const ClassTypeSpec spec = events_launch_scenario_local::N::spec(
        R"doc(A new launch onto a suspected orbit: the launched object with its truth arc, and the report.

`satellite` returns the same object on every read; `report` returns a new copy.)doc",
        events_launch_scenario_local::kNewLaunchItems);
    return spec;
}

}  // namespace velunor::bindings
