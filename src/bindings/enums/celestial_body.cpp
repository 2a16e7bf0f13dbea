// The Python class `CelestialBody` of velunor.enums.
#include <optional>
#include <string>
#include <utility>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/enums/celestial_body.hpp"
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/performance_priority.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"
#include "elements/sun_moon.hpp"

namespace velunor::bindings {
namespace {
namespace enums_celestial_body_local {

using bodies::CelestialBody;
using elements::CartesianVector;

// The Earth is the centre of every geocentric frame; the Sun and the Moon come from their models.
// A table lookup may read its file on first use, so it runs without the interpreter lock. At
// Precision, a table whose file is present but damaged is an error naming the file and line, not a
// None that reads like an epoch outside the table.
Result<std::optional<CartesianVector>, std::string> position_at_epoch(CelestialBody body,
                                                                      const time::ModifiedJulianDate& epoch,
                                                                      frames::PerformancePriority priority) {
    // Returns before the epoch or the priority is looked at, so the Earth gives a position for any
    // epoch and cannot raise.
    if (body == CelestialBody::Earth) return std::optional<CartesianVector>{CartesianVector{}};
    // Stays in force until the function returns, refusal checks included, so nothing below may
    // touch Python objects. The code works on C++ values and reports failure through Err instead
    // of setting a Python exception.
    AllowThreads allow;
    // With the Earth gone, the flag splits the remaining bodies in two: whatever is not the Sun
    // takes the Moon's path. A new body needs its own branch here and in the table choice below.
    const bool sun = body == CelestialBody::Sun;
    std::optional<CartesianVector> position =
        sun ? bodies::Sun::get_position_at_epoch(epoch, priority) : bodies::Moon::get_position_at_epoch(epoch, priority);
    // A position that was found wins. The reasons for a refusal are looked up only after an empty
    // result, so the usual path does not pay for them.
    if (position) return position;
    // The analytic series use no ephemeris table, so the only refusal to ask about is the one tied
    // to the epoch. Without one, the empty optional is returned and Python sees None.
    if (priority != frames::PerformancePriority::Precision) {
        if (auto refusal = bodies::analytic_refusal(epoch)) return Err{std::move(*refusal)};
        return position;
    }
    // The table asked must be the one the lookup used, or the message would name the wrong file.
    // This refusal is an object whose text is moved out, unlike the plain string of the analytic
    // branch.
    if (auto refusal = bodies::table_refusal(sun ? bodies::sun_table() : bodies::moon_table())) {
        return Err{std::move(refusal->text)};
    }
    // Empty at this point: the table reported no damage, so the file is missing or does not cover
    // the epoch.
    return position;
}

// Unwraps both vectors and wraps the result again, with no frame or centre conversion, so the
// caller must supply both in the same frame and in km. The satellite comes first, the body second;
// swapping them compiles but gives a different acceleration.
CartesianVector third_body_acceleration(CelestialBody body, const CartesianVector& position_sat,
                                        const CartesianVector& position_third_body) {
    return {bodies::get_third_body_acceleration(body, position_sat.inner, position_third_body.inner)};
}

// The None and ValueError cases mirror the return paths of position_at_epoch, so a change to
// either belongs in both.
constexpr const char* kPositionDoc = R"doc(Returns the body's geocentric position at an epoch.

Args:
    epoch (ModifiedJulianDate): the epoch, in any time system.
    priority (PerformancePriority): Precision interpolates the tabulated sun.441 or moon.441 ephemeris (TEME); Balanced and Speed evaluate the low-precision analytic series (mean equator of date).

Returns:
    CartesianVector | None: the position [km]; the zero vector for the Earth at any epoch; None when the model yields no position (the epoch cannot be converted to the model's time scale, or, at Precision, the table file is missing or does not cover the epoch).

Raises:
    ValueError: at Precision, the sun.441 or moon.441 file is present but cannot be used (a record that does not read, a position at a distance the body never has, or one away from where its neighbouring records put it); at Balanced and Speed, the leap-second table (tai-utc.dat) that the conversion to TT needs is present but damaged. The message names the file and the line.)doc";

// For a satellite 7000 km from the Earth's centre and the Sun at about 150 million km, the ratio
// is near 0.00005. The two terms then agree to roughly four digits, which a direct subtraction
// would lose.
constexpr const char* kThirdBodyDoc = R"doc(Returns the perturbing acceleration of this body on a satellite.

-mu * ((r - s)/|r - s|^3 + s/|s|^3) with the body's mu, evaluated in Battin's form, which avoids the cancellation of the two terms when the satellite is much closer to the central body than the third body is.

Args:
    position_sat (CartesianVector): the satellite's position r [km] relative to the central body.
    position_third_body (CartesianVector): the body's position s [km] relative to the central body, in the same inertial frame.

Returns:
    CartesianVector: the acceleration [km/s^2]; the zero vector when the satellite and the body coincide.)doc";

}  // namespace enums_celestial_body_local
}  // namespace

// Adds to the table of three bodies the methods that spec() binds from free functions. The radii
// and mu values in the doc are typed text, so they must be kept in step with the library's
// constants.
template <>
struct EnumInfo<bodies::CelestialBody> {
    using E = bodies::CelestialBody;
    static constexpr const char* name = "CelestialBody";
    static constexpr const char* doc =
        R"doc(A celestial body whose gravitational and positional models are available in this library.

equatorial_radius() gives the body's radius in km, get_position_at_epoch its geocentric position and
get_third_body_acceleration its perturbing acceleration on a satellite.

Variants:
    Earth: equatorial radius 6378.136 km, mu 398600.4415 km^3/s^2 (EGM2008).
    Sun: equatorial radius 695700.0 km, mu 132712440041.27942 km^3/s^2.
    Moon: equatorial radius 1737.4 km, mu 4902.80011845755 km^3/s^2.)doc";
    static constexpr std::array<EnumAttribute<E>, 3> attributes{{
        {"Earth", E::Earth}, {"Sun", E::Sun}, {"Moon", E::Moon},
    }};
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<bodies::CelestialBody>::spec() {
    using B = Bind<bodies::CelestialBody>;
    // Each bound function takes the body as its first parameter, which fills $self; the later
    // names in the signature text label the remaining parameters in order.
    return enum_spec<bodies::CelestialBody>({
        B::method<&bodies::equatorial_radius, "equatorial_radius($self)">(
            "Returns the equatorial radius of the body in km."),
        B::method<&enums_celestial_body_local::position_at_epoch, "get_position_at_epoch($self, epoch, priority)">(
            enums_celestial_body_local::kPositionDoc),
        B::method<&enums_celestial_body_local::third_body_acceleration,
                  "get_third_body_acceleration($self, position_sat, position_third_body)">(
            enums_celestial_body_local::kThirdBodyDoc),
    });
}

}  // namespace velunor::bindings
