// The rotations the frame-transform kernel applies: one per distinct grid epoch, from TEME into
// ITRF, PEF or J2000, packed as double-single pairs with the Earth-rate vector.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "core/reference_frame.hpp"
#include "frames/matrix3.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::gpu::frame_precompute {

inline constexpr std::size_t kFloatsPerEpoch = 24;  // 9 matrix pairs, 3 Earth-rate pairs

// The rotation from TEME into `frame` at `epoch` (any time system: it is brought to UTC first) for
// ITRF, PEF and J2000; none for every other frame, and when a conversion or the Earth-orientation
// lookup fails.
[[nodiscard]] std::optional<frames::Matrix3> rotation_for_epoch(const time::ModifiedJulianDate& epoch,
                                                                core::ReferenceFrame frame);

struct RotationTable {
    std::vector<float> floats;  // kFloatsPerEpoch per grid epoch, grid order
    bool needs_velocity_correction = false;
};

// The table of the grid: each distinct epoch computed once on the worker pool, copied to every
// grid position that holds it. None when any epoch has no rotation.
[[nodiscard]] std::optional<RotationTable> precompute_rotations(std::span<const time::ModifiedJulianDate> grid,
                                                                core::ReferenceFrame frame);

}  // namespace velunor::gpu::frame_precompute
