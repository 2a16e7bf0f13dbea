// The GPU step of the batch SGP4 driver: one subset (the near-Earth set, or the non-resonant
// prefix of the deep-space set) over the whole grid on the device, decoded into ephemerides.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/core_error.hpp"
#include "core/reference_frame.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "propagation/batch_sgp4/batch_sgp4_set.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation {

// Work items (members × epochs) from which Auto takes the GPU: the configured sgp4_work_items,
// else 50,000 × ⌈√P⌉ with P the logical processors (50,000 when unknown).
[[nodiscard]] std::uint64_t sgp4_gpu_threshold();

// Runs the near-Earth set (deep = false) or deep-space members [0, nonresonant_count) (deep =
// true) on the GPU. True when it ran: every member of the subset then has its ephemeris, or its
// error where it had none: InvalidSGP4State with the text the CPU path gives the code of the
// member's first failing epoch ("produced a decayed state with radius below one Earth radius",
// ...; a non-finite component reads as code 7). False when abandoned (no device or
// pipeline, an epoch without UTC, a frame other than TEME, ITRF, PEF and J2000 or an epoch
// without its rotation, a failed device call): then nothing was touched.
// `max_block_bytes` bounds the buffers of one dispatch below the device's limit (0: the limit).
[[nodiscard]] bool propagate_gpu_subset(const BatchSGP4& batch, bool deep,
                                        std::span<const time::ModifiedJulianDate> grid, core::ReferenceFrame frame,
                                        std::vector<std::optional<CoreError>>& member_errors,
                                        std::vector<std::optional<elements::Ephemeris>>& member_ephemerides,
                                        std::uint64_t max_block_bytes = 0);

}  // namespace velunor::propagation
