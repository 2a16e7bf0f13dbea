// The Gauss-Jackson 8 batch integrator on the GPU: its weights against their exact rationals, the
// kernel's Pines field against Cunningham's recursion on the published EGM96 coefficients, and the
// batch integrator's GPU path on Mesa's lavapipe (64-bit float shaders, admitted with
// VELUNOR_GPU_ALLOW_SOFTWARE) against the processor batch, from real states, Earth orientation and
// DE421 Sun and Moon. Device checks run in processes of their own, since the GPU context is built
// once per process.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "environment/gravity_tables.hpp"
#include "environment/atmosphere/nrlmsise/nrlmsise00_density.hpp"
#include "fresh_process.hpp"
#include "propagation/gj8_force_precompute.hpp"
#include "gpu/gj8_gpu.hpp"
#include "gpu/gpu.hpp"
#include "gpu/gpu_call.hpp"
#include "gpu/nrlmsise_gpu.hpp"
#include "gpu/shader_texts.hpp"
#include "propagation/batch_integrator.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::propagation {
namespace {
namespace test_gpu_gj8 {

using elements::CartesianState;
using elements::CartesianVector;
using elements::Ephemeris;
using time::ModifiedJulianDate;
using time::TimeSystem;
namespace gj8 = gpu::gj8_gpu;

constexpr const char* kLavapipe = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";

// ---- weights ----

struct Fraction {
    __int128 num;
    __int128 den;
};

__int128 gcd128(__int128 a, __int128 b) {
    if (a < 0) a = -a;
    if (b < 0) b = -b;
    while (b != 0) {
        const __int128 t = a % b;
        a = b;
        b = t;
    }
    return a;
}

Fraction reduce(Fraction f) {
    const __int128 g = gcd128(f.num, f.den);
    if (g != 0) f = {f.num / g, f.den / g};
    if (f.den < 0) f = {-f.num, -f.den};
    return f;
}
Fraction operator+(Fraction a, Fraction b) { return reduce({a.num * b.den + b.num * a.den, a.den * b.den}); }
Fraction operator*(Fraction a, Fraction b) { return reduce({a.num * b.num, a.den * b.den}); }
bool operator==(Fraction a, Fraction b) { return a.num * b.den == b.num * a.den; }

Fraction weight(std::size_t i) {
    const auto& w = gj8::weight_rationals()[i];
    return reduce({w.numerator, w.denominator});
}

Fraction power(Fraction x, int k) {
    Fraction p{1, 1};
    for (int i = 0; i < k; ++i) p = p * x;
    return p;
}

// A block of multistep weights on its nodes (in steps) reproduces the moments of its rule exactly
// for every polynomial degree the nodes determine.
struct Block {
    const char* name;
    std::size_t first;
    std::vector<int> nodes;
    bool second_sum;  // ∫ over [−1, 1] with the weight 1 − |s| (else ∫ over [0, 1])
};

TEST(GpuGj8, WeightsAreTheExactRationalsOfTheirRules) {
    const std::vector<Block> blocks{
        {"Stormer", 0, {0, -1, -2, -3, -4, -5, -6, -7, -8}, true},
        {"Cowell", 9, {1, 0, -1, -2, -3, -4, -5, -6, -7}, true},
        {"Adams-Bashforth", 18, {0, -1, -2, -3, -4, -5, -6, -7}, false},
        {"Adams-Moulton", 26, {1, 0, -1, -2, -3, -4, -5, -6, -7}, false},
    };
    for (const Block& block : blocks) {
        for (int k = 0; k < static_cast<int>(block.nodes.size()); ++k) {
            Fraction sum{0, 1};
            for (std::size_t j = 0; j < block.nodes.size(); ++j) {
                sum = sum + weight(block.first + j) * power({block.nodes[j], 1}, k);
            }
            // ∫_{-1}^{1} (1 − |s|) s^k ds = 2 / ((k + 1)(k + 2)) for even k, 0 for odd k.
            const Fraction moment = block.second_sum ? (k % 2 == 0 ? Fraction{2, (k + 1) * (k + 2)} : Fraction{0, 1})
                                                     : Fraction{1, k + 1};
            EXPECT_TRUE(sum == moment) << block.name << " moment " << k;
        }
    }
    // Dormand-Prince 5(4): rows sum to the nodes, and the fifth-order weights integrate s^k exactly.
    const std::array<Fraction, 5> c{{{1, 5}, {3, 10}, {4, 5}, {8, 9}, {1, 1}}};
    std::size_t at = 35;
    for (std::size_t row = 0; row < 5; ++row) {
        Fraction sum{0, 1};
        for (std::size_t j = 0; j <= row; ++j) sum = sum + weight(at++);
        EXPECT_TRUE(sum == c[row]) << "Dormand-Prince row " << row + 2;
    }
    const std::array<Fraction, 5> b_nodes{{{0, 1}, {3, 10}, {4, 5}, {8, 9}, {1, 1}}};  // c1, c3, c4, c5, c6
    for (int k = 0; k < 5; ++k) {
        Fraction sum{0, 1};
        for (std::size_t j = 0; j < 5; ++j) sum = sum + weight(50 + j) * power(b_nodes[j], k);
        EXPECT_TRUE(sum == (Fraction{1, k + 1})) << "Dormand-Prince quadrature " << k;
    }
    // Each weight travels as (hi, lo) with hi + lo the double of its rational to pair precision.
    const std::vector<float> pairs = gj8::weight_pairs();
    ASSERT_EQ(pairs.size(), 110U);
    for (std::size_t i = 0; i < 55; ++i) {
        const auto& w = gj8::weight_rationals()[i];
        const double exact = static_cast<double>(w.numerator) / static_cast<double>(w.denominator);
        const double joined = static_cast<double>(pairs[2 * i]) + static_cast<double>(pairs[2 * i + 1]);
        EXPECT_LE(std::fabs(joined - exact), std::ldexp(std::fabs(exact), -46)) << i;
    }
}

// ---- Pines against Cunningham ----

struct Coefficients {
    std::vector<double> c, s;  // unnormalized, row stride 37
};

// The published EGM96 coefficients (fully normalized), unnormalized in long double.
Coefficients published_egm96() {
    Coefficients out{std::vector<double>(37 * 37, 0.0), std::vector<double>(37 * 37, 0.0)};
    std::ifstream in(VELUNOR_TEST_DATA_DIR "gravity/EGM96_to_36.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream row(line);
        int n = 0;
        int m = 0;
        double c = 0.0;
        double s = 0.0;
        if (!(row >> n >> m >> c >> s) || n > 36) continue;
        long double ratio = 1.0L;  // (n − m)! / (n + m)!
        for (int k = n - m + 1; k <= n + m; ++k) ratio /= static_cast<long double>(k);
        const long double norm = std::sqrt((m == 0 ? 1.0L : 2.0L) * (2 * n + 1) * ratio);
        out.c[n * 37 + m] = static_cast<double>(static_cast<long double>(c) * norm);
        out.s[n * 37 + m] = static_cast<double>(static_cast<long double>(s) * norm);
    }
    return out;
}

// Cunningham's recursion (V, W of degree n + 1) for the field without the central term,
// body-fixed, km/s².
std::array<double, 3> cunningham(const Coefficients& k, const std::array<double, 3>& p, double mu, double re) {
    constexpr int N = 36;
    std::vector<double> v((N + 2) * (N + 2), 0.0);
    std::vector<double> w((N + 2) * (N + 2), 0.0);
    const auto at = [](int n, int m) { return n * (N + 2) + m; };
    const double r2 = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
    const double rho = re * re / r2;
    const double x0 = re * p[0] / r2;
    const double y0 = re * p[1] / r2;
    const double z0 = re * p[2] / r2;
    v[at(0, 0)] = re / std::sqrt(r2);
    w[at(0, 0)] = 0.0;
    v[at(1, 0)] = z0 * v[at(0, 0)];
    for (int n = 2; n <= N + 1; ++n) {
        v[at(n, 0)] = ((2 * n - 1) * z0 * v[at(n - 1, 0)] - (n - 1) * rho * v[at(n - 2, 0)]) / n;
    }
    for (int m = 1; m <= N + 1; ++m) {
        v[at(m, m)] = (2 * m - 1) * (x0 * v[at(m - 1, m - 1)] - y0 * w[at(m - 1, m - 1)]);
        w[at(m, m)] = (2 * m - 1) * (x0 * w[at(m - 1, m - 1)] + y0 * v[at(m - 1, m - 1)]);
        if (m <= N) {
            v[at(m + 1, m)] = (2 * m + 1) * z0 * v[at(m, m)];
            w[at(m + 1, m)] = (2 * m + 1) * z0 * w[at(m, m)];
        }
        for (int n = m + 2; n <= N + 1; ++n) {
            v[at(n, m)] = ((2 * n - 1) * z0 * v[at(n - 1, m)] - (n + m - 1) * rho * v[at(n - 2, m)]) / (n - m);
            w[at(n, m)] = ((2 * n - 1) * z0 * w[at(n - 1, m)] - (n + m - 1) * rho * w[at(n - 2, m)]) / (n - m);
        }
    }
    double ax = 0.0;
    double ay = 0.0;
    double az = 0.0;
    for (int m = 0; m <= N; ++m) {
        for (int n = std::max(m, 2); n <= N; ++n) {
            const double c = k.c[n * 37 + m];
            const double s = k.s[n * 37 + m];
            if (m == 0) {
                ax -= c * v[at(n + 1, 1)];
                ay -= c * w[at(n + 1, 1)];
            } else {
                const double f = static_cast<double>((n - m + 2) * (n - m + 1));
                ax += 0.5 * ((-c * v[at(n + 1, m + 1)] - s * w[at(n + 1, m + 1)]) +
                             f * (c * v[at(n + 1, m - 1)] + s * w[at(n + 1, m - 1)]));
                ay += 0.5 * ((-c * w[at(n + 1, m + 1)] + s * v[at(n + 1, m + 1)]) +
                             f * (-c * w[at(n + 1, m - 1)] + s * v[at(n + 1, m - 1)]));
            }
            az += (n - m + 1) * (-c * v[at(n + 1, m)] - s * w[at(n + 1, m)]);
        }
    }
    const double scale = mu / (re * re);
    return {ax * scale, ay * scale, az * scale};
}

// A kernel that evaluates the library's Pines field at body-fixed points (bindings 2..6 are the
// integration kernel's slots, unused here).
constexpr const char* kPinesProbe = R"wgsl(
@group(0) @binding(0) var<storage, read> probe_points: array<f64>;
@group(0) @binding(1) var<storage, read_write> probe_out: array<f64>;
@group(0) @binding(2) var<storage, read> probe_pad2: array<f64>;
@group(0) @binding(3) var<storage, read> probe_pad3: array<f64>;
@group(0) @binding(4) var<storage, read> probe_pad4: array<f64>;
@group(0) @binding(5) var<storage, read> probe_pad5: array<f64>;
@group(0) @binding(6) var<storage, read> probe_pad6: array<f64>;

@compute @workgroup_size(1, 1, 1)
fn pines_probe(@builtin(global_invocation_id) gid: vec3<u32>) {
    _ = probe_pad2[0];
    _ = probe_pad3[0];
    _ = probe_pad4[0];
    _ = probe_pad5[0];
    _ = probe_pad6[0];
    let i = gid.x;
    let mu = probe_points[0];
    let r_eq = probe_points[1];
    let p = vec3<f64>(probe_points[2u + 3u * i], probe_points[3u + 3u * i], probe_points[4u + 3u * i]);
    let a = pines_gravity_body_fixed(p, 36u, mu, r_eq, 37u);
    probe_out[3u * i] = a.x;
    probe_out[3u * i + 1u] = a.y;
    probe_out[3u * i + 2u] = a.z;
}
)wgsl";

template <class T>
std::span<const std::byte> bytes_of(const std::vector<T>& values) {
    return std::as_bytes(std::span<const T>(values));
}

std::string pines_matches_cunningham() {
    ::setenv("VK_ICD_FILENAMES", kLavapipe, 1);
    ::setenv("VELUNOR_GPU_ALLOW_SOFTWARE", "1", 1);
    const gpu::GpuContext* context = gpu::gpu_context();
    if (context == nullptr || !context->has_f64) return "lavapipe with 64-bit floats is not available";
    const std::string source = std::string(gpu::shaders::kDsMath) + "\n" + std::string(gpu::shaders::kForceModel) +
                               "\n" + kPinesProbe;
    auto program = gpu::ComputeProgram::build(*context, source, "pines_probe", "pines_probe");
    if (!program) return "build: " + program.error();

    constexpr double kMu = 398600.4415;
    constexpr double kRe = 6378.1363;
    const std::vector<std::array<double, 3>> points{
        {6778.0, 0.0, 0.0},        {0.0, 0.0, 6800.0},          {4200.0, -3100.0, 4400.0},
        {-1500.0, 6600.0, -900.0}, {15000.0, 18000.0, 12000.0}, {-30000.0, 28000.0, 500.0},
    };
    std::vector<double> input{kMu, kRe};
    for (const auto& p : points) input.insert(input.end(), p.begin(), p.end());
    const gj8::NormalizedGravity field = gj8::normalized_gravity(bodies::egm96_table());
    const std::vector<double> pad(1, 0.0);
    const std::vector<gpu::StorageBuffer> buffers{
        {bytes_of(input), 0, false},
        {{}, points.size() * 3 * sizeof(double), true},
        {bytes_of(pad), 0, false},
        {bytes_of(pad), 0, false},
        {bytes_of(pad), 0, false},
        {bytes_of(pad), 0, false},
        {bytes_of(pad), 0, false},
        {bytes_of(field.c), 0, false},
        {bytes_of(field.s), 0, false},
        {bytes_of(gj8::pines_norm()), 0, false},
    };
    auto read = gpu::run_program(*context, *program, buffers, {static_cast<std::uint32_t>(points.size()), 1, 1},
                                 "pines_probe");
    if (!read) return "run: " + read.error();
    std::vector<double> out(points.size() * 3);
    std::memcpy(out.data(), read->front().data(), out.size() * sizeof(double));

    const Coefficients published = published_egm96();
    std::string failures;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto expected = cunningham(published, points[i], kMu, kRe);
        const double size = std::hypot(expected[0], expected[1], expected[2]);
        const double miss = std::hypot(out[3 * i] - expected[0], out[3 * i + 1] - expected[1],
                                       out[3 * i + 2] - expected[2]);
        if (!(miss <= 1e-12 * size)) failures += fmt::format("point {}: relative {:.3e}; ", i, miss / size);
    }
    return failures;
}

