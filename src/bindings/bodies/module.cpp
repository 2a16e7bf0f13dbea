// The contents of `velunor.bodies`, in order: the classes built so far (in class-table order),
// then the acceleration functions.
#include "bindings/bodies/bodies_classes.hpp"
#include "bindings/bodies/constellation/constellation_class.hpp"
#include "bindings/bodies/ground_station_class.hpp"
#include "bindings/bodies/launch/launch_classes.hpp"
#include "bindings/bodies/propulsion/propulsion_classes.hpp"
#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/bodies/sensor_calibration_limits_class.hpp"
#include "bindings/bodies/sensor_class.hpp"
#include "bindings/bodies/sensor_constraints_class.hpp"
#include "bindings/bodies/sensor_network_class.hpp"
#include "bindings/bodies/sensor_scheduling_context_class.hpp"
#include "bindings/bodies/synthetic_corpus_classes.hpp"
#include "bindings/bodies/transmitter_class.hpp"
#include "bindings/enums/earth_gravity_model.hpp"
#include "bindings/glue/module_items.hpp"
#include "bindings/submodules.hpp"
#include "environment/acceleration_functions.hpp"
#include "environment/vismag.hpp"

namespace velunor::bindings {
namespace {
namespace bodies_module_local {

// For mu = 398600.4418 and a position of (7000, 0, 0) km the result is about (-0.0081347, 0, 0)
// km/s². The origin is a defined case that gives zeros, where the bare formula would divide zero
// by zero.
constexpr const char* kPointMassDoc = R"doc(Point-mass gravitational acceleration -mu r / |r|³.

A NaN argument gives NaN in the result.

Args:
    position (tuple[float, float, float]): position relative to the attracting body [km].
    mu (float): gravitational parameter [km³/s²].

Returns:
    tuple[float, float, float]: acceleration [km/s²]; (0, 0, 0) at the origin.)doc";

// With j2, j3 and j4 all zero only the point-mass term is left. A fully normalised coefficient
// must be converted before it is passed: J2 is -√5 times the normalised C20, so -4.84165e-4
// becomes 1.08263e-3. The reference radius must be in the position's unit, as the zonal terms
// depend on the ratio of the two.
constexpr const char* kZonalDoc = R"doc(Point-mass acceleration plus the J2, J3 and J4 zonal terms.

The z axis of the position's frame must be the spin axis (any inertial or Earth-fixed frame whose z axis is the pole); no rotation is applied.

A NaN argument gives NaN in the result.

Args:
    position (tuple[float, float, float]): position [km].
    mu (float): gravitational parameter [km³/s²].
    j2 (float): second zonal harmonic, unnormalised, positive convention (about 1.08263e-3).
    j3 (float): third zonal harmonic (about -2.532e-6).
    j4 (float): fourth zonal harmonic (about -1.616e-6).
    r_eq (float): reference radius [km].

Returns:
    tuple[float, float, float]: acceleration [km/s²]; (0, 0, 0) at the origin.)doc";

// The cancellation is large for a distant body. For the Sun at 1.496e8 km and a satellite at 7000
// km, each term is about 5.9e-6 km/s², but their difference is at most about 5.6e-10, so plain
// subtraction would lose some four digits. The result is relative to the central body, whose own
// pull is not part of it.
constexpr const char* kThirdBodyDoc = R"doc(Perturbing acceleration of a third body on a satellite.

Computes -mu₃ ((r - s)/|r - s|³ + s/|s|³) in Battin's form, which avoids the cancellation of the two terms; both positions are relative to the central body, in one inertial frame.

A NaN argument gives NaN in the result.

Args:
    position_sat (tuple[float, float, float]): satellite position r [km].
    position_third_body (tuple[float, float, float]): third-body position s [km].
    mu_third_body (float): gravitational parameter of the third body [km³/s²].

Returns:
    tuple[float, float, float]: acceleration [km/s²]; (0, 0, 0) when the satellite is at the third body or the third body is at the origin.)doc";

