// The operations of this folder that run on a Satellite through its dispatcher and its ephemeris
// cache: satellites from histories of element sets, orbit plot data and the next orbital event.
// Their building blocks live beside them (tle_history, plot_data, orbital_events), testable
// without a satellite.
#include <memory>
#include <utility>

#include "bodies/satellite/orbital_events.hpp"
#include "bodies/satellite/plot_data.hpp"
#include "bodies/satellite/satellite.hpp"
#include "bodies/satellite/tle_history.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "propagation/tle_state.hpp"

namespace velunor::bodies {

Result<Satellite, CoreError> satellite_from_tles(std::string satellite_id, std::vector<elements::TLE> tles,
                                                 const time::ModifiedJulianDate& start,
                                                 const time::ModifiedJulianDate& end, const time::TimeSpan& step,
                                                 core::ReferenceFrame frame) {
    auto build_arc = [&](const elements::TLE& tle, const std::string* id, const time::ModifiedJulianDate& from,
                         const time::ModifiedJulianDate& to) -> Result<elements::Ephemeris, CoreError> {
        Satellite temporary = Satellite::from_tle(tle);
        if (id != nullptr) temporary.id = *id;
        auto built = temporary.build_ephemeris(from, to, step, frame);
        if (!built) return Err{std::move(built).error()};
        std::shared_ptr<const elements::Ephemeris> arc = std::move(*built);
        temporary.ephemeris.reset();
        return elements::Ephemeris(*arc);
    };
    auto history = ephemeris_from_tles(satellite_id, std::move(tles), start, end, step, build_arc);
    if (!history) return Err{std::move(history).error()};
    Satellite satellite = Satellite::from_tle(std::move(history->freshest));
    satellite.id = std::move(satellite_id);
    satellite.ephemeris = std::make_shared<const elements::Ephemeris>(std::move(history->ephemeris));
    return satellite;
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

Result<elements::CartesianState, CoreError> event_source_state(const Satellite& satellite) {
    if (satellite.cartesian_state) return *satellite.cartesian_state;
    if (satellite.tle) {
        if (auto state = propagation::tle_cartesian_state(*satellite.tle)) return std::move(*state);
    }
    return Err{CoreError::missing_satellite_state(satellite.id)};
}

Result<time::ModifiedJulianDate, CoreError> next_event_epoch(Satellite& satellite, const OrbitalEvent& event) {
    auto source = event_source_state(satellite);
    if (!source) return Err{std::move(source).error()};
    return next_event_epoch_from(*source, event, [&](const time::ModifiedJulianDate& t) {
        return satellite.get_state_at_epoch(t, core::ReferenceFrame::TEME);
    });
}

}  // namespace velunor::bodies
