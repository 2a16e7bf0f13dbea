/*
 * Integrates a batch of satellite orbits on the GPU and returns the states at the requested grid
 * points as doubles. The shader text is put together from parts, built once per process and cached
 * with its error, while weights, gravity coefficients and recursion factors are computed on the
 * processor and uploaded. A run checks its sizes, splits the satellites into chunks and the steps
 * into passes of bounded loop work, then lists the passes in order. Passes hand state on through
 * two alternating history buffers, and a last pass per chunk gathers the samples that are read
 * back.
 */
#include "gpu/gj8_gpu.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "core/log.hpp"
#include "gpu/ds_host.hpp"
#include "gpu/gpu_call.hpp"
#include "gpu/nrlmsise_gpu.hpp"
#include "gpu/shader_texts.hpp"

namespace velunor::gpu::gj8_gpu {
namespace {

constexpr std::string_view kLogTarget = "velunor::gpu::gj8_gpu";

// N(n, m) = sqrt((2 − δ0m)(2n + 1)(n − m)! / (n + m)!), the product (n − m + 1) ... (n + m) in f64.
double normalization(std::uint32_t n, std::uint32_t m) {
    double product = 1.0;
    // Needs m <= n, since n - m + 1 is unsigned. For m = 0 the loop is empty and the product stays
    // 1; for n = 2, m = 1 it is 2 * 3 = 6, giving sqrt(5 * 2 / 6) = 1.291.
    for (std::uint32_t k = n - m + 1; k <= n + m; ++k) product *= static_cast<double>(k);
    const double k = m == 0 ? 1.0 : 2.0;
    return std::sqrt((2.0 * n + 1.0) * k / product);
}

// After the one build attempt either `program` is set or `error` holds the reason; callers test
// `program`.
struct Program {
    std::optional<ComputeProgram> program;
    std::string error;
};

// The program of `source`'s text, built once per process; a text that cannot be made is the
// program's error, as a build failure is.
template <class Source>
const Program& cached_program(const GpuContext& context, std::once_flag& once, Program& slot, const Source& source,
                              const char* entry, const char* label) {
    // A failed attempt also uses up the flag, so later calls return the stored error without
    // trying again. The program is built with the context of the first call. Callers arriving
    // during the build wait here, and afterwards the slot is only read.
    std::call_once(once, [&] {
        Result<std::string, std::string> text = source();
        if (!text) {
            slot.error = text.error();
            return;
        }
        auto built = ComputeProgram::build(context, *text, entry, label);
        if (built) {
            slot.program = std::move(*built);
            save_pipeline_cache(context.pipeline_cache ? &*context.pipeline_cache : nullptr);
        } else {
            slot.error = built.error();
        }
    });
    return slot;
}

// The slot and its flag are statics of this function, so each program has its own pair and a
// failed build of one leaves the others usable.
const Program& no_drag_program(const GpuContext& context) {
    static Program slot;
    static std::once_flag once;
    return cached_program(context, once, slot, &no_drag_shader_source, "gj8_propagate", "gj8_no_drag");
}

const Program& table_program(const GpuContext& context) {
    static Program slot;
    static std::once_flag once;
    return cached_program(context, once, slot, &table_drag_shader_source, "gj8_propagate", "gj8_nrlmsise");
}

const Program& fused_program(const GpuContext& context) {
    static Program slot;
    static std::once_flag once;
    // The lambda picks the overload without arguments; the bare function name would be ambiguous
    // as a template argument.
    return cached_program(context, once, slot, [] { return fused_drag_shader_source(); }, "gj8_propagate",
                          "gj8_nrlmsise_fused");
}

const Program& sample_program(const GpuContext& context) {
    static Program slot;
    static std::once_flag once;
    return cached_program(context, once, slot, &sample_output_shader_source, "sample_gj8_output", "gj8_sample_output");
}

// The normalized coefficients of each table, built once per table and kept for the process.
const NormalizedGravity& normalized_for(const bodies::GravityCoefficientTable& table) {
    static std::mutex mutex;
    static std::map<const bodies::GravityCoefficientTable*, std::unique_ptr<NormalizedGravity>> cache;
    // Held while the entry is built too, so two callers with the same table compute it once.
    // Entries are never removed, so the returned reference stays valid after the unlock. The key
    // is the table's address, so a table must not change, or give way to another at the same
    // address, once it has been used.
    const std::lock_guard lock(mutex);
    auto& entry = cache[&table];
    if (!entry) entry = std::make_unique<NormalizedGravity>(normalized_gravity(table));
    return *entry;
}

// The kernel's uniform record, 104 bytes.
struct Gj8Params {
    std::uint32_t n_sats;
    // Steps of this one pass, not of the whole run.
    std::uint32_t n_steps;
    std::uint32_t force_flags;
    std::uint32_t gravity_degree;
    DsPair mu;
    DsPair r_eq;
    float omega_earth;
    DsPair mu_sun;
    DsPair mu_moon;
    DsPair srp_pressure;
    DsPair au_km;
    float earth_radius;
    float sun_radius;
    DsPair h;
    std::uint32_t gravity_buf_stride;
    // First step of this pass, counted over the whole run.
    std::uint32_t chunk_start_step;
    // Set to the number of grid points per satellite, n_steps + 9, rather than to a count of
    // steps.
    std::uint32_t total_n_steps;
    std::uint32_t startup_epoch_count;
    // 1 in the first pass of a plan and 0 in the others.
    std::uint32_t do_rk4_startup;
};
// Catches padding. With DsPair aligned to 4 bytes, mu_sun starts at offset 36 and the fields are
// packed; 8-byte alignment would move it to 40 and grow the record to 112.
static_assert(sizeof(Gj8Params) == 104);

struct SampleParams {
    std::uint32_t n_sats;
    std::uint32_t samples_per_sat;
    std::uint32_t output_samples;
    // Fills the record up to 16 bytes.
    std::uint32_t pad;
};

template <class T>
std::span<const std::byte> bytes_of(std::span<const T> values) {
    return std::as_bytes(values);
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    // The search goes on behind the inserted text, so a replacement that contains the pattern is
    // not replaced again. The pattern must not be empty.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace

// The groups start at entries 0, 9, 18, 26 and 35, and 9 + 9 + 8 + 9 + 20 = 55. Nothing in the
// data marks where a group begins, so the order must be kept. As a check after an edit, each of
// the four multistep groups sums to 1, and so do the b weights of Dormand-Prince, where b2 is left
// out because it is zero.
const std::array<Rational, 55>& weight_rationals() noexcept {
    static constexpr std::array<Rational, 55> kWeights{{
        // Stormer predictor: a(n), a(n-1), ..., a(n-8).
        {5537111, 3628800}, {-2302297, 907200}, {5347667, 907200}, {-7830799, 907200}, {616621, 72576},
        {-5083159, 907200}, {2161547, 907200}, {-537217, 907200}, {33953, 518400},
        // Cowell corrector: a(n+1), a(n), ..., a(n-7).
        {33953, 518400}, {424759, 453600}, {-81629, 453600}, {11143, 28350}, {-27533, 72576},
        {110563, 453600}, {-23017, 226800}, {5627, 226800}, {-9829, 3628800},
        // Adams-Bashforth: a(n), ..., a(n-7).
        {16083, 4480}, {-1152169, 120960}, {242653, 13440}, {-296053, 13440}, {2102243, 120960},
        {-115747, 13440}, {32863, 13440}, {-5257, 17280},
        // Adams-Moulton: a(n+1), a(n), ..., a(n-7).
        {1070017, 3628800}, {2233547, 1814400}, {-2302297, 1814400}, {2797679, 1814400}, {-31457, 22680},
        {1573169, 1814400}, {-645607, 1814400}, {156437, 1814400}, {-33953, 3628800},
        // Dormand-Prince 5(4): a21; a31, a32; a41..a43; a51..a54; a61..a65; b1, b3, b4, b5, b6.
        {1, 5}, {3, 40}, {9, 40}, {44, 45}, {-56, 15}, {32, 9}, {19372, 6561}, {-25360, 2187}, {64448, 6561},
        {-212, 729}, {9017, 3168}, {-355, 33}, {46732, 5247}, {49, 176}, {-5103, 18656}, {35, 384},
        {500, 1113}, {125, 192}, {-2187, 6784}, {11, 84},
    }};
    return kWeights;
}

// Keeps the order of the rationals, so weight i lies at floats 2i and 2i + 1: the Cowell corrector
// begins at float 18.
std::vector<float> weight_pairs() {
    std::vector<float> out;
    out.reserve(110);
    for (const Rational& w : weight_rationals()) {
        // Both parts are exact doubles, so the quotient is the correctly rounded weight.
        const DsPair pair = ds_split(static_cast<double>(w.numerator) / static_cast<double>(w.denominator));
        out.push_back(pair.hi);
        out.push_back(pair.lo);
    }
    return out;
}

// Turns unnormalized coefficients into normalized ones by dividing by N(n, m), and moves them from
// the table's row stride to kGravityStride. C(2, 0), for one, is divided by sqrt(5) = 2.236. What
// the table does not cover stays zero: degrees past its maximum and entries past the end of either
// array.
NormalizedGravity normalized_gravity(const bodies::GravityCoefficientTable& table) {
    NormalizedGravity out{std::vector<double>(kGravityElements, 0.0), std::vector<double>(kGravityElements, 0.0)};
    const std::uint32_t degree = std::min(table.max_degree, kMaxGravityDegree);
    for (std::uint32_t n = 0; n <= degree; ++n) {
        for (std::uint32_t m = 0; m <= n; ++m) {
            const std::size_t u = n * table.stride + m;
            if (u >= table.c.size() || u >= table.s.size()) continue;
            const std::size_t at = n * kGravityStride + m;
            // Degrees 0 and 1 are copied as they are; dividing by N(1, 0) = sqrt(3) would rescale
            // the degree-1 terms. The factors of pines_norm likewise start at degree 2.
            if (n < 2) {
                out.c[at] = table.c[u];
                out.s[at] = table.s[u];
            } else {
                const double norm = normalization(n, m);
                out.c[at] = table.c[u] / norm;
                out.s[at] = table.s[u] / norm;
            }
        }
    }
    return out;
}

// Three blocks in one array, with b = 36: two zonal factors per degree from index 0, two factors
// per (n, m) from 70, and one per (n, m) from 2734. The last index written is 2734 + 37 * 36 + 36
// = 4102, so kPinesElements must be at least 4103. Slots that no loop sets stay zero.
const std::vector<double>& pines_norm() {
    static const std::vector<double> table = [] {
        constexpr std::uint32_t b = kMaxGravityDegree;
        std::vector<double> t(kPinesElements, 0.0);
        for (std::uint32_t n = 2; n <= b; ++n) {
            const double nf = n;
            // The zonal pair carries the recursion n P(n) = (2n - 1) u P(n - 1) - (n - 1) P(n - 2)
            // over to normalized terms. For n = 2 it is 1.5 * sqrt(5 / 3) = 1.936 and 0.5 * sqrt(5
            // / 1) = 1.118.
            t[2 * (n - 2)] = ((2.0 * nf - 1.0) / nf) * std::sqrt((2.0 * nf + 1.0) / (2.0 * nf - 1.0));
            t[2 * (n - 2) + 1] = ((nf - 1.0) / nf) * std::sqrt((2.0 * nf + 1.0) / (2.0 * nf - 3.0));
        }
        const std::size_t tess = 2 * (b - 1);  // 70
        for (std::uint32_t n = 2; n <= b; ++n) {
            for (std::uint32_t m = 0; m < b; ++m) {
                const std::size_t at = tess + 2 * (b * n + m);
                // The two guards keep the order within the degree in every normalization call: the
                // first divides by N(n - 2, m + 1), which needs m + 1 <= n - 2, and the second
                // uses N(n, m + 1) and N(n - 1, m). For n = 2, m = 0 only the second applies and
                // stores 3 * 1.291 / 1.732 = 2.236 at index 215.
                if (m + 2 < n) t[at] = normalization(n, m + 1) / normalization(n - 2, m + 1);
                if (m < n) t[at + 1] = (2.0 * n - 1.0) * normalization(n, m + 1) / normalization(n - 1, m);
            }
        }
        const std::size_t h_off = tess + (b + 1) * b * 2;  // 2734
        for (std::uint32_t n = 2; n <= b; ++n) {
            // This block holds the ratios N(n, m) / N(n, m + 1). Order 0 has its own formula
            // because the factor 2 − δ0m changes between m = 0 and m = 1, which brings in the
            // division by 2. At m = n the entry is zero.
            t[h_off + (b + 1) * n] = std::sqrt(static_cast<double>(n) * (n + 1.0) / 2.0);
            for (std::uint32_t m = 1; m <= n; ++m) {
                t[h_off + (b + 1) * n + m] = std::sqrt((static_cast<double>(n) - m) * (static_cast<double>(n) + m + 1.0));
            }
        }
        return t;
    }();
    return table;
}

// The passes are contiguous and add up to n_steps. The first one also carries the start-up, so it
// may have room for fewer steps: if fit gave 10 with the start-up and 20 without, 45 steps would
// become {0, 10}, {10, 20} and {30, 15}.
std::vector<Pass> plan_passes(std::uint32_t n_steps, std::uint32_t gravity_degree, std::uint64_t extra_per_evaluation) {
    const std::uint64_t d = std::min(gravity_degree, kMaxGravityDegree);
    // Per force evaluation: the degree loop and the order loops of the recursion (and the drag
    // term's); per step: one evaluation and the three weight sums; the start-up: 49 evaluations and
    // its short loops.
    const std::uint64_t per_evaluation = d + d * (d + 1) / 2 + 2 + extra_per_evaluation;
    const std::uint64_t per_step = per_evaluation + 30;
    const std::uint64_t fixed = 64;
    const std::uint64_t startup = 49 * per_evaluation + 40;
    const auto fit = [&](std::uint64_t used) {
        // The comparison keeps the unsigned subtraction from wrapping when the start-up alone
        // exceeds the budget.
        const std::uint64_t room = kLoopIterationBudget > used + fixed ? kLoopIterationBudget - used - fixed : 0;
        // Gives at least one step even with no room left, so the loop below makes progress; the
        // budget is a target and not a hard limit.
        return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(room / per_step, 1, kStepsPerPass));
    };
    std::vector<Pass> passes;
    std::uint32_t done = 0;
    std::uint32_t take = std::min(n_steps, fit(startup));
    // Pushed even with zero steps, since the start-up belongs to this pass.
    passes.push_back({0, take});
    done = take;
    while (done < n_steps) {
        take = std::min(n_steps - done, fit(0));
        passes.push_back({done, take});
        done += take;
    }
    return passes;
}

namespace {

// The kernel module: the double-single library, the force model, the drag term, the integrator.
std::string assemble_integrator(std::string_view drag_term) {
    std::string text;
    text.append(shaders::kDsMath);
    text.push_back('\n');
    text.append(shaders::kForceModel);
    text.push_back('\n');
    text.append(drag_term);
    text.push_back('\n');
    text.append(shaders::kGj8);
    // The workgroup size written here must equal kWorkgroupSize, by which `run` divides the
    // satellites to get its group count.
    return replace_all(std::move(text), "GJ8_WG_SIZE", "64");
}

}  // namespace

std::string no_drag_shader_source() { return assemble_integrator(shaders::kGj8DragNone); }

std::string table_drag_shader_source() { return assemble_integrator(shaders::kGj8DragTable); }

Result<std::string, std::string> fused_drag_shader_source(std::string_view nrlmsise_source) {
    // Both markers must be present, the drag marker behind the low-level one, because the second
    // search starts after the first match. They are checked before fast_source works on the text.
    const std::size_t low = nrlmsise_source.find(nrlmsise_gpu::kLowLevelMarker);
    if (low == std::string_view::npos) return Err{std::string("nrlmsise shader missing low-level marker")};
    if (nrlmsise_source.find(nrlmsise_gpu::kDragMarker, low + nrlmsise_gpu::kLowLevelMarker.size()) ==
        std::string_view::npos) {
        return Err{std::string(nrlmsise_gpu::kMissingDragMarker)};
    }
    // The 32-bit model (its header declares NrlmEpoch), then the drag term that calls it.
    std::string drag = nrlmsise_gpu::fast_source(nrlmsise_source);
    drag.push_back('\n');
    drag.append(shaders::kGj8DragFused);
    return assemble_integrator(drag);
}

Result<std::string, std::string> fused_drag_shader_source() { return fused_drag_shader_source(shaders::kNrlmsise); }

std::string sample_output_shader_source() { return std::string(shaders::kGj8SampleOutput); }

namespace {

// A profile timer: started only when VELUNOR_GPU_PROFILE is present at that moment (read on every
// start); its line is a Debug record "[gj8_gpu] name = seconds s".
class ProfileTimer {
public:
    ProfileTimer() {
        // Without the variable `start_` stays empty and emit does nothing.
        if (std::getenv("VELUNOR_GPU_PROFILE") != nullptr) start_ = std::chrono::steady_clock::now();
    }
    // Does not stop the timer: a second call would measure from the same start.
    void emit(std::string_view name) const {
        if (!start_) return;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - *start_).count();
        VELUNOR_LOG(log::Level::Debug, kLogTarget, "[gj8_gpu] {} = {:.3f} s", name, seconds);
    }

private:
    std::optional<std::chrono::steady_clock::time_point> start_;
};

}  // namespace

Result<std::vector<double>, std::string> run(const GpuContext& context, const RunRequest& request) {
    // The whole enqueue, and the host-side set-up of programs, buffers and passes before it.
    const ProfileTimer enqueue_total;
    const ProfileTimer buffers_setup;
    const std::size_t n_sats = request.initial_states.size() / 6;
    if (request.gravity == nullptr) return Err{std::string("no gravity table")};
    if (request.sample_indices.empty()) return Err{std::string("no grid point to read back")};
    // With n_steps = 100 each satellite has 109 grid points, so the valid read-back indices are 0
    // to 108.
    const std::uint64_t samples_per_sat = 9ULL + request.n_steps;
    const std::uint64_t epochs = kStartupEpochCount + static_cast<std::uint64_t>(request.n_steps);
    if (request.properties.size() != 4 * n_sats || request.epoch_data.size() != kEpochStride * epochs) {
        return Err{std::string("GPU integration inputs have inconsistent sizes")};
    }
    for (const std::uint32_t index : request.sample_indices) {
        if (index >= samples_per_sat) return Err{std::string("a read-back grid point lies past the run")};
    }
    // Chunks of at most `chunk_size` satellites, one after another in the same submission.
    const std::size_t chunk = request.chunk_size == 0 ? std::max<std::size_t>(n_sats, 1)
                                                      : static_cast<std::size_t>(std::min<std::uint64_t>(
                                                            request.chunk_size, std::max<std::size_t>(n_sats, 1)));
    // The whole table is bound to each run with no offset for the chunk's first satellite, so a
    // second chunk would be given the same start of the table as the first.
    if (request.density == DensitySource::ProcessorTable && chunk < n_sats) {
        return Err{std::string("a processor density table serves one chunk")};
    }
    // Every index the kernels form must stay within 32 bits.
    const std::uint64_t output_values = samples_per_sat * chunk * 6;
    const std::uint64_t sampled_values = static_cast<std::uint64_t>(request.sample_indices.size()) * chunk * 6;
    if (output_values > 0xFFFFFFFFULL || sampled_values > 0xFFFFFFFFULL ||
        epochs * kEpochStride > 0xFFFFFFFFULL) {
        return Err{std::string("the GPU integration run exceeds the kernels' 32-bit indexing")};
    }
    // Placed after the size and index checks, so they apply to an empty batch too, and before any
    // program is built.
    if (n_sats == 0) return std::vector<double>{};

    const bool preview = request.density == DensitySource::DeviceTable;
    const bool table_drag = request.density != DensitySource::None;
    const bool fused = request.density == DensitySource::Fused;
    // The drag-free kernel runs without drag and as the device table's preview only.
    const Program* free_run = nullptr;
    if (!table_drag || preview) {
        free_run = &no_drag_program(context);
        if (!free_run->program) return Err{free_run->error};
    }
    const Program* drag_run = nullptr;
    if (table_drag) {
        drag_run = fused ? &fused_program(context) : &table_program(context);
        if (!drag_run->program) return Err{drag_run->error};
    }
    const Program& sample = sample_program(context);
    if (!sample.program) return Err{sample.error};
    const ComputeProgram* density_program = nullptr;
    if (preview) {
        auto built = nrlmsise_gpu::density_table_program(context);
        if (!built) return Err{std::move(built).error()};
        density_program = *built;
    }
    const std::uint64_t table_values = chunk * epochs;
    if (request.density == DensitySource::ProcessorTable && request.density_table.size() != n_sats * epochs) {
        return Err{std::string("the density table does not hold one value per satellite and force epoch")};
    }
    // Each round is one density table and one drag run. A request for 0 still gets one round, and
    // one above 3 is cut to 3.
    const std::uint32_t table_passes = preview ? std::clamp<std::uint32_t>(request.table_passes, 1, 3) : 1;

    const NormalizedGravity& field = normalized_for(*request.gravity);
    static const std::vector<float> weights = weight_pairs();

    const std::uint64_t history_bytes = chunk * kHistoryDoubles * sizeof(double);
    // Buffers shared by every chunk, created once per call: 0 output, 1 history A, 2 history B, 3
    // epoch data, 4 weights, 5 C, 6 S, 7 Pines factors, 8 sample indices; then what the drag needs.
    // A chunk's runs reuse the output and history buffers after the chunk before has gathered its
    // samples: the queue orders the passes of one submission.
    std::vector<CallBuffer> buffers{
        {{}, output_values * sizeof(double), false, false},
        {{}, history_bytes, false, false},
        {{}, history_bytes, false, false},
        {bytes_of(request.epoch_data), 0, false, false},
        {bytes_of(std::span<const float>(weights)), 0, false, false},
        {bytes_of(std::span<const double>(field.c)), 0, false, false},
        {bytes_of(std::span<const double>(field.s)), 0, false, false},
        {bytes_of(std::span<const double>(pines_norm())), 0, false, false},
        {bytes_of(request.sample_indices), 0, false, false},
    };
    // These indices follow the order of the initializer above, so the two must be changed
    // together.
    constexpr std::size_t kOutput = 0;
    constexpr std::size_t kHistoryA = 1;
    constexpr std::size_t kHistoryB = 2;
    constexpr std::size_t kEpochData = 3;
    constexpr std::size_t kWeights = 4;
    constexpr std::size_t kC = 5;
    constexpr std::size_t kS = 6;
    constexpr std::size_t kPines = 7;
    constexpr std::size_t kSampleIndices = 8;
    // Hands out an index and not a pointer, since later additions may reallocate the vector.
    const auto add = [&buffers](CallBuffer buffer) {
        buffers.push_back(buffer);
        return buffers.size() - 1;
    };
    // Two outputs in turn with the device table (each pass's table is built from the trajectory
    // the pass before wrote, then the pass writes the other output), and one table reused by every
    // pass: the queue orders each table after the run it reads and before the run that reads it.
    std::size_t other_output = kOutput;
    std::size_t table = 0;
    std::size_t coefficients = 0;
    std::size_t barrier = 0;
    if (preview) {
        other_output = add({{}, output_values * sizeof(double), false, false});
        table = add({{}, std::max<std::uint64_t>(table_values, 1) * sizeof(double), false, false});
        coefficients = add({bytes_of(std::span<const float>(nrlmsise_gpu::coefficient_buffer())), 0, false, false});
    } else if (fused) {
        coefficients = add({bytes_of(std::span<const float>(nrlmsise_gpu::coefficient_buffer())), 0, false, false});
        barrier = add({{}, sizeof(std::uint32_t), false, false});
    } else if (table_drag) {
        table = add({bytes_of(request.density_table), 0, false, false});
    }

    constexpr std::uint32_t kDragBits = kFlagDrag | kFlagDragNrlmsise;
    // The drag term's loops per force evaluation: the seven ap values of the epoch, and in the fused
    // kernel the model's own (its expansions, splines and profile integrals), with a margin.
    constexpr std::uint64_t kDragLoopIterations = 8;
    constexpr std::uint64_t kModelLoopIterations = 400;
    // The two plans can have different pass counts, because drag adds loop work to each
    // evaluation, so each gets its own parameter blocks.
    const std::vector<Pass> free_plan = plan_passes(request.n_steps, request.gravity_degree);
    const std::vector<Pass> drag_plan = plan_passes(
        request.n_steps, request.gravity_degree, kDragLoopIterations + (fused ? kModelLoopIterations : 0));

    // Per chunk: its inputs, its sampled output (read back), its parameter blocks. The blocks are
    // collected first and added as buffers once their storage no longer moves.
    struct ChunkBuffers {
        std::size_t first = 0;
        std::size_t m = 0;
        std::size_t initial = 0;
        std::size_t properties = 0;
        std::size_t sampled = 0;
        std::size_t sample_params = 0;
        std::size_t density_params = 0;
        std::array<std::uint32_t, 3> density_groups{1, 1, 1};
        std::size_t free_params = 0;  // index into `params`
        std::size_t drag_params = 0;
    };
    std::vector<ChunkBuffers> chunks;
    std::vector<Gj8Params> params;
    std::vector<SampleParams> sample_params;
    std::vector<nrlmsise_gpu::DensityParams> density_params;
    // Appends one block per pass of the plan and returns the index of the first, so pass c uses
    // block first + c. An index survives the growth of `params`, which a pointer would not.
    const auto fill = [&](std::size_t m, const std::vector<Pass>& plan, std::uint32_t flags) {
        const std::size_t first = params.size();
        for (std::size_t c = 0; c < plan.size(); ++c) {
            Gj8Params p{};
            p.n_sats = static_cast<std::uint32_t>(m);
            p.n_steps = plan[c].steps;
            p.force_flags = flags;
            p.gravity_degree = std::min(request.gravity_degree, kMaxGravityDegree);
            p.mu = ds_split(request.mu);
            p.r_eq = ds_split(request.r_eq);
            p.omega_earth = kOmegaEarth;
            p.mu_sun = ds_split(kMuSun);
            p.mu_moon = ds_split(kMuMoon);
            p.srp_pressure = ds_split(kSrpPressure);
            p.au_km = ds_split(kAuKm);
            p.earth_radius = static_cast<float>(request.r_eq);
            p.sun_radius = kSunRadius;
            p.h = ds_split(request.h);
            p.gravity_buf_stride = kGravityStride;
            p.chunk_start_step = plan[c].first_step;
            p.total_n_steps = static_cast<std::uint32_t>(samples_per_sat);
            p.startup_epoch_count = kStartupEpochCount;
            // Matches plan_passes, which leaves room for the start-up in the first pass only.
            p.do_rk4_startup = c == 0 ? 1 : 0;
            params.push_back(p);
        }
        return first;
    };
    // 1000 satellites in chunks of 400 become 400, 400 and 200.
    for (std::size_t first = 0; first < n_sats; first += chunk) {
        ChunkBuffers cb;
        cb.first = first;
        cb.m = std::min(chunk, n_sats - first);
        cb.initial = add({bytes_of(request.initial_states.subspan(6 * first, 6 * cb.m)), 0, false, false});
        cb.properties = add({bytes_of(request.properties.subspan(4 * first, 4 * cb.m)), 0, false, false});
        // Each chunk has its own sample buffer because the next chunk overwrites the shared
        // output. The copy loop at the end relies on these being the only buffers marked for
        // read-back.
        cb.sampled = add({{}, request.sample_indices.size() * cb.m * 6 * sizeof(double), true, false});
        sample_params.push_back({static_cast<std::uint32_t>(cb.m), static_cast<std::uint32_t>(samples_per_sat),
                                 static_cast<std::uint32_t>(request.sample_indices.size()), 0});
        if (preview) {
            auto grid = nrlmsise_gpu::density_pass(cb.m, request.n_steps, request.r_eq);
            if (!grid) return Err{std::move(grid).error()};
            density_params.push_back(grid->params);
            cb.density_groups = grid->workgroups;
        }
        if (!table_drag || preview) {
            // The preview has to run without drag although the request asks for it, so the drag
            // bits are cleared for it; a run without a density source keeps its flags unchanged.
            cb.free_params = fill(cb.m, free_plan, table_drag ? request.force_flags & ~kDragBits : request.force_flags);
        }
        if (table_drag) cb.drag_params = fill(cb.m, drag_plan, request.force_flags);
        chunks.push_back(cb);
    }
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        chunks[k].sample_params =
            add({bytes_of(std::span<const SampleParams>(&sample_params[k], 1)), 0, false, true});
        if (preview) {
            chunks[k].density_params =
                add({bytes_of(std::span<const nrlmsise_gpu::DensityParams>(&density_params[k], 1)), 0, false, true});
        }
    }
    // Turns an index into `params` into a buffer index. The blocks must be added back to back from
    // here, with no other buffer in between.
    const std::size_t first_params = buffers.size();
    for (const Gj8Params& p : params) buffers.push_back({bytes_of(std::span<const Gj8Params>(&p, 1)), 0, false, true});

