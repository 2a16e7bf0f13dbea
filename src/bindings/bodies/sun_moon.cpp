// Sun and Moon: static methods over the process-wide sun.441 and moon.441 tables and the analytic
// series. Table lookups release the interpreter lock: the first one may read the file.
#include <cmath>
#include <limits>

#include "bindings/bodies/bodies_classes.hpp"
#include "bindings/elements/elements_classes.hpp"
#include "bindings/enums/performance_priority.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"
#include "elements/sun_moon.hpp"

namespace velunor::bindings {
namespace {
namespace bodies_sun_moon_local {

using bodies_classes::MoonNamespace;
using bodies_classes::SunNamespace;
using elements::CartesianState;
using elements::CartesianVector;
using frames::PerformancePriority;
using time::ModifiedJulianDate;

// The pointer parameter is only a tag that lets overload resolution pick the table at compile
// time. It has no name and is not dereferenced, which is why unless_refused can pass a null
// pointer. A further body used with that template needs its own overload here.
bodies::CelestialTable& table_of(const bodies::Sun*) { return bodies::sun_table(); }
bodies::CelestialTable& table_of(const bodies::Moon*) { return bodies::moon_table(); }

// A table lookup's answer; where it has none because the body's file is there but damaged, the
// ValueError naming the file, instead of a None that reads like an epoch outside the table.
template <class Body, class T>
Result<std::optional<T>, std::string> unless_refused(std::optional<T> answer) {
    // An answer is returned before the table is asked for a refusal, so the refusal check costs
    // nothing on the successful path.
    if (answer) return answer;
    // The cast null pointer carries only the type Body, which selects the matching table_of
    // overload. The check comes after the lookup because an empty answer alone does not tell a
    // damaged file from a missing one or from an epoch out of range.
    if (auto refusal = bodies::table_refusal(table_of(static_cast<const Body*>(nullptr)))) {
        return Err{std::move(refusal->text)};
    }
    // No answer and no refusal is an ordinary absence, which Python sees as None: the file is
    // missing, the epoch lies outside the records, or it does not convert to UTC.
    return std::optional<T>{};
}

// The body is a template parameter, so Sun and Moon share one implementation, and each
// instantiation is bound as its own static method in the item tables below.
template <class Body>
Result<std::optional<CartesianState>, std::string> state_at(const ModifiedJulianDate& epoch) {
    // The lock stays released until this object is destroyed at the end of the function, so the
    // refusal check inside unless_refused is covered too. No Python object may be touched in this
    // scope; that is why a failure leaves as a C++ string in the Result and is not raised here.
    AllowThreads allow;
    return unless_refused<Body>(Body::get_state_at_epoch(epoch));
}

// The priority decides which source answers and also which refusal is consulted when there is no
// answer: the body's table for Precision, the time conversion for the other priorities. Mixing
// them up would blame a file that the lookup did not use.
template <class Body>
Result<std::optional<CartesianVector>, std::string> position_at(const ModifiedJulianDate& epoch,
                                                                PerformancePriority priority) {
    AllowThreads allow;
    auto position = Body::get_position_at_epoch(epoch, priority);
    // Everything but Precision takes the analytic path, so a damaged sun.441 or moon.441 does not
    // make a Balanced or Speed call fail.
    if (priority != PerformancePriority::Precision) {
        if (!position) {
            // This refusal is asked about the epoch and not the body, because the series depends
            // on a file only through the conversion to TT. Without a refusal the empty position is
            // passed on and becomes None.
            if (auto refusal = bodies::analytic_refusal(epoch)) return Err{std::move(*refusal)};
        }
        return position;
    }
    // The position is moved because the local is not used again; the table's refusal is looked up
    // only if it is empty.
    return unless_refused<Body>(std::move(position));
}

// This is the common entry for both radiation-pressure methods. Unlike the table lookups it takes
// the Sun's position as an argument, so it reads no ephemeris and keeps the interpreter lock. The
// two positions must share one frame and one unit, since the result depends on their difference.
CartesianVector srp_with_shadow(const CartesianVector& position_sat, const CartesianVector& position_sun, double cr,
                                double area_mass_ratio, bool use_shadow) {
    // A NaN coefficient must not vanish into the zero of the umbra or of a satellite at the Sun.
    if (std::isnan(cr) || std::isnan(area_mass_ratio)) {
        // All three components become NaN, so a caller that tests just one of them still notices
        // the bad input.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return CartesianVector{{nan, nan, nan}};
    }
    return bodies::Sun::get_srp_acceleration(position_sat, position_sun, cr, area_mass_ratio, use_shadow);
}

CartesianVector srp(const CartesianVector& position_sat, const CartesianVector& position_sun, double cr,
                    double area_mass_ratio) {
    // Going through srp_with_shadow, and not straight to bodies::Sun, gives this method the same
    // NaN handling; a direct call would let a NaN coefficient end as a plain zero in the umbra.
    return srp_with_shadow(position_sat, position_sun, cr, area_mass_ratio, true);
}

// The accepted band is wide enough for the real orbit: 3 % of 1 au is about 4.5 million km, while
// the Earth's eccentricity moves the distance by only about 1.7 %. The text restates limits that
// are enforced in the table reader, so both must change together.
constexpr const char* kSunStateDoc = R"doc(Returns the Sun's geocentric state from the sun.441 table.

Cubic Hermite interpolation between the daily records that bracket the epoch, on a time axis free of leap seconds.

Args:
    epoch (ModifiedJulianDate): the epoch, in any time system convertible to UTC.

Returns:
    CartesianState | None: the state in TEME [km, km/s] at the epoch converted to UTC (a record's own state at a record epoch); None when the epoch cannot be converted to UTC, the table file is missing, or the epoch lies outside the table's records.

Raises:
    ValueError: the sun.441 file is present but cannot be used (a record that does not read, a position outside 1 au ± 3 %, or one away from where its neighbouring records put it); the message names the file and the line.)doc";

// The limits are absolute distances because the Moon's range varies far more in proportion than
// the Sun's: 356,000 to 407,000 km is 381,500 km give or take 25,500 km, or nearly 7 %.
constexpr const char* kMoonStateDoc = R"doc(Returns the Moon's geocentric state from the moon.441 table.

Cubic Hermite interpolation between the daily records that bracket the epoch, on a time axis free of leap seconds.

Args:
    epoch (ModifiedJulianDate): the epoch, in any time system convertible to UTC.

Returns:
    CartesianState | None: the state in TEME [km, km/s] at the epoch converted to UTC; None when the epoch cannot be converted to UTC, the table file is missing, or the epoch lies outside the table's records.

Raises:
    ValueError: the moon.441 file is present but cannot be used (a record that does not read, a position outside 356,000 to 407,000 km, or one away from where its neighbouring records put it); the message names the file and the line.)doc";

// Changing the priority changes the frame as well as the accuracy. The two frames differ by
// nutation, which stays under about 20 arcseconds, while 0.01 degrees is 36 arcseconds, so the
// difference is hidden in the error of the series but matters when comparing with precise data.
constexpr const char* kSunPositionDoc = R"doc(Returns the Sun's geocentric position.

Args:
    epoch (ModifiedJulianDate): the epoch.
    priority (PerformancePriority): Precision interpolates the sun.441 table (TEME); Balanced and Speed evaluate the low-precision analytic series (about 0.01 degrees; mean equator and equinox of date).

Returns:
    CartesianVector | None: the position [km]; None when the epoch cannot be converted (to UTC for the table, TT for the series), or, at Precision, when the table file is missing or the epoch lies outside its records.

Raises:
    ValueError: at Precision, the sun.441 file is present but cannot be used; at Balanced and Speed, the leap-second table (tai-utc.dat) that the conversion to TT needs is present but damaged. The message names the file and the line.)doc";

// The series runs on TT, which is TAI plus 32.184 s, so it needs the leap-second count. With 37 s
// between TAI and UTC the offset is 69.184 s, in which the Moon moves roughly 70 km at about 1
// km/s.
constexpr const char* kMoonPositionDoc = R"doc(Returns the Moon's geocentric position.

Args:
    epoch (ModifiedJulianDate): the epoch.
    priority (PerformancePriority): Precision interpolates the moon.441 table (TEME); Balanced and Speed evaluate the low-precision analytic series (main terms only; mean equator of date).

Returns:
    CartesianVector | None: the position [km]; None when the epoch cannot be converted (to UTC for the table, TT for the series), or, at Precision, when the table file is missing or the epoch lies outside its records.

Raises:
    ValueError: at Precision, the moon.441 file is present but cannot be used; at Balanced and Speed, the leap-second table (tai-utc.dat) that the conversion to TT needs is present but damaged. The message names the file and the line.)doc";

