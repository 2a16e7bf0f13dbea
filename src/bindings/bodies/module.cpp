// The contents of `velunor.bodies`, in order: the classes built so far (in class-table order),
// then the acceleration functions.
#include "bindings/bodies/bodies_classes.hpp"
#include "bindings/bodies/propulsion/propulsion_classes.hpp"
#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/bodies/sensor_constraints_class.hpp"
#include "bindings/enums/earth_gravity_model.hpp"
#include "bindings/glue/module_items.hpp"
#include "bindings/submodules.hpp"
#include "bodies/acceleration_functions.hpp"

namespace velunor::bindings {
namespace {

constexpr const char* kPointMassDoc = R"doc(Point-mass gravitational acceleration -mu r / |r|³.

Args:
    position (tuple[float, float, float]): position relative to the attracting body [km].
    mu (float): gravitational parameter [km³/s²].

Returns:
    tuple[float, float, float]: acceleration [km/s²]; (0, 0, 0) at the origin.)doc";

constexpr const char* kZonalDoc = R"doc(Point-mass acceleration plus the J2, J3 and J4 zonal terms.

The z axis of the position's frame must be the spin axis (any inertial or Earth-fixed frame whose z axis is the pole); no rotation is applied.

Args:
    position (tuple[float, float, float]): position [km].
    mu (float): gravitational parameter [km³/s²].
    j2 (float): second zonal harmonic, unnormalised, positive convention (about 1.08263e-3).
    j3 (float): third zonal harmonic (about -2.532e-6).
    j4 (float): fourth zonal harmonic (about -1.616e-6).
    r_eq (float): reference radius [km].

Returns:
    tuple[float, float, float]: acceleration [km/s²]; (0, 0, 0) at the origin.)doc";

constexpr const char* kThirdBodyDoc = R"doc(Perturbing acceleration of a third body on a satellite.

Computes -mu₃ ((r - s)/|r - s|³ + s/|s|³) in Battin's form, which avoids the cancellation of the two terms; both positions are relative to the central body, in one inertial frame.

Args:
    position_sat (tuple[float, float, float]): satellite position r [km].
    position_third_body (tuple[float, float, float]): third-body position s [km].
    mu_third_body (float): gravitational parameter of the third body [km³/s²].

Returns:
    tuple[float, float, float]: acceleration [km/s²]; (0, 0, 0) when the satellite is at the third body or the third body is at the origin.)doc";

constexpr const char* kSphericalHarmonicsDoc = R"doc(Spherical-harmonic gravitational acceleration of an Earth model, central term included.

The field is evaluated in the body-fixed frame with the coefficient table of the model (EGM96 or EGM2008 to degree and order 36; WGS84 uses the EGM96 table) and that table's own mu and reference radius, then rotated back.

Args:
    position_inertial (tuple[float, float, float]): inertial position [km].
    inertial_to_body_fixed (tuple of three row tuples): rotation matrix M with body = M · r.
    model (EarthGravityModel): the gravity model.
    max_degree (int | None): highest degree used; None for the table's degree (36); larger values are reduced to it; 0 or 1 give the point mass.

Returns:
    tuple[float, float, float]: acceleration in the inertial frame [km/s²].)doc";

constexpr const char* kSolidTideDoc = R"doc(Acceleration of the solid Earth tide raised by the Sun and the Moon.

IERS Conventions 2010 section 6.2.1 step 1: the changes of the degree-2 coefficients from nominal Love numbers, and the gradient of their potential at the satellite, with the Earth radius and mu of the given model.

Args:
    position (tuple[float, float, float]): inertial satellite position [km].
    sun_position (tuple[float, float, float]): inertial Sun position [km].
    moon_position (tuple[float, float, float]): inertial Moon position [km].
    inertial_to_body_fixed (tuple of three row tuples): rotation matrix M with body = M · r.
    earth_model (EarthGravityModel): the Earth model whose radius and mu are used.
    mu_sun (float): gravitational parameter of the Sun [km³/s²].
    mu_moon (float): gravitational parameter of the Moon [km³/s²].

Returns:
    tuple[float, float, float]: acceleration in the inertial frame [km/s²].)doc";

constexpr ModuleItem kItems[] = {
    module_class<bodies::SensorConstraints>(),
    module_class<bodies::Satellite>(),
    module_class<bodies::Tank>(),
    module_class<bodies::TankConnection>(),
    module_class<bodies::Thruster>(),
    module_class<bodies::ManeuverLimits>(),
    module_class<bodies_classes::SunNamespace>(),
    module_class<bodies_classes::MoonNamespace>(),
    module_class<bodies_classes::EarthNamespace>(),
    module_class<bodies_classes::EarthModelView>(),
    module_class<bodies_classes::AtmosphereModelView>(),
    module_function<&bodies::acceleration_point_mass, "acceleration_point_mass(position, mu)">(kPointMassDoc),
    module_function<&bodies::acceleration_zonal, "acceleration_zonal(position, mu, j2, j3, j4, r_eq)">(kZonalDoc),
    module_function<&bodies::acceleration_third_body,
                    "acceleration_third_body(position_sat, position_third_body, mu_third_body)">(kThirdBodyDoc),
    module_function<&bodies::acceleration_spherical_harmonics,
                    "acceleration_spherical_harmonics(position_inertial, inertial_to_body_fixed, model, max_degree)">(
        kSphericalHarmonicsDoc),
    module_function<&bodies::solid_earth_tide_acceleration,
                    "solid_earth_tide_acceleration(position, sun_position, moon_position, inertial_to_body_fixed, "
                    "earth_model, mu_sun, mu_moon)">(kSolidTideDoc),
};

}  // namespace

std::span<const ModuleItem> bodies_module_items() { return kItems; }

}  // namespace velunor::bindings
