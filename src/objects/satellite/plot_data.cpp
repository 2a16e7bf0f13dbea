/*
 * Turns satellite states into the samples of an orbit plot. satellite_plot_data obtains a TEME
 * ephemeris and hands it to plot_data_from_ephemeris, which moves an epoch cursor along it and
 * passes the states it gets to plot_state; that joins the osculating elements with the geodetic
 * point found by below. One lookup cache lives for the whole walk and is passed by reference down
 * to the frame rotation. An error at any of these levels ends the call with a text.
 */
#include "objects/satellite/plot_data.hpp"

#include <cmath>
#include <memory>
#include <optional>
#include <utility>

#include "elements/geodetic.hpp"
#include "elements/keplerian.hpp"
#include "frames/teme.hpp"
#include "eop/epoch_numbers.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::bodies {
namespace {

frames::Vector3 as_vector(const elements::CartesianVector& v) { return v.inner; }

Result<elements::geodetic::GeodeticCoordinates, std::string> below(const elements::CartesianState& state,
                                                         eop::FinalsStencilCache& cache) {
    switch (state.reference_frame) {
        case core::ReferenceFrame::TEME: {
            // The rotation is looked up by a UTC day count, so the epoch is converted first
            // whatever its own time system is.
            auto utc = time::to_system(state.epoch, time::TimeSystem::UTC);
            if (!utc) return Err{"UTC conversion failed: " + utc.error().display()};
            // A state without velocity still gets its ground point, because only the rotated
            // position is read below.
            std::optional<frames::Vector3> velocity;
            if (state.velocity) velocity = as_vector(*state.velocity);
            auto itrf = frames::teme::teme_to_itrf_cached(time::day_count(*utc), as_vector(state.position), velocity,
                                                          cache);
            if (!itrf) return Err{itrf.error().display()};
            const frames::Vector3& r = itrf->position;
            return elements::geodetic::earth_fixed_to_geodetic(elements::CartesianVector{r});
        }
        case core::ReferenceFrame::ITRF: return elements::geodetic::earth_fixed_to_geodetic(state.position);
        default: {
            auto site = elements::GeodeticPosition::from_cartesian_state(state);
            if (!site) return Err{std::move(site).error()};
            return elements::geodetic::GeodeticCoordinates{site->latitude, site->longitude, site->altitude};
        }
    }
}

}  // namespace

Result<elements::OrbitPlotState, std::string> plot_state(const elements::CartesianState& state,
                                                         eop::FinalsStencilCache& cache) {
    const double radius = elements::magnitude(state.position);
    // The finite test is needed beside the zero test: a NaN radius compares unequal to 0.0 and
    // would otherwise pass on into the sample.
    if (radius == 0.0 || !std::isfinite(radius)) return Err{std::string("invalid state radius")};
    auto elements = elements::to_keplerian(state, kPlotGravitationalParameter);
    if (!elements) return Err{std::move(elements).error()};
    auto point = below(state, cache);
    if (!point) return Err{std::move(point).error()};
    const elements::KeplerianElements& k = *elements;
    // The values are matched to the members by position, and nearly all are plain numbers, so
    // swapping two of them could compile unnoticed. Keep this order in step with OrbitPlotState.
    return elements::OrbitPlotState{state.epoch,       point->latitude, point->longitude, point->altitude,
                                    k.semi_major_axis, k.eccentricity,  k.inclination,    k.ascending_node,
                                    radius,            elements::apoapsis(k), elements::periapsis(k)};
}

Result<elements::OrbitPlotData, std::string> plot_data_from_ephemeris(const elements::Ephemeris& ephemeris,
                                                                     const time::TimeSpan& step) {
    elements::OrbitPlotData data = elements::OrbitPlotData::make(ephemeris.satellite_id);
    // An empty ephemeris gives empty plot data, not an error; front() and back() below need at
    // least one state.
    if (ephemeris.states.empty()) return data;
    const time::ModifiedJulianDate last = ephemeris.states.back().epoch;
    const bool advances = time::in_seconds(step) > 0.0;
    eop::FinalsStencilCache cache;
    time::ModifiedJulianDate cursor = ephemeris.states.front().epoch;
    // The last epoch is sampled only when the cursor lands on it: states spanning 100 s with a 30
    // s step are sampled at 0, 30, 60 and 90 s.
    while (cursor <= last) {
        // An epoch without a state is skipped and the walk goes on, whereas a state that
        // plot_state refuses ends it.
        if (auto state = ephemeris.get_state_at_epoch(cursor)) {
            auto sample = plot_state(*state, cache);
            if (!sample) return Err{std::move(sample).error()};
            data.add_state(*sample);
        }
        const time::ModifiedJulianDate next = time::add_span(cursor, step);
        // A cursor saturated at the end of the epoch range stops advancing.
        if (!advances || next == cursor) break;
        cursor = next;
    }
    return data;
}

Result<elements::OrbitPlotData, std::string> satellite_plot_data(Satellite& satellite,
                                                                const time::ModifiedJulianDate& start,
                                                                const time::ModifiedJulianDate& end,
                                                                const time::TimeSpan& step) {
    auto ephemeris = satellite.build_ephemeris(start, end, step, core::ReferenceFrame::TEME);
    if (!ephemeris) return Err{ephemeris.error().display()};
    // The handle keeps the arc alive whatever happens to the satellite's cache meanwhile.
    const std::shared_ptr<const elements::Ephemeris> arc = std::move(*ephemeris);
    return plot_data_from_ephemeris(*arc, step);
}

}  // namespace velunor::bodies
