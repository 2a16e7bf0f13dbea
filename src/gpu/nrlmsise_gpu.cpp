/*
 * Computes NRLMSISE-00 air density on the GPU, either as a table with one value per satellite and
 * force epoch or over a free list of points. Each shader is put together at run time from a header
 * of bindings, the model text cut at the drag marker and an entry point; the 32-bit kernel comes
 * from rewriting the 64-bit text. A pipeline is built on first use and its outcome, failure
 * included, is kept in a static cell for later calls. Host code checks sizes and limits first,
 * then passes views of its arrays to one blocking dispatch and copies the returned bytes into
 * doubles.
 */
#include "gpu/nrlmsise_gpu.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "environment/atmosphere/nrlmsise/nrlmsise00_tables.hpp"
#include "gpu/ds_host.hpp"
#include "gpu/gpu_call.hpp"
#include "gpu/shader_texts.hpp"

namespace velunor::gpu::nrlmsise_gpu {
namespace {

// Square root for 64-bit floats from a 32-bit seed and two Newton steps.
constexpr std::string_view kF64Sqrt = R"wgsl(
fn f64_sqrt(x: f64) -> f64 {
    if (x <= 0.0) { return 0.0; }
    var y = f64(sqrt(f32(x)));
    if (y <= 0.0) { return 0.0; }
    y = 0.5 * (y + x / y);
    y = 0.5 * (y + x / y);
    return y;
}
)wgsl";

// An epoch record is 48 floats: 0 to 17 hold the rotation matrix row by row as high and low parts,
// and from 31 come doy, sec, f107a, f107 and seven ap values. With at least 8 start-up epochs,
// epoch 7 gives j = 6, step 1, sub 1, so its position lies 0.3 of the way from sample 1 to sample
// 2. Local time wraps into one day: 72000 s at 90 degrees east is 20 + 6 = 26 h, stored as 2 h.
// The latitude refinement is skipped near the poles, where it would divide by a tiny cosine.
constexpr std::string_view kDensityHeader = R"wgsl(
struct NRLMSISEDensityParams {
    n_sats: u32,
    samples_per_sat: u32,
    density_epochs: u32,
    startup_epoch_count: u32,
    r_eq_earth_hi: f32,
    r_eq_earth_lo: f32,
    dispatch_width: u32,
    _pad3: u32,
}

@group(0) @binding(0) var<storage, read> gj8_preview_output: array<f64>;
@group(0) @binding(1) var<storage, read_write> gj8_density_output: array<f64>;
@group(0) @binding(2) var<storage, read> gj8_density_epoch_data: array<f32>;
@group(0) @binding(3) var<uniform> density_params: NRLMSISEDensityParams;
@group(1) @binding(3) var<storage, read> nrlm_coeff: array<f32>;

const DENSITY_EPOCH_STRIDE: u32 = 48u;
const DENSITY_OUTPUT_POINT_STRIDE: u32 = 6u;
const DENSITY_DP54_SUBSTEPS_PER_STEP: u32 = 5u;
const DENSITY_RAD_TO_DEG: f64 = 57.29577951308232;

fn density_r_eq_earth() -> f64 {
    return f64(density_params.r_eq_earth_hi) + f64(density_params.r_eq_earth_lo);
}

fn density_output_position(sat: u32, sample: u32) -> vec3<f64> {
    let b = (sat * density_params.samples_per_sat + sample) * DENSITY_OUTPUT_POINT_STRIDE;
    return vec3<f64>(gj8_preview_output[b], gj8_preview_output[b + 1u], gj8_preview_output[b + 2u]);
}

// The position at a force epoch: the grid sample itself, or for a stage of a start-up step the
// straight line between the step's two grid samples at the stage's node.
fn density_position_from_preview(sat: u32, epoch: u32) -> vec3<f64> {
    if (epoch == 0u) { return density_output_position(sat, 0u); }
    if (epoch < density_params.startup_epoch_count) {
        let j = epoch - 1u;
        let step = j / DENSITY_DP54_SUBSTEPS_PER_STEP;
        let sub = j % DENSITY_DP54_SUBSTEPS_PER_STEP;
        var fraction: f64 = 1.0;
        if (sub == 0u) { fraction = 0.2; }
        if (sub == 1u) { fraction = 0.3; }
        if (sub == 2u) { fraction = 0.8; }
        if (sub == 3u) { fraction = 0.8888888888888888; }
        let a = density_output_position(sat, step);
        let b = density_output_position(sat, step + 1u);
        return a + (b - a) * fraction;
    }
    return density_output_position(sat, 9u + (epoch - density_params.startup_epoch_count));
}

fn density_rot_elem(epoch: u32, element: u32) -> f64 {
    let b = epoch * DENSITY_EPOCH_STRIDE + 2u * element;
    return f64(gj8_density_epoch_data[b]) + f64(gj8_density_epoch_data[b + 1u]);
}

fn density_teme_to_itrf(epoch: u32, pos: vec3<f64>) -> vec3<f64> {
    return vec3<f64>(
        density_rot_elem(epoch, 0u) * pos.x + density_rot_elem(epoch, 1u) * pos.y + density_rot_elem(epoch, 2u) * pos.z,
        density_rot_elem(epoch, 3u) * pos.x + density_rot_elem(epoch, 4u) * pos.y + density_rot_elem(epoch, 5u) * pos.z,
        density_rot_elem(epoch, 6u) * pos.x + density_rot_elem(epoch, 7u) * pos.y + density_rot_elem(epoch, 8u) * pos.z);
}

// Height above the WGS 84 ellipsoid of the given equatorial radius, along the geocentric radius.
fn density_geodetic_height_km(p: vec3<f64>) -> f64 {
    let r_eq = density_r_eq_earth();
    let r = f64_sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    if (r == 0.0) { return -r_eq; }
    let f: f64 = 1.0 / 298.257223563;
    let e2 = f * (2.0 - f);
    let s = p.z / r;
    return r - r_eq * f64_sqrt((1.0 - e2) / (1.0 - e2 * (1.0 - s * s)));
}

fn density_build_input(epoch: u32, p: vec3<f64>, height: f64) -> NrlmInput {
    let r = f64_sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    var input: NrlmInput;
    // The 32-bit angles, each refined by one Newton step in 64 bits: drivers may return the
    // 32-bit inverse functions thousands of units in the last place off.
    let sin_lat = p.z / r;
    var lat = f64(asin(f32(sin_lat)));
    let cos_lat = nrlm_cos(lat);
    if (cos_lat > 1.0e-3) { lat = lat - (nrlm_sin(lat) - sin_lat) / cos_lat; }
    var lon = f64(atan2(f32(p.y), f32(p.x)));
    let c = nrlm_cos(lon);
    let s = nrlm_sin(lon);
    let along = p.x * c + p.y * s;
    if (along > 0.0) { lon = lon + (p.y * c - p.x * s) / along; }
    input.g_lat = lat * DENSITY_RAD_TO_DEG;
    input.g_long = lon * DENSITY_RAD_TO_DEG;
    let b = epoch * DENSITY_EPOCH_STRIDE + 31u;
    input.doy = f64(gj8_density_epoch_data[b]);
    input.sec = f64(gj8_density_epoch_data[b + 1u]);
    var lst = input.sec / 3600.0 + input.g_long / 15.0;
    lst = lst - 24.0 * nrlm_floor(lst / 24.0);
    input.lst = lst;
    input.f107a = f64(gj8_density_epoch_data[b + 2u]);
    input.f107 = f64(gj8_density_epoch_data[b + 3u]);
    for (var k = 0u; k < 7u; k++) { input.ap_a[k] = gj8_density_epoch_data[b + 4u + k]; }
    input.ap = f64(input.ap_a[0]);
    input.alt = height;
    return input;
}
)wgsl";

