// The window rule of the ephemeris cache calls (Satellite.cache_ephemeris and the members of
// Constellation.cache_ephemeris): a start after the end is served as the end alone, as the batch
// grid makes it; a bad step is still refused.
#pragma once

#include <memory>

#include "objects/satellite/satellite.hpp"

namespace velunor::bodies {

// Satellite::build_ephemeris over [start, end], or over [end, end] when start is after end.
[[nodiscard]] Result<std::shared_ptr<const elements::Ephemeris>, CoreError> cache_window_ephemeris(
    Satellite& satellite, const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end,
    const time::TimeSpan& step, core::ReferenceFrame frame);

}  // namespace velunor::bodies
