// Geodetic positions: sites on the WGS-84 ellipsoid, the two conversions between geodetic
// coordinates and Earth-fixed (ITRF) positions that the whole library uses, a site from a state,
// a site's state at an epoch and its local sidereal angle.
#pragma once

#include <optional>
#include <string>

#include "core/record_fields.hpp"
#include "core/reference_frame.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "time/eop_error.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::elements {

// A point fixed to the Earth: geodetic (not geocentric) latitude and east longitude [rad], height
// above the WGS-84 ellipsoid [km]. The record checks nothing; sites made from Python are checked
// by geodetic::check_coordinates (geodetic_checks.hpp).
struct GeodeticPosition {
    double latitude = 0.0;
    double longitude = 0.0;
    double altitude = 0.0;
    std::string id;
    std::optional<std::string> name;

    // A site with a fresh random version-4 UUID as its id and no name.
    [[nodiscard]] static GeodeticPosition make(double latitude, double longitude, double altitude);

    // The site under a state's position: the state is carried into ITRF first (Balanced) unless it
    // is there already; a failed change of frame returns its text. The site gets a fresh id.
    [[nodiscard]] static Result<GeodeticPosition, std::string> from_cartesian_state(const CartesianState& state);
};

namespace geodetic {

struct GeodeticCoordinates {
    double latitude = 0.0;   // rad
    double longitude = 0.0;  // rad, atan2 range (-pi, pi]
    double altitude = 0.0;   // km above the ellipsoid
};

// A longitude [rad] reported in [-pi, pi]: a stored longitude is kept as given (a site may be
// made at 4 rad, the [0, 2pi) convention), while the faces that promise -pi..pi read it through
// here. A value already in range comes back with its bits; beyond, the nearest turn is removed.
[[nodiscard]] double longitude_within_pi(double radians) noexcept;

// The ITRF position [km] of geodetic coordinates [rad, rad, km].
[[nodiscard]] CartesianVector geodetic_to_earth_fixed(double latitude, double longitude, double altitude) noexcept;
[[nodiscard]] CartesianVector geodetic_to_earth_fixed(const GeodeticPosition& site) noexcept;

// The geodetic coordinates of an ITRF position [km]. Within 1e-12 km of the z axis the point is
// taken to lie on it (longitude 0, latitude ±pi/2 by the sign of z, zero counting as north);
// elsewhere the latitude is refined at most 8 times, stopping once a step moves it by less than
// 1e-13 rad. Never fails: NaN in gives NaN out.
[[nodiscard]] GeodeticCoordinates earth_fixed_to_geodetic(const CartesianVector& position) noexcept;

// The same, with the number of refinement steps taken (0 on the z axis), for tests and benchmarks.
struct GeodeticInversion {
    GeodeticCoordinates coordinates;
    int steps = 0;
};
[[nodiscard]] GeodeticInversion earth_fixed_to_geodetic_counted(const CartesianVector& position) noexcept;

// The site as a state at `epoch` (its time system kept): the ITRF position with velocity exactly
// zero, carried into `frame` (Balanced) unless that is ITRF. A failed change of frame returns its
// text.
[[nodiscard]] Result<CartesianState, std::string> state_at_epoch(const GeodeticPosition& site,
                                                                 const time::ModifiedJulianDate& epoch,
                                                                 core::ReferenceFrame frame);

// The local mean sidereal angle [rad, 0..2pi): the IAU-1982 Greenwich mean sidereal time at the
// epoch's UT1 plus the site's longitude. Fails when the epoch cannot be carried into UT1.
[[nodiscard]] Result<double, eop::EopError> local_sidereal_angle(const GeodeticPosition& site,
                                                                 const time::ModifiedJulianDate& epoch);

}  // namespace geodetic
}  // namespace velunor::elements

template <>
struct velunor::core::RecordFields<velunor::elements::GeodeticPosition> {
    using R = velunor::elements::GeodeticPosition;
    static constexpr std::string_view name = "GeodeticPosition";
    static constexpr std::tuple fields{
        field("latitude", &R::latitude, "Geodetic latitude, positive north [rad; -pi/2..pi/2, refused outside]."),
        field("longitude", &R::longitude, "East longitude [rad; within -2pi..2pi, refused outside; stored as given, not wrapped]."),
        field("altitude", &R::altitude, "Height above the WGS-84 ellipsoid (not above mean sea level) [km]."),
        field("id", &R::id, "Identifier, a random version-4 UUID text unless replaced."),
        field("name", &R::name, "Human-readable name, None unless set."),
    };
};
