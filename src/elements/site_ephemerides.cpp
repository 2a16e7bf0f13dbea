/*
 * Turns ground sites into ephemerides over a time window: the epochs are sampled once, then each
 * site becomes an Earth-fixed state that is carried through that shared sampling.
 */
#include "elements/site_ephemerides.hpp"

#include "elements/ephemeris/access_grid.hpp"
#include "elements/ephemeris/access_requests.hpp"

namespace velunor::bodies {

Result<std::vector<elements::Ephemeris>, std::string> horizon_access_report(
    std::span<const elements::GeodeticPosition> sites, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end) {
    // Sampled before the loop, so a bad window is reported even when there are no sites.
    auto context = elements::SensorAccessGrid::sample_epochs({}, {}, start, end);
    if (!context) return Err{std::move(context).error()};
    std::vector<elements::Ephemeris> out;
    out.reserve(sites.size());
    for (const elements::GeodeticPosition& site : sites) {
        elements::CartesianState state;
        state.epoch = start;
        state.position = elements::geodetic::geodetic_to_earth_fixed(site);
        // A site is at rest in the rotating frame, so one state at the start serves the whole
        // window.
        state.velocity = elements::CartesianVector{};
        state.reference_frame = core::ReferenceFrame::ITRF;
        auto observer = elements::ephemeris::earth_fixed_observer_at_epochs(state, *context);
        if (!observer) return Err{std::move(observer).error()};
        out.push_back(std::move(*observer));
    }
    return out;
}

}  // namespace velunor::bodies
