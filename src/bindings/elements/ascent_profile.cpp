// GravityTurnSteering and AscentProfile: the steering program of a gravity-turn ascent and the
// flown ascent with the static methods that fly it. The fly methods release the interpreter lock
// for the flight (up to ten million steps): the vehicle, site, steering and epoch are read through
// the call's shared borrows, which keep them unchanged meanwhile, and the lists are copies.
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings/bodies/launch/launch_classes.hpp"
#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/elements/ascent_classes.hpp"
#include "bindings/elements/elements_classes.hpp"
#include "bindings/elements/injection_classes.hpp"
#include "bindings/enums/performance_priority.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace elements_ascent_profile_local {

using bodies::LaunchSite;
using bodies::LaunchVehicle;
using elements::AscentError;
using elements::AscentProfile;
using elements::CartesianState;
using elements::GravityTurnSteering;
using elements::KickTrigger;
using time::ModifiedJulianDate;

// ---- GravityTurnSteering -------------------------------------------------------------------

Result<GravityTurnSteering, AscentError> make_steering(double kick_angle, const KickTrigger& trigger) {
    // The limits on the kick angle and the trigger are checked in make, not here, so a steering
    // with bad values never reaches Python: the error is returned in its place.
    return GravityTurnSteering::make(kick_angle, trigger);
}
// Works on a const reference and returns a new steering, so a steering shared by several Python
// names does not change under the others.
Result<GravityTurnSteering, AscentError> with_cutoff(const GravityTurnSteering& steering, double cutoff_time) {
    return steering.with_cutoff(cutoff_time);
}

using T = Bind<GravityTurnSteering>;
// The getters read members directly, while the constructor and with_cutoff go through the
// functions above because they can fail. The cast in the last entry picks one overload of
// elements::repr, which a template argument cannot do by name alone.
const ClassItem kSteeringItems[] = {
    T::constructor<&make_steering, "(kick_angle, trigger)">(),
    T::method<&with_cutoff, "with_cutoff($self, cutoff_time)">(
        R"doc(Returns a copy with a commanded engine cutoff, replacing any earlier one; this steering is unchanged.

A cutoff earlier than propellant depletion becomes the injection time; a later one changes nothing.

Args:
    cutoff_time (float): seconds after liftoff, finite and greater than 0.

Raises:
    ValueError: for a cutoff that is not finite and strictly positive.)doc"),
    T::getter<&GravityTurnSteering::kick_angle>("kick_angle", "Pitch-over kick angle off vertical [rad]."),
    T::getter<&GravityTurnSteering::trigger>("trigger", "What fires the pitch-over (a copy)."),
    T::getter<&GravityTurnSteering::cutoff>("cutoff", "Commanded cutoff time after liftoff [s], or None."),
    T::repr<static_cast<std::string (*)(const GravityTurnSteering&)>(&elements::repr)>(),
};

// ---- AscentProfile -------------------------------------------------------------------------

Result<AscentProfile, AscentError> fly_gravity_turn(const LaunchVehicle& vehicle, const LaunchSite& site,
                                                    double launch_azimuth, const GravityTurnSteering& steering,
                                                    const ModifiedJulianDate& launch_epoch,
                                                    frames::PerformancePriority priority,
                                                    const std::vector<double>& coast_durations) {
    // The lock is taken back when this object is destroyed, on success and on error alike. Until
    // then no Python object may be touched, and everything passed on below is a C++ value or
    // reference.
    AllowThreads allow;
    // ascent_step turns the priority into the integration step. That also sets the longest
    // possible flight, as the number of steps is limited: ten million steps of 0.02 s cover 200000
    // s, or about 2.3 days, and steps of 0.1 s five times as much. The argument order differs from
    // that of this function, with the epoch ahead of the steering.
    return AscentProfile::fly(vehicle, site, launch_azimuth, launch_epoch, elements::ascent_step(priority),
                              coast_durations, steering, std::nullopt);
}

