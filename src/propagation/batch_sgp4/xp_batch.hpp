// The SGP4-XP batch: many SGP4-XP propagators over one epoch grid on the worker pool, one
// ephemeris or one error per satellite in batch order.
//
// Usage:
//     BatchXP batch = BatchXP::create(members);                 // copies each propagator
//     auto results = batch.propagate(start, end, step, ReferenceFrame::TEME, DevicePreference::CPU);
//
// With fewer satellites than pool threads (and at least two epochs) the (satellite, epoch)
// evaluations are spread over the pool in chunks; otherwise each satellite is one task that walks
// its epochs outward from its element-set epoch. `GPU` with frame TEME runs the fused SGP4-XP pass
// (one GPU dispatch integrating every satellite from its epoch seed in native 64-bit floats);
// another frame is refused before that, and `Auto` takes the pool.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/core_error.hpp"
#include "core/reference_frame.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "frames/transform.hpp"
#include "gpu/device_preference.hpp"
#include "propagation/batch_sgp4/batch_sgp4_set.hpp"
#include "propagation/sgp4/sgp4.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation {

inline constexpr const char* kXPBatchLogTarget = "velunor::propagation::xp_batch";

// One satellite of the batch: its identifier and its own copy of the propagator.
struct BatchXPTarget {
    std::string satellite_id;
    SGP4 propagator;
};

struct BatchXPResult {
    std::string satellite_id;
    std::variant<elements::Ephemeris, CoreError> outcome;
};

// The outcome of one (target, epoch) evaluation of the pair path.
struct XPPairResult {
    std::size_t target = 0;
    std::size_t epoch = 0;
    std::variant<elements::CartesianState, CoreError> outcome;
};

struct BatchXP {
    std::vector<BatchXPTarget> targets;

    // One target per member, in order, the propagator copied; logs INFO "Building BatchXP from {}
    // XP satellites".
    [[nodiscard]] static BatchXP create(std::span<const BatchSGP4Member> members);

    // One result per target, in order; never an error as a whole. The grid is that of BatchSGP4
    // (start + k·step below the span, then `end`). A step that is not positive fails every target
    // with InvalidStepSize, a span the tables cannot form with the conversion's error, a grid
    // beyond kMaxBatchEpochsPerSatellite with its text, a frame rotation that cannot be formed
    // with StateConversion; a failing target gets its first error, reworded with its identifier
    // and the epoch. The per-target path advances the targets' own propagators.
    [[nodiscard]] std::vector<BatchXPResult> propagate(const time::ModifiedJulianDate& start,
                                                       const time::ModifiedJulianDate& end, const time::TimeSpan& step,
                                                       core::ReferenceFrame frame, gpu::DevicePreference device);

    // The fused GPU pass over the grid `epochs` (ascending), TEME: one result per target, in order,
    // or the error of the whole call. Targets that cannot be prepared get their own error and
    // need no GPU; with at least one prepared target and no GPU with 64-bit floats (or a failed
    // dispatch) the whole call fails with GpuUnavailable. A nonzero kernel code or a non-finite
    // state fails that target with InvalidXPState. The targets' propagators are not advanced.
    [[nodiscard]] Result<std::vector<BatchXPResult>, CoreError> propagate_fused_gpu(
        std::span<const time::ModifiedJulianDate> epochs) const;

    // Slot t kept when filled, else MissingSatelliteState of target t's id.
    [[nodiscard]] static std::vector<BatchXPResult> finish_results(std::span<const BatchXPTarget> targets,
                                                                   std::vector<std::optional<BatchXPResult>> slots);
};

namespace xp_batch {

// The state of `propagator` at `epoch` in `frame`: the TEME state as it comes for TEME, else
// rotated by `transform` (or by the rotation built at the epoch when none is given). Failures:
// the propagator's error unchanged; StateConversion with the TEMEFrameTransform text or "XP
// propagator produced state without velocity".
[[nodiscard]] Result<elements::CartesianState, CoreError> state_in_frame(
    SGP4& propagator, const time::ModifiedJulianDate& epoch, core::ReferenceFrame frame,
    const frames::rotations::TEMEFrameTransform* transform);

// One result per target, in order, each with a copy of `error`.
[[nodiscard]] std::vector<BatchXPResult> fail_all_targets(std::span<const BatchXPTarget> targets,
                                                          const CoreError& error);

// The per-target worker: every epoch, forward from the element-set epoch then backward from it,
// stopping at the first failure (reworded with the identifier and the epoch); the ephemeris in
// epoch-list order. No epochs: MissingSatelliteState.
[[nodiscard]] BatchXPResult propagate_target(BatchXPTarget& target, std::span<const time::ModifiedJulianDate> epochs,
                                             core::ReferenceFrame frame,
                                             std::span<const frames::rotations::TEMEFrameTransform> transforms);

// The pair-chunk worker: pairs [first, last) of the target-major list (pair j is target j / E,
// epoch j mod E), one outcome per pair in order, on one clone of each target it reaches.
[[nodiscard]] std::vector<XPPairResult> propagate_pair_chunk(
    std::size_t first, std::size_t last, std::span<const BatchXPTarget> targets,
    std::span<const frames::rotations::TEMEFrameTransform> transforms,
    std::span<const time::ModifiedJulianDate> epochs, core::ReferenceFrame frame);

// BatchXP::propagate as on a pool of `thread_count` threads (the path choice depends on it).
[[nodiscard]] std::vector<BatchXPResult> propagate_with_threads(BatchXP& batch, const time::ModifiedJulianDate& start,
                                                                const time::ModifiedJulianDate& end,
                                                                const time::TimeSpan& step, core::ReferenceFrame frame,
                                                                gpu::DevicePreference device,
                                                                std::size_t thread_count);

}  // namespace xp_batch

}  // namespace velunor::propagation
