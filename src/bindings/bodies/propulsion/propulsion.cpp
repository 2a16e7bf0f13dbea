// Tank, TankConnection, Thruster and ManeuverLimits: the propulsion model's value records. A tank
// refuses a negative or non-finite propellant mass, a connection a fraction outside [0, 1], a
// thruster a thrust or isp that is not finite and > 0, and limits a NaN or negative bound (+inf is
// "no limit"); getters hand out copies.
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/bodies/propulsion/propulsion_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"
#include "core/float_text.hpp"
#include "objects/satellite/physical_properties.hpp"

namespace velunor::bindings {
namespace {
namespace bodies_propulsion_propulsion_local {

using bodies::ManeuverLimits;
using bodies::Tank;
using bodies::TankConnection;
using bodies::Thruster;

// `name=value` with the value in the display form (shortest exact decimal, no exponent).
void append_number(std::string& out, const char* name, double value) {
    // Extends the string it is given and leaves separators to the caller, so the repr functions
    // below can chain calls without building temporary strings.
    out += name;
    out += '=';
    core::append_float_display(out, value);
}

// ---- Tank ----------------------------------------------------------------------------------

// A tank's propellant mass enters the wet mass and every burn's mass flow: it must be finite and >= 0.
Result<Tank, std::string> make_tank(std::string id, double mass) { return bodies::make_tank(std::move(id), mass); }

// The id is shown in quotes to set it apart from the number after it; together the two fields are
// the whole state of a tank.
std::string tank_repr(const Tank& tank) {
    std::string out = "Tank(id='" + tank.id + "', ";
    append_number(out, "mass", tank.mass);
    return out + ")";
}

// Both fields have getters and no setters, so Python cannot put a mass into a tank that make_tank
// would have refused. A different mass needs a new Tank.
const ClassItem kTankItems[] = {
    Bind<Tank>::constructor<&make_tank, "(id, mass)">(),
    Bind<Tank>::getter<&Tank::id>("id", "Identifier, the key a TankConnection refers to."),
    Bind<Tank>::getter<&Tank::mass>("mass", "Current propellant mass [kg]."),
    Bind<Tank>::repr<&tank_repr>(),
};

// ---- TankConnection ------------------------------------------------------------------------

Result<TankConnection, std::string> make_connection(std::string tank_id, double fraction) {
    // The record is filled in directly below, so this is the place where the range is enforced.
    // Both ends are allowed: 1 draws the whole flow from one tank, 0 draws nothing from it.
    if (auto ok = check_value<ValueRule::Fraction>("fraction", fraction); !ok) return Err{std::move(ok).error()};
    // The link to the tank is by identifier alone. No tank is looked up here, so a connection can
    // be made before the tank it names.
    return TankConnection{std::move(tank_id), fraction};
}

// Prints the tank's identifier and not its mass, because a connection holds no reference to the
// tank itself.
std::string connection_repr(const TankConnection& connection) {
    std::string out = "TankConnection(tank_id='" + connection.tank_id + "', ";
    append_number(out, "fraction", connection.fraction);
    return out + ")";
}

// Without setters, a connection that exists in Python keeps the fraction that make_connection
// accepted.
const ClassItem kConnectionItems[] = {
    Bind<TankConnection>::constructor<&make_connection, "(tank_id, fraction)">(),
    Bind<TankConnection>::getter<&TankConnection::tank_id>("tank_id", "Identifier of the tank drawn from."),
    Bind<TankConnection>::getter<&TankConnection::fraction>(
        "fraction", "Share of the thruster's total mass flow drawn from the tank (documented as 0 to 1)."),
    Bind<TankConnection>::repr<&connection_repr>(),
};

// ---- Thruster ------------------------------------------------------------------------------

Result<Thruster, std::string> make_thruster(std::string id, double thrust, double isp) {
    // Thrust is tested before isp, so when both are bad the error names thrust. A zero isp has to
    // be refused because mass_flow_rate divides by it.
    if (auto ok = check_value<ValueRule::Positive>("thrust", thrust); !ok) return Err{std::move(ok).error()};
    if (auto ok = check_value<ValueRule::Positive>("isp", isp); !ok) return Err{std::move(ok).error()};
    // The member order differs from the Python argument order: the list of connections comes
    // second. The empty braces start it with no connections, and leaving them out would shift
    // thrust and isp into the wrong members.
    return Thruster{std::move(id), {}, thrust, isp};
}

// Only the number of connections is printed; the tank identifiers and fractions are read through
// the connections property.
std::string thruster_repr(const Thruster& thruster) {
    std::string out = "Thruster(id='" + thruster.id + "', ";
    append_number(out, "thrust", thruster.thrust);
    out += ", ";
    append_number(out, "isp", thruster.isp);
    out += ", connections=" + std::to_string(thruster.connections.size()) + ")";
    return out;
}

Thruster with_connection(const Thruster& thruster, const TankConnection& connection) {
    return thruster.with_connection(connection);
}
// Newtons per kilogram are m/s², so the factor 1000 brings the result to km/s²: 400 N on 1000 kg
// gives 0.0004 km/s².
double acceleration(const Thruster& thruster, double mass) { return thruster.acceleration(mass); }
// At 400 N and an isp of 320 s this is 400 / (320 × 9.80665), about 0.1275 kg/s. It is the flow of
// the whole thruster, which the connection fractions divide among the tanks.
double mass_flow_rate(const Thruster& thruster) { return thruster.mass_flow_rate(); }
// An isp of 320 s gives about 3.138 km/s. Multiplied by the mass flow and by 1000 it gives the
// thrust back: 0.127465 × 3138.128 is 400 N.
double exhaust_velocity(const Thruster& thruster) { return thruster.exhaust_velocity(); }

// The thruster's fields are read-only in Python, and with_connection is the one entry here that
// yields a thruster with a different connection list. The three derived quantities are methods, so
// Python calls them with parentheses, unlike the derived masses of a LaunchStage.
const ClassItem kThrusterItems[] = {
    Bind<Thruster>::constructor<&make_thruster, "(id, thrust, isp)">(),
    Bind<Thruster>::getter<&Thruster::id>("id", "Identifier, the key by which burns name the thruster."),
    Bind<Thruster>::getter<&Thruster::thrust>("thrust", "Thrust force [N]."),
    Bind<Thruster>::getter<&Thruster::isp>("isp", "Specific impulse [s]."),
    Bind<Thruster>::getter<&Thruster::connections>(
        "connections", "The tank draws in the order they were added (a new list of copies)."),
    Bind<Thruster>::method<&with_connection, "with_connection($self, connection)">(
        R"doc(Returns a copy of this thruster with a copy of `connection` appended; this one is unchanged.

No duplicate or fraction-sum check is made.

Args:
    connection (TankConnection): the tank draw to add.

Returns:
    Thruster: the new thruster.)doc"),
    Bind<Thruster>::method<&acceleration, "acceleration($self, mass)">(
        R"doc(Instantaneous thrust acceleration: thrust / (mass × 1000).

Args:
    mass (float): current total vehicle mass [kg].

Returns:
    float: acceleration [km/s²].)doc"),
    Bind<Thruster>::method<&mass_flow_rate, "mass_flow_rate($self)">(
        "Propellant mass flow rate thrust / (isp × 9.80665) [kg/s]."),
    Bind<Thruster>::method<&exhaust_velocity, "exhaust_velocity($self)">(
        "Effective exhaust velocity isp × 0.00980665 [km/s]."),
    Bind<Thruster>::repr<&thruster_repr>(),
};

// ---- ManeuverLimits ------------------------------------------------------------------------

// Each bound is >= 0, +inf declaring none.
Status<std::string> check_limit(std::string_view name, double value) {
    // Shared by the constructor and the two builders for the maxima, so a bound is judged alike on
    // each path. The name is passed through to let the error say which bound was refused.
    return check_value<ValueRule::NonNegativeOrInfinite>(name, value);
}

// The spacing is finite and >= 0: 0 declares none, and an infinite gap would forbid every second burn.
Status<std::string> check_spacing(double value) {
    // Only one field follows this rule, so its name is fixed here. The rule must stay apart from
    // check_limit, which would let +inf through.
    return check_value<ValueRule::NonNegative>("minimum_burn_spacing", value);
}

// The bounds are tested in argument order and the first failure ends the call: (NaN, -1, 0)
// reports max_delta_v_per_burn and says nothing of the duration.
Result<ManeuverLimits, std::string> make_limits(double max_delta_v_per_burn, double max_burn_duration,
                                                double minimum_burn_spacing) {
    if (auto ok = check_limit("max_delta_v_per_burn", max_delta_v_per_burn); !ok) return Err{std::move(ok).error()};
    if (auto ok = check_limit("max_burn_duration", max_burn_duration); !ok) return Err{std::move(ok).error()};
    if (auto ok = check_spacing(minimum_burn_spacing); !ok) return Err{std::move(ok).error()};
    // Three doubles in a row fill the members by position, so this order must match the order in
    // which ManeuverLimits declares them.
    return ManeuverLimits{max_delta_v_per_burn, max_burn_duration, minimum_burn_spacing};
}

// Prints all three bounds, the same fields that the hash covers, in constructor order.
std::string limits_repr(const ManeuverLimits& limits) {
    std::string out = "ManeuverLimits(";
    append_number(out, "max_delta_v_per_burn", limits.max_delta_v_per_burn);
    out += ", ";
    append_number(out, "max_burn_duration", limits.max_burn_duration);
    out += ", ";
    append_number(out, "minimum_burn_spacing", limits.minimum_burn_spacing);
    return out + ")";
}

// FNV-1a over the three fields' bit patterns, negative zero as positive zero, so that equal
// limits hash equally.
std::uint64_t limits_hash(const ManeuverLimits& limits) {
    // The starting value is the standard 64-bit FNV offset basis, and the multiplier in the loop
    // is the FNV prime that belongs to it.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    // Every field that takes part in equality is fed in, in a fixed order. The order matters to
    // the result, so (1, 2, 0) and (2, 1, 0) are hashed as different byte sequences.
    for (double value : {limits.max_delta_v_per_burn, limits.max_burn_duration, limits.minimum_burn_spacing}) {
        // The comparison with 0.0 is also true for -0.0, whose sign bit would otherwise give
        // another hash for a value that compares equal. Values other than zero keep their exact
        // bits.
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(value == 0.0 ? 0.0 : value);
        // Bytes are taken by shifting from the lowest up, so the hash does not depend on the
        // machine's byte order. For 1.0, whose bits are 0x3FF0000000000000, the loop sees six zero
        // bytes, then 0xF0, then 0x3F.
        for (int byte = 0; byte < 8; ++byte) {
            // The xor comes before the multiplication; that order is what sets FNV-1a apart from
            // FNV-1.
            hash ^= (bits >> (8 * byte)) & 0xFF;
            // The product wraps modulo 2^64, which is well defined for an unsigned type and part
            // of the algorithm.
            hash *= 0x100000001b3ULL;
        }
    }
    return hash;
}

// Only the replaced bound is checked, since the other two were accepted when the source object was
// made or come from unlimited(), whose values fit the rules.
Result<ManeuverLimits, std::string> with_max_delta_v_per_burn(const ManeuverLimits& limits, double max_delta_v_per_burn) {
    if (auto ok = check_limit("max_delta_v_per_burn", max_delta_v_per_burn); !ok) return Err{std::move(ok).error()};
    // Changing a copy keeps the original's hash constant, so limits already used as a dict key or
    // set member can still be found.
    ManeuverLimits copy = limits;
    copy.max_delta_v_per_burn = max_delta_v_per_burn;
    return copy;
}
// From unlimited(), a call with 600 gives (+inf, 600, 0): one bound is declared and the others
// stay open. Passing +inf lifts the duration limit again.
Result<ManeuverLimits, std::string> with_max_burn_duration(const ManeuverLimits& limits, double max_burn_duration) {
    if (auto ok = check_limit("max_burn_duration", max_burn_duration); !ok) return Err{std::move(ok).error()};
    ManeuverLimits copy = limits;
    copy.max_burn_duration = max_burn_duration;
    return copy;
}
// Goes through check_spacing, so +inf is refused here though the other two builders take it. To
// drop the spacing rule, pass 0.
Result<ManeuverLimits, std::string> with_minimum_burn_spacing(const ManeuverLimits& limits, double minimum_burn_spacing) {
    if (auto ok = check_spacing(minimum_burn_spacing); !ok) return Err{std::move(ok).error()};
    ManeuverLimits copy = limits;
    copy.minimum_burn_spacing = minimum_burn_spacing;
    return copy;
}

using L = Bind<ManeuverLimits>;
// Equality and hash are registered as a pair because Python requires equal objects to have equal
// hashes; a field added to the record has to enter limits_hash too if it is to tell limits apart.
// There are no setters, which the hash relies on.
const ClassItem kLimitsItems[] = {
    L::constructor<&make_limits, "(max_delta_v_per_burn, max_burn_duration, minimum_burn_spacing)">(),
    L::class_method<&ManeuverLimits::unlimited, "unlimited($cls)">(
        "Limits that declare nothing: (+inf, +inf, 0.0), the starting point for the builders."),
    L::method<&with_max_delta_v_per_burn, "with_max_delta_v_per_burn($self, max_delta_v_per_burn)">(
        R"doc(Returns these limits with the largest single impulse replaced; this object is unchanged.

Args:
    max_delta_v_per_burn (float): the new limit [km/s].)doc"),
    L::method<&with_max_burn_duration, "with_max_burn_duration($self, max_burn_duration)">(
        R"doc(Returns these limits with the longest single burn replaced; this object is unchanged.

Args:
    max_burn_duration (float): the new limit [s].)doc"),
    L::method<&with_minimum_burn_spacing, "with_minimum_burn_spacing($self, minimum_burn_spacing)">(
        R"doc(Returns these limits with the shortest gap between burns replaced; this object is unchanged.

Args:
    minimum_burn_spacing (float): the new limit [s], burn end to next burn start; finite and >= 0.)doc"),
    L::getter<&ManeuverLimits::max_delta_v_per_burn>("max_delta_v_per_burn",
                                                      "Largest permitted single impulse [km/s]."),
    L::getter<&ManeuverLimits::max_burn_duration>("max_burn_duration", "Longest permitted single burn [s]."),
    L::getter<&ManeuverLimits::minimum_burn_spacing>(
        "minimum_burn_spacing", "Shortest permitted gap from the end of one burn to the start of the next [s]."),
    L::richcompare<[](const ManeuverLimits& a, const ManeuverLimits& b) { return a == b; }>(),
    L::hash<&limits_hash>(),
    L::repr<&limits_repr>(),
};

}  // namespace bodies_propulsion_propulsion_local
}  // namespace

// Built on the first call and kept in a static local, so all callers share one description. The
// same holds for the other three spec functions below.
const ClassTypeSpec& ClassInfo<bodies_propulsion_propulsion_local::Tank>::spec() {
    static const ClassTypeSpec spec = Bind<bodies_propulsion_propulsion_local::Tank>::spec(
        R"doc(A propellant tank: an identifier and its current propellant mass.

A satellite lowers the mass of its tanks as finite burns draw propellant.

Args:
    id (str): identifier, the key a TankConnection refers to.
    mass (float): current propellant mass [kg], finite and >= 0.

Raises:
    ValueError: if mass is negative or not finite.)doc",
        bodies_propulsion_propulsion_local::kTankItems);
    return spec;
}