// The central term is already in the result, so adding acceleration_point_mass to it would count
// that term twice. The caller passes the inertial position and the matrix, not a rotated position;
// a transposed matrix would turn the field the wrong way. A max_degree of 50 acts as 36, the same
// as None.
constexpr const char* kSphericalHarmonicsDoc = R"doc(Spherical-harmonic gravitational acceleration of an Earth model, central term included.

The field is evaluated in the body-fixed frame with the coefficient table of the model (EGM96 or EGM2008 to degree and order 36; WGS84 uses the EGM96 table) and that table's own mu and reference radius, then rotated back.

A NaN argument gives NaN in the result.

Args:
    position_inertial (tuple[float, float, float]): inertial position [km].
    inertial_to_body_fixed (tuple of three row tuples): rotation matrix M with body = M · r.
    model (EarthGravityModel): the gravity model.
    max_degree (int | None): highest degree used; None for the table's degree (36); larger values are reduced to it; 0 or 1 give the point mass.

Returns:
    tuple[float, float, float]: acceleration in the inertial frame [km/s²].)doc";

// The result is only the change that the tide makes to the field, to be added to a static field
// such as that of acceleration_spherical_harmonics. The direct pull of the Sun and the Moon is a
// separate term, which acceleration_third_body gives. The three positions must share one inertial
// frame with its origin at the Earth's centre, and the matrix must belong to the same instant.
constexpr const char* kSolidTideDoc = R"doc(Acceleration of the solid Earth tide raised by the Sun and the Moon.

IERS Conventions 2010 section 6.2.1 step 1: the changes of the degree-2 coefficients from nominal Love numbers, and the gradient of their potential at the satellite, with the Earth radius and mu of the given model.

A NaN argument gives NaN in the result.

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

constexpr const char* kNormalizeVismagDoc = R"doc(Normalizes a visual magnitude to a standard range and phase angle.

The range term -5 log10(obs_range / std_range) is applied first, then the phase term 2.5 log10(p(obs_phase) / p(std_phase)) with the Lambertian phase factor p(a) = (cos a + 1) / 2.

Args:
    vismag (float): observed visual magnitude [mag].
    obs_range (float): observed range [km].
    std_range (float): standard range [km], in the unit of obs_range.
    obs_phase (float): observed solar phase angle [rad], 0 to pi.
    std_phase (float): standard solar phase angle [rad], 0 to pi.

Returns:
    float: the normalised magnitude [mag]; infinite or NaN for a non-positive range ratio or a phase of pi.)doc";

// The phase factor is zero at pi. An observed phase of pi therefore takes the logarithm of zero
// and gives -inf, a standard phase of pi divides by zero and gives +inf, and both together give
// NaN. Equal phases below pi leave the magnitude as it was, since the ratio is 1.
constexpr const char* kNormalizePhaseDoc = R"doc(Normalizes a visual magnitude from an observed phase to a standard phase.

Adds 2.5 log10(p(obs_phase) / p(std_phase)) with the Lambertian phase factor p(a) = (cos a + 1) / 2.

Args:
    vismag (float): observed visual magnitude [mag].
    obs_phase (float): observed solar phase angle [rad], 0 to pi.
    std_phase (float): standard solar phase angle [rad], 0 to pi.

Returns:
    float: the magnitude at the standard phase [mag]; infinite or NaN for a phase of pi.)doc";

// Flux falls with the square of range, which turns Pogson's factor 2.5 into 5. An object of
// magnitude 12 at 10000 km becomes 12 - 5 log10(10) = 7 at 1000 km. Only the ratio counts, so any
// shared length unit gives the same answer.
constexpr const char* kNormalizeRangeDoc = R"doc(Normalizes a visual magnitude from an observed range to a standard range.

Subtracts 5 log10(obs_range / std_range), the inverse-square fall-off of the flux with range.