// Epochs vary fastest in the table: with 100 epochs, i = 250 is satellite 2, epoch 50. The
// dispatch is rounded up to whole rows of groups, so invocations past the total return without
// writing. A zero position is stored as density 0 before the model input is built, which would
// divide by the radius; heights from 1500 km up also give 0 without running the model. The
// workgroup size has to equal kWorkgroupSize, from which density_pass derives the groups and the
// row width.
constexpr std::string_view kDensityEntry = R"wgsl(
@compute @workgroup_size(256, 1, 1)
fn build_nrlmsise_density_table(@builtin(global_invocation_id) gid: vec3<u32>) {
    let i = gid.y * density_params.dispatch_width + gid.x;
    let total = density_params.n_sats * density_params.density_epochs;
    if (i >= total) { return; }
    let sat = i / density_params.density_epochs;
    let epoch = i - sat * density_params.density_epochs;
    let pos = density_position_from_preview(sat, epoch);
    if (pos.x * pos.x + pos.y * pos.y + pos.z * pos.z == 0.0) {
        gj8_density_output[i] = 0.0;
        return;
    }
    let itrf = density_teme_to_itrf(epoch, pos);
    let h = density_geodetic_height_km(itrf);
    if (h >= 1500.0) {
        gj8_density_output[i] = 0.0;
        return;
    }
    var input = density_build_input(epoch, itrf, h);
    let rho = nrlmsise_density_kg_m3(&input);
    gj8_density_output[i] = select(0.0, rho, rho > 0.0);
}
)wgsl";

