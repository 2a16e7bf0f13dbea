// LaunchSite, LaunchStage and LaunchVehicle: validated launch records. The constructors check
// their values; getters hand out copies.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bindings/bodies/launch/launch_classes.hpp"
#include "bindings/bodies/propulsion/propulsion_classes.hpp"
#include "bindings/elements/geodetic_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "core/float_text.hpp"
#include "core/value_checks.hpp"

namespace velunor::bindings {
namespace {
namespace bodies_launch_launch_local {

using bodies::LaunchSite;
using bodies::LaunchStage;
using bodies::LaunchVehicle;
using bodies::Tank;
using bodies::Thruster;
using events::launch::LaunchVehicleError;

// ---- LaunchSite ----------------------------------------------------------------------------

Result<LaunchSite, std::string> make_site(elements::GeodeticPosition position, double corridor_min,
                                          double corridor_max) {
    // The position arrives by value and is moved on, so one conversion from Python is enough. The
    // range checks are left to LaunchSite::make, and its error string goes back unchanged.
    return LaunchSite::make(std::move(position), corridor_min, corridor_max);
}
// A heading that is not finite points nowhere: refused rather than answered "outside".
Result<bool, std::string> contains_azimuth(const LaunchSite& site, double azimuth) {
    // This check has to come first: the reduction into one turn has no meaning for NaN or
    // infinity. The name passed is the Python argument's name, so an error speaks of what the
    // caller wrote.
    if (auto ok = core::check_finite("azimuth", azimuth); !ok) return Err{std::move(ok).error()};
    // With a corridor of 6.0 to 0.5 rad, which wraps through north, an azimuth of -0.1 reduces to
    // about 6.183 and lies inside, while 3.0 lies outside.
    return site.contains_azimuth(azimuth);
}

using S = Bind<LaunchSite>;
// The names in the constructor's signature text stand in the order of make_site's parameters. The
// static_cast in the repr entry picks the overload of bodies::repr that takes a LaunchSite. The
// properties have getters and no setters, so a site keeps the values its constructor checked.
const ClassItem kSiteItems[] = {
    S::constructor<&make_site, "(position, corridor_min, corridor_max)">(),
    S::getter<&LaunchSite::position>("position", "The pad on the WGS-84 ellipsoid (a copy)."),
    S::getter<&LaunchSite::corridor_min>("corridor_min", "Lower corridor bound, clockwise from north [rad]."),
    S::getter<&LaunchSite::corridor_max>("corridor_max", "Upper corridor bound, clockwise from north [rad]."),
    S::method<&contains_azimuth, "contains_azimuth($self, azimuth)">(
        R"doc(Whether a launch azimuth lies in the closed range-safety corridor.

The azimuth is reduced into [0, 2π) first; a corridor whose minimum exceeds its maximum wraps through north.

Args:
    azimuth (float): heading clockwise from north [rad].

Returns:
    bool: whether the reduced azimuth lies in the corridor.

Raises:
    ValueError: if azimuth is not finite.)doc"),
    S::repr<static_cast<std::string (*)(const LaunchSite&)>(&bodies::repr)>(),
};

// ---- LaunchStage ---------------------------------------------------------------------------

Result<LaunchStage, LaunchVehicleError> make_stage(double dry_mass, std::vector<Tank> tanks, Thruster thruster) {
    // The error type here is LaunchVehicleError, not the plain string make_site uses, and it
    // passes through untouched. Tanks and thruster are moved because these parameters are already
    // private copies; the tank order is kept.
    return LaunchStage::make(dry_mass, std::move(tanks), std::move(thruster));
}
double stage_propellant_mass(const LaunchStage& stage) { return stage.propellant_mass(); }
double stage_wet_mass(const LaunchStage& stage) { return stage.wet_mass(); }
double stage_delta_v(const LaunchStage& stage) { return stage.delta_v(); }

// Writes onto the end of the caller's string and adds no separator, so each repr puts its own ", "
// between fields.
void append_number(std::string& out, const char* name, double value) {
    out += name;
    out += '=';
    core::append_float_display(out, value);
}

// Shows the summed propellant and the delta-v in place of the tank list and the thruster, so the
// text is a summary and not an expression that rebuilds the stage.
std::string stage_repr(const LaunchStage& stage) {
    std::string out = "LaunchStage(";
    append_number(out, "dry_mass", stage.dry_mass);
    out += ", ";
    append_number(out, "propellant_mass", stage.propellant_mass());
    out += ", ";
    append_number(out, "delta_v", stage.delta_v());
    return out + ")";
}

using G = Bind<LaunchStage>;
// Entries made with getter name a data member, while those made with attribute name one of the
// wrappers above. Since tanks gives a new list, appending to it in Python leaves the stage as it
// was.
const ClassItem kStageItems[] = {
    G::constructor<&make_stage, "(dry_mass, tanks, thruster)">(),
    G::getter<&LaunchStage::dry_mass>("dry_mass", "Inert (burnout) mass of the stage [kg]."),
    G::attribute<&stage_propellant_mass>("propellant_mass",
                                         "Sum of the tank masses in tank order, from -0.0 [kg]."),
    G::attribute<&stage_wet_mass>("wet_mass", "dry_mass + propellant_mass [kg]."),
    G::attribute<&stage_delta_v>("delta_v",
                                 "Ideal delta-v of the stage flown alone: isp × g0 × ln(wet / dry) [km/s]."),
    G::getter<&LaunchStage::thruster>("thruster", "The stage engine (a copy)."),
    G::getter<&LaunchStage::tanks>("tanks", "The propellant tanks in attachment order (a new list of copies)."),
    G::repr<&stage_repr>(),
};

// ---- LaunchVehicle -------------------------------------------------------------------------

Result<LaunchVehicle, LaunchVehicleError> make_vehicle(std::vector<LaunchStage> stages, double payload_mass) {
    // The stages come in as finished LaunchStage values, so what remains to be refused is an empty
    // list or a bad payload mass. The list order carries meaning: the first entry is the bottom
    // stage.
    return LaunchVehicle::make(std::move(stages), payload_mass);
}
// Both mass sums leave the payload out, so the full mass at lift-off is wet_mass plus
// payload_mass. The total delta-v does count the payload, because each stacked figure carries it.
double vehicle_dry_mass(const LaunchVehicle& vehicle) { return vehicle.dry_mass(); }
double vehicle_wet_mass(const LaunchVehicle& vehicle) { return vehicle.wet_mass(); }
double vehicle_total_delta_v(const LaunchVehicle& vehicle) { return vehicle.total_delta_v(); }
// An index past the top stage yields 0.0, so a plain double is returned and there is no error
// path. Example for the stacked formula: a payload of 1 t, 5 t of wet stages above, 2 t dry and 8
// t of propellant give ln(16 / 8), so an isp of 300 s yields about 2.039 km/s.
double vehicle_stage_delta_v(const LaunchVehicle& vehicle, std::uint64_t index) {
    return vehicle.stage_delta_v(static_cast<std::size_t>(index));
}

// Only the number of stages is printed, which keeps the text short for any stack; the delta-v is
// computed anew for each call.
std::string vehicle_repr(const LaunchVehicle& vehicle) {
    std::string out = "LaunchVehicle(stages=" + std::to_string(vehicle.stages.size()) + ", ";
    append_number(out, "payload_mass", vehicle.payload_mass);
    out += ", ";
    append_number(out, "total_delta_v", vehicle.total_delta_v());
    return out + ")";
}

using V = Bind<LaunchVehicle>;
const ClassItem kVehicleItems[] = {
    V::constructor<&make_vehicle, "(stages, payload_mass)">(),
    V::getter<&LaunchVehicle::stages>("stages", "The stages bottom first (a new list of copies)."),
    V::getter<&LaunchVehicle::payload_mass>("payload_mass", "Injected payload mass [kg]."),
    V::attribute<&vehicle_dry_mass>("dry_mass", "Sum of the stage dry masses, payload excluded [kg]."),
    V::attribute<&vehicle_wet_mass>("wet_mass", "Sum of the stage wet masses, payload excluded [kg]."),
    V::attribute<&vehicle_total_delta_v>("total_delta_v", "Sum of the stacked stage delta-v figures [km/s]."),
    V::method<&vehicle_stage_delta_v, "stage_delta_v($self, index)">(
        R"doc(The stacked delta-v of one stage: the stages above it ride along wet, with the payload.

Args:
    index (int): zero-based from the bottom stage.

Returns:
    float: (g0 × isp) × ln(((P + U) + (D + M)) / ((P + U) + D)) [km/s]; 0.0 for an index past the top stage.)doc"),
    V::repr<&vehicle_repr>(),
};

}  // namespace bodies_launch_launch_local
}  // namespace

// A member of ClassInfo has to be defined in a namespace that encloses the class, hence after the
// unnamed namespace has closed. The static local is built on the first call, once even if several
// threads arrive together, and later calls return the same object.
const ClassTypeSpec& ClassInfo<bodies_launch_launch_local::LaunchSite>::spec() {
    static const ClassTypeSpec spec = bodies_launch_launch_local::S::spec(
        R"doc(A launch pad and the band of launch azimuths range safety permits there.

The pad's latitude must lie in [-pi/2, pi/2] and its longitude and altitude be finite. Each corridor bound must lie in [0, 2π) (clockwise from north); a minimum above the maximum is a corridor that wraps through north. Both bounds are permitted headings. The first failing check raises ValueError.

Args:
    position (GeodeticPosition): the pad on the WGS-84 ellipsoid.
    corridor_min (float): lower corridor bound, clockwise from north [rad].
    corridor_max (float): upper corridor bound, clockwise from north [rad].)doc",
        bodies_launch_launch_local::kSiteItems);
    return spec;
}

