// DivertConfig, DivertSample and LaunchReachableSet: the divert reachable set of `velunor.elements`.
// The configuration's builders return modified copies and check nothing (the divert checks the
// cone when it runs); the divert runs with the interpreter lock released.
#include <array>
#include <limits>
#include <string>
#include <vector>

#include "bindings/bodies/launch/launch_classes.hpp"
#include "bindings/elements/ascent_classes.hpp"
#include "bindings/elements/elements_classes.hpp"
#include "bindings/elements/launch_reachable_set_classes.hpp"
#include "bindings/enums/performance_priority.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"
#include "bindings/time/time_classes.hpp"
#include "core/float_text.hpp"

namespace velunor::bindings {
namespace {
namespace elements_launch_reachable_set_local {

using elements::DivertConfig;
using elements::DivertSample;
using elements::LaunchReachableSet;

DivertConfig make_config(const time::ModifiedJulianDate& query_epoch) {
    // Starts from the record's member initialisers, which supply the seed, the priority and the
    // absent cone. The query epoch is the one setting with no sensible default, so the constructor
    // demands it.
    DivertConfig config;
    config.query_epoch = query_epoch;
    return config;
}
DivertConfig with_seed(const DivertConfig& config, std::uint64_t seed) {
    DivertConfig copy = config;
    // The copy keeps the epoch, priority and cone. Two configurations that differ in nothing but
    // the seed draw different random directions, yet share the first particle, which goes along
    // the velocity and not along a drawn direction.
    copy.seed = seed;
    return copy;
}
DivertConfig with_priority(const DivertConfig& config, frames::PerformancePriority priority) {
    DivertConfig copy = config;
    // Sets how many directions the divert samples, and with it the size of the flat columns below,
    // which hold three numbers per sample.
    copy.priority = priority;
    return copy;
}
// A NaN or infinite half-angle is refused here; a finite one outside [0, pi] is the divert's to refuse.
Result<DivertConfig, std::string> with_max_divert_angle(const DivertConfig& config, double half_angle) {
    // The message names the argument as the Python signature spells it. An accepted value may
    // still be out of range: 4.0 is stored here and refused when the divert runs, being larger
    // than pi.
    if (auto ok = check_value<ValueRule::Finite>("half_angle", half_angle); !ok) return Err{std::move(ok).error()};
    DivertConfig copy = config;
    // Assigning a number fills the optional, which is what switches the cone on. Zero is a real
    // cone of no width and not a way to turn the cone off; `without_cone` does that.
    copy.max_divert_angle = half_angle;
    return copy;
}
DivertConfig without_cone(const DivertConfig& config) {
    DivertConfig copy = config;
    // An empty optional stands for the full sphere and reads as None in Python. On a configuration
    // that has no cone this changes nothing, so the call can be repeated.
    copy.max_divert_angle.reset();
    return copy;
}

std::string sample_repr(const DivertSample& sample) {
    std::string out = "DivertSample(|dv|=";
    // Shows the size of the impulse and not its direction, which keeps the text short. Samples
    // with equal impulses in different directions therefore print alike; `delta_v` tells them
    // apart.
    core::append_float_display(out, elements::magnitude(sample.delta_v));
    out += ')';
    return out;
}

std::string set_repr(const LaunchReachableSet& set) {
    std::string out = "LaunchReachableSet(samples=";
    // Prints the count and the budget instead of the samples themselves, since a cloud can hold
    // hundreds of them.
    out += std::to_string(set.samples.size());
    out += ", budget=";
    core::append_float_display(out, set.budget);
    out += ')';
    return out;
}

Result<LaunchReachableSet, elements::DivertError> divert(const elements::AscentProfile& profile,
                                                         const bodies::LaunchVehicle& vehicle,
                                                         const time::ModifiedJulianDate& t,
                                                         const DivertConfig& config) {
    // The arguments are references that the divert reads while other Python threads may run. For
    // the configuration this holds up because its builders hand out copies and the class offers no
    // setter. Nothing below this line may touch a Python object until the guard is destroyed on
    // return.
    AllowThreads released;
    // The cone, the divert time and the stage count are judged in this call, and a failure comes
    // back as a value. No Python exception has to be raised while the lock is released.
    return LaunchReachableSet::divert(profile, vehicle, t, config);
}

// x, y, z of one vector per sample, flat, in sampling order.
template <class Pick>
std::vector<double> column(const LaunchReachableSet& set, Pick pick) {
    std::vector<double> values;
    // Three numbers per sample are reserved up front, 768 for a set of 256, so the loop does not
    // reallocate. An empty set gives an empty list.
    values.reserve(3 * set.samples.size());
    for (const DivertSample& sample : set.samples) {
        // Taken by value, because a picker may return a temporary, as the velocity one does.
        const std::array<double, 3> v = pick(sample);
        // Appending whole triples in order puts sample k at entries 3k to 3k + 2. A picker must
        // return a full triple for every sample, or the later ones would shift.
        values.insert(values.end(), v.begin(), v.end());
    }
    return values;
}

std::vector<double> delta_vs(const LaunchReachableSet& set) {
    // The impulse is stored with the sample, so it need not be derived from the difference between
    // two states at the query epoch, which would also contain the effect of the coast.
    return column(set, [](const DivertSample& s) { return s.delta_v.inner; });
}
std::vector<double> positions(const LaunchReachableSet& set) {
    // Reads the state after the coast, at the query epoch, and not the point where the impulse was
    // applied. The order matches `delta_vs`, so equal indices mean the same particle.
    return column(set, [](const DivertSample& s) { return s.state.position.inner; });
}
std::vector<double> velocities(const LaunchReachableSet& set) {
    return column(set, [](const DivertSample& s) {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        // A state without velocity still fills its three places, with NaN, so the column keeps its
        // length and stays in step with the others. If the middle one of three samples had none,
        // the result would have nine numbers with entries 3 to 5 NaN. Zeros would look like a
        // particle at rest.
        return s.state.velocity ? s.state.velocity->inner : std::array<double, 3>{nan, nan, nan};
    });
}

using C = Bind<DivertConfig>;
// No entry sets a field in place, so a changed configuration is the return value of a `with_`
// method or of `without_cone`. The getter for the angle returns a number or None, and callers have
// to handle both.
const ClassItem kConfigItems[] = {
    C::constructor<&make_config, "(query_epoch)">(),
    C::getter<&DivertConfig::query_epoch>("query_epoch", "The epoch every particle is propagated to."),
    C::getter<&DivertConfig::priority>("priority", "Cloud density: 64, 256 or 1024 directions for Speed, Balanced, Precision."),
    C::getter<&DivertConfig::seed>("seed", "Seed of the direction stream."),
    C::getter<&DivertConfig::max_divert_angle>(
        "max_divert_angle", "Steering-cone half-angle about the velocity [rad], or None for the full sphere."),
    C::method<&with_seed, "with_seed($self, seed)">(R"doc(Returns a copy with another direction seed.

Args:
    seed (int): any unsigned 64-bit integer.)doc"),
    C::method<&with_priority, "with_priority($self, priority)">(R"doc(Returns a copy with another cloud density.

Args:
    priority (PerformancePriority): 64, 256 or 1024 directions for Speed, Balanced, Precision.)doc"),
    C::method<&with_max_divert_angle, "with_max_divert_angle($self, half_angle)">(
        R"doc(Returns a copy with a steering cone; a finite half-angle outside [0, π] is refused by the divert.

Args:
    half_angle (float): half-angle about the velocity at the divert time [rad], within [0, π].

Raises:
    ValueError: half_angle is NaN or infinite.)doc"),
    C::method<&without_cone, "without_cone($self)">("Returns a copy without steering cone (the full sphere)."),
};

using S = Bind<DivertSample>;
// The two fields belong to different moments: the impulse to the divert time, the state to the
// query epoch. Adding one to the other has no physical meaning.
const ClassItem kSampleItems[] = {
    S::getter<&DivertSample::state>("state", "The particle at the query epoch, TEME [km, km/s]."),
    S::getter<&DivertSample::delta_v>("delta_v", "The impulse applied at the divert time, TEME [km/s]."),
    S::repr<&sample_repr>(),
};

using R = Bind<LaunchReachableSet>;
// `divert` is the way to obtain a set from Python, as there is no constructor entry. `samples`
// makes new objects when read, so the flat columns suit numeric work better. An extent of 0 can
// mean that no particle had a usable distance, not just that the cloud is tight.
const ClassItem kSetItems[] = {
    R::static_method<&divert, "divert(profile, vehicle, t, config)">(
        R"doc(Samples where the vehicle could be at the query epoch after spending its active stage's remaining propellant in one impulse at `t`.

The budget is the ideal rocket equation of the active stage's propellant left at `t` (the recorded mass, the upper stages and the payload riding along). The first particle is diverted along the velocity; the others along seeded random directions over the full sphere or within the steering cone. Every particle and the undiverted nominal coast two-body (μ = 398600.4418 km³/s²) to the query epoch. The interpreter lock is released; the cloud does not depend on the number of threads.

Args:
    profile (AscentProfile): the flown ascent.
    vehicle (LaunchVehicle): the vehicle that flew it.
    t (ModifiedJulianDate): the divert time, within the ascent.
    config (DivertConfig): query epoch, cone, seed and density.

Returns:
    LaunchReachableSet: the cloud.

Raises:
    ValueError: a divert time outside the ascent, an invalid cone, a speed too small for the cone axis, a profile with more separations than the vehicle has stages, or a failed propagation.)doc"),
    R::getter<&LaunchReachableSet::epoch>("epoch", "The query epoch."),
    R::getter<&LaunchReachableSet::budget>("budget", "The delta-v every particle spent [km/s]."),
    R::getter<&LaunchReachableSet::nominal>("nominal", "The undiverted state at the query epoch, TEME."),
    R::attribute<&LaunchReachableSet::extent>(
        "extent", "The largest distance of a particle from the nominal position [km] (NaN skipped, 0 when none)."),
    R::getter<&LaunchReachableSet::samples>("samples", "The particles in sampling order (new objects on every read)."),
    R::attribute<&delta_vs>("delta_vs", "x, y, z of each particle's impulse, flat [km/s]."),
    R::attribute<&positions>("positions", "x, y, z of each particle's position at the query epoch, flat [km]."),
    R::attribute<&velocities>("velocities",
                              "x, y, z of each particle's velocity at the query epoch, flat [km/s]; NaN without velocity."),
    R::len<&LaunchReachableSet::size>(),
    R::repr<&set_repr>(),
};

}  // namespace elements_launch_reachable_set_local
}  // namespace

const ClassTypeSpec& ClassInfo<elements_launch_reachable_set_local::DivertConfig>::spec() {
    // Built on the first call and kept for the life of the program. The defaults in the doc repeat
    // values held by the record's initialisers, so a change there has to be carried over by hand.
    static const ClassTypeSpec spec = Bind<elements_launch_reachable_set_local::DivertConfig>::spec(
        R"doc(Settings of a divert reachable set.

A new configuration has no steering cone (the full sphere), the seed 7323590847172059 and priority Balanced. The `with_` builders return modified copies and check nothing.

Args:
    query_epoch (ModifiedJulianDate): the epoch every particle is propagated to.)doc",
        elements_launch_reachable_set_local::kConfigItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<elements_launch_reachable_set_local::DivertSample>::spec() {
    // Without a constructor in its table, a sample reaches Python through the `samples` list of a
    // set.
    static const ClassTypeSpec spec = Bind<elements_launch_reachable_set_local::DivertSample>::spec(
        "One particle of a divert reachable set.", elements_launch_reachable_set_local::kSampleItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<elements_launch_reachable_set_local::LaunchReachableSet>::spec() {
    // The bracketed name in the doc is a cross-reference spelt as the full Python path, so
    // renaming the method or moving the class means changing it here too.
    static const ClassTypeSpec spec = Bind<elements_launch_reachable_set_local::LaunchReachableSet>::spec(
        R"doc(The divert reachable set of an ascent: the nominal state and the particle cloud at the query epoch.

Made by [`LaunchReachableSet.divert`][velunor.elements.LaunchReachableSet.divert].)doc",
        elements_launch_reachable_set_local::kSetItems);
    return spec;
}

}  // namespace velunor::bindings