// The shortest form. It fixes the priority and the coasts and leaves the rest to fly_gravity_turn,
// so all three gravity-turn methods share one path and fail in the same ways.
Result<AscentProfile, AscentError> fly(const LaunchVehicle& vehicle, const LaunchSite& site, double launch_azimuth,
                                       const GravityTurnSteering& steering, const ModifiedJulianDate& launch_epoch) {
    // The empty braces make a temporary coast list. It lives until the full expression ends, and
    // so until the flight has returned, which makes passing it by reference valid.
    return fly_gravity_turn(vehicle, site, launch_azimuth, steering, launch_epoch,
                            frames::PerformancePriority::Balanced, {});
}
// Leaves the coast list empty, which means no coasts at all and not a list of the wrong length.
Result<AscentProfile, AscentError> fly_with_priority(const LaunchVehicle& vehicle, const LaunchSite& site,
                                                     double launch_azimuth, const GravityTurnSteering& steering,
                                                     const ModifiedJulianDate& launch_epoch,
                                                     frames::PerformancePriority priority) {
    return fly_gravity_turn(vehicle, site, launch_azimuth, steering, launch_epoch, priority, {});
}
// The coast list belongs to this call and is passed on by reference, so it is not copied again and
// outlives the flight. It needs one entry for each boundary between stages: a vehicle of three
// stages takes two, and a zero stands for a separation without a coast.
Result<AscentProfile, AscentError> fly_with_coasts(const LaunchVehicle& vehicle, const LaunchSite& site,
                                                   double launch_azimuth, const GravityTurnSteering& steering,
                                                   const ModifiedJulianDate& launch_epoch,
                                                   frames::PerformancePriority priority,
                                                   std::vector<double> coast_durations) {
    return fly_gravity_turn(vehicle, site, launch_azimuth, steering, launch_epoch, priority, coast_durations);
}
// Flies with a table of pitch angles in place of a kick and a trigger. It cannot go through
// fly_gravity_turn, whose steering type is fixed, so it repeats the release of the lock and the
// call of AscentProfile::fly. A change to that call has to be made in both places.
Result<AscentProfile, AscentError> fly_with_pitch_table(const LaunchVehicle& vehicle, const LaunchSite& site,
                                                        double launch_azimuth,
                                                        std::vector<std::array<double, 2>> pitch_table,
                                                        std::optional<double> cutoff,
                                                        const ModifiedJulianDate& launch_epoch,
                                                        frames::PerformancePriority priority,
                                                        std::vector<double> coast_durations) {
    // Filled in field by field, without a checking function like GravityTurnSteering::make. An
    // empty table, unordered times or a bad cutoff therefore pass through here and are refused by
    // the flight.
    elements::PitchTableSteering steering;
    // An empty optional means that no cutoff is commanded, so the engines burn to depletion.
    steering.cutoff = cutoff;
    // One allocation for all knots, as their number is known.
    steering.knots.reserve(pitch_table.size());
    // Keeps the order of the Python list and does not sort it; times that do not increase are an
    // error, not something to repair. With the knots (0, 0) and (100, 1.0), the pitch at 50 s is
    // 0.5 rad.
    for (const auto& [time, pitch] : pitch_table) steering.knots.emplace_back(time, pitch);
    // Placed after the conversion, so the lock is released only for the flight.
    AllowThreads allow;
    // The same fly function accepts this steering type as well as the gravity turn.
    return AscentProfile::fly(vehicle, site, launch_azimuth, launch_epoch, elements::ascent_step(priority),
                              coast_durations, steering, std::nullopt);
}

// Takes one entry from each state in order, so index i here belongs to the same sample as index i
// of states and epochs_days.
std::vector<ModifiedJulianDate> epochs(const AscentProfile& profile) {
    std::vector<ModifiedJulianDate> out;
    out.reserve(profile.states.size());
    for (const CartesianState& state : profile.states) out.push_back(state.epoch);
    return out;
}
// The same column as epochs in plain numbers, handy for plots and arrays but less exact.
std::vector<double> epochs_days(const AscentProfile& profile) {
    std::vector<double> out;
    out.reserve(profile.states.size());
    for (const CartesianState& state : profile.states) {
        // A day has 86.4e12 nanoseconds, so 60000 days and 43.2e12 ns become 60000.5. Near that
        // value neighbouring doubles are about 0.6 microseconds apart, so finer differences are
        // lost; epochs keeps them. No conversion between time systems takes place.
        out.push_back(static_cast<double>(state.epoch.days) + static_cast<double>(state.epoch.nanoseconds) / 86.4e12);
    }
    return out;
}
// Three numbers follow each other for each sample: sample i starts at entry 3 * i, so sample 2
// fills entries 6 to 8.
std::vector<double> positions(const AscentProfile& profile) {
    std::vector<double> out;
    out.reserve(3 * profile.states.size());
    // Appends the whole vector at once, which keeps x, y and z of a sample together.
    for (const CartesianState& state : profile.states) out.insert(out.end(), state.position.inner.begin(), state.position.inner.end());
    return out;
}
// Laid out like positions, so the same offset 3 * i finds both the position and the velocity of a
// sample.
std::vector<double> velocities(const AscentProfile& profile) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> out;
    out.reserve(3 * profile.states.size());
    for (const CartesianState& state : profile.states) {
        // The velocity of a Cartesian state is optional in its type, so it has to be tested before
        // it is read.
        if (state.velocity) {
            out.insert(out.end(), state.velocity->inner.begin(), state.velocity->inner.end());
        } else {
            // A missing velocity still takes up three places. Leaving it out would shift all later
            // samples against positions, epochs and masses.
            out.insert(out.end(), {kNaN, kNaN, kNaN});
        }
    }
    return out;
}
std::optional<std::uint64_t> kick_index(const AscentProfile& profile) {
    // None has to stay distinct from 0, which is a valid index.
    if (!profile.kick_index) return std::nullopt;
    // Converts the index to the fixed-width type of the return value.
    return static_cast<std::uint64_t>(*profile.kick_index);
}
std::vector<std::uint64_t> separation_indices(const AscentProfile& profile) {
    // The braces select the constructor that copies a range, since iterators cannot be read as a
    // list of integers. The indices keep their order and are converted one by one; without
    // separations the list is empty.
    return {profile.separation_indices.begin(), profile.separation_indices.end()};
}
// Reads the injection as the last sample of the flight and returns it by value, so the Python
// object stays valid and independent after the profile is gone.
CartesianState injection_state(const AscentProfile& profile) {
    // Calling back() on an empty vector is undefined, so the impossible case is stopped here and
    // not read.
    if (profile.states.empty()) internal_fault();  // an ascent profile always has a liftoff sample
    return profile.states.back();
}
bodies::Satellite injection_satellite(const AscentProfile& profile) {
    // Starts from a default satellite and goes through injection_state, so the check for an empty
    // profile covers this path too. Each read of the attribute builds another satellite, and
    // changes to one do not show in the profile.
    return bodies::Satellite{}.with_cartesian_state(injection_state(profile));
}