// Evaluation kernels over a list of points: 16 values per point (doy, sec, alt, g_lat, g_long,
// lst, f107a, f107, ap, ap_a[7]).
constexpr std::string_view kEvalHeaderF64 = R"wgsl(
@group(0) @binding(0) var<storage, read> eval_points: array<f64>;
@group(0) @binding(1) var<storage, read_write> eval_density: array<f64>;
@group(0) @binding(2) var<storage, read> nrlm_coeff: array<f32>;
)wgsl";

// Same bindings as the 64-bit header, but points and densities are 4 bytes wide, so
// evaluate_density has to narrow its input and read back floats for this build. The coefficients
// are 32-bit in both.
constexpr std::string_view kEvalHeaderF32 = R"wgsl(
@group(0) @binding(0) var<storage, read> eval_points: array<f32>;
@group(0) @binding(1) var<storage, read_write> eval_density: array<f32>;
@group(0) @binding(2) var<storage, read> nrlm_coeff: array<f32>;
)wgsl";

// Shared by both precisions, since the types follow from the header and the model text placed
// before it. The length of the output array is the number of points: with 65 points two groups
// start 128 invocations and 63 of them return at once. The order of the 16 values must match the
// packing in evaluate_density.
constexpr std::string_view kEvalEntry = R"wgsl(
@compute @workgroup_size(64, 1, 1)
fn evaluate_nrlmsise(@builtin(global_invocation_id) gid: vec3<u32>) {
    let i = gid.x;
    if (i >= arrayLength(&eval_density)) { return; }
    let b = i * 16u;
    var input: NrlmInput;
    input.doy = eval_points[b];
    input.sec = eval_points[b + 1u];
    input.alt = eval_points[b + 2u];
    input.g_lat = eval_points[b + 3u];
    input.g_long = eval_points[b + 4u];
    input.lst = eval_points[b + 5u];
    input.f107a = eval_points[b + 6u];
    input.f107 = eval_points[b + 7u];
    input.ap = eval_points[b + 8u];
    for (var k = 0u; k < 7u; k++) { input.ap_a[k] = f32(eval_points[b + 9u + k]); }
    eval_density[i] = nrlmsise_density_kg_m3(&input);
}
)wgsl";

// `from` must not be empty: an empty pattern matches at every position and the loop would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        // Continues behind the inserted text, so a replacement that contains `from` is not
        // replaced again.
        at += to.size();
    }
    return text;
}

// The model section of the source: from the low-level marker line up to the drag marker.
std::string_view model_section(std::string_view source) {
    // A missing low-level marker starts the section at the beginning of the text and a missing
    // drag marker extends it to the end, so this function has no error to report.
    std::size_t begin = source.find(kLowLevelMarker);
    if (begin == std::string_view::npos) begin = 0;
    std::size_t end = source.find(kDragMarker);
    if (end == std::string_view::npos) end = source.size();
    return source.substr(begin, end - begin);
}