// The pressure is in N/m² but the result is in km/s², so a factor of 1000 lies between them. At 1
// au, fully lit, with cr 1.5 and 0.02 m²/kg, the product 4.5e-6 · 1.5 · 0.02 is 1.35e-7 m/s²,
// which is 1.35e-10 km/s².
constexpr const char* kSrpDoc = R"doc(Returns the solar-radiation-pressure acceleration, Earth shadow applied.

A cannonball model, 4.5e-6 N/m² at 1 au scaled by the inverse square of the Sun distance, pointing away from the Sun, and scaled by the lit fraction of the solar disc under the conical Earth shadow (zero in the umbra).

Args:
    position_sat (CartesianVector): satellite position [km], geocentric inertial.
    position_sun (CartesianVector): Sun position [km], same frame.
    cr (float): radiation-pressure coefficient.
    area_mass_ratio (float): area-to-mass ratio [m²/kg].

Returns:
    CartesianVector: the acceleration [km/s²]; zero when the satellite is at the Sun. A NaN argument gives a NaN vector.)doc";

// A Sun position of zero coincides with the Earth's centre and gives the shadow cone no axis,
// hence the skipped test.
constexpr const char* kSrpShadowDoc = R"doc(Returns the solar-radiation-pressure acceleration, the Earth shadow optional.