Args:
    vismag (float): observed visual magnitude [mag].
    obs_range (float): observed range [km].
    std_range (float): standard range [km], in the unit of obs_range.

Returns:
    float: the magnitude at the standard range [mag]; infinite or NaN for a non-positive range ratio.)doc";

// A target with 100 times the flux of a reference of magnitude 10 comes out as 10 - 2.5 × 2 = 5. A
// target flux of zero with a positive reference gives +inf, the limit of an ever fainter object,
// and a negative ratio gives NaN.
constexpr const char* kRelativeFluxDoc = R"doc(Computes a target visual magnitude from a relative flux measurement.

Pogson's relation: ref_vismag - 2.5 log10(target_flux / ref_flux).

Args:
    ref_vismag (float): visual magnitude of the reference [mag].
    ref_flux (float): flux of the reference, in any unit.
    target_flux (float): flux of the target, in the unit of ref_flux.

Returns:
    float: the target's visual magnitude [mag]; infinite or NaN for a non-positive flux ratio.)doc";

// Each class entry needs the header that declares its ClassInfo, so a new class means both an
// include above and a line here. In a function entry the names in the signature text stand in the
// order of the C++ parameters; many of them are neighbouring doubles, so the types would not
// reveal a swap. EarthGravityModel is used by two of the functions but is not registered by this
// table.
constexpr ModuleItem kItems[] = {
    module_class<bodies::Sensor>(),
    module_class<bodies::SensorCalibrationLimits>(),
    module_class<bodies::SensorConstraints>(),
    module_class<bodies::RegimePopulation>(),
    module_class<bodies::ConfusableCluster>(),
    module_class<bodies::SparsePopulation>(),
    module_class<bodies::SyntheticCorpusConfig>(),
    module_class<bodies::SyntheticCorpus>(),
    module_class<bodies::SensorSteeringConstraints>(),
    module_class<bodies::Satellite>(),
    module_class<bodies::GroundStation>(),
    module_class<bodies::SensorNetwork>(),
    module_class<bodies::SensorSchedulingContext>(),
    module_class<bodies::Constellation>(),
    module_class<bodies::Tank>(),
    module_class<bodies::TankConnection>(),
    module_class<bodies::Thruster>(),
    module_class<bodies::ManeuverLimits>(),
    module_class<bodies::LaunchSite>(),
    module_class<bodies::LaunchStage>(),
    module_class<bodies::LaunchVehicle>(),
    module_class<bodies_classes::SunNamespace>(),
    module_class<bodies_classes::MoonNamespace>(),
    module_class<bodies_classes::EarthNamespace>(),
    module_class<bodies_classes::EarthModelView>(),
    module_class<bodies_classes::AtmosphereModelView>(),
    module_class<bodies::Transmitter>(),
    module_class<bodies::BistaticLinkBudget>(),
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
    module_function<&bodies::normalize_vismag,
                    "normalize_vismag(vismag, obs_range, std_range, obs_phase, std_phase)">(kNormalizeVismagDoc),
    module_function<&bodies::normalize_vismag_to_phase, "normalize_vismag_to_phase(vismag, obs_phase, std_phase)">(
        kNormalizePhaseDoc),
    module_function<&bodies::normalize_vismag_to_range, "normalize_vismag_to_range(vismag, obs_range, std_range)">(
        kNormalizeRangeDoc),
    module_function<&bodies::vismag_from_relative_flux,
                    "vismag_from_relative_flux(ref_vismag, ref_flux, target_flux)">(kRelativeFluxDoc),
};

}  // namespace bodies_module_local
}  // namespace

// The span points into kItems, which has static storage, so it stays valid for the whole run and
// the caller owns nothing. Its length is taken from the array, so a new entry needs no count to be
// updated.
std::span<const ModuleItem> bodies_module_items() { return bodies_module_local::kItems; }

}  // namespace velunor::bindings
