// Land or ocean at a point, from the embedded 0.25-degree land raster.
#pragma once

namespace velunor::elements::land_mask {

// Whether the raster cell holding (latitude, longitude) [rad] is land. Latitudes beyond the poles
// clamp to them; longitudes wrap into [-180, 180) degrees; NaN selects row or column 0. Constant
// time, no allocation.
[[nodiscard]] bool lookup(double latitude, double longitude) noexcept;

}  // namespace velunor::elements::land_mask
