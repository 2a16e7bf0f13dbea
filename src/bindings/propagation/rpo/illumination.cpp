// RPOIllumination: the lighting of one chaser/target pair at one epoch, in `velunor.propagation`.
#include <string>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/propagation/rpo/rpo_classes.hpp"
#include "bindings/time/time_classes.hpp"
#include "core/value_checks.hpp"

namespace velunor::bindings {
namespace {
namespace propagation_rpo_illumination_local {

using propagation::rpo::RPOIllumination;

// A NaN position makes every margin NaN, which the lit flags would read as False (or True, for a
// NaN Sun): a yes/no answer cannot carry it, so a non-finite position is refused by name.
Status<std::string> check_finite_vector(const char* name, const elements::CartesianVector& vector) {
    // Stops at the first component that fails. The name handed on is the argument's, so the error
    // says which vector was bad but not which axis.
    for (double component : vector.inner) {
        if (auto ok = core::check_finite(name, component); !ok) return ok;
    }
    return Unit{};
}

// Checks the inputs in a fixed order, chief position, chief velocity, then offset, so with several
// bad inputs the first in that order is the one reported. Only finite values reach the
// calculation.
Result<RPOIllumination, std::string> at_epoch(const time::ModifiedJulianDate& epoch,
                                              const elements::CartesianState& chief_state,
                                              const elements::CartesianVector& relative_position) {
    if (auto ok = check_finite_vector("chief_state", chief_state.position); !ok) return Err{std::move(ok).error()};
    // The velocity is optional, and dereferencing an empty one would be undefined behaviour. A
    // missing velocity is not refused here; it falls through to the calculation, whose failure
    // message below names it as a cause.
    if (chief_state.velocity) {
        // The velocity is reported under the same name as the position, because chief_state is the
        // argument the Python caller passed.
        if (auto ok = check_finite_vector("chief_state", *chief_state.velocity); !ok) {
            return Err{std::move(ok).error()};
        }
    }
    if (auto ok = check_finite_vector("relative_position", relative_position); !ok) {
        return Err{std::move(ok).error()};
    }
    auto light = RPOIllumination::at_epoch(epoch, chief_state, relative_position);
    // The empty result does not tell which cause applied, so the message lists all of them.
    if (!light) {
        return Err{std::string(
            "illumination could not be resolved: the chief state has no velocity or is degenerate, or the Sun "
            "position is unavailable at this epoch")};
    }
    return *light;
}

// Needs no epoch and no velocity, because the Sun is given directly. The three positions must
// share one Earth-centred frame, as the shadow margins are measured from the Earth. Finiteness is
// the only condition checked: with the chaser exactly on the target the line of sight has zero
// length and no direction, so the call succeeds with a NaN angle.
Result<RPOIllumination, std::string> from_geometry(const elements::CartesianVector& chaser_position,
                                                   const elements::CartesianVector& target_position,
                                                   const elements::CartesianVector& sun_position) {
    if (auto ok = check_finite_vector("chaser_position", chaser_position); !ok) return Err{std::move(ok).error()};
    if (auto ok = check_finite_vector("target_position", target_position); !ok) return Err{std::move(ok).error()};
    if (auto ok = check_finite_vector("sun_position", sun_position); !ok) return Err{std::move(ok).error()};
    return RPOIllumination::from_geometry(chaser_position, target_position, sun_position);
}

bool target_lit(const RPOIllumination& l) { return l.target_lit(); }
bool sensor_lit(const RPOIllumination& l) { return l.sensor_lit(); }
bool equal(const RPOIllumination& a, const RPOIllumination& b) { return a == b; }

// Prints the lit flags in place of the margins behind them, so two results that differ only in how
// far a body stands from the shadow print alike. Read the margin getters to tell them apart.
std::string repr(const RPOIllumination& l) {
    std::string out = "RPOIllumination(sun_angle=";
    core::append_float_display(out, l.sun_angle);
    out += ", target_lit=";
    out += rpo_text::boolean(l.target_lit());
    out += ", sensor_lit=";
    out += rpo_text::boolean(l.sensor_lit());
    out += ")";
    return out;
}

using B = Bind<RPOIllumination>;
// No constructor is listed; instances come from the two static methods, and both refuse non-finite
// input first. The margins are bound as stored members, while the lit flags go through functions
// that derive them. A target margin of -12 km reads as not lit, and one of exactly 0 as lit. There
// are no setters, so flags and margins cannot be made to disagree from Python.
const ClassItem kItems[] = {
    B::static_method<&at_epoch, "at_epoch(epoch, chief_state, relative_position)">(
        R"doc(The lighting of a chaser offset from a chief at one epoch.

Args:
    epoch (ModifiedJulianDate): the epoch of the Sun position.
    chief_state (CartesianState): the chief's inertial state with velocity [km, km/s].
    relative_position (CartesianVector): the chaser's offset in the chief's RIC axes [km].

Raises:
    ValueError: the chief state or relative_position is not finite, the chief state has no velocity or is degenerate, or the Sun position is unavailable.)doc"),
    B::static_method<&from_geometry, "from_geometry(chaser_position, target_position, sun_position)">(
        R"doc(The lighting of three positions in one inertial frame.

A degenerate but finite geometry (the chaser on the target or on the Sun) gives a NaN sun_angle.

Args:
    chaser_position (CartesianVector): [km].
    target_position (CartesianVector): [km].
    sun_position (CartesianVector): the geocentric Sun [km].

Raises:
    ValueError: a position is not finite.)doc"),
    B::getter<&RPOIllumination::sun_angle>(
        "sun_angle", "Angle at the chaser between the target and the Sun [rad], 0..pi; NaN for a degenerate geometry."),
    B::getter<&RPOIllumination::target_eclipse_margin>(
        "target_eclipse_margin", "The target's distance from the Earth's umbra [km]: > 0 sunlit, < 0 shadowed."),
    B::getter<&RPOIllumination::sensor_eclipse_margin>("sensor_eclipse_margin",
                                                       "The chaser's distance from the Earth's umbra [km]."),
    B::getter<&target_lit>("is_target_lit", "Whether target_eclipse_margin >= 0 (False for NaN)."),
    B::getter<&sensor_lit>("is_sensor_lit", "Whether sensor_eclipse_margin >= 0 (False for NaN)."),
    B::repr<&repr>(),
    B::richcompare<&equal>(),
};

}  // namespace propagation_rpo_illumination_local
}  // namespace

// Built once on the first call and shared by later ones. The class text states the shadow model
// because the sign and size of both margins depend on it.
const ClassTypeSpec& ClassInfo<propagation_rpo_illumination_local::RPOIllumination>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_rpo_illumination_local::RPOIllumination>::spec(
        R"doc(How well the face of the target the chaser sees is lit, and how far each body stands from the Earth's shadow.

Built by `at_epoch` or `from_geometry`. The shadow is a cylindrical umbra of the Earth's equatorial radius; every number is signed so that more is better.)doc",
        propagation_rpo_illumination_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