TEST(GpuGj8, PinesFieldMatchesCunninghamOnEgm96) {
    if (!std::filesystem::exists(kLavapipe)) GTEST_SKIP() << "Mesa's lavapipe is not installed";
    EXPECT_IN_FRESH_PROCESS((pines_matches_cunningham));
}

// ---- kernel texts ----

std::size_t occurrences(std::string_view text, std::string_view word) {
    std::size_t count = 0;
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + word.size())) {
        ++count;
    }
    return count;
}

// The integrator calls the force model from one place (besides its definition): a compiler that
// inlines the model, with NRLMSISE-00 inside it in the fused kernel, does so once.
TEST(GpuGj8, KernelEvaluatesForcesFromOneCallSite) {
    EXPECT_EQ(occurrences(gpu::shaders::kGj8, "gj8_evaluate_forces("), 2U);
    const auto fused = gj8::fused_drag_shader_source();
    ASSERT_TRUE(bool(fused)) << fused.error();
    EXPECT_EQ(occurrences(*fused, "gj8_evaluate_forces("), 2U);
    EXPECT_EQ(occurrences(*fused, "fn nrlm_drag_accel("), 1U);
    EXPECT_EQ(occurrences(*fused, "struct NrlmEpoch"), 1U);
    EXPECT_EQ(occurrences(*fused, "GJ8_WG_SIZE"), 0U);
}

