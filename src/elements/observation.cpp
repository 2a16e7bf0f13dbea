/*
 * Builds observations and re-expresses their geometry in TEME, leaving the source observation
 * untouched.
 */
#include "elements/observation.hpp"

#include <utility>

#include "core/uuid.hpp"

namespace velunor::estimation {
namespace observation {

// Two calls with equal arguments give observations that differ in their identifier and so compare
// unequal.
Observation make(bodies::Sensor sensor, elements::TopocentricState topocentric_state) {
    return Observation{
        .id = core::random_uuid(),
        .sensor = std::move(sensor),
        .topocentric_state = std::move(topocentric_state),
        .light_time_correction = true,
        .signal_measurement = std::nullopt,
        .observed_satellite_id = std::nullopt,
        .expected_satellite_id = std::nullopt,
        .visual_magnitude = std::nullopt,
        .radar_cross_section = std::nullopt,
    };
}

Result<Observation, std::string> to_teme(const Observation& observation) {
    auto teme = elements::topocentric_state::to_frame(observation.topocentric_state, core::ReferenceFrame::TEME);
    if (!teme) return Err{std::move(teme).error()};
    // The copy keeps the identifier and all other fields, so the result still stands for the same
    // measurement; only the topocentric state is replaced.
    Observation converted = observation;
    converted.topocentric_state = std::move(teme).value();
    return converted;
}

}  // namespace observation
}  // namespace velunor::estimation
