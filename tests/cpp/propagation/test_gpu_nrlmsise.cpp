// NRLMSISE-00 on Mesa's lavapipe (a software Vulkan device with 64-bit float shaders, admitted with
// VELUNOR_GPU_ALLOW_SOFTWARE): both builds of the kernel model on the published 3-hour-ap cases and
// against the CPU model along a LEO orbit, and the density-table kernel against the processor
// table. Each check runs in a process of its own, since the GPU context is built once per process.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "environment/atmosphere/nrlmsise/nrlmsise00_model.hpp"
#include "fresh_process.hpp"
#include "gpu/ds_host.hpp"
#include "gpu/gpu.hpp"
#include "gpu/nrlmsise_gpu.hpp"
#include "gpu/shader_texts.hpp"
#include "propagation/gpu_density_table.hpp"
#include "eop/calendar.hpp"

namespace velunor::gpu::nrlmsise_gpu {
namespace {
namespace test_gpu_nrlmsise {

namespace fs = std::filesystem;
namespace model = bodies::atmosphere::nrlmsise;

constexpr const char* kLavapipe = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
constexpr double kPi = 3.141592653589793;
constexpr double kReq = 6378.137;

#define REQUIRE_LAVAPIPE()                                                                  \
    if (!std::filesystem::exists(kLavapipe)) GTEST_SKIP() << "Mesa's lavapipe is not installed"

const GpuContext* lavapipe() {
    ::setenv("VK_ICD_FILENAMES", kLavapipe, 1);
    ::unsetenv("VELUNOR_GPU_ADAPTER");
    ::setenv("VELUNOR_GPU_ALLOW_SOFTWARE", "1", 1);
    return gpu_context();
}

// A published case with the 3-hour ap history (every entry 100) and its printed total including
// anomalous oxygen, kg/m³.
struct Published {
    int number;
    ModelPoint point;
    double total;
};

std::vector<Published> published_ap_history_cases() {
    std::ifstream file(fs::path(VELUNOR_TEST_DATA_DIR "atmosphere") / "nrlmsise00_test_cases.txt");
    std::vector<Published> out;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        Published c{};
        int sw9 = 0;
        f >> c.number >> c.point.doy >> c.point.sec >> c.point.alt >> c.point.g_lat >> c.point.g_long >> c.point.lst >>
            c.point.f107a >> c.point.f107 >> c.point.ap >> sw9;
        std::array<double, 11> v{};
        for (double& x : v) f >> x;
        if (!f || sw9 != -1) continue;
        c.point.ap_a.fill(100.0);
        c.total = 1.66e-24 * (4 * v[0] + 16 * v[1] + 28 * v[2] + 32 * v[3] + 40 * v[4] + v[6] + 14 * v[7] + 16 * v[8]) *
                  1000.0;
        out.push_back(c);
    }
    return out;
}

// Points along an orbit of perigee 150 km and apogee 900 km, inclined 51.6°, over one revolution
// of a March day, with a moderately active ap history.
std::vector<ModelPoint> leo_orbit_points() {
    std::vector<ModelPoint> points;
    const double a = kReq + (150.0 + 900.0) / 2.0;
    const double e = (900.0 - 150.0) / (2.0 * a);
    const double inc = 51.6 * kPi / 180.0;
    for (int k = 0; k < 48; ++k) {
        const double nu = 2.0 * kPi * k / 48.0;
        const double r = a * (1.0 - e * e) / (1.0 + e * std::cos(nu));
        const double u = nu + 0.3;
        const double x = r * std::cos(u);
        const double y = r * std::sin(u) * std::cos(inc);
        const double z = r * std::sin(u) * std::sin(inc);
        ModelPoint p;
        p.doy = 80.0;
        p.sec = 30000.0 + 115.0 * k;
        p.alt = r - kReq;
        p.g_lat = std::asin(z / r) * 180.0 / kPi;
        p.g_long = std::atan2(y, x) * 180.0 / kPi - 0.029 * k;
        p.lst = std::fmod(p.sec / 3600.0 + p.g_long / 15.0 + 48.0, 24.0);
        p.f107a = 142.5;
        p.f107 = 131.25;
        p.ap = 12.0;
        p.ap_a = {12.0, 9.0, 15.0, 27.0, 6.0, 10.375, 7.5};
        points.push_back(p);
    }
    return points;
}

double cpu_density(const ModelPoint& p) {
    model::ModelInput in;
    in.doy = p.doy;
    in.sec = p.sec;
    in.alt = p.alt;
    in.g_lat = p.g_lat;
    in.g_long = p.g_long;
    in.lst = p.lst;
    in.f107a = p.f107a;
    in.f107 = p.f107;
    in.ap = p.ap;
    in.ap_a = p.ap_a;
    return model::gtd7d(in, model::kApHistorySwitches).d[5] * 1000.0;
}

// The device's densities against the published totals and the CPU model, at relative tolerance.
std::string check_build(Precision precision, double tolerance) {
    const GpuContext* context = lavapipe();
    if (context == nullptr) return "no GPU context on lavapipe";
    const std::vector<Published> cases = published_ap_history_cases();
    if (cases.size() != 2) return fmt::format("{} published 3-hour-ap cases read", cases.size());
    std::vector<ModelPoint> points;
    std::vector<double> expected;
    std::vector<std::string> names;
    for (const Published& c : cases) {
        points.push_back(c.point);
        expected.push_back(c.total);
        names.push_back(fmt::format("published case {}", c.number));
    }
    for (const ModelPoint& p : leo_orbit_points()) {
        points.push_back(p);
        expected.push_back(cpu_density(p));
        names.push_back(fmt::format("orbit point at {:.1f} km, lat {:.1f}", p.alt, p.g_lat));
    }
    auto got = evaluate_density(*context, points, precision);
    if (!got) return got.error();
    std::string failures;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!(std::fabs((*got)[i] - expected[i]) <= tolerance * expected[i])) {
            failures += fmt::format("{}: GPU {:.9e}, expected {:.9e}\n", names[i], (*got)[i], expected[i]);
        }
    }
    return failures;
}