using P = Bind<AscentProfile>;
// The entries bound as attributes run their function on every read, and the lambda for states
// returns the vector by value, so it is copied each time. For a profile of 25000 samples, using
// positions inside a loop would build a list of 75000 numbers on each pass. The signature texts
// name the arguments in the order of the C++ parameters, and the two must be changed together.
const ClassItem kProfileItems[] = {
    P::static_method<&fly, "fly(vehicle, site, launch_azimuth, steering, launch_epoch)">(
        R"doc(Flies a gravity-turn ascent at the Balanced step (0.1 s) without inter-stage coasts.

Args:
    vehicle (LaunchVehicle): the vehicle, stages bottom first.
    site (LaunchSite): the pad and its azimuth corridor.
    launch_azimuth (float): heading clockwise from north [rad]; it must lie in the site's corridor.
    steering (GravityTurnSteering): the kick and the optional cutoff (copied).
    launch_epoch (ModifiedJulianDate): liftoff epoch.

Returns:
    AscentProfile: every sample from liftoff to injection.

Raises:
    ValueError: for an azimuth outside the corridor, a liftoff thrust-to-weight ratio of 1 or less, a liftoff state the Earth-orientation tables cannot give, a flight of more than 10000000 integration steps, or a path that comes down to the ground before injection ("ascent path meets the ground … s after liftoff (height … km above the WGS-84 ellipsoid)", at the first sample below the ellipsoid, or below the pad for a pad beneath it).)doc"),
    P::static_method<&fly_with_priority, "fly_with_priority(vehicle, site, launch_azimuth, steering, launch_epoch, priority)">(
        R"doc(Flies a gravity-turn ascent at the step of a priority (Precision 0.02 s, Balanced 0.1 s, Speed 0.5 s).

Args:
    vehicle (LaunchVehicle): the vehicle.
    site (LaunchSite): the pad and its azimuth corridor.
    launch_azimuth (float): heading clockwise from north [rad].
    steering (GravityTurnSteering): the kick and the optional cutoff.
    launch_epoch (ModifiedJulianDate): liftoff epoch.
    priority (PerformancePriority): selects the integration step.

Returns:
    AscentProfile: the flown ascent.

Raises:
    ValueError: as fly does: for an azimuth outside the corridor, a liftoff thrust-to-weight ratio of 1 or less, a liftoff state the Earth-orientation tables cannot give, a flight of more than 10000000 integration steps, or a path that comes down to the ground before injection ("ascent path meets the ground … s after liftoff (height … km above the WGS-84 ellipsoid)", at the first sample below the ellipsoid, or below the pad for a pad beneath it).)doc"),
    P::static_method<&fly_with_coasts,
                     "fly_with_coasts(vehicle, site, launch_azimuth, steering, launch_epoch, priority, coast_durations)">(
        R"doc(Flies a gravity-turn ascent with a ballistic coast after each stage separation.

Args:
    vehicle (LaunchVehicle): the vehicle.
    site (LaunchSite): the pad and its azimuth corridor.
    launch_azimuth (float): heading clockwise from north [rad].
    steering (GravityTurnSteering): the kick and the optional cutoff.
    launch_epoch (ModifiedJulianDate): liftoff epoch.
    priority (PerformancePriority): selects the integration step.
    coast_durations (list[float]): one coast per inter-stage boundary [s], or an empty list for none.

Returns:
    AscentProfile: the flown ascent.

Raises:
    ValueError: as fly does, and for a coast list whose length is not the number of inter-stage boundaries or a coast duration that is not finite and >= 0. A coast is flown ballistically and ends the flight like a burn when it comes down to the ground.)doc"),
    P::static_method<&fly_with_pitch_table,
                     "fly_with_pitch_table(vehicle, site, launch_azimuth, pitch_table, cutoff, launch_epoch, priority, coast_durations)">(
        R"doc(Flies an ascent steered by an explicit pitch(t) table instead of a gravity turn.

The pitch is interpolated linearly between knots and held at the first and last knot outside the table; the thrust points that far off the local vertical toward the launch heading.

Args:
    vehicle (LaunchVehicle): the vehicle.
    site (LaunchSite): the pad and its azimuth corridor.
    launch_azimuth (float): heading clockwise from north [rad].
    pitch_table (list[tuple[float, float]]): (time s, pitch rad) knots, times strictly increasing and not negative, pitches within [0, π/2].
    cutoff (float | None): commanded cutoff after liftoff [s].
    launch_epoch (ModifiedJulianDate): liftoff epoch.
    priority (PerformancePriority): selects the integration step.
    coast_durations (list[float]): one coast per inter-stage boundary [s], or an empty list for none.

Returns:
    AscentProfile: the flown ascent; its kick_index is always None.

Raises:
    ValueError: for an invalid pitch table (empty, a knot time not finite and >= 0 or not after the previous one, a pitch not within [0, π/2]), a cutoff that is not finite and > 0, a coast list as in fly_with_coasts, an azimuth outside the corridor, a liftoff thrust-to-weight ratio of 1 or less, a liftoff state the Earth-orientation tables cannot give, a flight of more than 10000000 integration steps, or a path that comes down to the ground before injection ("ascent path meets the ground … s after liftoff (height … km above the WGS-84 ellipsoid)", at the first sample below the ellipsoid, or below the pad for a pad beneath it).)doc"),
    P::attribute<[](const AscentProfile& p) { return p.states; }>(
        "states", "Every sample in TEME with velocity and acceleration, liftoff first (a new list)."),
    P::attribute<&epochs>("epochs", "The epoch of each sample (a new list)."),
    P::attribute<&epochs_days>("epochs_days", "Each sample epoch as a Modified Julian Date in days, in its own time system."),
    P::attribute<&positions>("positions", "x, y, z of every sample, flat [km]."),
    P::attribute<&velocities>("velocities", "vx, vy, vz of every sample, flat [km/s]."),
    P::getter<&AscentProfile::masses>("masses", "Total vehicle mass at each sample [kg]."),
    P::attribute<&kick_index>("kick_index", "Index of the first sample after the pitch-over kick, or None."),
    P::attribute<&separation_indices>("separation_indices", "Indices of the stage-separation samples, ascending."),
    P::attribute<&injection_state>("injection_state", "The last sample (a new state)."),
    P::attribute<&injection_satellite>(
        "injection_satellite",
        "A new Satellite with the defaults of Satellite() and the injection state as its Cartesian state; it propagates numerically."),
    P::repr<static_cast<std::string (*)(const AscentProfile&)>(&elements::repr)>(),
};

}  // namespace elements_ascent_profile_local
}  // namespace

