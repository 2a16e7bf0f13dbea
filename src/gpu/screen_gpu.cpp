/*
 * Runs the conjunction screening kernels and copes with result sets whose size is known only after
 * a dispatch. Both entry points fetch a program built on first use, then call run_pass with a
 * guessed record capacity and compare the returned count with it. A pass that overflows is thrown
 * away and run again with a doubled buffer until the cap is reached. Past the cap,
 * screen_all_pairs splits its range of tile pairs and works through the pieces from a stack, while
 * screen_vs_one gives up. A failure with over_cap set tells the caller to screen on the CPU; other
 * failures carry a text alone.
 */
#include "gpu/screen_gpu.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "core/log.hpp"
#include "gpu/gpu_call.hpp"
#include "gpu/shader_texts.hpp"

namespace velunor::gpu::screen {
namespace {

using log::Level;

// Copied byte for byte into the kernel's parameter buffer, so the order and the 4-byte width of
// the fields are part of the contract with the shader. The size assertion below catches an added
// field but not two swapped ones.
struct PairsParams {
    std::uint32_t n_sats;
    std::uint32_t n_knots;
    std::uint32_t tile_size;
    std::uint32_t n_tiles;
    float user_threshold_sq;
    std::uint32_t max_results;
    float knot_step_seconds;
    std::uint32_t tile_pair_offset;
};
static_assert(sizeof(PairsParams) == 32);

// Not a prefix of PairsParams: here the knot step comes before the squared threshold. The
// positional initializer in screen_vs_one depends on this order, and `pad` brings the 28 bytes of
// real fields to 32.
struct VsOneParams {
    std::uint32_t n_sats;
    std::uint32_t n_knots;
    float knot_step_seconds;
    float user_threshold_sq;
    std::uint32_t max_results;
    float external_min_r;
    float external_max_r;
    std::uint32_t pad;
};
static_assert(sizeof(VsOneParams) == 32);

// After build_once has run, an empty `program` means that the build failed and `error` holds the
// reason.
struct Pipeline {
    std::optional<ComputeProgram> program;
    std::string error;
};

// The first call builds with its own context, and concurrent callers block in call_once until it
// is done. A failed build also completes the flag, so its error is returned to later callers
// without another attempt. `once` and `pipeline` must belong together and outlive the returned
// reference, which is why the callers keep both as statics.
const Pipeline& build_once(const GpuContext& context, std::once_flag& once, Pipeline& pipeline,
                           std::string_view entry_text, std::string_view entry_point) {
    std::call_once(once, [&] {
        std::string text;
        text.reserve(shaders::kScreenSegment.size() + entry_text.size() + 1);
        text.append(shaders::kScreenSegment);
        // The separator keeps the last line of the shared text from running into the first line of
        // the entry text.
        text.push_back('\n');
        text.append(entry_text);
        auto built = ComputeProgram::build(context, text, entry_point, entry_point);
        if (built) {
            pipeline.program = std::move(*built);
            // Reached after a successful build alone, so the saved cache can include the new
            // pipeline; a context without a cache passes null.
            save_pipeline_cache(context.pipeline_cache ? &*context.pipeline_cache : nullptr);
        } else {
            pipeline.error = built.error();
        }
    });
    return pipeline;
}

const Pipeline& pairs_pipeline(const GpuContext& context) {
    static Pipeline pipeline;
    static std::once_flag once;
    return build_once(context, once, pipeline, shaders::kScreenPairs, "conjunction_screen");
}

// Has its own flag and storage, so a failed build here leaves the all-pairs pipeline usable, and
// the reverse.
const Pipeline& vs_one_pipeline(const GpuContext& context) {
    static Pipeline pipeline;
    static std::once_flag once;
    return build_once(context, once, pipeline, shaders::kScreenVsOne, "conjunction_screen_vs_one");
}

// Narrows to single precision before squaring, so the kernel gets the square of the rounded
// threshold: 5.0 km gives 25.0.
float threshold_squared(double threshold_km) noexcept {
    const auto threshold = static_cast<float>(threshold_km);
    return threshold * threshold;
}

// The product is formed in 64 bits because doubling a value above 2^31 would wrap in 32. With a
// cap of 16,000,000, a value of 10,000,000 becomes 16,000,000 rather than 20,000,000.
std::uint32_t doubled(std::uint32_t value, std::uint32_t cap) noexcept {
    const std::uint64_t twice =
        std::min<std::uint64_t>(std::uint64_t{value} * 2, std::numeric_limits<std::uint32_t>::max());
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(twice, cap));
}

// One pass: the count the kernel reached, and its records when they all fit.
struct Pass {
    std::uint64_t count = 0;
    std::vector<GpuCloseApproach> records;
};

// Binding numbers follow the position in `inputs`: the caller's buffers first, then records,
// counter and parameters. With the two inputs of the all-pairs screen these are bindings 2, 3 and
// 4; with the three of the vs-one screen they are 3, 4 and 5. `inputs` is taken by value because
// it is extended here, so a retry starts again from the caller's unchanged list.
template <class Params>
Result<Pass, ScreenFailure> run_pass(const GpuContext& context, const ComputeProgram& program,
                                     std::vector<CallBuffer> inputs, const Params& params, std::uint32_t max_results,
                                     std::array<std::uint32_t, 3> workgroups, std::string_view label) {
    static constexpr std::array<std::byte, 4> kZero{};
    const std::size_t results = inputs.size();
    inputs.push_back({{}, std::uint64_t{max_results} * sizeof(GpuCloseApproach), false, false});
    // The counter starts at zero in each pass, so a retry does not add to the count of the pass it
    // replaces.
    inputs.push_back({kZero, 4, false, false});
    inputs.push_back({std::as_bytes(std::span(&params, 1)), sizeof(Params), false, true});
    ComputePassSpec pass{&program, {}, workgroups};
    for (std::size_t i = 0; i < inputs.size(); ++i) pass.bindings.push_back(i);
    // `results + 1` names the counter and `results` the records, matching the order of the pushes
    // above.
    auto read = run_counted_pass(context, inputs, pass, results + 1, results, sizeof(GpuCloseApproach), false, label);
    if (!read) return Err{ScreenFailure{std::move(read).error(), false}};
    Pass out;
    out.count = read->count;
    // Converts bytes to records: 48 bytes read back make 3. The copy is skipped when there are
    // none, since memcpy must not be given the null pointers that empty vectors may hold.
    out.records.resize(read->records.size() / sizeof(GpuCloseApproach));
    if (!out.records.empty()) std::memcpy(out.records.data(), read->records.data(), read->records.size());
    return out;
}

// Tile pairs [offset, offset + count), numbered across the whole constellation; `count` is at
// least 1 for the ranges put on the stack.
struct Range {
    std::uint32_t offset;
    std::uint32_t count;
};

}  // namespace