// The textual change that turns the 64-bit model text into the 32-bit build.
std::string narrow_to_f32(std::string text) {
    // Has to come before the general replacement, which would turn the name into f32_sqrt and
    // leave it without a definition; this way the calls reach the built-in sqrt.
    text = replace_all(std::move(text), "f64_sqrt", "sqrt");
    text = replace_all(std::move(text), "f64", "f32");
    // Turns 64-bit literals such as 1.5lf into 1.5f. Each step replaces every occurrence, also
    // inside names and comments, so a name containing "half" becomes "haf" wherever narrowed text
    // uses it.
    return replace_all(std::move(text), "lf", "f");
}

// The kept outcome of one build: afterwards either `program` is set or `error` holds the reason.
struct Program {
    std::optional<ComputeProgram> program;
    std::string error;
};

// Runs the build under `once`, with concurrent first callers waiting for it, and returns the cell.
// `once` and `cell` must belong together and outlive every use of the result. The context, source,
// entry and label of the first call decide the program; later calls get the same cell even with
// another context. After release_programs the optional stays set but its handles are gone, so
// nothing may be dispatched from the cell then.
template <class Source>
const Program& program_once(const GpuContext& context, std::once_flag& once, Program& cell, Source&& source,
                            std::string_view entry, std::string_view label) {
    std::call_once(once, [&] {
        auto text = source();
        if (!text) {
            // A recorded error also completes the once flag, so a failed build is not tried again
            // in this process.
            cell.error = text.error();
            return;
        }
        auto built = ComputeProgram::build(context, *text, entry, label);
        if (built) {
            cell.program = std::move(*built);
            // Reached only after a successful build, so that a newly compiled pipeline can be
            // kept; the pointer is null when the context has no cache.
            save_pipeline_cache(context.pipeline_cache ? &*context.pipeline_cache : nullptr);
        } else {
            cell.error = built.error();
        }
    });
    return cell;
}

const Program& density_program(const GpuContext& context) {
    static Program cell;
    static std::once_flag once;
    // The source is passed as a function so that the shader text is assembled only by the call
    // that builds.
    return program_once(context, once, cell, [] { return density_table_shader_source(); },
                        "build_nrlmsise_density_table", "gj8_nrlmsise_density");
}

Result<std::string, std::string> eval_source(Precision precision) {
    std::string text;
    if (precision == Precision::F64) {
        const std::size_t drag = shaders::kNrlmsise.find(kDragMarker);
        // The 64-bit text is cut at the drag marker, so without it there is no known end of the
        // model and the build stops with a text.
        if (drag == std::string_view::npos) return Err{std::string(kMissingDragMarker)};
        text.append(kEvalHeaderF64);
        text.append(kF64Sqrt);
        text.push_back('\n');
        text.append(shaders::kNrlmsise.substr(0, drag));
    } else {
        // Needs no square root helper, because narrowing has already replaced f64_sqrt by the
        // built-in function. This branch cannot fail here; a bad text would show up when the
        // shader is compiled.
        text.append(kEvalHeaderF32);
        text.append(fast_source());
    }
    text.push_back('\n');
    text.append(kEvalEntry);
    return text;
}

const Program& eval_program(const GpuContext& context, Precision precision) {
    // One cell and one flag per precision, both picked by the same index, so a failed 64-bit build
    // does not keep the 32-bit one from being used.
    static Program cells[2];
    static std::once_flag once[2];
    const int k = precision == Precision::F64 ? 0 : 1;
    return program_once(context, once[k], cells[k], [precision] { return eval_source(precision); },
                        "evaluate_nrlmsise", precision == Precision::F64 ? "nrlmsise_eval_f64" : "nrlmsise_eval_f32");
}

}  // namespace

// Flattens the model tables into the one array bound as nrlm_coeff. It is filled on the first
// call, which the language makes safe across threads, and the reference stays valid until the
// process ends, so spans over it can be handed to the GPU calls.
const std::vector<float>& coefficient_buffer() {
    static const std::vector<float> buffer = [] {
        namespace t = bodies::atmosphere::nrlmsise::tables;
        std::vector<float> out;
        out.reserve(kCoefficientCount);
        const auto add = [&out](const auto& values) {
            // Rounds each coefficient to the nearest 32-bit float, in the 64-bit kernels too.
            for (const double v : values) out.push_back(static_cast<float>(v));
        };
        // The shader sees a bare float array without table boundaries, so the order of these calls
        // fixes where each coefficient lies. Rows follow one another without padding; moving or
        // resizing a table shifts everything after it.
        add(t::kPt);
        for (const auto& row : t::kPd) add(row);
        add(t::kPs);
        for (const auto& row : t::kPdl) add(row);
        for (const auto& row : t::kPtl) add(row);
        for (const auto& row : t::kPma) add(row);
        add(t::kPtm);
        for (const auto& row : t::kPdm) add(row);
        add(t::kSam);
        add(t::kPavgm);
        return out;
    }();
    return buffer;
}

