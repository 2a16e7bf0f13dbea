// The fused SGP4-XP pass on Mesa's lavapipe (a software Vulkan device with 64-bit float shaders,
// admitted with VELUNOR_GPU_ALLOW_SOFTWARE) against the CPU SGP4-XP propagator, and the batch's GPU
// outcomes without a usable adapter. Each check runs in a process of its own, since the GPU context
// is built once per process from the environment of its first use.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "elements/tle/tle.hpp"
#include "fresh_process.hpp"
#include "gpu/gpu.hpp"
#include "propagation/batch_sgp4/xp_batch.hpp"
#include "propagation/sgp4/sgp4.hpp"
#include "test_time_fixtures.hpp"

namespace velunor::propagation {
namespace {
namespace test_gpu_xp {

using elements::CartesianState;
using elements::Ephemeris;
using time::ModifiedJulianDate;
using time::TimeSpan;
using time::TimeSystem;
using Frame = core::ReferenceFrame;
using Device = gpu::DevicePreference;

constexpr const char* kLavapipe = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";

#define REQUIRE_LAVAPIPE()                                                                  \
    if (!std::filesystem::exists(kLavapipe)) GTEST_SKIP() << "Mesa's lavapipe is not installed"

void use_lavapipe(bool allow_software) {
    ::setenv("VK_ICD_FILENAMES", kLavapipe, 1);
    ::unsetenv("VELUNOR_GPU_ADAPTER");
    if (allow_software) {
        ::setenv("VELUNOR_GPU_ALLOW_SOFTWARE", "1", 1);
    } else {
        ::unsetenv("VELUNOR_GPU_ALLOW_SOFTWARE");
    }
}

// Real sets of the 2013-10-23 Space-Track catalog snapshot made SGP4-XP sets: ephemeris type 4, the B* field read as the B term, AGOM zero. ISS, Vanguard 1 (e = 0.18),
// two Sun-synchronous orbits.
struct Set {
    const char* id;
    const char* line1;
    const char* line2;
};
constexpr Set kSets[] = {
    {"25544", "1 25544U 98067A   13296.21945383  .00015686  00000-0  28355-3 4  8632",
     "2 25544 051.6494 193.9599 0002765 059.4235 046.7642 15.49870440854563"},
    {"00005", "1 00005U 58002B   13293.59932806  .00000150  00000-0  16823-3 4  1546",
     "2 00005 034.2538 157.6066 1849678 212.0446 135.3229 10.84362834941283"},
    {"11416", "1 11416U 79057A   13295.49452095  .00000392  00000-0  15996-3 4  7167",
     "2 11416 098.4551 284.5620 0009566 230.6685 240.9890 14.32591408789058"},
    {"28654", "1 28654U 05018A   13295.50645852  .00000152  00000-0  10870-3 4  8073",
     "2 28654 099.1180 265.6603 0013909 207.8714 258.7337 14.11878549434020"},
};

SGP4 propagator(const char* line1, const char* line2) {
    return SGP4::create(*elements::TLE::from_lines(line1, line2), testing::kFixtureTables).value();
}

const CoreError* error_of(const BatchXPResult& r) { return std::get_if<CoreError>(&r.outcome); }

double norm(const std::array<double, 3>& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The grid of the comparisons: start, end and step, and the number of epochs it holds.
struct Grid {
    ModifiedJulianDate start;
    ModifiedJulianDate end;
    TimeSpan step;
    std::size_t epochs;
};

// 2013-10-20 00:00 to 2013-10-25 00:00 UTC in 5 h 20 min steps: every element epoch (2013-10-20 to
// 10-23) lies inside, so each satellite integrates backward and forward, up to 4.4 days.
const Grid kDaysGrid{{56585, 0, TimeSystem::UTC}, {56590, 0, TimeSystem::UTC}, {0, 19'200'000'000'000}, 24};

// Runs the sets through the fused pass and the CPU propagator over the grid. Returns the states
// off by more than 1e-6 relative.
std::string compare_with_cpu(std::span<const Set> sets, const Grid& grid = kDaysGrid) {
    std::vector<SGP4> propagators;
    for (const Set& set : sets) propagators.push_back(propagator(set.line1, set.line2));
    std::vector<BatchSGP4Member> members;
    for (std::size_t i = 0; i < propagators.size(); ++i) members.push_back({sets[i].id, &propagators[i]});
    BatchXP batch = BatchXP::create(members);
    const std::vector<BatchXPResult> gpu = batch.propagate(grid.start, grid.end, grid.step, Frame::TEME, Device::GPU);
    if (gpu.size() != members.size()) return "one result per target expected";
    std::string failures;
    for (std::size_t t = 0; t < gpu.size(); ++t) {
        if (gpu[t].satellite_id != members[t].id) failures += "order changed\n";
        const auto* ephemeris = std::get_if<Ephemeris>(&gpu[t].outcome);
        if (ephemeris == nullptr) {
            failures += fmt::format("{}: {}\n", members[t].id, error_of(gpu[t])->display());
            continue;
        }
        if (ephemeris->states.size() != grid.epochs) {
            failures += fmt::format("{}: {} states\n", members[t].id, ephemeris->states.size());
        }
        SGP4 cpu = propagators[t];
        for (const CartesianState& s : ephemeris->states) {
            const auto expected = cpu.get_state_at_epoch(s.epoch);
            if (!expected) return expected.error().display();
            if (s.reference_frame != Frame::TEME) failures += "not TEME\n";
            const auto& r = expected->position.inner;
            const auto& v = expected->velocity->inner;
            const std::array<double, 3> dr{s.position.inner[0] - r[0], s.position.inner[1] - r[1],
                                           s.position.inner[2] - r[2]};
            const std::array<double, 3> dv{s.velocity->inner[0] - v[0], s.velocity->inner[1] - v[1],
                                           s.velocity->inner[2] - v[2]};
            if (!(norm(dr) <= 1e-6 * norm(r)) || !(norm(dv) <= 1e-6 * norm(v))) {
                failures += fmt::format("{} at day {} ns {}: |dr| = {} km, |dv| = {} km/s\n", members[t].id,
                                        s.epoch.days, s.epoch.nanoseconds, norm(dr), norm(dv));
            }
        }
    }
    return failures;
}

// 2013-10-23 00:00 to 10:00 UTC each minute: the ISS epoch (05:16) inside, hundreds of output
// epochs per integration step, so a satellite's epochs take many passes of the kernel.
const Grid kMinutesGrid{{56588, 0, TimeSystem::UTC}, {56588, 36'000'000'000'000, TimeSystem::UTC}, {0, 60'000'000'000}, 601};

// Deep-space orbits of the same snapshot as type-4 sets: two GPS satellites (12-hour resonance,
// one with an AGOM of 0.2 m²/kg, so radiation pressure), a 3.8-day orbit (e = 0.40) on the
// deep-space lunar-solar rates with 95-minute steps, a geostationary satellite (24-hour resonance,
// AGOM 0.1 m²/kg), an 8-hour orbit at 125° and a 1.32-revolution-a-day orbit (e = 0.19, B term).
constexpr Set kDeepSpaceSets[] = {
    {"24876", "1 24876U 97035A   13295.46035432 -.00000035  00000-0  00000+0 4  6380",
     "2 24876 056.1493 279.6716 0048337 127.6307 044.7698 02.00562751119081"},
    {"26407", "1 26407U 00040A   13295.29995699 -.00000068  20000-1  00000+0 4  1174",
     "2 26407 056.4233 037.1837 0192059 259.2842 005.0281 02.00566283 97263"},
    {"00879", "1 00879U 64054A   13296.54736393 -.00000071  00000-0  00000+0 4  8108",
     "2 00879 090.1864 338.0713 3978106 173.3175 000.9948 00.37791917 12401"},
    {"28884", "1 28884U 05041A   13295.64952844  .00000066  10000-1  00000+0 4  6200",
     "2 28884 000.0232 154.0153 0001747 081.3874 256.6703 01.00270604 29390"},
    {"07369", "1 07369U 74054A   13295.60826525  .00000040  00000-0  00000+0 4  1381",
     "2 07369 124.8633 113.3381 0075681 163.5635 196.7093 03.07214756440727"},
    {"13970", "1 13970U 83026C   13295.01786995 -.00000141  00000-0  10000-3 4  7560",
     "2 13970 002.4475 330.9114 1902456 137.4507 238.3843 01.32156738147479"},
};

// Near-Earth orbits on both sides of their epochs (coarse and minute grids), then the deep-space
// ones, in one process: lavapipe takes minutes to build the fused kernel's pipeline, and a process
// builds it once.
TEST(GpuXpTest, FusedPassMatchesTheCpuPropagator) {
    REQUIRE_LAVAPIPE();
    EXPECT_IN_FRESH_PROCESS(([]() -> std::string {
        use_lavapipe(true);
        return compare_with_cpu(kSets) + compare_with_cpu(std::span<const Set>(kSets, 1), kMinutesGrid) +
               compare_with_cpu(kDeepSpaceSets);
    }));
}

TEST(GpuXpTest, WithoutAUsableAdapterTheBatchReportsPerTarget) {
    REQUIRE_LAVAPIPE();
    EXPECT_IN_FRESH_PROCESS(([]() -> std::string {
        use_lavapipe(false);  // lavapipe is the only adapter, and software adapters are refused
        SGP4 xp = propagator(kSets[0].line1, kSets[0].line2);
        SGP4 gp = propagator("1 25544U 98067A   13296.21945383  .00015686  00000-0  28355-3 0  8638",
                             kSets[0].line2);
        const ModifiedJulianDate start{56585, 0, TimeSystem::UTC};
        const ModifiedJulianDate end{56586, 0, TimeSystem::UTC};
        const TimeSpan step{0, 21'600'000'000'000};
        struct Case {
            std::vector<BatchSGP4Member> members;
            std::vector<std::string> texts;
        };
        const std::vector<Case> cases{
            // A target that cannot be prepared needs no GPU.
            {{{"gp", &gp}}, {"satellite gp is not initialized for XP"}},
            // With one satellite to run, the missing GPU fails the whole call, for every target.
            {{{"gp", &gp}, {"xp", &xp}},
             {"No GPU is available for propagation", "No GPU is available for propagation"}},
        };
        std::string failures;
        for (const Case& c : cases) {
            BatchXP batch = BatchXP::create(c.members);
            const auto results = batch.propagate(start, end, step, Frame::TEME, Device::GPU);
            if (results.size() != c.texts.size()) return "one result per target expected";
            for (std::size_t t = 0; t < results.size(); ++t) {
                const CoreError* error = error_of(results[t]);
                const std::string text = error ? error->display() : "an ephemeris";
                if (text.find(c.texts[t]) == std::string::npos) failures += text + "\n";
            }
        }
        if (gpu::gpu_context() != nullptr) failures += "a software adapter was admitted\n";
        return failures;
    }));
}

}  // namespace test_gpu_xp
}  // namespace
}  // namespace velunor::propagation
#undef REQUIRE_LAVAPIPE