// Counts each tile paired with itself as well as with the others, so 3 tiles give 6. Widening
// first keeps the product within 64 bits for the largest n_tiles.
std::uint64_t tile_pair_count(std::uint32_t n_tiles) noexcept {
    return std::uint64_t{n_tiles} * (std::uint64_t{n_tiles} + 1) / 2;
}

// A binding limit of 134,217,728 bytes gives 8,388,608 records, which is below
// kInitialPairResults, so on such a device the first all-pairs pass already runs at the cap.
std::uint32_t record_cap(const GpuContext& context) noexcept {
    const std::uint64_t cap = context.max_storage_buffer_binding_size / sizeof(GpuCloseApproach);
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(cap, 1, std::numeric_limits<std::uint32_t>::max()));
}

// Returns all the records or none: a failure in a late range drops what earlier ranges gave.
// Records are appended in the order in which ranges finish, which after a split is not tile-pair
// order.
Result<std::vector<GpuCloseApproach>, ScreenFailure> screen_all_pairs(const GpuContext& context,
                                                                      const PairsRequest& request,
                                                                      std::optional<std::uint32_t> cap_override) {
    const Pipeline& pipeline = pairs_pipeline(context);
    if (!pipeline.program) return Err{ScreenFailure{pipeline.error, false}};
    // Rounds up through the remainder, which cannot overflow as adding kTileSize - 1 could. 1,300
    // satellites make 3 tiles, the last one partly filled.
    const std::uint32_t n_tiles = request.n_sats / kTileSize + (request.n_sats % kTileSize != 0 ? 1 : 0);
    const std::uint64_t total_pairs = tile_pair_count(n_tiles);
    // Offsets reach the kernel in 32 bits, so a larger total could not be addressed. The limit
    // lies at 92,681 tiles.
    if (total_pairs > std::numeric_limits<std::uint32_t>::max()) {
        return Err{ScreenFailure{"the constellation has more tile pairs than a dispatch can number", false}};
    }
    // An override of 0 becomes 1, so the record buffer has room for at least one entry.
    const std::uint32_t cap = std::max<std::uint32_t>(cap_override.value_or(record_cap(context)), 1);
    // Also the step of the loop below, which would not advance if it were 0.
    const std::uint32_t widest = std::max<std::uint32_t>(context.max_workgroups_per_dimension, 1);

    // The ranges a dispatch may cover, the first on top: no range is wider than the device allows.
    std::vector<Range> stack;
    // With 150,000 tile pairs and a limit of 65,535 this gives [0, 65535), [65535, 131070) and
    // [131070, 150000). The 64-bit `start` lets the last step go past 2^32 without wrapping.
    for (std::uint64_t start = 0; start < total_pairs; start += widest) {
        stack.push_back({static_cast<std::uint32_t>(start),
                         static_cast<std::uint32_t>(std::min<std::uint64_t>(widest, total_pairs - start))});
    }
    std::reverse(stack.begin(), stack.end());

    const std::vector<CallBuffer> inputs{
        {std::as_bytes(request.knots), request.knots.size_bytes(), false, false},
        {std::as_bytes(request.radius_bounds), request.radius_bounds.size_bytes(), false, false},
    };
    std::vector<GpuCloseApproach> hits;
    while (!stack.empty()) {
        const Range range = stack.back();
        stack.pop_back();
        // Each range, halves included, starts again from the initial capacity, whatever size an
        // earlier one grew to.
        std::uint32_t max_results = std::min(cap, kInitialPairResults);
        while (true) {
            const PairsParams params{request.n_sats,
                                     request.n_knots,
                                     kTileSize,
                                     n_tiles,
                                     threshold_squared(request.threshold_km),
                                     max_results,
                                     static_cast<float>(request.knot_step_seconds),
                                     range.offset};
            // The y dimension counts the tile pairs of the range, which is why ranges were cut to
            // the workgroup limit; `range.offset` in the parameters says where the range starts.
            auto pass = run_pass(context, *pipeline.program, inputs, params, max_results,
                                 {kWorkgroupsPerTilePair, range.count, 1}, "conjunction_screen");
            if (!pass) return Err{std::move(pass).error()};
            const std::uint64_t end = std::uint64_t{range.offset} + range.count;
            // A count equal to the capacity still means that all records fit. Records are added to
            // `hits` here alone, so an overflowed pass leaves no duplicates behind.
            if (pass->count <= max_results) {
                hits.insert(hits.end(), pass->records.begin(), pass->records.end());
                break;
            }
            if (max_results < cap) {
                const std::uint32_t grown = doubled(max_results, cap);
                VELUNOR_LOG(Level::Warn, kLogTarget,
                            "Conjunction screen result buffer overflow ({} > {}), retrying tile-pair range [{}, {}) "
                            "with max_results={}",
                            pass->count, max_results, range.offset, end, grown);
                max_results = grown;
                continue;
            }
            if (range.count > 1) {
                VELUNOR_LOG(Level::Warn, kLogTarget,
                            "Conjunction screen tile-pair range [{}, {}) exceeds the {}-entry device buffer cap ({} "
                            "results); tiling into two halves",
                            range.offset, end, cap, pass->count);
                // The count is at least 2 here, so neither half is empty: {100, 5} becomes {100,
                // 2} and {102, 3}. The upper half is pushed last and therefore runs next.
                const std::uint32_t half = range.count / 2;
                stack.push_back({range.offset, half});
                stack.push_back({range.offset + half, range.count - half});
                break;
            }
            // One tile pair is the smallest unit of a dispatch here, so nothing is left to split.
            VELUNOR_LOG(Level::Warn, kLogTarget,
                        "Conjunction screen tile-pair {} alone yields {} results, over the {}-entry device buffer "
                        "cap; the CPU screens the constellation instead",
                        range.offset, pass->count, cap);
            return Err{ScreenFailure{"a tile pair yields more records than the device buffer holds", true}};
        }
    }
    return hits;
}