// Joins header, square root, model text and entry point into one WGSL module. The part of `source`
// before the drag marker must not declare names or bindings already used by the pieces around it.
Result<std::string, std::string> density_table_shader_source(std::string_view source) {
    const std::size_t drag = source.find(kDragMarker);
    if (drag == std::string_view::npos) return Err{std::string(kMissingDragMarker)};
    std::string text;
    // The 2 counts the line breaks added around the model text.
    text.reserve(kDensityHeader.size() + kF64Sqrt.size() + drag + kDensityEntry.size() + 2);
    text.append(kDensityHeader);
    text.append(kF64Sqrt);
    text.push_back('\n');
    text.append(source.substr(0, drag));
    text.push_back('\n');
    text.append(kDensityEntry);
    return text;
}

Result<std::string, std::string> density_table_shader_source() { return density_table_shader_source(shaders::kNrlmsise); }

std::string fast_source() { return fast_source(shaders::kNrlmsise); }

std::string fast_source(std::string_view source) {
    // The declarations before the 64-bit transcendentals (accessors, per-epoch inputs, constants)
    // and the model section, both narrowed to 32-bit floats; the built-in transcendentals between.
    std::size_t head_end = source.find(kF64MathMarker);
    // The head ends where the dropped 64-bit functions begin, or else where the model section
    // begins. With neither marker the head is empty and model_section starts at 0, so no
    // declaration appears twice, which WGSL would reject.
    if (head_end == std::string_view::npos) head_end = source.find(kLowLevelMarker);
    if (head_end == std::string_view::npos) head_end = 0;
    std::string text = narrow_to_f32(std::string(source.substr(0, head_end)));
    text.push_back('\n');
    // Appended as it is, without narrowing, in place of the 64-bit functions between the two
    // markers.
    text.append(shaders::kNrlmsiseFastMath);
    text.push_back('\n');
    text.append(narrow_to_f32(std::string(model_section(source))));
    return text;
}

// Derives the kernel parameters and the dispatch size without touching the device. The radius is
// only split here; build_density_table checks its value.
Result<DensityPass, std::string> density_pass(std::uint64_t n_sats, std::uint64_t n_steps, double r_eq_km) {
    const std::uint64_t epochs = kStartupEpochCount + n_steps;
    // The product can wrap for huge input; the test below divides it back by n_sats and rejects
    // the call if epochs does not come out.
    const std::uint64_t total = n_sats * epochs;
    // The test keeps one full row of groups free below this limit, because the idle invocations
    // that fill the last row also compute their index and must not wrap round to a valid entry.
    constexpr std::uint64_t kMaxIndex = std::numeric_limits<std::uint32_t>::max();
    // The kernel forms n_sats × epochs, the linear index and its row offsets in 32-bit integers.
    if (n_steps > kMaxIndex - 9 || epochs > kMaxIndex || (n_sats != 0 && total / n_sats != epochs) ||
        total >= kMaxIndex - std::uint64_t{kWorkgroupSize} * kMaxGroupsPerRow) {
        return Err{fmt::format("a density table of {} satellites × {} epochs exceeds 32-bit indexing", n_sats, epochs)};
    }
    DensityPass pass;
    pass.params.n_sats = static_cast<std::uint32_t>(n_sats);
    // Samples 0 to 8 precede the regular steps, whose first epoch reads sample 9, so the last
    // epoch reads sample 8 + n_steps.
    pass.params.samples_per_sat = static_cast<std::uint32_t>(9 + n_steps);
    pass.params.density_epochs = static_cast<std::uint32_t>(epochs);
    pass.params.startup_epoch_count = kStartupEpochCount;
    // The uniform block holds only 32-bit values, so the radius travels as two floats that the
    // shader adds in 64 bits.
    const DsPair r_eq = ds_split(r_eq_km);
    pass.params.r_eq_earth_hi = r_eq.hi;
    pass.params.r_eq_earth_lo = r_eq.lo;
    // At least one group even for an empty table, where each invocation finds its index past the
    // total and returns.
    const std::uint64_t groups = std::max<std::uint64_t>(1, (total + kWorkgroupSize - 1) / kWorkgroupSize);
    const std::uint64_t x = std::min<std::uint64_t>(groups, kMaxGroupsPerRow);
    // Rounds up to whole rows: 10 groups with a row limit of 4 give x = 4 and y = 3, so 12 groups
    // run and the last two find no work.
    const std::uint64_t y = (groups + x - 1) / x;
    // Must be the invocations of one row as dispatched, since the kernel forms its index as y ×
    // width + x; another value would skip or repeat entries.
    pass.params.dispatch_width = static_cast<std::uint32_t>(kWorkgroupSize * x);
    pass.workgroups = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 1};
    return pass;
}

