// The operations of this folder that run on a Satellite through its dispatcher and its ephemeris
// cache: satellites from histories of element sets and orbit plot data. Their building blocks
// live beside them (tle_history, plot_data), testable without a satellite.
#include <memory>
#include <utility>

#include "bodies/satellite/plot_data.hpp"
#include "bodies/satellite/satellite.hpp"
#include "bodies/satellite/tle_history.hpp"
#include "elements/ephemeris/ephemeris.hpp"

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

}  // namespace velunor::bodies
