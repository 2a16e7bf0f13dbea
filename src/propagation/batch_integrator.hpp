// The batch integrator: every satellite of a roster from a start to an end epoch, sampled at a
// fixed step in a requested frame, one result per satellite in roster order. The processor path
// integrates the satellites in parallel on the thread pool with one Gauss-Jackson integrator each,
// sharing one epoch-context table and one frame-rotation cache per call; the GPU path is chosen by
// the device preference.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/core_error.hpp"
#include "core/reference_frame.hpp"
#include "elements/cartesian.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "gpu/device_preference.hpp"
#include "propagation/integrator_settings.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation {

// One roster entry: the satellite's identifier, its Cartesian state and its physical properties.
struct BatchSatellite {
    std::string satellite_id;
    elements::CartesianState state;
    PhysicalProperties properties;
};

struct BatchIntegrator {
    std::vector<BatchSatellite> satellites;  // in the order they were added
    IntegratorSettings settings;

    // The Gauss-Jackson preset of the priority with `include_drag` = drag; an empty roster.
    [[nodiscard]] static BatchIntegrator create(frames::PerformancePriority priority, bool drag);
};

// The outcome of one roster satellite: its ephemeris or the error that stopped it.
struct BatchEphemerisResult {
    std::string satellite_id;
    std::variant<elements::Ephemeris, CoreError> outcome;
};

// Satellites whose grid holds more epochs than this fail with a message saying so: the states of
// one satellite must fit in memory.
inline constexpr double kMaxBatchEpochsPerSatellite = 1e7;

// One result per roster satellite, in roster order; no call-level error. Each ephemeris starts with
// the roster state in `target_frame` and holds the states at start + step, start + 2·step, ... and
// at `end` (norad_id 99999). A failing satellite keeps its place with its error and never stops
// the others. A step that is zero, negative or infinite fails every entry with InvalidStepSize; an
// epoch difference the time-scale tables cannot form fails every entry with the table's refusal
// (integrator::epoch_difference_unavailable); a grid beyond kMaxBatchEpochsPerSatellite fails
// every entry; `GPU` without a usable device fails every entry with GpuUnavailable, and with a
// drag model the GPU kernels lack with GpuUnsupportedSetting.
[[nodiscard]] std::vector<BatchEphemerisResult> propagate_ephemeris(const BatchIntegrator& batch,
                                                                    const time::ModifiedJulianDate& start,
                                                                    const time::ModifiedJulianDate& end,
                                                                    const time::TimeSpan& step,
                                                                    core::ReferenceFrame target_frame,
                                                                    gpu::DevicePreference device);

// The GPU path (Gauss-Jackson 8 at one fixed step on a device with 64-bit shader floats): none
// without such a device, with drag, for a backward window or one of at most eight steps, or when
// the device fails (the callers then fall back or report GpuUnavailable); else one result per
// roster satellite, the first state of each at `start`. A roster state of another epoch is first
// carried to `start` on the processor; an Earth orientation, Sun or Moon the processor cannot
// obtain fails every satellite with the processor's error, as does a central body other than Earth.
[[nodiscard]] std::optional<std::vector<BatchEphemerisResult>> propagate_ephemeris_gpu(
    const BatchIntegrator& batch, const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end,
    const time::TimeSpan& step, core::ReferenceFrame target_frame);

}  // namespace velunor::propagation