// A model text without one of its section lines cannot give the fused kernel.
TEST(GpuGj8, FusedKernelNeedsBothModelSectionLines) {
    const std::string model(gpu::shaders::kNrlmsise);
    const std::string low(gpu::nrlmsise_gpu::kLowLevelMarker);
    const std::string drag(gpu::nrlmsise_gpu::kDragMarker);
    std::string no_low = model;
    no_low.replace(no_low.find(low), low.size(), "// low-level helpers");
    std::string no_drag = model;
    no_drag.replace(no_drag.find(drag), drag.size(), "// drag");
    const auto a = gj8::fused_drag_shader_source(no_low);
    const auto b = gj8::fused_drag_shader_source(no_drag);
    ASSERT_FALSE(bool(a));
    ASSERT_FALSE(bool(b));
    EXPECT_EQ(a.error(), "nrlmsise shader missing low-level marker");
    EXPECT_EQ(b.error(), "nrlmsise shader missing drag marker");
}

// ---- the batch path against the processor ----

const ModifiedJulianDate kStart{56588, 0, TimeSystem::UTC};  // 2013-10-23 00:00 UTC

void use_gj8_data() {
    ::setenv("VK_ICD_FILENAMES", kLavapipe, 1);
    ::setenv("VELUNOR_GPU_ALLOW_SOFTWARE", "1", 1);
    ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_TEST_DATA_DIR "gj8", 1);
    ::setenv("VELUNOR_DATA_AUTO_UPDATE", "false", 1);
}

