// The embedded land raster: 0.25-degree cells, one bit each (1 = land), generated once from public
// land polygons by scripts/gen_land_mask.py and compiled into the library's read-only data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velunor::elements::land_mask {

inline constexpr std::size_t kRows = 720;     // row 0 starts at latitude -90 degrees
inline constexpr std::size_t kColumns = 1440;  // column 0 starts at longitude -180 degrees
inline constexpr std::size_t kRasterBytes = kRows * kColumns / 8;

// Cells row-major (index = row * 1440 + column), eight to a byte, the first in the most
// significant bit.
extern const std::array<std::uint8_t, kRasterBytes> LAND_RASTER;

}  // namespace velunor::elements::land_mask
