// Regular latitude/longitude meshes of ground sites, optionally kept to land.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "elements/geodetic.hpp"

namespace velunor::elements {

namespace geodetic_grid {

// The most sites a mesh may hold; a larger one is refused before anything is allocated.
inline constexpr std::uint64_t kMaxSites = 100'000'000;

// round((b - a) / s), halves away from zero; a negative or NaN quotient gives 0 and one beyond
// the unsigned 64-bit range saturates.
[[nodiscard]] std::uint64_t step_count(double a, double b, double s) noexcept;

// a + s i for i = 0 .. n - 1 followed by b itself, n = step_count(a, b, s): both ends exact.
[[nodiscard]] std::vector<double> axis_values(double a, double b, double s);

}  // namespace geodetic_grid

// The mesh builders. Sites are row-major, latitude south to north outside and longitude west to
// east inside, at altitude 0 with an empty id and no name. Bounds and step are in degrees.
struct GeodeticGrid {
    // The box with both ends of each axis included. Texts: the step's, "{bound} must be finite; got
    // {}", "latitude_max ({}) must be >= latitude_min ({})", "longitude_max ({}) must be >=
    // longitude_min ({})", and the size limit's.
    [[nodiscard]] static Result<std::vector<GeodeticPosition>, std::string> regular(double latitude_min,
                                                                                    double latitude_max,
                                                                                    double longitude_min,
                                                                                    double longitude_max, double step,
                                                                                    bool land_only = false);

    // The whole Earth: latitudes -90 to 90 with both poles, longitudes from -180 in
    // max(round(360 / step), 1) steps, +180 left out so that the antimeridian is not repeated.
    [[nodiscard]] static Result<std::vector<GeodeticPosition>, std::string> global_grid(double step,
                                                                                        bool land_only = false);
};

}  // namespace velunor::elements