// The real TEME states of tests/data/gj8/states.csv (ISS, GPS IIR-M, GPS IIF).
std::vector<BatchSatellite> real_satellites() {
    std::vector<BatchSatellite> out;
    std::ifstream in(VELUNOR_TEST_DATA_DIR "gj8/states.csv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream row(line);
        BatchSatellite s;
        std::int64_t mjd = 0;
        std::array<double, 6> x{};
        row >> s.satellite_id >> mjd >> x[0] >> x[1] >> x[2] >> x[3] >> x[4] >> x[5];
        s.state.epoch = {mjd, 0, TimeSystem::UTC};
        s.state.position = {{x[0], x[1], x[2]}};
        s.state.velocity = CartesianVector{{x[3], x[4], x[5]}};
        s.properties.mass = 1000.0;
        s.properties.srp_area = 2.0;
        s.properties.srp_coefficient = 1.3;
        s.properties.drag_area = 2.0;
        s.properties.drag_coefficient = 2.2;
        out.push_back(s);
    }
    return out;
}

// The largest position difference between the GPU and CPU ephemerides at their common epochs
// (both at start + k·step and at end), or a text saying what went wrong.
std::string compare_paths(const BatchIntegrator& batch, const ModifiedJulianDate& end, const time::TimeSpan& step,
                          double tolerance_km) {
    const auto gpu = propagate_ephemeris(batch, kStart, end, step, core::ReferenceFrame::TEME,
                                         gpu::DevicePreference::GPU);
    const auto cpu = propagate_ephemeris(batch, kStart, end, step, core::ReferenceFrame::TEME,
                                         gpu::DevicePreference::CPU);
    std::string failures;
    for (std::size_t i = 0; i < batch.satellites.size(); ++i) {
        const auto* g = std::get_if<Ephemeris>(&gpu[i].outcome);
        const auto* c = std::get_if<Ephemeris>(&cpu[i].outcome);
        if (g == nullptr) return gpu[i].satellite_id + " GPU: " + std::get<CoreError>(gpu[i].outcome).display();
        if (c == nullptr) return cpu[i].satellite_id + " CPU: " + std::get<CoreError>(cpu[i].outcome).display();
        if (g->satellite_id != batch.satellites[i].satellite_id || g->norad_id != 99999) return "identity";
        if (g->states.back().epoch != end || c->states.back().epoch != end) return "last epoch is not end";
        double worst = 0.0;
        std::size_t compared = 0;
        for (const CartesianState& gs : g->states) {
            for (const CartesianState& cs : c->states) {
                if (gs.epoch != cs.epoch) continue;
                ++compared;
                for (std::size_t k = 0; k < 3; ++k) {
                    worst = std::max(worst, std::fabs(gs.position.inner[k] - cs.position.inner[k]));
                }
            }
        }
        if (compared < 3 || !(worst <= tolerance_km)) {
            failures += fmt::format("{}: {} common epochs, largest difference {:.6f} km; ", gpu[i].satellite_id,
                                    compared, worst);
        }
    }
    return failures;
}