TEST(GpuNrlmsiseTest, DoublePrecisionBuildMatchesPublishedCasesAndTheCpuModel) {
    REQUIRE_LAVAPIPE();
    EXPECT_IN_FRESH_PROCESS(([]() -> std::string { return check_build(Precision::F64, 1e-5); }));
}

TEST(GpuNrlmsiseTest, SinglePrecisionBuildMatchesPublishedCasesAndTheCpuModel) {
    REQUIRE_LAVAPIPE();
    EXPECT_IN_FRESH_PROCESS(([]() -> std::string { return check_build(Precision::F32, 1e-3); }));
}

// The 32-bit build is derived from nrlmsise.wgsl: its accessors, inputs and constants follow the
// model text (here a changed gas constant), narrowed to 32-bit floats, and none of the 64-bit
// software transcendentals reaches it.
TEST(GpuNrlmsiseTest, SinglePrecisionTextFollowsTheModelSource) {
    std::string source(shaders::kNrlmsise);
    const std::string rgas = "const NRLM_RGAS: f64 = 831.4;";
    ASSERT_NE(source.find(rgas), std::string::npos);
    source.replace(source.find(rgas), rgas.size(), "const NRLM_RGAS: f64 = 831.5;");
    const std::string text = fast_source(source);
    EXPECT_NE(text.find("const NRLM_RGAS: f32 = 831.5;"), std::string::npos);
    EXPECT_NE(text.find("fn nrlm_c(i: i32) -> f32"), std::string::npos);
    EXPECT_EQ(text.find("f64"), std::string::npos);
    EXPECT_EQ(text.find("fn pow2_int"), std::string::npos);
    const std::string library = fast_source();
    for (const char* name : {"fn nrlm_exp(", "fn nrlm_log(", "fn nrlm_sin(", "fn nrlm_cos(", "fn nrlm_pow(",
                             "struct NrlmEpoch", "struct NrlmInput", "const NRLM_OFF_PAVGM"}) {
        const std::size_t first = library.find(name);
        EXPECT_NE(first, std::string::npos) << name;
        EXPECT_EQ(library.find(name, first + 1), std::string::npos) << name;
    }
}

void append_ds(std::vector<float>& out, double value) {
    const DsPair pair = ds_split(value);
    out.push_back(pair.hi);
    out.push_back(pair.lo);
}