    std::vector<ComputePassSpec> specs;
    // With profiling, the stages a drag run is timed by: the passes up to each end, with its label
    // (a density-table stage also gives the kernel-side lines).
    struct Stage {
        std::size_t end;
        std::string label;
        bool density = false;
    };
    std::vector<Stage> stages;
    const bool profile = table_drag && static_cast<bool>(request.profile);
    // Records how many passes are listed so far, so it has to be called right after the passes of
    // its stage are encoded.
    const auto stage_ends = [&](std::string label, bool density = false) {
        if (profile) stages.push_back({specs.size(), std::move(label), density});
    };
    for (const ChunkBuffers& cb : chunks) {
        // Rounds up so that a partly filled last group still runs: 130 satellites at 64 per group
        // need 3 groups.
        const auto groups = static_cast<std::uint32_t>((cb.m + kWorkgroupSize - 1) / kWorkgroupSize);
        // One run into `output`: the first pass starts from the initial states and writes history
        // A; later passes read the history the previous one wrote and write the other.
        const auto encode_run = [&](const ComputeProgram& program, const std::vector<Pass>& plan, std::size_t first,
                                    std::size_t output, bool with_drag) {
            for (std::size_t c = 0; c < plan.size(); ++c) {
                // Pass 0 reads the initial states and writes A, pass 1 reads A and writes B, pass
                // 2 reads B and writes A, so no pass reads the buffer it writes its history to.
                const std::size_t source = c == 0 ? cb.initial : (c % 2 == 1 ? kHistoryA : kHistoryB);
                const std::size_t history = c % 2 == 0 ? kHistoryA : kHistoryB;
                // The order of this list matters. The first ten entries are the same for the
                // integrator kernels with and without drag, and what the drag term needs comes
                // after them.
                std::vector<std::size_t> bindings{source, output,   cb.properties, history, kEpochData,
                                                  first_params + first + c,         kWeights, kC,      kS,
                                                  kPines};
                if (with_drag && fused) {
                    bindings.push_back(coefficients);
                    bindings.push_back(barrier);
                } else if (with_drag) {
                    bindings.push_back(table);
                }
                specs.push_back({&program, std::move(bindings), {groups, 1, 1}});
            }
        };
        std::size_t final_output = kOutput;
        if (!table_drag) {
            encode_run(*free_run->program, free_plan, cb.free_params, kOutput, false);
        } else if (!preview) {
            encode_run(*drag_run->program, drag_plan, cb.drag_params, kOutput, true);
            stage_ends(fused ? std::string("batch.nrlmsise.fused_pass")
                             : fmt::format("batch.nrlmsise.drag_pass{}", request.drag_pass_number));
        } else {
            encode_run(*free_run->program, free_plan, cb.free_params, kOutput, false);
            stage_ends("batch.nrlmsise.no_drag_preview");
            std::size_t latest = kOutput;
            for (std::uint32_t pass = 0; pass < table_passes; ++pass) {
                specs.push_back({density_program, {latest, table, kEpochData, cb.density_params}, cb.density_groups,
                                 {{1, 3, coefficients}}});
                stage_ends(fmt::format("batch.nrlmsise.density_table_gpu_pass{}", pass + 1), true);
                // With two rounds the preview fills the first output, round 1 reads it and writes
                // the other, and round 2 reads that and writes the first again, from which the
                // samples are then taken.
                const std::size_t next = latest == kOutput ? other_output : kOutput;
                encode_run(*drag_run->program, drag_plan, cb.drag_params, next, true);
                stage_ends(fmt::format("batch.nrlmsise.drag_pass{}", pass + 1));
                latest = next;
            }
            final_output = latest;
        }
        const auto total = static_cast<std::uint64_t>(cb.m) * request.sample_indices.size();
        // One group per 256 pairs of satellite and sample, rounded up: 50 satellites with 10
        // samples make 500 pairs and 2 groups.
        specs.push_back({&*sample.program, {final_output, kSampleIndices, cb.sampled, cb.sample_params},
                         {static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (total + 255) / 256)), 1, 1}});
    }

    buffers_setup.emit("propagate.buffers_setup");
    // Every chunk's passes go in one submission, which also reads the samples back.
    const ProfileTimer dispatch_all_chunks;
    auto read = [&]() {
        if (!profile) return run_passes(context, buffers, specs, "gj8");
        std::vector<std::size_t> ends;
        // The pass that gathers a chunk's samples follows that chunk's last stage end, so it falls
        // into the first stage of the next chunk or, for the last chunk, after the final stage.
        for (const Stage& stage : stages) ends.push_back(stage.end);
        auto last = std::chrono::steady_clock::now();
        const std::function<void(std::size_t, const StageTiming&)> on_stage = [&](std::size_t k,
                                                                                  const StageTiming& timing) {
            if (stages[k].density) {
                VELUNOR_LOG(log::Level::Debug, kLogTarget, "[gj8_gpu] {} = {:.3f} s", "density_gpu.buffers_setup",
                            timing.bind_group_seconds);
                VELUNOR_LOG(log::Level::Debug, kLogTarget, "[gj8_gpu] {} = {:.3f} s", "density_gpu.enqueue_total",
                            timing.enqueue_seconds);
            }
            request.profile(stages[k].label, timing.seconds);
            // Taken after the callback, so the time the callback itself needs is not counted in
            // the final read-back figure.
            last = std::chrono::steady_clock::now();
        };
        auto result = run_passes_in_stages(context, buffers, specs, ends, on_stage, "gj8");
        if (result) {
            request.profile("batch.nrlmsise.final_readback",
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - last).count());
        }
        return result;
    }();
    // Both timers report before the result is checked, so a failed submission is timed too.
    dispatch_all_chunks.emit("propagate.dispatch_all_chunks");
    enqueue_total.emit("propagate.enqueue_total");
    if (!read) return Err{std::move(read).error()};
    // The chunks' samples in chunk order: satellite-major over the whole group.
    std::vector<double> values;
    values.reserve(request.sample_indices.size() * n_sats * 6);
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        // Results are matched by position: one per chunk, in the order in which the sample buffers
        // were added.
        const std::vector<std::byte>& bytes = (*read)[k];
        const std::size_t count = request.sample_indices.size() * chunks[k].m * 6;
        const std::size_t at = values.size();
        values.resize(at + count);
        // The samples arrive as raw bytes and are copied into real doubles rather than viewed in
        // place. The length equals the size given to the chunk's sample buffer.
        std::memcpy(values.data() + at, bytes.data(), count * sizeof(double));
    }
    return values;
}

}  // namespace velunor::gpu::gj8_gpu