std::string gpu_matches_cpu() {
    use_gj8_data();
    const gpu::GpuContext* context = gpu::gpu_context();
    if (context == nullptr || !context->has_f64) return "lavapipe with 64-bit floats is not available";
    BatchIntegrator batch = BatchIntegrator::create(frames::PerformancePriority::Balanced, false);
    batch.satellites = real_satellites();
    if (batch.satellites.size() != 3) return "states.csv";
    // The second GPS state is given 20 minutes before start: it is carried to start first.
    BatchSatellite early = batch.satellites[2];
    early.satellite_id = "36585-early";
    early.state.epoch = {56587, 86400'000'000'000 - 1200'000'000'000, TimeSystem::UTC};
    batch.satellites.push_back(early);
    const ModifiedJulianDate end{56588, 3 * 3600'000'000'000LL + 7'000'000'000LL, TimeSystem::UTC};
    // Two chunks of two satellites: results keep roster order.
    ::setenv("VELUNOR_GPU_MAX_SATS_PER_CHUNK", "+2", 1);
    std::string failures = compare_paths(batch, end, {0, 600'000'000'000}, 1e-3);
    ::unsetenv("VELUNOR_GPU_MAX_SATS_PER_CHUNK");
    // Another gravity model: its own coefficients and constants on both paths.
    batch.settings.force_model.gravity_model = bodies::EarthGravityModel::EGM2008;
    batch.satellites.resize(1);
    failures += compare_paths(batch, end, {0, 600'000'000'000}, 1e-3);
    return failures;
}

TEST(GpuGj8, BatchPathMatchesTheProcessorOnRealOrbits) {
    if (!std::filesystem::exists(kLavapipe)) GTEST_SKIP() << "Mesa's lavapipe is not installed";
    EXPECT_IN_FRESH_PROCESS((gpu_matches_cpu));
}

std::string whole_call_failures() {
    use_gj8_data();
    const gpu::GpuContext* context = gpu::gpu_context();
    if (context == nullptr || !context->has_f64) return "lavapipe with 64-bit floats is not available";
    BatchIntegrator batch = BatchIntegrator::create(frames::PerformancePriority::Balanced, false);
    batch.satellites = real_satellites();
    batch.satellites.resize(2);
    const auto run = [&](const ModifiedJulianDate& start, double hours) {
        const ModifiedJulianDate end = start + time::TimeSpan::from_seconds(hours * 3600.0);
        return propagate_ephemeris(batch, start, end, {0, 600'000'000'000}, core::ReferenceFrame::TEME,
                                   gpu::DevicePreference::GPU);
    };
    const auto all_fail_with = [](const std::vector<BatchEphemerisResult>& results, const std::string& text) {
        for (const auto& result : results) {
            const auto* error = std::get_if<CoreError>(&result.outcome);
            if (error == nullptr || error->display() != text) return false;
        }
        return !results.empty();
    };
    std::string failures;
    // A window of at most eight steps: the WARN line, and GPU reports no device for it.
    const auto& recorder = testing::install_log_recorder();
    if (!all_fail_with(run(kStart, 60.0 / 3600.0), "No GPU is available for propagation")) failures += "short window; ";
    bool warned = false;
    for (const std::string& record : recorder.records()) {
        warned = warned || record.rfind("WARN velunor::propagation::batch_integrator::gpu: BatchIntegrator GPU path: "
                                        "window <= 8 startup steps (60.000s vs h=",
                                        0) == 0;
    }
    if (!warned) failures += "short-window warning; ";
    // A central body other than the Earth: the processor's error for every satellite.
    batch.settings.force_model.central_body = bodies::CelestialBody::Moon;
    if (!all_fail_with(run(kStart, 1.0),
                       "State conversion failed because Only Earth is currently supported as central body")) {
        failures += "central body; ";
    }
    batch.settings.force_model.central_body = bodies::CelestialBody::Earth;
    // Earth orientation but no tabulated Sun (the tables end on 2013-11-04): the processor's error,
    // never a zero Sun.
    if (!all_fail_with(run({56605, 0, TimeSystem::UTC}, 1.0), "Ephemeris data is unavailable for Sun")) {
        failures += "missing Sun; ";
    }
    // A state at the Earth's centre gives non-finite samples: that satellite fails with the
    // integrator's text, the other is integrated.
    batch.satellites[1].state.position = {{0.0, 0.0, 0.0}};
    ::setenv("VELUNOR_GPU_PROFILE", "", 1);
    const auto origin = run(kStart, 1.0);
    ::unsetenv("VELUNOR_GPU_PROFILE");
    // One line per timed stage: the kernel-side stages of the device run, then the whole call and
    // the output assembly of the batch integrator.
    std::vector<std::string> profile_names;
    for (const std::string& record : recorder.records()) {
        for (const std::string_view prefix : {"DEBUG velunor::gpu::gj8_gpu: [gj8_gpu] ",
                                              "DEBUG velunor::propagation::batch_integrator::gpu: [velunor::gpu_profile] "}) {
            if (record.rfind(prefix, 0) != 0) continue;
            const std::string rest = record.substr(prefix.size());
            profile_names.push_back(rest.substr(0, rest.find_first_of(" :")));
        }
    }
    const std::vector<std::string> expected_names{"propagate.buffers_setup", "propagate.dispatch_all_chunks",
                                                  "propagate.enqueue_total", "propagate.total",
                                                  "batch.output_assembly"};
    if (profile_names != expected_names) failures += "profile lines: " + fmt::format("{}", fmt::join(profile_names, ",")) + "; ";
    if (!std::holds_alternative<Ephemeris>(origin[0].outcome)) failures += "healthy satellite; ";
    const auto* bad = std::get_if<CoreError>(&origin[1].outcome);
    if (bad == nullptr || bad->display().rfind("integrator produced a non-finite state at ", 0) != 0) {
        failures += "non-finite state: " + (bad ? bad->display() : std::string("success")) + "; ";
    }
    // The same state a minute before the start is first carried to it on the processor; that
    // failure is the satellite's state conversion failing, with the carrier's text (it used to
    // come back as the carrier's own error).
    batch.satellites[1].state.epoch = time::sub_span(kStart, {0, 60'000'000'000});
    const auto carried = run(kStart, 1.0);
    const auto* refused = std::get_if<CoreError>(&carried[1].outcome);
    if (refused == nullptr || refused->kind() != core::CoreErrorKind::StateConversion ||
        refused->display().rfind("State conversion failed because integrator started at a decayed state: ", 0) != 0) {
        failures += "carried state: " + (refused ? refused->display() : std::string("success")) + "; ";
    }
    if (!std::holds_alternative<Ephemeris>(carried[0].outcome)) failures += "healthy satellite beside a carried one; ";
    return failures;
}

TEST(GpuGj8, WholeCallAndPerSatelliteFailuresOnTheDevice) {
    if (!std::filesystem::exists(kLavapipe)) GTEST_SKIP() << "Mesa's lavapipe is not installed";
    EXPECT_IN_FRESH_PROCESS((whole_call_failures));
}

// ---- NRLMSISE-00 drag ----

// With drag the epoch records carry the space weather of the epoch's 3-hour UTC slot (the inputs
// the processor's drag uses), not the quiet defaults; without it the defaults stay.
std::string records_carry_space_weather() {
    use_gj8_data();
    const std::vector<ModifiedJulianDate> epochs{kStart, {56588, 10'000'000'000'000LL, TimeSystem::TT}};
    gpu::gj8_force_precompute::ContextFlags flags;
    flags.nrlmsise = true;
    auto records = gpu::gj8_force_precompute::build_epoch_records(epochs, flags);
    flags.nrlmsise = false;
    auto quiet = gpu::gj8_force_precompute::build_epoch_records(epochs, flags);
    if (!records || !quiet) return "records failed";
    std::string failures;
    for (std::size_t e = 0; e < epochs.size(); ++e) {
        const double utc = time::day_count(*time::to_system(epochs[e], TimeSystem::UTC));
        const auto window = bodies::atmosphere::NrlmsiseApWindow::build(utc);
        if (!window) return "no space weather in tests/data/gj8";
        const bodies::atmosphere::NrlmsiseSpaceWeather inputs = window->inputs_at(utc);
        std::vector<float> expected{static_cast<float>(inputs.f107a), static_cast<float>(inputs.f107)};
        for (const double ap : inputs.ap_a) expected.push_back(static_cast<float>(ap));
        const auto first = records->begin() + static_cast<std::ptrdiff_t>(48 * e + 33);
        if (!std::equal(expected.begin(), expected.end(), first)) failures += fmt::format("epoch {} inputs; ", e);
        const std::vector<float> defaults{150.0F, 150.0F, 4.0F, 4.0F, 4.0F, 4.0F, 4.0F, 4.0F, 4.0F};
        const auto plain = quiet->begin() + static_cast<std::ptrdiff_t>(48 * e + 33);
        if (!std::equal(defaults.begin(), defaults.end(), plain)) failures += fmt::format("epoch {} defaults; ", e);
        if (expected == defaults) failures += "the chosen day is quiet; ";
    }
    return failures;
}

TEST(GpuGj8, EpochRecordsCarryTheSlotsSpaceWeatherWithDrag) {
    EXPECT_IN_FRESH_PROCESS((records_carry_space_weather));
}

// A space-weather file that is there but damaged (an F10.7 of -500 sfu) fails the records of a
// run with drag by its name and line, instead of the quiet defaults standing in for it; a run
// without drag does not read it.
std::string records_refuse_damaged_space_weather() {
    use_gj8_data();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / fmt::format("velunor-gj8-damaged-{}", ::getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::copy(VELUNOR_TEST_DATA_DIR "gj8", dir);
    const std::filesystem::path weather = dir / "space-weather.csv";
    std::string text;
    {
        std::ifstream in(weather, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::size_t at = text.find(",139.9,138.8,OBS,");
    if (at == std::string::npos) return "line 5 of tests/data/gj8/space-weather.csv changed";
    text.replace(at, 17, ",139.9,-500,OBS,");
    std::ofstream(weather, std::ios::binary | std::ios::trunc) << text;
    ::setenv("VELUNOR_ASSET_DIRECTORY", dir.c_str(), 1);

    const std::vector<ModifiedJulianDate> epochs{kStart};
    gpu::gj8_force_precompute::ContextFlags flags;
    flags.nrlmsise = true;
    auto refused = gpu::gj8_force_precompute::build_epoch_records(epochs, flags);
    flags.nrlmsise = false;
    auto without_drag = gpu::gj8_force_precompute::build_epoch_records(epochs, flags);
    std::filesystem::remove_all(dir);
    std::string failures;
    const std::string expected = "Space-weather data is unavailable for propagation: Data file space-weather.csv at " +
                                 weather.string() + " is damaged: line 5: F10.7_ADJ -500 sfu is not above 0 sfu";
    if (refused) {
        failures += "records with drag built on defaults; ";
    } else if (refused.error().display().find(expected) == std::string::npos) {
        failures += "error: " + refused.error().display() + "; ";
    }
    if (!without_drag) failures += "records without drag: " + without_drag.error().display() + "; ";
    return failures;
}

TEST(GpuGj8, EpochRecordsWithDragRefuseADamagedSpaceWeatherFile) {
    EXPECT_IN_FRESH_PROCESS((records_refuse_damaged_space_weather));
}

struct DragCase {
    const char* name;
    const char* passes;        // VELUNOR_GPU_NRLMSISE_TABLE_PASSES, or none
    const char* density;       // VELUNOR_GPU_NRLMSISE_DENSITY_DEVICE, or none
    const char* fused = nullptr;  // VELUNOR_GPU_FUSED_NRLMSISE, or none
    const char* chunk = nullptr;  // VELUNOR_GPU_MAX_SATS_PER_CHUNK, or none; a GPS satellite joins the roster
};

// ISS with a large drag area, so that drag moves it by kilometres in three hours: every variant
// stays within 0.02 km of the processor batch with the same drag (2013 space weather of
// tests/data/gj8/space-weather.csv).
std::string drag_matches_cpu(const DragCase& variant) {
    use_gj8_data();
    const gpu::GpuContext* context = gpu::gpu_context();
    if (context == nullptr || !context->has_f64) return "lavapipe with 64-bit floats is not available";
    BatchIntegrator batch = BatchIntegrator::create(frames::PerformancePriority::Balanced, true);
    batch.satellites = real_satellites();
    if (batch.satellites.size() != 3) return "states.csv";
    batch.satellites.resize(variant.chunk != nullptr ? 2 : 1);
    batch.satellites[0].properties.drag_area = 40.0;
    const ModifiedJulianDate end{56588, 3 * 3600'000'000'000LL, TimeSystem::UTC};
    const time::TimeSpan step{0, 600'000'000'000};
    std::string failures;
    // The drag the comparison rests on is large against its tolerance.
    BatchIntegrator free = batch;
    free.settings.force_model.include_drag = false;
    const auto with = propagate_ephemeris(batch, kStart, end, step, core::ReferenceFrame::TEME,
                                          gpu::DevicePreference::CPU);
    const auto without = propagate_ephemeris(free, kStart, end, step, core::ReferenceFrame::TEME,
                                             gpu::DevicePreference::CPU);
    const auto* a = std::get_if<Ephemeris>(&with[0].outcome);
    const auto* b = std::get_if<Ephemeris>(&without[0].outcome);
    if (a == nullptr || b == nullptr) return "processor batch failed";
    const auto& ra = a->states.back().position.inner;
    const auto& rb = b->states.back().position.inner;
    const double moved = std::hypot(ra[0] - rb[0], ra[1] - rb[1], ra[2] - rb[2]);
    if (!(moved > 1.0)) failures += fmt::format("drag moves the orbit by only {:.4f} km; ", moved);

    if (variant.passes != nullptr) ::setenv("VELUNOR_GPU_NRLMSISE_TABLE_PASSES", variant.passes, 1);
    if (variant.density != nullptr) ::setenv("VELUNOR_GPU_NRLMSISE_DENSITY_DEVICE", variant.density, 1);
    if (variant.fused != nullptr) ::setenv("VELUNOR_GPU_FUSED_NRLMSISE", variant.fused, 1);
    if (variant.chunk != nullptr) ::setenv("VELUNOR_GPU_MAX_SATS_PER_CHUNK", variant.chunk, 1);
    failures += compare_paths(batch, end, step, 0.02);
    return failures;
}

class GpuGj8Drag : public ::testing::TestWithParam<DragCase> {};

TEST_P(GpuGj8Drag, MatchesTheProcessorWithNrlmsiseDrag) {
    if (!std::filesystem::exists(kLavapipe)) GTEST_SKIP() << "Mesa's lavapipe is not installed";
    const DragCase variant = GetParam();
    EXPECT_IN_FRESH_PROCESS(([variant] { return drag_matches_cpu(variant); }));
}

INSTANTIATE_TEST_SUITE_P(Variants, GpuGj8Drag,
                         ::testing::Values(DragCase{"DeviceTable", nullptr, nullptr},
                                           DragCase{"DeviceTableThreePasses", "3", nullptr},
                                           DragCase{"ProcessorTable", nullptr, "cpu"},
                                           // The fused kernel takes precedence over the table settings.
                                           DragCase{"Fused", "3", "cpu", "1"},
                                           // One satellite per chunk, the chunks in one submission.
                                           DragCase{"DeviceTableChunked", "2", nullptr, nullptr, "1"},
                                           DragCase{"FusedChunked", nullptr, nullptr, "1", "1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The drag variant follows the environment (VELUNOR_GPU_FUSED_NRLMSISE selects the fused kernel
// when it is set, not empty and not "0"), and with VELUNOR_GPU_PROFILE each variant times its
// stages: the batch-side labels and the kernel-side labels, in order.
std::string drag_variants_and_their_profile_lines() {
    use_gj8_data();
    const gpu::GpuContext* context = gpu::gpu_context();
    if (context == nullptr || !context->has_f64) return "lavapipe with 64-bit floats is not available";
    BatchIntegrator batch = BatchIntegrator::create(frames::PerformancePriority::Balanced, true);
    batch.satellites = real_satellites();
    if (batch.satellites.size() != 3) return "states.csv";
    batch.satellites.resize(1);
    const ModifiedJulianDate end{56588, 3600'000'000'000LL, TimeSystem::UTC};
    const auto& recorder = testing::install_log_recorder();
    ::setenv("VELUNOR_GPU_PROFILE", "", 1);
    struct Case {
        const char* fused;    // VELUNOR_GPU_FUSED_NRLMSISE, or none
        const char* passes;   // VELUNOR_GPU_NRLMSISE_TABLE_PASSES, or none
        const char* density;  // VELUNOR_GPU_NRLMSISE_DENSITY_DEVICE, or none
        const char* batch_labels;
        const char* kernel_labels;
    };
    const std::string device_one =
        "no_drag_preview density_table_gpu_pass1 drag_pass1 final_readback output_assembly ";
    // Each device run: its set-up, the stage lines it times, then its dispatch and the whole enqueue;
    // the batch integrator's total follows.
    const auto run = [](const std::string& stages) {
        return "propagate.buffers_setup " + stages + "propagate.dispatch_all_chunks propagate.enqueue_total "
               "propagate.total ";
    };
    const std::string device_kernel = run("density_gpu.buffers_setup density_gpu.enqueue_total ");
    const std::string plain_kernel = run("");
    const std::string two_pass_kernel =
        run("density_gpu.buffers_setup density_gpu.enqueue_total density_gpu.buffers_setup density_gpu.enqueue_total ");
    const std::string two_runs_kernel = plain_kernel + plain_kernel;
    const std::string fused = "fused_pass final_readback output_assembly ";
    const std::vector<Case> cases{
        {nullptr, nullptr, nullptr, device_one.c_str(), device_kernel.c_str()},
        {"0", nullptr, nullptr, device_one.c_str(), device_kernel.c_str()},
        {"", nullptr, "CPU", device_one.c_str(), device_kernel.c_str()},
        {"1", "2", "cpu", fused.c_str(), plain_kernel.c_str()},
        {"yes", nullptr, nullptr, fused.c_str(), plain_kernel.c_str()},
        {"false", nullptr, nullptr, fused.c_str(), plain_kernel.c_str()},
        {nullptr, "2", nullptr,
         "no_drag_preview density_table_gpu_pass1 drag_pass1 density_table_gpu_pass2 drag_pass2 final_readback "
         "output_assembly ",
         two_pass_kernel.c_str()},
        {nullptr, nullptr, "cpu",
         "density_epoch_contexts no_drag_preview density_eval density_table_pass1 drag_pass1 final_readback "
         "output_assembly ",
         two_runs_kernel.c_str()},
    };
    const auto set = [](const char* name, const char* value) {
        if (value == nullptr) {
            ::unsetenv(name);
        } else {
            ::setenv(name, value, 1);
        }
    };
    const std::string batch_prefix = "DEBUG velunor::propagation::batch_integrator::gpu: [velunor::gpu_profile] ";
    const std::string kernel_prefix = "DEBUG velunor::gpu::gj8_gpu: [gj8_gpu] ";
    std::string failures;
    for (const Case& c : cases) {
        set("VELUNOR_GPU_FUSED_NRLMSISE", c.fused);
        set("VELUNOR_GPU_NRLMSISE_TABLE_PASSES", c.passes);
        set("VELUNOR_GPU_NRLMSISE_DENSITY_DEVICE", c.density);
        const std::string name = fmt::format("{}/{}/{}", c.fused ? c.fused : "-", c.passes ? c.passes : "-",
                                             c.density ? c.density : "-");
        const std::size_t before = recorder.records().size();
        const auto results = propagate_ephemeris(batch, kStart, end, {0, 600'000'000'000}, core::ReferenceFrame::TEME,
                                                 gpu::DevicePreference::GPU);
        if (!std::holds_alternative<Ephemeris>(results[0].outcome)) {
            failures += name + ": no ephemeris; ";
            continue;
        }
        const auto records = recorder.records();
        std::string batch_labels;
        std::string kernel_labels;
        for (std::size_t i = before; i < records.size(); ++i) {
            const std::string& r = records[i];
            if (r.rfind(batch_prefix, 0) == 0) {
                std::string label = r.substr(batch_prefix.size(), r.find(": ", batch_prefix.size()) - batch_prefix.size());
                for (const std::string_view stem : {"batch.nrlmsise.", "batch."}) {
                    if (label.rfind(stem, 0) == 0) {
                        label = label.substr(stem.size());
                        break;
                    }
                }
                batch_labels += label + " ";
            } else if (r.rfind(kernel_prefix, 0) == 0) {
                kernel_labels += r.substr(kernel_prefix.size(), r.find(" = ", kernel_prefix.size()) - kernel_prefix.size()) + " ";
            }
        }
        if (batch_labels != c.batch_labels) failures += name + ": batch lines " + batch_labels + "; ";
        if (kernel_labels != c.kernel_labels) failures += name + ": kernel lines " + kernel_labels + "; ";
    }
    for (const char* name : {"VELUNOR_GPU_FUSED_NRLMSISE", "VELUNOR_GPU_NRLMSISE_TABLE_PASSES",
                             "VELUNOR_GPU_NRLMSISE_DENSITY_DEVICE", "VELUNOR_GPU_PROFILE"}) {
        ::unsetenv(name);
    }
    return failures;
}

TEST(GpuGj8, DragVariantsFollowTheEnvironmentAndTimeTheirStages) {
    if (!std::filesystem::exists(kLavapipe)) GTEST_SKIP() << "Mesa's lavapipe is not installed";
    EXPECT_IN_FRESH_PROCESS((drag_variants_and_their_profile_lines));
}

}  // namespace test_gpu_gj8
}  // namespace
}  // namespace velunor::propagation
