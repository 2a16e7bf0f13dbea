// Orbit plot data: one snapshot of an orbit (the point below it, its osculating elements and its
// radii) and the column-wise series of snapshots of one satellite that plotting code takes.
#pragma once

#include <string>
#include <vector>

#include "core/record_fields.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::elements {

// Values as given; the ranges in the field docs hold for snapshots made from a state.
struct OrbitPlotState {
    time::ModifiedJulianDate epoch{};
    double latitude = 0.0;         // geodetic [rad]
    double longitude = 0.0;        // [rad]
    double altitude = 0.0;         // above the WGS-84 ellipsoid [km]
    double semi_major_axis = 0.0;  // osculating [km]
    double eccentricity = 0.0;
    double inclination = 0.0;     // [rad]
    double ascending_node = 0.0;  // [rad]
    double radius = 0.0;          // [km]
    double apogee_radius = 0.0;   // a(1 + e) [km]
    double perigee_radius = 0.0;  // a(1 − e) [km]

    // The snapshot of a state: osculating elements with the EGM96 mu (398600.4415 km³/s²) in the
    // state's own frame, the geodetic point below the position (the state carried into ITRF,
    // Balanced, unless it is there). Texts: "invalid state radius" for a zero or non-finite
    // position magnitude, then the failures of `to_keplerian` and of the change of frame.
    [[nodiscard]] static Result<OrbitPlotState, std::string> from_cartesian_state(const CartesianState& state);
};

// Eleven columns of equal length; row k of every column belongs to the k-th snapshot appended.
struct OrbitPlotData {
    std::string satellite_id;
    std::vector<std::string> epochs;  // ISO text of each epoch
    std::vector<double> latitudes;
    std::vector<double> longitudes;
    std::vector<double> altitudes;
    std::vector<double> semi_major_axes;
    std::vector<double> eccentricities;
    std::vector<double> inclinations;
    std::vector<double> ascending_nodes;
    std::vector<double> radii;
    std::vector<double> apogee_radii;
    std::vector<double> perigee_radii;

    // A series with no rows.
    [[nodiscard]] static OrbitPlotData make(std::string satellite_id);

    // Appends one row; nothing is validated.
    void add_state(const OrbitPlotState& state);
};

}  // namespace velunor::elements

template <>
struct velunor::core::RecordFields<velunor::elements::OrbitPlotState> {
    using R = velunor::elements::OrbitPlotState;
    static constexpr std::string_view name = "OrbitPlotState";
    static constexpr std::tuple fields{
        field("epoch", &R::epoch, "Epoch of the snapshot."),
        field("latitude", &R::latitude, "Geodetic latitude of the point below the object [rad; -π/2..π/2]."),
        field("longitude", &R::longitude, "Geodetic longitude of the point below the object [rad; -π..π]."),
        field("altitude", &R::altitude, "Height above the WGS-84 ellipsoid [km]."),
        field("semi_major_axis", &R::semi_major_axis, "Osculating semi-major axis a [km]."),
        field("eccentricity", &R::eccentricity, "Osculating eccentricity e [0..1)."),
        field("inclination", &R::inclination, "Inclination [rad; 0..π]."),
        field("ascending_node", &R::ascending_node, "Right ascension of the ascending node [rad; 0..2π)."),
        field("radius", &R::radius, "Distance from the Earth's centre at the epoch [km]."),
        field("apogee_radius", &R::apogee_radius, "Apogee radius a(1 + e) [km]."),
        field("perigee_radius", &R::perigee_radius, "Perigee radius a(1 − e) [km]."),
    };
};

template <>
struct velunor::core::RecordFields<velunor::elements::OrbitPlotData> {
    using R = velunor::elements::OrbitPlotData;
    static constexpr std::string_view name = "OrbitPlotData";
    static constexpr std::tuple fields{
        field("satellite_id", &R::satellite_id, "Identifier of the satellite the series belongs to."),
        field("epochs", &R::epochs, "ISO text of each snapshot's epoch."),
        field("latitudes", &R::latitudes, "Geodetic latitudes [rad]."),
        field("longitudes", &R::longitudes, "Geodetic longitudes [rad]."),
        field("altitudes", &R::altitudes, "Heights above the WGS-84 ellipsoid [km]."),
        field("semi_major_axes", &R::semi_major_axes, "Osculating semi-major axes [km]."),
        field("eccentricities", &R::eccentricities, "Osculating eccentricities."),
        field("inclinations", &R::inclinations, "Inclinations [rad]."),
        field("ascending_nodes", &R::ascending_nodes, "Right ascensions of the ascending node [rad]."),
        field("radii", &R::radii, "Distances from the Earth's centre [km]."),
        field("apogee_radii", &R::apogee_radii, "Apogee radii [km]."),
        field("perigee_radii", &R::perigee_radii, "Perigee radii [km]."),
    };
};