// Gives access to the pipeline for callers that encode the pass themselves. The pointer refers to
// the static cell, so the caller does not own it.
Result<const ComputeProgram*, std::string> density_table_program(const GpuContext& context) {
    const Program& program = density_program(context);
    if (!program.program) return Err{fmt::format("the NRLMSISE-00 density pipeline could not be built: {}", program.error)};
    return &*program.program;
}

// Returns n_sats × epochs densities, satellite by satellite. `preview` holds 6 values per sample
// in the same satellite order, of which the kernel reads the first three as the position. The call
// blocks until the table has been read back.
Result<std::vector<double>, std::string> build_density_table(const GpuContext& context,
                                                             std::span<const double> preview,
                                                             std::span<const float> epoch_records,
                                                             std::uint64_t n_sats, std::uint64_t n_steps,
                                                             double r_eq_km) {
    // Tested before density_program is reached, since a build that fails there would be
    // remembered.
    if (!context.has_f64) return Err{std::string("the GPU has no 64-bit floats in shaders")};
    auto pass = density_pass(n_sats, n_steps, r_eq_km);
    if (!pass) return Err{std::move(pass).error()};
    const std::uint64_t samples = n_sats * pass->params.samples_per_sat;
    const std::uint64_t entries = n_sats * pass->params.density_epochs;
    // For 2 satellites and 100 steps this asks for 2 × 109 = 218 samples, or 1308 values. The
    // division bounds samples first, so a wrapped product could not match the size by chance.
    if (preview.size() / 6 < samples || preview.size() != samples * 6) {
        return Err{fmt::format("the preview holds {} values, not 6 × {} samples", preview.size(), samples)};
    }
    const std::uint64_t records = pass->params.density_epochs;
    // The records depend on the epoch alone and are shared by all satellites, so n_sats plays no
    // part in their size.
    if (epoch_records.size() != records * kEpochRecordFloats) {
        return Err{fmt::format("the epoch records hold {} floats, not 48 × {} epochs", epoch_records.size(), records)};
    }
    // Comes after the size checks, so mismatched input is reported even without satellites, and
    // before the buffers, because WebGPU does not accept empty bindings.
    if (n_sats == 0) return std::vector<double>{};
    if (!std::isfinite(r_eq_km) || r_eq_km <= 0.0) return Err{std::string("the equatorial radius must be positive")};
    const Program& program = density_program(context);
    if (!program.program) return Err{fmt::format("the NRLMSISE-00 density pipeline could not be built: {}", program.error)};

    const std::span<const float> coefficients(coefficient_buffer());
    const std::span<const DensityParams> params(&pass->params, 1);
    // The pass below refers to these buffers by position. The entries only view host memory, which
    // has to stay alive until run_passes returns. The table has no contents, so its size is given
    // explicitly and it starts zeroed.
    const std::array<CallBuffer, 5> buffers{{
        {std::as_bytes(preview), 0, false, false},
        {{}, entries * sizeof(double), true, false},
        {std::as_bytes(epoch_records), 0, false, false},
        {std::as_bytes(params), 0, false, true},
        {std::as_bytes(coefficients), 0, false, false},
    }};
    // Buffers 0 to 3 go to the same bindings of group 0; the last triple puts buffer 4, the
    // coefficients, at group 1, binding 3, as the shader header declares.
    ComputePassSpec spec{&*program.program, {0, 1, 2, 3}, pass->workgroups, {{1, 3, 4}}};
    auto read = run_passes(context, buffers, std::span<const ComputePassSpec>(&spec, 1), "gj8_nrlmsise_density");
    if (!read) return Err{std::move(read).error()};
    std::vector<double> table(entries);
    // Index 0 although the table is buffer 1: the result lists only buffers marked for read-back,
    // and this is the only one.
    std::memcpy(table.data(), (*read)[0].data(), entries * sizeof(double));
    return table;
}

