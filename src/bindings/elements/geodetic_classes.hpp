// The Python classes GeodeticPosition and GeodeticGrid of `velunor.elements`, and the doc of the
// module function is_land.
#pragma once

#include <string>

#include "bindings/class_info.hpp"
#include "bindings/glue/bind.hpp"
#include "elements/geodetic.hpp"
#include "elements/geodetic_grid.hpp"

VELUNOR_CLASS_INFO(velunor::elements::GeodeticGrid, "GeodeticGrid");
VELUNOR_CLASS_INFO(velunor::elements::GeodeticPosition, "GeodeticPosition");

namespace velunor::bindings::geodetic_functions {

// Land or ocean at a point [rad], refusing a coordinate that is not finite: the raster has no
// cell for it, and a NaN would otherwise select row or column 0.
Result<bool, std::string> is_land(double latitude, double longitude);

}  // namespace velunor::bindings::geodetic_functions

namespace velunor::bindings::geodetic_docs {

inline constexpr const char* kIsLandDoc = R"doc(Returns whether a point lies on land.

Looks up the 0.25° cell holding the point in the land raster embedded in the module (after the Natural Earth 1:10m Admin-0 polygons). Latitudes beyond the poles are clamped to them and longitudes wrap around; near coasts the answer is approximate at the cell size (about 28 km at the equator).

Args:
    latitude (float): geodetic latitude [rad].
    longitude (float): east longitude [rad].

Raises:
    ValueError: if latitude or longitude is not finite.)doc";

}  // namespace velunor::bindings::geodetic_docs
