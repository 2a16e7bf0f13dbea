// The columns of a ground-track or three-dimensional orbit plot, sampled from an ephemeris.
#pragma once

#include <string>

#include "objects/satellite/satellite.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "elements/orbit_plot_data.hpp"
#include "eop/finals_1980.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::bodies {

// Earth's gravitational parameter of the osculating elements of a plot (EGM96), km³/s².
inline constexpr double kPlotGravitationalParameter = 398600.4415;

// One sample of a state: radius, osculating elements with the EGM96 mu, apogee and perigee radii,
// and the geodetic point below it. A TEME state is carried into ITRF by the finals.1980 rotation at
// its UTC epoch through the caller's lookup cache; an ITRF state is used as stored; any other frame
// goes through GeodeticPosition::from_cartesian_state. Texts: "invalid state radius", the Keplerian
// conversion's text, "UTC conversion failed: {}", the rotation's and the frame change's texts.
[[nodiscard]] Result<elements::OrbitPlotState, std::string> plot_state(const elements::CartesianState& state,
                                                                       eop::FinalsStencilCache& cache);

// The plot data of an ephemeris (under its own identifier): a cursor from the first state's epoch
// advanced by `step` while not after the last state's epoch, one sample per position at which the
// ephemeris gives a state. A step that is not positive samples once. The first failing sample ends
// the call; no partial data is returned.
[[nodiscard]] Result<elements::OrbitPlotData, std::string> plot_data_from_ephemeris(
    const elements::Ephemeris& ephemeris, const time::TimeSpan& step);

// The plot data of a satellite: Satellite::build_ephemeris over [start, end] with `step` in TEME
// (which leaves that ephemeris cached, or serves a covering cache, possibly wider than the
// window), then plot_data_from_ephemeris of it. Failures are display texts.
[[nodiscard]] Result<elements::OrbitPlotData, std::string> satellite_plot_data(Satellite& satellite,
                                                                              const time::ModifiedJulianDate& start,
                                                                              const time::ModifiedJulianDate& end,
                                                                              const time::TimeSpan& step);

}  // namespace velunor::bodies