// Each fraction is judged alone: draws of 0.7 and 0.2 are both accepted although they sum to 0.9,
// and the mismatch comes up only when a burn is flown.
const ClassTypeSpec& ClassInfo<bodies_propulsion_propulsion_local::TankConnection>::spec() {
    static const ClassTypeSpec spec = Bind<bodies_propulsion_propulsion_local::TankConnection>::spec(
        R"doc(A thruster's draw on one tank: the tank's identifier and the share of the thruster's mass flow taken from it.

The fractions of one thruster should sum to 1.0; that is checked when a finite burn is flown, not here.

Args:
    tank_id (str): identifier of the tank drawn on.
    fraction (float): share of the thruster's mass flow taken from it, finite and within [0, 1].

Raises:
    ValueError: if fraction is not finite or outside [0, 1].)doc",
        bodies_propulsion_propulsion_local::kConnectionItems);
    return spec;
}

// The constructor has no argument for connections, so a usable thruster is built in two steps:
// create it, then add draws with with_connection and keep the result.
const ClassTypeSpec& ClassInfo<bodies_propulsion_propulsion_local::Thruster>::spec() {
    static const ClassTypeSpec spec = Bind<bodies_propulsion_propulsion_local::Thruster>::spec(
        R"doc(An engine with fixed thrust [N] and specific impulse [s], drawing from its tanks.

A new thruster has no tank connections; `with_connection` returns a copy with one more; the consumer that flies a finite burn checks the connections.

Args:
    id (str): identifier of the engine.
    thrust (float): thrust [N], finite and > 0.
    isp (float): specific impulse [s], finite and > 0.

Raises:
    ValueError: if thrust or isp is not finite and > 0.)doc",
        bodies_propulsion_propulsion_local::kThrusterItems);
    return spec;
}

// The text promises the same refusals for the constructor and the builders, which holds because
// both go through check_limit and check_spacing. A changed rule there must be reflected here.
const ClassTypeSpec& ClassInfo<bodies_propulsion_propulsion_local::ManeuverLimits>::spec() {
    static const ClassTypeSpec spec = bodies_propulsion_propulsion_local::L::spec(
        R"doc(The per-burn budgets a manoeuvre plan is judged against (immutable).

`max_delta_v_per_burn` [km/s] and `max_burn_duration` [s] bound a single burn (+inf: no limit); `minimum_burn_spacing` [s] is the shortest gap from the end of one burn to the start of the next (0: no limit, though burns still may not overlap; finite). Limits compare equal field by field and hash accordingly. The constructor and the `with_` builders refuse a bound that is NaN or negative, and an infinite spacing (+inf is allowed for the two maxima), with a ValueError naming it.

Args:
    max_delta_v_per_burn (float): largest impulse of one burn [km/s].
    max_burn_duration (float): longest single burn [s].
    minimum_burn_spacing (float): shortest gap between consecutive burns [s], finite.)doc",
        bodies_propulsion_propulsion_local::kLimitsItems);
    return spec;
}

}  // namespace velunor::bindings