// Returns one density per point, in the order of `points`, as doubles for either precision.
Result<std::vector<double>, std::string> evaluate_density(const GpuContext& context, std::span<const ModelPoint> points,
                                                          Precision precision) {
    if (precision == Precision::F64 && !context.has_f64) {
        return Err{std::string("the GPU has no 64-bit floats in shaders")};
    }
    if (points.empty()) return std::vector<double>{};
    // The 64 is the workgroup size of evaluate_nrlmsise and has to change with it; 130 points need
    // 3 groups.
    const std::uint64_t groups = (points.size() + 63) / 64;
    // The kernel indexes by gid.x alone, so the work cannot be spread over rows as in
    // density_pass; callers with more points have to split them.
    if (groups > context.max_workgroups_per_dimension) {
        return Err{fmt::format("{} points exceed one dispatch of the device", points.size())};
    }
    const Program& program = eval_program(context, precision);
    if (!program.program) return Err{fmt::format("the NRLMSISE-00 pipeline could not be built: {}", program.error)};

    std::vector<double> packed;
    packed.reserve(points.size() * 16);
    for (const ModelPoint& p : points) {
        // Nine scalars and seven ap values make the 16 slots of a point, so point i starts at 16 ×
        // i. The order is the one evaluate_nrlmsise reads.
        packed.insert(packed.end(), {p.doy, p.sec, p.alt, p.g_lat, p.g_long, p.lst, p.f107a, p.f107, p.ap});
        packed.insert(packed.end(), p.ap_a.begin(), p.ap_a.end());
    }
    const std::span<const float> coefficients(coefficient_buffer());
    // Declared outside the branch because buffers[0] only views it and the data must last until
    // run_program returns.
    std::vector<float> narrow;
    std::vector<std::byte> out_bytes;
    std::array<StorageBuffer, 3> buffers{};
    const std::size_t width = precision == Precision::F64 ? sizeof(double) : sizeof(float);
    if (precision == Precision::F64) {
        buffers[0] = {std::as_bytes(std::span<const double>(packed)), 0, false};
    } else {
        narrow.assign(packed.begin(), packed.end());
        buffers[0] = {std::as_bytes(std::span<const float>(narrow)), 0, false};
    }
    // The size must be exactly one value per point, because the kernel takes its point count from
    // the length of this array. For 100 points in 32 bits that is 400 bytes, and 28 of the 128
    // invocations return unused.
    buffers[1] = {{}, points.size() * width, true};
    buffers[2] = {std::as_bytes(coefficients), 0, false};
    auto read = run_program(context, *program.program, buffers, {static_cast<std::uint32_t>(groups), 1, 1},
                            "nrlmsise_eval");
    if (!read) return Err{std::move(read).error()};
    std::vector<double> density(points.size());
    // The output is the only buffer marked for read-back, hence index 0.
    const std::vector<std::byte>& bytes = (*read)[0];
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (precision == Precision::F64) {
            std::memcpy(&density[i], bytes.data() + i * sizeof(double), sizeof(double));
        } else {
            // The bytes are copied into a real float first and then widened, which is exact, so
            // the result has 32-bit precision in a double.
            float value = 0.0F;
            std::memcpy(&value, bytes.data() + i * sizeof(float), sizeof(float));
            density[i] = value;
        }
    }
    return density;
}

}  // namespace velunor::gpu::nrlmsise_gpu
