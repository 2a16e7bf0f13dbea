/*
 * Turns Cartesian states into plot snapshots and collects them as parallel columns, one per
 * plotted quantity. A snapshot joins the ground point below the state with its osculating
 * elements, and is either complete or an error text. Appending cannot fail with a text, since the
 * conversions that can are done while the snapshot is made.
 */
#include "elements/orbit_plot_data.hpp"

#include <cmath>
#include <utility>

#include "environment/celestial_body.hpp"
#include "elements/geodetic.hpp"
#include "elements/keplerian.hpp"
#include "eop/calendar.hpp"

namespace velunor::elements {

Result<OrbitPlotState, std::string> OrbitPlotState::from_cartesian_state(const CartesianState& state) {
    const double r = magnitude(state.position);
    // Rejects NaN and infinite radii too, before they reach the element conversion.
    if (r == 0.0 || !std::isfinite(r)) return Err{std::string("invalid state radius")};

    // The elements are computed in the state's own frame, so inclination and node refer to that
    // frame, not to ITRF.
    auto elements = to_keplerian(state, bodies::gravitational_parameter(bodies::CelestialBody::Earth));
    if (!elements) return Err{std::move(elements).error()};

    // The geodetic point goes through the same change of frame and inversion as a site made from
    // the state, without minting a site identifier per snapshot.
    CartesianVector earth_fixed = state.position;
    if (state.reference_frame != core::ReferenceFrame::ITRF) {
        auto itrf = to_reference_frame(state, core::ReferenceFrame::ITRF, frames::PerformancePriority::Balanced);
        if (!itrf) return Err{std::move(itrf).error()};
        earth_fixed = itrf->position;
    }
    const geodetic::GeodeticCoordinates below = geodetic::earth_fixed_to_geodetic(earth_fixed);

    const KeplerianElements& k = *elements;
    // The values are positional and must follow the member order of the struct; nearly all are
    // doubles, so a swap would still compile.
    return OrbitPlotState{state.epoch,      below.latitude,  below.longitude, below.altitude,
                          k.semi_major_axis, k.eccentricity,  k.inclination,   k.ascending_node,
                          r,                 apoapsis(k),     periapsis(k)};
}

OrbitPlotData OrbitPlotData::make(std::string satellite_id) {
    OrbitPlotData data;
    data.satellite_id = std::move(satellite_id);
    return data;
}

// Each call adds one entry to every column, so index i means the same snapshot in all of them.
// Entries stay in call order, without sorting or removal of duplicates.
void OrbitPlotData::add_state(const OrbitPlotState& state) {
    epochs.push_back(time::to_iso(state.epoch));
    latitudes.push_back(state.latitude);
    longitudes.push_back(state.longitude);
    altitudes.push_back(state.altitude);
    semi_major_axes.push_back(state.semi_major_axis);
    eccentricities.push_back(state.eccentricity);
    inclinations.push_back(state.inclination);
    ascending_nodes.push_back(state.ascending_node);
    radii.push_back(state.radius);
    apogee_radii.push_back(state.apogee_radius);
    perigee_radii.push_back(state.perigee_radius);
}

}  // namespace velunor::elements