As get_srp_acceleration; with use_shadow False the satellite counts as fully lit. With a zero Sun position the shadow test is skipped.

Args:
    position_sat (CartesianVector): satellite position [km], geocentric inertial.
    position_sun (CartesianVector): Sun position [km], same frame.
    cr (float): radiation-pressure coefficient.
    area_mass_ratio (float): area-to-mass ratio [m²/kg].
    use_shadow (bool): whether the conical Earth shadow applies.

Returns:
    CartesianVector: the acceleration [km/s²]; zero when the satellite is at the Sun, and, with the shadow, within the Sun's radius, inside the Earth or in the umbra. A NaN argument gives a NaN vector.)doc";

using BS = Bind<SunNamespace>;
// Each signature string names the arguments that Python callers see, in the order of the C++
// parameters. The two must be kept in step: swapping cr and area_mass_ratio in only one place
// would still compile, since both are doubles.
const ClassItem kSunItems[] = {
    BS::static_method<&state_at<bodies::Sun>, "get_state_at_epoch(epoch)">(kSunStateDoc),
    BS::static_method<&position_at<bodies::Sun>, "get_position_at_epoch(epoch, priority)">(kSunPositionDoc),
    BS::static_method<&srp, "get_srp_acceleration(position_sat, position_sun, cr, area_mass_ratio)">(kSrpDoc),
    BS::static_method<&srp_with_shadow, "get_srp_acceleration_with_shadow(position_sat, position_sun, cr, "
                                        "area_mass_ratio, use_shadow)">(kSrpShadowDoc),
};

using BMo = Bind<MoonNamespace>;
const ClassItem kMoonItems[] = {
    BMo::static_method<&state_at<bodies::Moon>, "get_state_at_epoch(epoch)">(kMoonStateDoc),
    BMo::static_method<&position_at<bodies::Moon>, "get_position_at_epoch(epoch, priority)">(kMoonPositionDoc),
};

}  // namespace bodies_sun_moon_local
}  // namespace

// SunNamespace is the type that Python sees as the class, while bodies::Sun does the computing.
// The item table joins them by binding functions instantiated for bodies::Sun.
const ClassTypeSpec& ClassInfo<bodies_sun_moon_local::SunNamespace>::spec() {
    static const ClassTypeSpec spec =
        bodies_sun_moon_local::BS::spec(R"doc(Sun ephemeris backed by the DE441 Horizons data file.

Positions and velocities from the table are geocentric, in TEME, read once per process from sun.441 in the data directory (see velunor.data.load_data_files); the Balanced and Speed priorities use a low-precision analytic series instead. Every method is static.)doc",
                                        bodies_sun_moon_local::kSunItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<bodies_sun_moon_local::MoonNamespace>::spec() {
    static const ClassTypeSpec spec =
        bodies_sun_moon_local::BMo::spec(R"doc(Moon ephemeris backed by the DE441 Horizons data file.

Positions and velocities from the table are geocentric, in TEME, read once per process from moon.441 in the data directory (see velunor.data.load_data_files); the Balanced and Speed priorities use a low-precision analytic series instead. Every method is static.)doc",
                                         bodies_sun_moon_local::kMoonItems);
    return spec;
}

}  // namespace velunor::bindings
