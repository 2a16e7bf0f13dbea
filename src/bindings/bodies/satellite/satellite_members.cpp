// Satellite members of the record itself: the element-set and Cartesian builders, identity,
// catalog number and physical properties, propulsion and masses, and the views of the orbit
// (element set, Keplerian state, geodetic position). None releases the interpreter lock.
#include <optional>
#include <string>
#include <utility>

#include "bindings/bodies/propulsion/propulsion_classes.hpp"
#include "bindings/bodies/satellite/satellite_items.hpp"
#include "bindings/elements/elements_classes.hpp"
#include "bindings/elements/geodetic_classes.hpp"
#include "core/value_checks.hpp"
#include "objects/satellite/physical_properties.hpp"
#include "elements/geodetic.hpp"
#include "elements/keplerian.hpp"
#include "propagation/tle_state.hpp"

namespace velunor::bindings::satellite_items {
namespace {
namespace bodies_satellite_satellite_members_local {

using bodies::ManeuverLimits;
using bodies::Satellite;
using bodies::Tank;
using bodies::Thruster;
using elements::CartesianState;
using elements::GeodeticPosition;
using elements::KeplerianState;
using elements::TLE;

// Gives Python the parts of a satellite that need no long computation: building and copying it,
// its identity, masses and propulsion, and views of its orbit. Small entry functions come first,
// and the items after them bind those entries, or plain data members, as methods, attributes and
// setters. The with_ functions leave their input alone and return a changed copy, while the add_
// and set_ functions change the object itself. An orbit can sit in an element set, a Cartesian
// state or both, and the views differ in which one they prefer. A missing orbit reads as None,
// whereas a failed conversion is an error.
Satellite from_tle_entry(const TLE& tle) { return Satellite::from_tle(tle); }
// The work is in Satellite::with_tle, which set_tle_entry uses as well, so the copying and the
// in-place route treat propagators, state and cache alike.
Satellite with_tle_entry(const Satellite& satellite, const TLE& tle) { return satellite.with_tle(tle); }
// Unlike the cartesian_state setter, which swaps the stored state and nothing else, this drops the
// element set, propagators and cache, so the new state is the only orbit left in the copy.
Satellite with_cartesian_state_entry(const Satellite& satellite, const CartesianState& cartesian_state) {
    return satellite.with_cartesian_state(cartesian_state);
}
// The pattern of the simple with_ functions: take a full copy, change one member, return the copy.
// The const input guarantees that the caller's satellite keeps its value.
Satellite with_id_entry(const Satellite& satellite, std::string id) {
    Satellite copy = satellite;
    // The identifier came in by value, so it can be moved into the copy. It is not compared with
    // other satellites, and two may share one.
    copy.id = std::move(id);
    return copy;
}
// An empty optional clears the name. The identifier stays as it is, even where from_tle once
// derived it from the same name.
Satellite with_name_entry(const Satellite& satellite, std::optional<std::string> name) {
    Satellite copy = satellite;
    copy.name = std::move(name);
    return copy;
}

// ---- propulsion and masses -------------------------------------------------------------------

Result<Satellite, std::string> with_dry_mass_entry(const Satellite& satellite, double kg) {
    // Checked before the copy is made, so a refused value costs nothing and yields no satellite.
    // Zero passes, while -0.5 and NaN come back as an error that names the argument kg.
    if (auto checked = core::check_non_negative("kg", kg, " kg"); !checked) return Err{std::move(checked).error()};
    Satellite copy = satellite;
    // Only the dry mass changes. The ballistic mass, which scales drag and radiation pressure, is
    // a separate member and keeps its value in the copy.
    copy.dry_mass = kg;
    return copy;
}

// The physical-property setters refuse what would silently change the forces (Satellite's checks).
Status<std::string> set_mass_entry(Satellite& satellite, double kg) { return bodies::set_mass(satellite, kg); }
// The range checks live in the bodies functions and not in the binding. The returned status
// carries the message of a refused value to Python.
Status<std::string> set_dry_mass_entry(Satellite& satellite, double kg) { return bodies::set_dry_mass(satellite, kg); }
Status<std::string> set_drag_area_entry(Satellite& satellite, double area) { return bodies::set_drag_area(satellite, area); }
Status<std::string> set_srp_area_entry(Satellite& satellite, double area) { return bodies::set_srp_area(satellite, area); }
// A negative coefficient is allowed here, unlike a negative area, so do not tighten this to the
// non-negative check used for the dry mass.
Status<std::string> set_drag_coefficient_entry(Satellite& satellite, double coefficient) {
    return bodies::set_drag_coefficient(satellite, coefficient);
}
Status<std::string> set_srp_coefficient_entry(Satellite& satellite, double coefficient) {
    return bodies::set_srp_coefficient(satellite, coefficient);
}
// Appends at the end, so tanks keep their insertion order. Nothing is compared with the tanks
// already there: passing the same tank twice gives two entries.
Satellite with_tank_entry(const Satellite& satellite, const Tank& tank) {
    Satellite copy = satellite;
    copy.tanks.push_back(tank);
    return copy;
}
// Only the list of thrusters grows. The tanks a thruster is connected to are not brought along and
// have to be added on their own.
Satellite with_thruster_entry(const Satellite& satellite, const Thruster& thruster) {
    Satellite copy = satellite;
    copy.thrusters.push_back(thruster);
    return copy;
}
// Changes the satellite itself and returns nothing, so calls cannot be chained the way with_tank
// calls can.
void add_tank_entry(Satellite& satellite, const Tank& tank) { satellite.tanks.push_back(tank); }
void add_thruster_entry(Satellite& satellite, const Thruster& thruster) { satellite.thrusters.push_back(thruster); }
// Replaces the limits as a whole, so values from an earlier set do not survive in the copy.
Satellite with_maneuver_limits_entry(const Satellite& satellite, const ManeuverLimits& maneuver_limits) {
    Satellite copy = satellite;
    copy.maneuver_limits = maneuver_limits;
    return copy;
}
double wet_mass_entry(const Satellite& satellite) { return satellite.wet_mass(); }

// ---- views of the orbit ----------------------------------------------------------------------

std::optional<std::string> name_entry(const Satellite& satellite) { return satellite.name; }
// Goes through catalog_number() instead of reading the norad_id member, because that member is
// only an override and may be empty while the element set still supplies a number.
std::optional<std::uint32_t> norad_id_entry(const Satellite& satellite) { return satellite.catalog_number(); }
// Returned by value, so Python gets its own element set. Editing it leaves the satellite and its
// prepared propagator alone; a change takes effect by assigning the set back.
std::optional<TLE> tle_entry(const Satellite& satellite) { return satellite.tle; }
std::optional<CartesianState> cartesian_state_entry(const Satellite& satellite) { return satellite.cartesian_state; }

// The element set's own mean elements; else the osculating elements of the stored Cartesian
// state, as stored, with the EGM96 μ; else none.
Result<std::optional<KeplerianState>, std::string> keplerian_state_entry(const Satellite& satellite) {
    // The element set wins even when a Cartesian state is stored beside it, which happens after
    // assigning cartesian_state to a satellite that has a set. The result then describes the set,
    // not the newer state.
    if (satellite.tle) return std::optional<KeplerianState>{satellite.tle->keplerian_state};
    // No orbit is a success holding an empty optional, which Python sees as None; an error here
    // would turn a plain attribute read into an exception.
    if (!satellite.cartesian_state) return std::optional<KeplerianState>{};
    // The elements depend on μ as well as on the state. With 398600.4415 km³/s², a state at 7000
    // km moving at 7.546 km/s at right angles to the radius gives a nearly circular orbit with a
    // semi-major axis of about 7000 km.
    auto elements = elements::to_keplerian(*satellite.cartesian_state, bodies::kSatelliteMu);
    if (!elements) return Err{std::move(elements).error()};
    // Stores the same μ that the conversion used, so turning the elements back into a state
    // reproduces the original. The Osculating mark keeps them apart from the mean elements
    // returned for an element set.
    return std::optional<KeplerianState>{KeplerianState{satellite.cartesian_state->epoch, *elements,
                                                        bodies::kSatelliteMu,
                                                        elements::KeplerianType::Osculating}};
}

// The site under the stored Cartesian state (even beside an element set), else under the element
// set's state at its own epoch; none without an orbit.
Result<std::optional<GeodeticPosition>, std::string> geodetic_position_entry(const Satellite& satellite) {
    // Works on a local copy that the element set may fill below, so one conversion serves both
    // sources and the const satellite is not touched.
    std::optional<CartesianState> state = satellite.cartesian_state;
    // The reverse of the preference in keplerian_state_entry. With both sources present, this view
    // follows the Cartesian state while the Keplerian view follows the element set, so the two can
    // describe different orbits and epochs.
    if (!state && satellite.tle) {
        // Evaluated at the set's own epoch, not at the present time, so the position does not move
        // between reads.
        auto at_epoch = propagation::tle_cartesian_state(*satellite.tle);
        // The propagation error is an object, while this function reports strings, hence the
        // conversion through display(). A set that cannot be evaluated is an error and does not
        // read as None.
        if (!at_epoch) return Err{at_epoch.error().display()};
        state = std::move(at_epoch).value();
    }
    // Reached empty only when neither source exists, since a failed evaluation of the set has
    // already returned.
    if (!state) return std::optional<GeodeticPosition>{};
    // The site takes its epoch from the state. Each read builds a new position with a fresh
    // identifier, so two reads of an unchanged satellite are not equal by identifier.
    auto position = GeodeticPosition::from_cartesian_state(*state);
    if (!position) return Err{std::move(position).error()};
    return std::optional<GeodeticPosition>{std::move(position).value()};
}

// ---- setters ---------------------------------------------------------------------------------

void set_name_entry(Satellite& satellite, std::optional<std::string> name) { satellite.name = std::move(name); }
// Writes the override only and leaves the element set's number alone. With 12345 in the set,
// assigning 90001 makes norad_id read 90001, and assigning None makes it read 12345 again.
void set_norad_id_entry(Satellite& satellite, std::optional<std::uint32_t> norad_id) { satellite.norad_id = norad_id; }
// A TLE replaces the record by with_tle on a full copy; None removes the element set, both
// propagators, the Cartesian state and the cached ephemeris.
void set_tle_entry(Satellite& satellite, std::optional<TLE> tle) {
    // None needs its own branch, as with_tle takes an actual element set.
    if (!tle) {
        // This removes the Cartesian state along with the set, so the satellite is left without an
        // orbit, and both orbit views read as None until a new source is assigned.
        satellite.clear_tle();
        return;
    }
    // The new record is complete before the assignment starts, so with_tle reads an intact
    // satellite, and an exception thrown while it builds the record leaves the old one in place.
    satellite = satellite.with_tle(std::move(*tle));
}
// Only the stored state changes: element set, propagators, cache and restart state stay.
void set_cartesian_state_entry(Satellite& satellite, std::optional<CartesianState> state) {
    // Assigning None removes just this state; an element set, if there is one, then becomes the
    // source for geodetic_position again. To make a state the sole orbit, use
    // with_cartesian_state.
    satellite.cartesian_state = std::move(state);
}

}  // namespace bodies_satellite_satellite_members_local
}  // namespace

// ---- items -----------------------------------------------------------------------------------

ClassItem from_tle() {
    // Bound as a static method because it makes a satellite and needs none to start from, hence no
    // $self in the signature.
    return B::static_method<&bodies_satellite_satellite_members_local::from_tle_entry, "from_tle(tle)">(
        R"doc(Creates a satellite from a two-line element set.

The identifier is the element set's name when it has visible characters (kept as stored), else its satellite number in decimal; the name is copied. The propagator the set's kind calls for is prepared: SGP4 or SGP4-XP for the mean kinds, PPT3 for MeanKozaiPPT3; an osculating set becomes a Cartesian state in TEME with unit mass and areas and its b term and agom as coefficients. A propagator that cannot be set up is simply absent.

Args:
    tle (TLE): the element set (copied).

Returns:
    Satellite: the new satellite.)doc");
}

ClassItem with_id() {
    return B::method<&bodies_satellite_satellite_members_local::with_id_entry, "with_id($self, id)">(
        R"doc(Returns a copy of this satellite with another identifier.

Args:
    id (str): the identifier (uniqueness is not enforced).

Returns:
    Satellite: the copy; this satellite is unchanged.

Raises:
    RuntimeError: "Already mutably borrowed" when another thread is changing the same satellite at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

ClassItem with_name() {
    return B::method<&bodies_satellite_satellite_members_local::with_name_entry, "with_name($self, name)">(
        R"doc(Returns a copy of this satellite with another name.

Args:
    name (str | None): the name; None removes it.

Returns:
    Satellite: the copy; this satellite is unchanged.

Raises:
    RuntimeError: "Already mutably borrowed" when another thread is changing the same satellite at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

ClassItem with_tle() {
    return B::method<&bodies_satellite_satellite_members_local::with_tle_entry, "with_tle($self, tle)">(
        R"doc(Returns a copy of this satellite on an element set.

The copy gets the element set and the propagator its kind calls for (see `from_tle`); its Cartesian state and cached ephemeris are dropped.

Args:
    tle (TLE): the element set (copied).

Returns:
    Satellite: the copy; this satellite is unchanged.

Raises:
    RuntimeError: "Already mutably borrowed" when another thread is changing the same satellite at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

ClassItem with_cartesian_state() {
    return B::method<&bodies_satellite_satellite_members_local::with_cartesian_state_entry,
                     "with_cartesian_state($self, cartesian_state)">(
        R"doc(Returns a copy of this satellite whose only orbit source is the given Cartesian state.

The element set, both propagators, the cached ephemeris and the last integrated state are dropped; physical properties and settings stay.

Args:
    cartesian_state (CartesianState): the state, documented as TEME [km, km/s]; no frame is enforced.

Returns:
    Satellite: the copy; this satellite is unchanged.

Raises:
    RuntimeError: "Already mutably borrowed" when another thread is changing the same satellite at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

ClassItem with_dry_mass() {
    return B::method<&bodies_satellite_satellite_members_local::with_dry_mass_entry, "with_dry_mass($self, kg)">(
        R"doc(Returns a copy of this satellite with another dry mass.

Args:
    kg (float): the structural mass without propellant [kg], finite and >= 0.

Returns:
    Satellite: the copy; this satellite is unchanged.

Raises:
    ValueError: if kg is negative or not finite.
    RuntimeError: "Already mutably borrowed" when another thread is changing the same satellite at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

ClassItem with_tank() {
    return B::method<&bodies_satellite_satellite_members_local::with_tank_entry, "with_tank($self, tank)">(
        R"doc(Returns a copy of this satellite with a copy of `tank` appended to its tanks.

Args:
    tank (Tank): the propellant tank.

Returns:
    Satellite: the copy; this satellite is unchanged.

Raises:
    RuntimeError: "Already mutably borrowed" when another thread is changing the same satellite at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

ClassItem with_thruster() {
    return B::method<&bodies_satellite_satellite_members_local::with_thruster_entry, "with_thruster($self, thruster)">(
        R"doc(Returns a copy of this satellite with a copy of `thruster` (with its connections) appended.

Args:
    thruster (Thruster): the thruster.

Returns:
    Satellite: the copy; this satellite is unchanged.

Raises:
    RuntimeError: "Already mutably borrowed" when another thread is changing the same satellite at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

ClassItem add_tank() {
    // Needed beside the tanks attribute, because that attribute hands out a new list and appending
    // to it in Python would not reach the satellite.
    return B::method<&bodies_satellite_satellite_members_local::add_tank_entry, "add_tank($self, tank)">(
        R"doc(Appends a copy of `tank` to this satellite's tanks, in place.

Args:
    tank (Tank): the propellant tank.

Raises:
    RuntimeError: "Already borrowed" when another thread is using the same satellite at that moment (this call changes it and holds it throughout); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

ClassItem add_thruster() {
    return B::method<&bodies_satellite_satellite_members_local::add_thruster_entry, "add_thruster($self, thruster)">(
        R"doc(Appends a copy of `thruster` (with its connections) to this satellite's thrusters, in place.

Args:
    thruster (Thruster): the thruster.

Raises:
    RuntimeError: "Already borrowed" when another thread is using the same satellite at that moment (this call changes it and holds it throughout); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

ClassItem with_maneuver_limits() {
    return B::method<&bodies_satellite_satellite_members_local::with_maneuver_limits_entry,
                     "with_maneuver_limits($self, maneuver_limits)">(
        R"doc(Returns a copy of this satellite carrying the given propulsion limits.

Args:
    maneuver_limits (ManeuverLimits): the per-burn limits (None is refused).

Returns:
    Satellite: the copy; this satellite is unchanged.

Raises:
    RuntimeError: "Already mutably borrowed" when another thread is changing the same satellite at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

ClassItem maneuver_limits() {
    // A data member can be bound directly by its pointer. An entry function is used where the
    // value is computed or chosen from several sources.
    return B::attribute<&bodies_satellite_satellite_members_local::Satellite::maneuver_limits>(
        "maneuver_limits", "Declared per-burn propulsion limits, or None.");
}
ClassItem dry_mass() {
    return B::attribute<&bodies_satellite_satellite_members_local::Satellite::dry_mass>(
        "dry_mass", "Structural mass without propellant [kg].");
}
ClassItem wet_mass() {
    // Adding the first tank changes the basis of this value. A satellite with a ballistic mass of
    // 500 kg and a dry mass of 400 kg reads 500 without tanks, but 430 once it has a tank of 30
    // kg.
    return B::attribute<&bodies_satellite_satellite_members_local::wet_mass_entry>(
        "wet_mass", "Dry mass plus the tank masses when the satellite has a tank, else the ballistic mass [kg].");
}
ClassItem drag_area() {
    return B::attribute<&bodies_satellite_satellite_members_local::Satellite::drag_area>(
        "drag_area", "Effective aerodynamic area [m²].");
}
ClassItem drag_coefficient() {
    return B::attribute<&bodies_satellite_satellite_members_local::Satellite::drag_coefficient>("drag_coefficient",
                                                                                                "Drag coefficient Cd.");
}
ClassItem srp_area() {
    return B::attribute<&bodies_satellite_satellite_members_local::Satellite::srp_area>(
        "srp_area", "Effective solar-radiation-pressure area [m²].");
}
ClassItem srp_coefficient() {
    return B::attribute<&bodies_satellite_satellite_members_local::Satellite::srp_coefficient>(
        "srp_coefficient", "Radiation-pressure coefficient Cr.");
}
ClassItem mass() {
    return B::attribute<&bodies_satellite_satellite_members_local::Satellite::mass>(
        "mass", "Ballistic mass [kg]: drag and radiation pressure scale with area / mass in numerical propagation.");
}
ClassItem tanks() {
    // Changing a tank in the returned list changes a copy only; the satellite's own tank keeps its
    // contents.
    return B::attribute<&bodies_satellite_satellite_members_local::Satellite::tanks>(
        "tanks", "Propellant tanks in insertion order (a new list of copies).");
}
ClassItem thrusters() {
    return B::attribute<&bodies_satellite_satellite_members_local::Satellite::thrusters>(
        "thrusters", "Thrusters with their tank connections (a new list of copies).");
}
ClassItem id() {
    return B::attribute<&bodies_satellite_satellite_members_local::Satellite::id>(
        "id", "Identifier, used in messages, ephemerides and reports.");
}
ClassItem name() {
    return B::attribute<&bodies_satellite_satellite_members_local::name_entry>("name", "Human-readable name, or None.");
}
ClassItem tle() {
    return B::attribute<&bodies_satellite_satellite_members_local::tle_entry>("tle",
                                                                              "The element set (a copy), or None.");
}
ClassItem keplerian_state() {
    return B::attribute<&bodies_satellite_satellite_members_local::keplerian_state_entry>(
        "keplerian_state",
        "The element set's mean elements; else the osculating elements of the Cartesian state (μ 398600.4415 "
        "km³/s², as stored, whatever its frame); else None [km, rad].");
}
ClassItem cartesian_state() {
    return B::attribute<&bodies_satellite_satellite_members_local::cartesian_state_entry>(
        "cartesian_state", "The stored Cartesian state (a copy), documented as TEME, or None.");
}
ClassItem norad_id() {
    return B::attribute<&bodies_satellite_satellite_members_local::norad_id_entry>(
        "norad_id", "The catalog-number override, else the element set's satellite number, else None.");
}
ClassItem geodetic_position() {
    return B::attribute<&bodies_satellite_satellite_members_local::geodetic_position_entry>(
        "geodetic_position",
        "The WGS-84 site under the Cartesian state (else the element set's state at its epoch), at that state's "
        "epoch, with a fresh identifier; None without an orbit [rad, km].");
}

ClassItem set_dry_mass() {
    // The property written is dry_mass, the same name the getter uses; the template string mass
    // only labels the value and does not refer to the ballistic mass.
    return B::setter<&bodies_satellite_satellite_members_local::set_dry_mass_entry, "mass">(
        "dry_mass", "Sets the structural mass without propellant [kg]; must be finite and >= 0.");
}
ClassItem set_drag_area() {
    // Zero is accepted and simply removes the drag force, since that force scales with the area.
    return B::setter<&bodies_satellite_satellite_members_local::set_drag_area_entry, "area">(
        "drag_area", "Sets the effective aerodynamic area [m²]; must be finite and >= 0.");
}
ClassItem set_drag_coefficient() {
    return B::setter<&bodies_satellite_satellite_members_local::set_drag_coefficient_entry, "coefficient">(
        "drag_coefficient",
        "Sets the drag coefficient Cd; must be finite. A negative value is kept: a filter that estimates the "
        "coefficient, or a TAMRO element set with a negative B* or ballistic term, yields one.");
}
ClassItem set_srp_area() {
    return B::setter<&bodies_satellite_satellite_members_local::set_srp_area_entry, "area">(
        "srp_area", "Sets the effective solar-radiation-pressure area [m²]; must be finite and >= 0.");
}
ClassItem set_srp_coefficient() {
    return B::setter<&bodies_satellite_satellite_members_local::set_srp_coefficient_entry, "coefficient">(
        "srp_coefficient",
        "Sets the radiation-pressure coefficient Cr; must be finite. A negative value is kept: a filter that "
        "estimates the coefficient, or a TAMRO element set with a negative radiation term, yields one.");
}
ClassItem set_mass() {
    // Zero is refused here, though it is allowed for the areas and the dry mass, because the
    // accelerations divide by this value: area / mass has no finite result at 0 kg.
    return B::setter<&bodies_satellite_satellite_members_local::set_mass_entry, "mass">(
        "mass", "Sets the ballistic mass [kg]; must be finite and > 0.");
}
// Bound straight to the member, so a new identifier is stored without a check. Later messages,
// ephemerides and seeded separation errors use the new one.
ClassItem set_id() { return B::setter<&bodies_satellite_satellite_members_local::Satellite::id, "id">("id"); }
ClassItem set_name() { return B::setter<&bodies_satellite_satellite_members_local::set_name_entry, "name">("name"); }
// Accepts None as well as an element set; both go to set_tle_entry, which replaces or clears the
// orbit and not just this one member.
ClassItem set_tle() { return B::setter<&bodies_satellite_satellite_members_local::set_tle_entry, "tle">("tle"); }
ClassItem set_cartesian_state() {
    return B::setter<&bodies_satellite_satellite_members_local::set_cartesian_state_entry, "state">("cartesian_state");
}
ClassItem set_norad_id() {
    return B::setter<&bodies_satellite_satellite_members_local::set_norad_id_entry, "norad_id">("norad_id");
}

}  // namespace velunor::bindings::satellite_items
