// Scoring of every (observation, satellite) pair of a batch of observation collections on the GPU.
// The kernel gates each pair by the collection's field of view, grades its residual channels
// against the association thresholds and returns only the pairs that pass, each with its
// confidence and score; the one-to-one assignment is left to the caller. The kernel computes in
// native 64-bit floats: it needs a device with 64-bit float shaders.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "elements/estimation_kinds.hpp"
#include "gpu/gpu.hpp"
#include "gpu/gpu_call.hpp"

namespace velunor::gpu::association {

inline constexpr std::string_view kAssociationLogTarget = "velunor::gpu::association";

// Kernel layout: f64 values per observation, collection and state record.
inline constexpr std::size_t kObservationStride = 24;
inline constexpr std::size_t kCollectionStride = 7;
inline constexpr std::size_t kStateStride = 6;
inline constexpr std::size_t kThresholdCount = 12;
inline constexpr std::uint32_t kWorkgroupSize = 256;
inline constexpr std::uint64_t kDispatchLimit = 4294967295ULL;  // pairs one dispatch can index

// Bits of an observation's measurement mask: which quantities its record carries.
enum MeasurementMask : std::uint32_t {
    kMaskRa = 1U << 0,
    kMaskDec = 1U << 1,
    kMaskRange = 1U << 2,
    kMaskRangeRate = 1U << 3,
    kMaskRaRate = 1U << 4,
    kMaskDecRate = 1U << 5,
    kMaskSignal = 1U << 6,  // a second sensor: bistatic geometry
    kMaskFdoa = 1U << 7,
    kMaskTxFreq = 1U << 8,
    kMaskObserverVelocity = 1U << 9,
    kMaskDirection = 1U << 10,  // both angles: slots 12-14 hold the observed unit direction
    kMaskSecondaryVelocity = 1U << 11,
    kMaskTdoa = 1U << 12,
};

// Confidence codes the kernel writes.
inline constexpr std::uint32_t kConfLow = 0;
inline constexpr std::uint32_t kConfMedium = 1;
inline constexpr std::uint32_t kConfHigh = 2;

// The flattened input of the scoring pass. observation_meta holds per observation (collection
// index, position in the collection, mask, epoch row); state records are epoch-major (row e,
// satellite s at e × n_sats + s). The host-side fields are filled by the input builder.
struct AssociationGpuInput {
    std::vector<std::array<std::uint32_t, 4>> observation_meta;
    std::vector<double> observation_data;    // kObservationStride per observation
    std::vector<double> collection_data;     // kCollectionStride per collection
    std::vector<double> state_data;          // kStateStride per (epoch row, satellite)
    std::vector<std::uint32_t> state_valid;  // 1 when the state has a velocity
    std::array<double, kThresholdCount> thresholds{};
    std::uint64_t n_observations = 0;
    std::uint64_t n_sats = 0;
};

// One gate-passing pair: flattened observation index, satellite index, score and confidence.
struct AssociationCandidate {
    std::uint64_t observation = 0;
    std::uint64_t satellite = 0;
    double score = 0.0;
    estimation::AssociationConfidence confidence = estimation::AssociationConfidence::Low;
};

// The process-wide scoring program, built on first use on the context's device; none (with the
// build failure kept) when the device has no 64-bit float shaders or the build fails.
struct AssociationPipeline {
    const ComputeProgram* program = nullptr;
    std::string error;
};
[[nodiscard]] AssociationPipeline association_pipeline(const GpuContext& context);

// The dispatch geometry for `pairs` work items: (groups along x, groups along y).
[[nodiscard]] std::array<std::uint32_t, 2> dispatch_geometry(std::uint64_t pairs) noexcept;

// The first candidate capacity: min(pairs, max(4096, 256 × observations)), at least 1.
[[nodiscard]] std::uint64_t initial_capacity(std::uint64_t n_observations, std::uint64_t pairs) noexcept;

// Scores every pair. The candidates come back in the order the device found them. Texts: "association
// work item count overflowed usize"; "association work item count {} exceeds GPU dispatch limit {}";
// "GPU association produced {} candidates, exceeding total pair count {}"; a device failure's text.
// A full candidate buffer is retried with twice the capacity (capped at the pair count) after the
// WARN "GPU association candidate buffer overflow, retrying with max_results={}".
[[nodiscard]] Result<std::vector<AssociationCandidate>, std::string> score_association_pairs(
    const GpuContext& context, const AssociationGpuInput& input);

}  // namespace velunor::gpu::association
