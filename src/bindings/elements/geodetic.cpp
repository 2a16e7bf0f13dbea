// GeodeticPosition and GeodeticGrid: the Python faces of ground sites and site meshes.
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings/bodies/constellation/constellation_class.hpp"
#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/elements/elements_classes.hpp"
#include "bindings/elements/geodetic_classes.hpp"
#include "bindings/elements/observation_elements_class.hpp"
#include "bindings/enums/reference_frame.hpp"
#include "bindings/events/events_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"
#include "core/float_text.hpp"
#include "core/value_checks.hpp"
#include "elements/geodetic_checks.hpp"
#include "elements/land_mask.hpp"
#include "objects/constellation/coverage_field_of_view.hpp"
#include "objects/site_access.hpp"

namespace velunor::bindings {
namespace {
namespace elements_geodetic_local {

using elements::CartesianState;
using elements::GeodeticGrid;
using elements::GeodeticPosition;
using time::ModifiedJulianDate;

// This is π/180, so 90 degrees becomes 1.5707963 rad. It serves the land test that takes degrees;
// the site class itself works in radians.
constexpr double kRadiansPerDegree = 0.017453292519943295;

// The identifier and the name are left out, so two sites with equal coordinates print alike even
// when their identifiers differ. Angles are printed in radians and the altitude in kilometres, as
// stored.
std::string repr(const GeodeticPosition& site) {
    std::string out = "GeodeticPosition(latitude=";
    core::append_float_display(out, site.latitude);
    out += ", longitude=";
    core::append_float_display(out, site.longitude);
    out += ", altitude=";
    core::append_float_display(out, site.altitude);
    out += ')';
    return out;
}

// The computation runs on the site's coordinates, copied before the interpreter lock is released.
Result<CartesianState, std::string> state_at_epoch(const GeodeticPosition& site, const ModifiedJulianDate& epoch,
                                                   std::optional<core::ReferenceFrame> reference_frame) {
    // Only the three coordinates are carried over; the identifier and name play no part in the
    // state, so their text is not copied. The copy has to be complete before the next line gives
    // up the interpreter lock.
    const GeodeticPosition copy{site.latitude, site.longitude, site.altitude, {}, std::nullopt};
    AllowThreads allow;
    // An omitted frame and an explicit None both arrive as an empty optional and become TEME here.
    // The help text of `get_state_at_epoch` states the same default, so the two must change
    // together.
    return elements::geodetic::state_at_epoch(copy, epoch, reference_frame.value_or(core::ReferenceFrame::TEME));
}

// The satellite is read through the call's shared borrow, which keeps it unchanged while the sweep
// runs without the interpreter lock; the site is copied.
// The site, the direction and the epoch are copied; the constellation is read in place through the
// call's shared borrow while the interpreter lock is released.
Result<events::FieldOfViewReport, std::string> field_of_view_report(const GeodeticPosition& site,
                                                                    ModifiedJulianDate epoch,
                                                                    elements::TopocentricElements sensor_direction,
                                                                    double angular_threshold,
                                                                    const bodies::Constellation& sats,
                                                                    core::ReferenceFrame reference_frame) {
    // A NaN half-angle or boresight angle would compare false against every line of sight and
    // report an empty cone rather than no answer.
    if (auto ok = core::check_non_negative_or_infinite("angular_threshold", angular_threshold, " rad"); !ok) {
        // NaN and values below zero end here. Positive infinity passes the check, and because
        // membership means an angle at most equal to the threshold, it admits every line of sight.
        return Err{std::move(ok).error()};
    }
    // The presence test must come first, since the value is only dereferenced when there is one.
    // An absent angle is not an error at this point; it travels on to the constellation code,
    // which refuses a boresight that lacks an angle.
    if (sensor_direction.right_ascension && std::isnan(*sensor_direction.right_ascension)) {
        // `check_finite` is called here for its message alone. The value is known to be NaN, so
        // the check is certain to fail and `error()` has a text to return. Using it keeps the
        // wording equal to that of the other finite checks.
        return Err{core::check_finite("sensor_direction.right_ascension", *sensor_direction.right_ascension).error()};
    }
    if (sensor_direction.declination && std::isnan(*sensor_direction.declination)) {
        return Err{core::check_finite("sensor_direction.declination", *sensor_direction.declination).error()};
    }
    // The identifier and name of a site can be replaced from Python through the setters below, so
    // the whole record is copied while the interpreter lock is still held. The order of this line
    // and the guard after it must stay.
    const GeodeticPosition copy = site;
    AllowThreads allow;
    // The constellation is passed by reference, not copied, so this call may only read it. An
    // error leaves as a plain string, which needs no interpreter lock to build.
    return bodies::constellation::field_of_view_report(copy, epoch, sensor_direction, angular_threshold, sats,
                                                       reference_frame);
}

// The elevation gate, the shortest duration and the order of start and end are not tested here;
// the native report refuses bad values. For a range of 150 s the samples fall at 0, 60, 120 and
// 150 s, the last being the end itself. Halving a 60 s interval 20 times leaves about 57 µs, which
// meets the 60 µs bound in the help text, while 19 halvings would leave about 114 µs.
Result<events::HorizonAccessReport, std::string> horizon_access_report(const GeodeticPosition& site,
                                                                       const bodies::Satellite& satellite,
                                                                       ModifiedJulianDate start, ModifiedJulianDate end,
                                                                       double min_elevation,
                                                                       time::TimeSpan min_duration) {
    // The site is copied but the satellite is not: it can be large and is only read, under the
    // borrow that lasts for the call. The copy is made before the guard so that no site text is
    // read once other Python threads can run.
    const GeodeticPosition copy = site;
    AllowThreads allow;
    return elements::geodetic::horizon_access_report(copy, satellite, start, end, min_elevation, min_duration);
}

// The land variants build and filter the mesh with the interpreter lock released.
Result<std::vector<GeodeticPosition>, std::string> regular(double latitude_min, double latitude_max,
                                                           double longitude_min, double longitude_max, double step) {
    // The bounds and the step go through in degrees, without conversion; the builder makes the
    // radians stored in the sites. This variant keeps the interpreter lock while it builds.
    return GeodeticGrid::regular(latitude_min, latitude_max, longitude_min, longitude_max, step);
}
// The same builder as `regular`, with a final `true` that asks for land sites only. Sharing the
// builder is what keeps the order and the coordinates equal to those of the full mesh, as the help
// text promises.
Result<std::vector<GeodeticPosition>, std::string> regular_land(double latitude_min, double latitude_max,
                                                                double longitude_min, double longitude_max,
                                                                double step) {
    // The arguments are plain numbers and the result is a native vector, so no copy is needed
    // before the lock is released. The lock is back before the vector is turned into Python
    // objects.
    AllowThreads allow;
    return GeodeticGrid::regular(latitude_min, latitude_max, longitude_min, longitude_max, step, true);
}
// Longitudes are counted as round(360 / step): a step of 30 gives 12 of them, from -180 to 150. A
// step of 1000 rounds to 0 and is raised to one. With a step of 0.02 the mesh would be 9001 by
// 18000, about 162 million sites, and is refused by the limit of 100 million.
Result<std::vector<GeodeticPosition>, std::string> global_grid(double step) { return GeodeticGrid::global_grid(step); }
Result<std::vector<GeodeticPosition>, std::string> global_land(double step) {
    AllowThreads allow;
    return GeodeticGrid::global_grid(step, true);
}
// Both checks come before the conversion, so an error speaks of the degrees the caller passed. The
// lookup itself takes radians: latitude 45 and longitude 90 reach it as 0.7854 and 1.5708.
Result<bool, std::string> is_land_degrees(double latitude, double longitude) {
    if (auto ok = core::check_finite("latitude", latitude); !ok) return Err{std::move(ok).error()};
    if (auto ok = core::check_finite("longitude", longitude); !ok) return Err{std::move(ok).error()};
    return elements::land_mask::lookup(latitude * kRadiansPerDegree, longitude * kRadiansPerDegree);
}

constexpr const char* kIdDoc = "Identifier, a random version-4 UUID text unless replaced.";
constexpr const char* kNameDoc = "Human-readable name, None unless set.";

using B = Bind<GeodeticPosition>;
// Signature texts list the parameters in the order of the bound functions, and
// `reference_frame=None` pairs with the `std::optional` parameter of `state_at_epoch`; a change on
// one side needs the other. This table gives setters to the identifier and the name but not to the
// coordinates, whose limits are checked by the constructor. Two angle conventions meet here.
// `get_theta` wraps: a Greenwich angle of 6.0 and a longitude of 1.0 give 7.0 - 2π = 0.7168.
// `get_topocentric_to_satellite` does not: a line of sight along -y has right ascension -π/2, not
// 3π/2.
const ClassItem kItems[] = {
    B::constructor<&elements::geodetic::make_checked, "(latitude, longitude, altitude)">(),
    B::setter<&GeodeticPosition::id, "id">("id", kIdDoc),
    B::setter<&GeodeticPosition::name, "name">("name", kNameDoc),
    B::static_method<&GeodeticPosition::from_cartesian_state, "from_cartesian_state(state)">(
        R"doc(Returns the site under a state's position.

A state in ITRF is used as it is; any other is first carried into ITRF (Balanced priority). The geodetic coordinates are found on the WGS-84 ellipsoid; the epoch, velocity and acceleration are not kept. The new site has a fresh identifier and no name.

Args:
    state (CartesianState): the state.

Raises:
    ValueError: if the change of frame fails (for instance without Earth-orientation data, or for a RIC state), or the position is not finite.)doc"),
    B::method<&state_at_epoch, "get_state_at_epoch($self, epoch, reference_frame=None)">(
        R"doc(Returns the site's state at an epoch.

The site's ITRF position with velocity exactly zero, carried into the requested frame (Balanced priority) unless that is ITRF; the velocity is then the Earth-rotation velocity of the site in that frame. The epoch is kept in its own time system.

Args:
    epoch (ModifiedJulianDate): the epoch.
    reference_frame (ReferenceFrame | None): the frame of the state; None means TEME.

Raises:
    ValueError: if the change of frame fails.)doc"),
    B::method<&elements::geodetic::local_sidereal_angle, "get_theta($self, epoch)">(
        R"doc(Returns the local mean sidereal angle at an epoch [rad, 0..2π).

The IAU-1982 Greenwich mean sidereal time at the epoch's UT1 plus the site's east longitude.

Args:
    epoch (ModifiedJulianDate): the epoch.

Raises:
    ValueError: if the epoch cannot be converted to UT1 (leap-second or finals table not loaded, or not covering the epoch).)doc"),
    B::method<&elements::geodetic::topocentric_to_satellite,
              "get_topocentric_to_satellite($self, epoch, sat, reference_frame)">(
        R"doc(Returns the direction from the site to a satellite at an epoch.

The satellite's state (asked on a copy, so the satellite is unchanged) and the site's state are both taken in the requested frame; right ascension is atan2(y, x) of the line of sight in that frame's axes (in -π..π, not wrapped) and declination its angle from the x-y plane. The range rate is present when both states carry a velocity; the angle rates are absent.

Args:
    epoch (ModifiedJulianDate): the epoch.
    sat (Satellite): the satellite.
    reference_frame (ReferenceFrame): the frame of the angles.

Raises:
    ValueError: if the satellite cannot give its state or a change of frame fails.
    RuntimeError: "Already mutably borrowed" when another thread is changing a Satellite passed here at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc"),
    B::method<&field_of_view_report,
              "get_field_of_view_report($self, epoch, sensor_direction, angular_threshold, sats, reference_frame)">(
        R"doc(Returns the members of a constellation inside a sensor's cone from this site at an epoch.

The site's state is taken in reference_frame (Balanced priority); each member's state at the epoch comes from its cached ephemeris when that holds the epoch, otherwise from a copy of the member. A member is a candidate when the angle between its line of sight and the boresight (right ascension and declination of sensor_direction) is at most angular_threshold. Candidates come in ascending byte order of member key, each with its range, right ascension, declination and, when both states carry a velocity, range rate. The interpreter lock is released meanwhile; nothing passed in is changed.

Args:
    epoch (ModifiedJulianDate): the epoch.
    sensor_direction (TopocentricElements): the boresight; right_ascension and declination are required.
    angular_threshold (float): half-angle of the cone [rad].
    sats (Constellation): the members to test.
    reference_frame (ReferenceFrame): the frame of all positions and angles.

Returns:
    FieldOfViewReport: the epoch, the site's position, the boresight, the half-angle and the candidates.

Raises:
    ValueError: angular_threshold is NaN or below zero, a boresight angle is NaN, the site cannot be taken into the frame, the boresight lacks an angle, or a member cannot give its state.
    RuntimeError: "Already mutably borrowed" when another thread is changing a Constellation passed here at that moment (this call reads it); give each thread its own Constellation, or guard a shared one with a lock.)doc"),
    B::method<&horizon_access_report,
              "get_horizon_access_report($self, satellite, start, end, min_elevation, min_duration)">(
        R"doc(Returns the windows in which a satellite stands at or above an elevation over this site.

The site's geometry is sampled every 60 seconds from start, with end as the last sample; the satellite's states at the samples are computed once when it has an SGP4 propagator or a cached ephemeris covering the range. Each change between two samples is refined by bisection to under 60 µs, and a window is kept when it lasts at least min_duration. A window already open at start begins there, one still open at end ends there; a pass that rises and sets between two samples is not seen. The interpreter lock is released meanwhile; the satellite is not changed.

Args:
    satellite (Satellite): the target.
    start (ModifiedJulianDate): start of the search range.
    end (ModifiedJulianDate): end of the search range.
    min_elevation (float): elevation gate [rad], finite and within [-pi/2, pi/2].
    min_duration (TimeSpan): shortest admitted window, >= 0.

Raises:
    ValueError: if min_elevation or min_duration is out of range, start is later than end, the site's geometry cannot be built (Earth-orientation data missing) or the satellite cannot give a state.
    RuntimeError: "Already mutably borrowed" when another thread is changing a Satellite passed here at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc"),
    B::repr<&repr>(),
};

// The text starts with a line break and a blank line, so it can be joined directly to the end of a
// description and still open a new paragraph. Both `regular` and `regular_land` use it, so their
// limits are documented in one place and must stay equal.
constexpr const char* kBoundsArgs = R"doc(

Args:
    latitude_min (float): southern bound [deg].
    latitude_max (float): northern bound [deg].
    longitude_min (float): western bound [deg].
    longitude_max (float): eastern bound [deg].
    step (float): spacing of both axes [deg].

Raises:
    ValueError: if the step is not finite and positive, a bound is not finite, a latitude bound lies outside [-90, 90] or a longitude bound outside [-360, 360], a bound pair is reversed, or the mesh would hold more than 100000000 sites.)doc";

// The first piece is wrapped in `std::string` because two character pointers cannot be added. The
// joined text must outlive the method table, which keeps only a pointer to it; as a constant at
// namespace scope it lives until the program ends.
const std::string kRegularDoc = std::string(R"doc(Returns a regular mesh of sites over a latitude/longitude box.

Each axis runs from its lower bound in steps of `step` and ends on its upper bound exactly (the last interval may be shorter or longer than the step). Sites are listed with latitude south to north outside and longitude west to east inside, at altitude 0 on the ellipsoid, with an empty id and no name.)doc") +
                                kBoundsArgs;
// The land text refers to `regular` for the layout of the mesh, so a change in the ordering
// described above applies here too.
const std::string kRegularLandDoc =
    std::string(R"doc(Returns the sites of `regular` with the same arguments that lie on land, in the same order.)doc") +
    kBoundsArgs;

using G = Bind<GeodeticGrid>;
// This table must stay below the two joined texts. Objects at namespace scope in one source file
// are initialised in the order they are written, and `c_str()` needs a string that is already
// built. There is no constructor entry, which matches the class having no instances, and neither
// builder takes a `$self`.
const ClassItem kGridItems[] = {
    G::static_method<&regular, "regular(latitude_min, latitude_max, longitude_min, longitude_max, step)">(
        kRegularDoc.c_str()),
    G::static_method<&global_grid, "global_grid(step)">(R"doc(Returns a regular mesh of sites over the whole Earth.

Latitudes run from -90 to 90 with both poles included; longitudes from -180 in steps of `step`, round(360 / step) of them (at least one), so that +180 is not repeated. Sites are ordered as in `regular`.

Args:
    step (float): spacing of both axes [deg].

Raises:
    ValueError: if the step is not finite and positive, or the mesh would hold more than 100000000 sites.)doc"),
    G::static_method<&regular_land, "regular_land(latitude_min, latitude_max, longitude_min, longitude_max, step)">(
        kRegularLandDoc.c_str()),
    G::static_method<&global_land, "global_land(step)">(
        R"doc(Returns the sites of `global_grid` with the same step that lie on land, in the same order.

Args:
    step (float): spacing of both axes [deg].

Raises:
    ValueError: if the step is not finite and positive, or the mesh would hold more than 100000000 sites.)doc"),
    G::static_method<&is_land_degrees, "is_land(latitude, longitude)">(R"doc(Returns whether a point lies on land.

The same test as the module function `is_land`, in degrees.

Args:
    latitude (float): geodetic latitude [deg].
    longitude (float): east longitude [deg].

Raises:
    ValueError: if latitude or longitude is not finite.)doc"),
};

}  // namespace elements_geodetic_local
}  // namespace

// The module function takes radians, while the static method `is_land` of the grid class takes
// degrees; both end in the same lookup. Only finiteness is tested here, so the unit is up to the
// caller: 45 is read as 45 radians.
Result<bool, std::string> geodetic_functions::is_land(double latitude, double longitude) {
    if (auto ok = core::check_finite("latitude", latitude); !ok) return Err{std::move(ok).error()};
    if (auto ok = core::check_finite("longitude", longitude); !ok) return Err{std::move(ok).error()};
    return elements::land_mask::lookup(latitude, longitude);
}

// The specification is made on the first call and then reused. It refers to `kItems`, which has
// static storage, so the table remains available for as long as the specification does.
const ClassTypeSpec& ClassInfo<elements::GeodeticPosition>::spec() {
    // The longitude limits admit both conventions without merging them: -π/2 and 3π/2 are the same
    // meridian, are both accepted, and stay different numbers in the record. Code that compares
    // sites by longitude has to wrap the values first.
    static const ClassTypeSpec spec = Bind<elements_geodetic_local::GeodeticPosition>::spec(
        R"doc(A site on the WGS-84 ellipsoid: geodetic latitude, east longitude and height.

The latitude must lie within [-pi/2, pi/2] and the longitude within [-2pi, 2pi] (either wrapping convention; a value in degrees lies outside and is refused), and every value must be finite; the values are then stored as given (the longitude is not wrapped here; GroundStation.longitude and the coverage grids report it in -π..π). A new site gets a fresh random version-4 UUID as its identifier and no name; both can be replaced.

Args:
    latitude (float): geodetic latitude [rad], within [-pi/2, pi/2].
    longitude (float): east longitude [rad], finite and within [-2pi, 2pi].
    altitude (float): height above the WGS-84 ellipsoid [km], finite.

Raises:
    ValueError: if the latitude is outside [-pi/2, pi/2], the longitude outside [-2pi, 2pi], or a value is not finite; the message names it.)doc",
        elements_geodetic_local::kItems);
    return spec;
}

// Registered in the same way as the site class, though its table holds static methods only, so no
// call depends on the state of a grid object.
const ClassTypeSpec& ClassInfo<elements::GeodeticGrid>::spec() {
    // The raster sets how fine a land answer can be. A 0.25° cell is about 28 km wide at the
    // equator, so a mesh with a 0.1° step puts several neighbouring sites in one cell, and a
    // smaller step adds sites without adding coastline detail.
    static const ClassTypeSpec spec = Bind<elements_geodetic_local::GeodeticGrid>::spec(
        R"doc(Builders of regular latitude/longitude meshes of ground sites, optionally kept to land.

Arguments are in degrees; the sites are GeodeticPosition objects in radians at altitude 0. Land is decided by the 0.25° land raster embedded in the module. The class only groups static methods; it has no instances.)doc",
        elements_geodetic_local::kGridItems);
    return spec;
}

}  // namespace velunor::bindings
