/*
 * Runs a counted compute pass over all observation and satellite pairs and turns the raw records
 * it leaves into typed candidates. score_association_pairs checks the counts first, then fetches
 * the shared program, sizes the dispatch and the result buffers, and loops until a round's count
 * fits its capacity. The program or its build error lives in function-level statics, so it is
 * shared by all callers in the process. Failures come back as text, and no partial candidate list
 * is returned.
 */
#include "gpu/association_scoring.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>

#include <fmt/format.h>

#include "core/log.hpp"
#include "gpu/shader_texts.hpp"

namespace velunor::gpu::association {
namespace {

using estimation::AssociationConfidence;

// The uniform record of the kernel (32 bytes).
struct AssociationParams {
    std::uint32_t n_observations;
    std::uint32_t n_sats;
    std::uint32_t total_pairs;
    std::uint32_t max_results;
    std::uint32_t groups_x;
    // The five values above take 20 bytes; these words fill the record to 32. The initialiser in
    // score_association_pairs is positional, so field order matters there too.
    std::uint32_t pad0;
    std::uint32_t pad1;
    std::uint32_t pad2;
};
static_assert(sizeof(AssociationParams) == 32);

// Gives a view, not a copy: the values must outlive the pass that reads them.
template <class T>
std::span<const std::byte> bytes_of(std::span<const T> values) {
    return std::as_bytes(values);
}

// A code other than high or medium, even an unknown one, grades as Low.
AssociationConfidence confidence_of(std::uint32_t code) noexcept {
    if (code == kConfHigh) return AssociationConfidence::High;
    if (code == kConfMedium) return AssociationConfidence::Medium;
    return AssociationConfidence::Low;
}

}  // namespace

AssociationPipeline association_pipeline(const GpuContext& context) {
    // Tested before the once flag, so a context without 64-bit floats does not use up the single
    // build attempt.
    if (!context.has_f64) return {nullptr, "the GPU has no 64-bit floats in shaders"};
    static std::optional<ComputeProgram> program;
    static std::string error;
    static std::once_flag once;
    // The first outcome holds for the process: concurrent callers wait for it, and a failed build
    // is not repeated but reports the same text again.
    std::call_once(once, [&] {
        auto built = ComputeProgram::build(context, shaders::kAssociation, "association_score", "association");
        if (built) {
            program = std::move(*built);
            save_pipeline_cache(context.pipeline_cache ? &*context.pipeline_cache : nullptr);
        } else {
            error = built.error();
        }
    });
    if (!program) return {nullptr, error};
    return {&*program, {}};
}

// Rounds up to whole workgroups and spills into rows beyond 65535 groups. For 20,000,000 pairs,
// total is 78125, x is 65535 and y is 2; the grid then holds more invocations than pairs. Zero
// pairs still give 1 by 1, which also keeps the division by x valid.
std::array<std::uint32_t, 2> dispatch_geometry(std::uint64_t pairs) noexcept {
    const std::uint64_t total = (pairs + kWorkgroupSize - 1) / kWorkgroupSize;
    const std::uint64_t x = pairs == 0 ? 1 : std::min<std::uint64_t>(total, 65535);
    const std::uint64_t y = std::max<std::uint64_t>(1, (total + x - 1) / x);
    return {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
}

// With 10 observations and 10,000 pairs the floor of 4096 wins over 2560; with 100 observations
// and 100,000 pairs the result is 25600.
std::uint64_t initial_capacity(std::uint64_t n_observations, std::uint64_t pairs) noexcept {
    const std::uint64_t per_observation =
        n_observations > UINT64_MAX / 256 ? UINT64_MAX : n_observations * 256;  // saturating
    return std::max<std::uint64_t>(1, std::min(pairs, std::max<std::uint64_t>(4096, per_observation)));
}

Result<std::vector<AssociationCandidate>, std::string> score_association_pairs(const GpuContext& context,
                                                                               const AssociationGpuInput& input) {
    // Division tests the product before it is formed, since the unsigned multiplication below
    // would wrap silently.
    if (input.n_sats != 0 && input.n_observations > UINT64_MAX / input.n_sats) {
        return Err{std::string("association work item count overflowed usize")};
    }
    const std::uint64_t pairs = input.n_observations * input.n_sats;
    // Past this check the pair count, and any capacity capped by it, fits the 32-bit fields of the
    // params record.
    if (pairs > kDispatchLimit) {
        return Err{fmt::format("association work item count {} exceeds GPU dispatch limit {}", pairs, kDispatchLimit)};
    }
    // State rows must be whole epochs: 3 epochs of 100 satellites need 300 flags and 1800 doubles.
    // The max keeps the modulo defined when there are no satellites.
    if (input.observation_meta.size() != input.n_observations ||
        input.observation_data.size() != input.n_observations * kObservationStride ||
        input.state_valid.size() * kStateStride != input.state_data.size() ||
        input.state_valid.size() % std::max<std::uint64_t>(input.n_sats, 1) != 0) {
        return Err{std::string("GPU association input arrays do not match their counts")};
    }
    const AssociationPipeline pipeline = association_pipeline(context);
    if (pipeline.program == nullptr) {
        return Err{fmt::format("the GPU association pipeline could not be built: {}", pipeline.error)};
    }

    const auto [groups_x, groups_y] = dispatch_geometry(pairs);
    std::uint64_t max_results = initial_capacity(input.n_observations, pairs);
    const std::uint32_t zero = 0;
    while (true) {
        const AssociationParams params{static_cast<std::uint32_t>(input.n_observations),
                                       static_cast<std::uint32_t>(input.n_sats),
                                       static_cast<std::uint32_t>(pairs),
                                       static_cast<std::uint32_t>(max_results),
                                       groups_x,
                                       0,
                                       0,
                                       0};
        // The result arrays are sized in 64 bits: a capacity past the device's binding limit is
        // refused by the call's limit check instead of wrapping.
        const std::array<CallBuffer, 10> buffers{{
            {bytes_of(std::span<const std::array<std::uint32_t, 4>>(input.observation_meta)), 0, false, false},
            {bytes_of(std::span<const double>(input.observation_data)), 0, false, false},
            {bytes_of(std::span<const double>(input.collection_data)), 0, false, false},
            {bytes_of(std::span<const double>(input.state_data)), 0, false, false},
            {bytes_of(std::span<const std::uint32_t>(input.state_valid)), 0, false, false},
            {bytes_of(std::span<const double>(input.thresholds)), 0, false, false},
            {{}, std::max<std::uint64_t>(16 * max_results, 16), false, false},
            {{}, std::max<std::uint64_t>(8 * max_results, 8), false, false},
            {bytes_of(std::span<const std::uint32_t>(&zero, 1)), 0, false, false},
            {bytes_of(std::span<const AssociationParams>(&params, 1)), 0, false, true},
        }};
        // The numbers are positions in the buffers array: 6 and 7 take the results, with 16 and 8
        // bytes per record, and 8 is the counter. Reordering the array means changing these and
        // the call below.
        const ComputePassSpec pass{pipeline.program, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {groups_x, groups_y, 1}};
        // The counter is read first; only the candidates it counts are copied out.
        const std::array<CountedRecords, 2> arrays{{{6, 16}, {7, 8}}};
        auto read = run_counted_pass(context, buffers, pass, 8, arrays, false, "association");
        if (!read) return Err{std::move(read).error()};
        const std::uint64_t count = read->count;

        // A larger count means that not every candidate had a slot, so the whole round is dropped
        // and run again.
        if (count <= max_results) {
            std::vector<AssociationCandidate> candidates;
            candidates.reserve(count);
            for (std::uint64_t i = 0; i < count; ++i) {
                std::array<std::uint32_t, 4> meta{};
                double score = 0.0;
                std::memcpy(meta.data(), read->records[0].data() + 16 * i, sizeof(meta));
                std::memcpy(&score, read->records[1].data() + 8 * i, sizeof(score));
                // A correct kernel never writes indices outside the input; a faulty device must not
                // make the caller index past its arrays.
                if (meta[0] >= input.n_observations || meta[1] >= input.n_sats) {
                    return Err{std::string("GPU association returned a candidate outside the input")};
                }
                candidates.push_back({meta[0], meta[1], score, confidence_of(meta[2])});
            }
            return candidates;
        }
        // At this capacity each pair already has a slot, so a higher count cannot be cured by
        // growing; returning here also ends the loop.
        if (max_results >= pairs) {
            return Err{
                fmt::format("GPU association produced {} candidates, exceeding total pair count {}", count, pairs)};
        }
        // For 10,000 pairs the capacity goes 4096, 8192, 10000.
        max_results = std::min(pairs, 2 * max_results);
        VELUNOR_LOG(log::Level::Warn, kAssociationLogTarget,
                    "GPU association candidate buffer overflow, retrying with max_results={}", max_results);
    }
}

}  // namespace velunor::gpu::association