// Stands outside the local namespace because it specialises a member of ClassInfo, hence the
// qualified names. The spec is built at the first call and then shared.
const ClassTypeSpec& ClassInfo<elements_ascent_profile_local::GravityTurnSteering>::spec() {
    static const ClassTypeSpec spec =
        elements_ascent_profile_local::T::spec(R"doc(The steering program of a gravity-turn ascent.

The vehicle rises along the local vertical until the trigger fires, is kicked by `kick_angle` toward the launch heading, then thrusts along its Earth-relative velocity until the optional cutoff or depletion. The kick angle must be finite and within [0, π/2] and the trigger's threshold finite and not negative.

Args:
    kick_angle (float): the pitch-over from the vertical [rad; 0..π/2].
    trigger (KickTrigger): when the kick happens.)doc",
                                               elements_ascent_profile_local::kSteeringItems);
    return spec;
}

// kProfileItems has no constructor entry, so a Python profile comes from one of the four static
// fly methods and has been through the checks of the flight.
const ClassTypeSpec& ClassInfo<elements_ascent_profile_local::AscentProfile>::spec() {
    static const ClassTypeSpec spec = elements_ascent_profile_local::P::spec(
        R"doc(A flown ascent: samples from liftoff to injection with masses, the kick sample and the stage separations.

Made by the static fly methods; Python code cannot construct it directly. Every list getter builds a new list on each read: read a column once and index the list.)doc",
        elements_ascent_profile_local::kProfileItems);
    return spec;
}

}  // namespace velunor::bindings