Result<std::vector<GpuCloseApproach>, ScreenFailure> screen_vs_one(const GpuContext& context,
                                                                   const VsOneRequest& request,
                                                                   std::optional<std::uint32_t> cap_override) {
    const Pipeline& pipeline = vs_one_pipeline(context);
    if (!pipeline.program) return Err{ScreenFailure{pipeline.error, false}};
    const std::uint32_t cap = std::max<std::uint32_t>(cap_override.value_or(record_cap(context)), 1);
    // One invocation per member, rounded up to whole workgroups: 1,000 satellites take 4 groups of
    // 256.
    const std::uint32_t groups = request.n_sats / kWorkgroupSize + (request.n_sats % kWorkgroupSize != 0 ? 1 : 0);
    const std::vector<CallBuffer> inputs{
        {std::as_bytes(request.knots), request.knots.size_bytes(), false, false},
        {std::as_bytes(request.external_knots), request.external_knots.size_bytes(), false, false},
        {std::as_bytes(request.radius_bounds), request.radius_bounds.size_bytes(), false, false},
    };
    std::uint32_t max_results = std::min(cap, kInitialVsOneResults);
    while (true) {
        const VsOneParams params{request.n_sats,
                                 request.n_knots,
                                 static_cast<float>(request.knot_step_seconds),
                                 threshold_squared(request.threshold_km),
                                 max_results,
                                 request.external_min_r,
                                 request.external_max_r,
                                 0};
        auto pass = run_pass(context, *pipeline.program, inputs, params, max_results, {groups, 1, 1},
                             "conjunction_screen_vs_one");
        if (!pass) return Err{std::move(pass).error()};
        if (pass->count <= max_results) return std::move(pass->records);
        // The whole request is run again with the larger buffer. There is no split into ranges, so
        // an overflow at the cap ends the screen.
        if (max_results < cap) {
            const std::uint32_t grown = doubled(max_results, cap);
            VELUNOR_LOG(Level::Warn, kLogTarget,
                        "Conjunction screen vs-one result buffer overflow ({} > {}), retrying with max_results={}",
                        pass->count, max_results, grown);
            max_results = grown;
            continue;
        }
        VELUNOR_LOG(Level::Warn, kLogTarget,
                    "Conjunction screen vs-one yields {} results, over the {}-entry device buffer cap; the CPU "
                    "screens the request instead",
                    pass->count, cap);
        return Err{ScreenFailure{"the screen yields more records than the device buffer holds", true}};
    }
}

}  // namespace velunor::gpu::screen