// The tank and thruster rules in this text repeat what their own constructors demand, so a change
// to either set of rules must be carried into the other's documentation.
const ClassTypeSpec& ClassInfo<bodies_launch_launch_local::LaunchStage>::spec() {
    static const ClassTypeSpec spec = bodies_launch_launch_local::G::spec(
        R"doc(One stage of a launch vehicle: dry structure, propellant tanks and one thruster.

The dry mass must be finite and positive, every tank mass finite and non-negative, the thruster's isp and thrust finite and positive; the first failing check raises ValueError.

Args:
    dry_mass (float): inert (burnout) mass of the stage [kg].
    tanks (list[Tank]): the propellant tanks in attachment order.
    thruster (Thruster): the stage engine.)doc",
        bodies_launch_launch_local::kStageItems);
    return spec;
}

// The text and kVehicleItems have to agree on argument names and order, since the signature in the
// table is written separately from the Args list here.
const ClassTypeSpec& ClassInfo<bodies_launch_launch_local::LaunchVehicle>::spec() {
    static const ClassTypeSpec spec =
        bodies_launch_launch_local::V::spec(R"doc(A launch vehicle: stages stacked bottom first and a payload.

At least one stage is needed and the payload mass must be finite and non-negative.

Args:
    stages (list[LaunchStage]): the stages, bottom first.
    payload_mass (float): injected payload mass [kg].)doc",
                                            bodies_launch_launch_local::kVehicleItems);
    return spec;
}

}  // namespace velunor::bindings
