// The processor density table of the GPU batch integrator: force-epoch positions from the grid
// samples, the Earth-fixed rotation, the altitude cut-off and the NRLMSISE-00 densities against the
// published model evaluated directly.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "environment/atmosphere/nrlmsise/nrlmsise00_model.hpp"
#include "gpu/nrlmsise_gpu.hpp"
#include "propagation/gpu_density_table.hpp"
#include "eop/calendar.hpp"

namespace velunor::propagation::gpu_density {
namespace {
namespace test_gpu_density_table {

constexpr double kReq = 6378.137;
constexpr double kPi = 3.141592653589793;

// Samples of one satellite: sample m at position (m + 1, 10 (m + 1), 100 (m + 1)).
std::vector<double> ramp_samples(std::size_t count) {
    std::vector<double> s;
    for (std::size_t m = 0; m < count; ++m) {
        const double k = static_cast<double>(m + 1);
        s.insert(s.end(), {k, 10.0 * k, 100.0 * k, 0.0, 0.0, 0.0});
    }
    return s;
}

TEST(GpuDensityTableTest, ForceEpochsReadTheirGridSamplesOrStageNodes) {
    const std::vector<double> samples = ramp_samples(13);
    struct Case {
        std::size_t epoch;
        double x;  // expected x (y and z scale with it)
    };
    const Case cases[] = {
        {0, 1.0},                         // the first sample itself
        {1, 1.2},                         // step 0, stage 0.2
        {3, 1.8},                         // step 0, stage 0.8
        {4, 1.0 + 0.8888888888888888},    // step 0, stage 8/9
        {5, 2.0},                         // step 0, stage 1: sample 1
        {40, 9.0},                        // step 7, stage 1: sample 8
        {41, 10.0},                       // the first predict-correct epoch: sample 9
        {44, 13.0},                       // sample 12
    };
    for (const Case& c : cases) {
        const auto p = force_epoch_position(samples, c.epoch);
        EXPECT_NEAR(p[0], c.x, 1e-14) << "epoch " << c.epoch;
        EXPECT_NEAR(p[1], 10.0 * c.x, 1e-13) << "epoch " << c.epoch;
        EXPECT_NEAR(p[2], 100.0 * c.x, 1e-12) << "epoch " << c.epoch;
    }
}

DensityEpochContext context_at(double utc_mjd, double theta) {
    DensityEpochContext c;
    c.has_utc = 1;
    c.utc_mjd = utc_mjd;
    c.has_inputs = 1;
    c.inputs.f107a = 142.5;
    c.inputs.f107 = 131.25;
    c.inputs.ap = 12.0;
    c.inputs.ap_a = {12.0, 9.0, 15.0, 27.0, 6.0, 10.375, 7.5};
    c.epoch = time::ModifiedJulianDate{static_cast<std::int64_t>(std::floor(utc_mjd)), 0, time::TimeSystem::UTC};
    // Rotation about z by −θ (TEME to Earth-fixed), column by column.
    c.rotation = {std::cos(theta), -std::sin(theta), 0.0, std::sin(theta), std::cos(theta), 0.0, 0.0, 0.0, 1.0};
    return c;
}

// The published model at an Earth-fixed position, from first principles.
double model_density(const DensityEpochContext& c, const std::array<double, 3>& ef) {
    namespace m = bodies::atmosphere::nrlmsise;
    const double r = std::sqrt(ef[0] * ef[0] + ef[1] * ef[1] + ef[2] * ef[2]);
    const double s = ef[2] / r;
    const double f = 1.0 / 298.257223563;
    const double e2 = f * (2.0 - f);
    m::ModelInput in;
    in.alt = r - kReq * std::sqrt((1.0 - e2) / (1.0 - e2 * (1.0 - s * s)));
    in.g_lat = std::asin(s) * 180.0 / kPi;
    in.g_long = std::atan2(ef[1], ef[0]) * 180.0 / kPi;
    const double day = std::floor(c.utc_mjd);
    const auto day_i = static_cast<std::int64_t>(day);
    const auto year = time::to_calendar_components(time::ModifiedJulianDate{day_i, 0, time::TimeSystem::UTC}).year;
    in.doy = static_cast<double>(day_i - time::start_of_year_mjd(year) + 1);
    in.sec = (c.utc_mjd - day) * 86400.0;
    in.lst = std::fmod(in.sec / 3600.0 + in.g_long / 15.0 + 48.0, 24.0);
    in.f107a = c.inputs.f107a;
    in.f107 = c.inputs.f107;
    in.ap = c.inputs.ap;
    in.ap_a = c.inputs.ap_a;
    return m::gtd7d(in, m::kApHistorySwitches).d[5] * 1000.0;
}

TEST(GpuDensityTableTest, TableHoldsTheModelDensityAlongTheSamples) {
    // Two satellites, four predict-correct steps: 13 samples and 45 force epochs each. Satellite 0
    // circles at 420 km; satellite 1 climbs from 150 km through 1500 km (its last samples get 0),
    // and its sample 11 is the zero vector.
    const std::size_t per_sat = 13;
    std::vector<double> samples;
    for (std::size_t s = 0; s < 2; ++s) {
        for (std::size_t m = 0; m < per_sat; ++m) {
            const double u = 0.13 * static_cast<double>(m) + 0.4 * static_cast<double>(s);
            const double r = s == 0 ? kReq + 420.0 : kReq + 150.0 + 120.0 * static_cast<double>(m);
            const double inc = 51.6 * kPi / 180.0;
            std::array<double, 3> p{r * std::cos(u), r * std::sin(u) * std::cos(inc), r * std::sin(u) * std::sin(inc)};
            if (s == 1 && m == 11) p = {0.0, 0.0, 0.0};
            samples.insert(samples.end(), {p[0], p[1], p[2], 0.0, 0.0, 0.0});
        }
    }
    std::vector<DensityEpochContext> contexts;
    for (std::size_t j = 0; j < 45; ++j) {
        const double t = 60.0 * static_cast<double>(j);  // seconds after the start
        contexts.push_back(context_at(60390.4 + t / 86400.0, 1.1 + 7.292115e-5 * t));
    }
    const std::vector<double> table = density_table(contexts, samples, per_sat, kReq);
    ASSERT_EQ(table.size(), 2 * 45U);
    for (std::size_t s = 0; s < 2; ++s) {
        const std::span<const double> mine(samples.data() + s * per_sat * 6, per_sat * 6);
        for (std::size_t j = 0; j < 45; ++j) {
            const auto p = force_epoch_position(mine, j);
            const auto& R = contexts[j].rotation;
            const std::array<double, 3> ef{R[0] * p[0] + R[3] * p[1] + R[6] * p[2],
                                           R[1] * p[0] + R[4] * p[1] + R[7] * p[2],
                                           R[2] * p[0] + R[5] * p[1] + R[8] * p[2]};
            const double got = table[s * 45 + j];
            const double norm = std::sqrt(ef[0] * ef[0] + ef[1] * ef[1] + ef[2] * ef[2]);
            if (norm == 0.0 || norm - kReq > 1520.0) {
                EXPECT_EQ(got, 0.0) << "sat " << s << " epoch " << j;
                continue;
            }
            const double want = model_density(contexts[j], ef);
            if (norm - kReq < 1480.0) {
                ASSERT_GT(want, 0.0);
            }
            EXPECT_NEAR(got, want, 1e-9 * want) << "sat " << s << " epoch " << j;
        }
    }
    EXPECT_EQ(table[1 * 45 + 43], 0.0);  // force epoch 43 is sample 11, the zero vector
}

TEST(GpuDensityTableTest, AltitudeCutOffAt1500KmAndTheRotationIsApplied) {
    // One satellite on the equator (geodetic = geocentric height there), all 13 samples alike.
    const double theta = 0.7;
    const auto table_at = [&](double height, const DensityEpochContext& c, double angle) {
        std::vector<double> samples;
        for (int m = 0; m < 13; ++m) {
            samples.insert(samples.end(),
                           {(kReq + height) * std::cos(angle), (kReq + height) * std::sin(angle), 0.0, 0.0, 0.0, 0.0});
        }
        return density_table(std::vector<DensityEpochContext>(45, c), samples, 13, kReq);
    };
    const DensityEpochContext rotated = context_at(60390.25, theta);
    EXPECT_EQ(table_at(1500.0, rotated, 0.0)[0], 0.0);
    EXPECT_GT(table_at(1499.9, rotated, 0.0)[0], 0.0);
    // TEME (1, 0, 0) maps to Earth-fixed (cos θ, −sin θ, 0): the same as an unrotated epoch with
    // the satellite at longitude −θ.
    DensityEpochContext unrotated = rotated;
    unrotated.rotation = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
    const double a = table_at(400.0, rotated, 0.0)[0];
    const double b = table_at(400.0, unrotated, -theta)[0];
    EXPECT_NEAR(a, b, 1e-12 * b);
    EXPECT_GT(std::fabs(a - table_at(400.0, unrotated, 0.0)[0]), 1e-3 * a);
}

TEST(GpuDensityTableTest, ShaderSourcesAreCutAtTheirMarkers) {
    namespace g = gpu::nrlmsise_gpu;
    const auto broken = g::density_table_shader_source("fn f() {}\n");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), "nrlmsise shader missing drag marker");
    const auto text = g::density_table_shader_source();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find("nrlm_drag_accel"), std::string::npos);
    EXPECT_NE(text->find("fn build_nrlmsise_density_table"), std::string::npos);
    const std::string fast = g::fast_source();
    EXPECT_EQ(fast.find("f64"), std::string::npos);
    EXPECT_NE(fast.find("fn nrlmsise_density_kg_m3(input: ptr<function, NrlmInput>) -> f32"), std::string::npos);
}

TEST(GpuDensityTableTest, DensityPassGridSplitsRowsAndRefusesOverflow) {
    namespace g = gpu::nrlmsise_gpu;
    const auto small = g::density_pass(3, 4, 6378.137);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->params.samples_per_sat, 13U);
    EXPECT_EQ(small->params.density_epochs, 45U);
    EXPECT_EQ(small->workgroups, (std::array<std::uint32_t, 3>{1, 1, 1}));
    EXPECT_NEAR(static_cast<double>(small->params.r_eq_earth_hi) + small->params.r_eq_earth_lo, 6378.137, 1e-9);
    // 65535 × 256 + 1 entries need a second row of workgroups.
    const auto wide = g::density_pass(65535ULL * 256 + 1, 0, 6378.137);  // 41 epochs each
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->workgroups[0], 65535U);
    EXPECT_EQ(wide->params.dispatch_width, 65535U * 256);
    EXPECT_EQ(wide->workgroups[1], (((65535ULL * 256 + 1) * 41 + 255) / 256 + 65534) / 65535);
    EXPECT_FALSE(g::density_pass(200'000'000, 100, 6378.137));  // 2.8e10 entries
}

}  // namespace test_gpu_density_table
}  // namespace
}  // namespace velunor::propagation::gpu_density