TEST(GpuNrlmsiseTest, DensityTableKernelMatchesTheProcessorTable) {
    REQUIRE_LAVAPIPE();
    EXPECT_IN_FRESH_PROCESS(([]() -> std::string {
        using propagation::gpu_density::DensityEpochContext;
        const GpuContext* context = lavapipe();
        if (context == nullptr) return "no GPU context on lavapipe";
        // Three satellites, five predict-correct steps (14 samples, 46 force epochs): a 300 km
        // circle, an orbit climbing from 160 km past 1500 km, and one with a zero sample.
        const std::size_t n_sats = 3;
        const std::size_t steps = 5;
        const std::size_t per_sat = 9 + steps;
        const std::size_t epochs = 41 + steps;
        std::vector<double> preview;
        for (std::size_t s = 0; s < n_sats; ++s) {
            for (std::size_t m = 0; m < per_sat; ++m) {
                const double u = 0.11 * static_cast<double>(m) + 1.7 * static_cast<double>(s);
                const double r = s == 1 ? kReq + 160.0 + 110.0 * static_cast<double>(m) : kReq + 300.0 + 90.0 * s;
                const double inc = (s == 2 ? 97.8 : 51.6) * kPi / 180.0;
                std::array<double, 3> p{r * std::cos(u), r * std::sin(u) * std::cos(inc),
                                        r * std::sin(u) * std::sin(inc)};
                if (s == 2 && m == 10) p = {0.0, 0.0, 0.0};
                preview.insert(preview.end(), {p[0], p[1], p[2], -1.0, 7.0, 0.5});
            }
        }
        std::vector<DensityEpochContext> contexts;
        std::vector<float> records;
        const double start = 60390.4;  // 2024-03-20 09:36 UTC
        const auto year = time::to_calendar_components(time::ModifiedJulianDate{60390, 0, time::TimeSystem::UTC}).year;
        const double doy = static_cast<double>(60390 - time::start_of_year_mjd(year) + 1);
        for (std::size_t j = 0; j < epochs; ++j) {
            // Start-up stage epochs lie between the grid epochs; here every epoch is 60 s apart.
            const double t = 60.0 * static_cast<double>(j);
            const double theta = 2.1 + 7.292115e-5 * t;
            DensityEpochContext c;
            c.has_utc = 1;
            c.utc_mjd = start + t / 86400.0;
            c.has_inputs = 1;
            c.inputs.f107a = 142.5;
            c.inputs.f107 = 131.25;
            c.inputs.ap = 12.0;
            c.inputs.ap_a = {12.0, 9.0, 15.0, 27.0, 6.0, 10.375, 7.5};
            c.epoch = time::ModifiedJulianDate{60390, 0, time::TimeSystem::UTC};
            c.rotation = {std::cos(theta), -std::sin(theta), 0.0, std::sin(theta), std::cos(theta), 0.0, 0.0, 0.0, 1.0};
            contexts.push_back(c);
            // The record: the rotation row by row as pairs, then doy, sec, f107a, f107, ap_a.
            const std::size_t base = records.size();
            for (std::size_t i = 0; i < 3; ++i) {
                for (std::size_t k = 0; k < 3; ++k) append_ds(records, c.rotation[3 * k + i]);
            }
            records.resize(base + 31, 0.0F);
            records.push_back(static_cast<float>(doy));
            records.push_back(static_cast<float>((c.utc_mjd - 60390.0) * 86400.0));
            records.push_back(static_cast<float>(c.inputs.f107a));
            records.push_back(static_cast<float>(c.inputs.f107));
            for (const double ap : c.inputs.ap_a) records.push_back(static_cast<float>(ap));
            records.resize(base + 48, 0.0F);
        }
        const std::vector<double> cpu = propagation::gpu_density::density_table(contexts, preview, per_sat, kReq);
        auto gpu = build_density_table(*context, preview, records, n_sats, steps, kReq);
        if (!gpu) return gpu.error();
        if (gpu->size() != cpu.size()) return fmt::format("{} entries, expected {}", gpu->size(), cpu.size());
        std::string failures;
        std::size_t zeros = 0;
        for (std::size_t i = 0; i < cpu.size(); ++i) {
            if (cpu[i] == 0.0) ++zeros;
            if (!(std::fabs((*gpu)[i] - cpu[i]) <= 1e-5 * cpu[i]) && !(cpu[i] == 0.0 && (*gpu)[i] == 0.0)) {
                failures += fmt::format("sat {} epoch {}: GPU {:.9e}, CPU {:.9e}\n", i / epochs, i % epochs, (*gpu)[i],
                                        cpu[i]);
            }
        }
        // Satellite 1 passes 1500 km at sample 13; satellite 2's sample 10 is force epoch 42.
        if (zeros < 2 || cpu[2 * epochs + 42] != 0.0) failures += "the fixture lost its zero entries\n";
        return failures;
    }));
}

}  // namespace test_gpu_nrlmsise
}  // namespace
}  // namespace velunor::gpu::nrlmsise_gpu
#undef REQUIRE_LAVAPIPE
