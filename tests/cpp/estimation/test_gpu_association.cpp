// Association of observation collections with a constellation on Mesa's lavapipe (a software
// Vulkan device with 64-bit float shaders, admitted with VELUNOR_GPU_ALLOW_SOFTWARE) against the
// CPU road, and the scoring pass's limits and capacity retries. The device checks run in processes
// of their own, since the GPU context is built once per process from the environment of its first
// use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "estimation/constellation/association_reports.hpp"
#include "objects/satellite/satellite.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "elements/tle/tle.hpp"
#include "estimation/observation_collection.hpp"
#include "fresh_process.hpp"
#include "estimation/association_input.hpp"
#include "gpu/association_scoring.hpp"
#include "gpu/gpu.hpp"
#include "scratch_dir.hpp"

namespace velunor::gpu::association {
namespace {
namespace test_gpu_association {

using bodies::Constellation;
using elements::CartesianState;
using elements::CartesianVector;
using estimation::CollectionAssociationReport;
using estimation::Observation;
using time::ModifiedJulianDate;
using time::TimeSystem;
using Device = DevicePreference;

constexpr const char* kLavapipe = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";

#define REQUIRE_LAVAPIPE() \
    if (!std::filesystem::exists(kLavapipe)) GTEST_SKIP() << "Mesa's lavapipe is not installed"

void use_lavapipe() {
    ::setenv("VK_ICD_FILENAMES", kLavapipe, 1);
    ::unsetenv("VELUNOR_GPU_ADAPTER");
    ::setenv("VELUNOR_GPU_ALLOW_SOFTWARE", "1", 1);
}

TEST(GpuAssociationTest, PairCountsBeyondOneDispatchFailBeforeTheDevice) {
    struct Case {
        std::uint64_t observations;
        std::uint64_t satellites;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {65536, 65536, "association work item count 4294967296 exceeds GPU dispatch limit 4294967295"},
        {std::uint64_t{1} << 33, std::uint64_t{1} << 31, "association work item count overflowed usize"},
    };
    const GpuContext no_device;  // never touched: the counts are refused first
    for (const Case& c : cases) {
        AssociationGpuInput input;
        input.n_observations = c.observations;
        input.n_sats = c.satellites;
        const auto scored = score_association_pairs(no_device, input);
        ASSERT_FALSE(scored);
        EXPECT_EQ(scored.error(), c.failure);
    }
    EXPECT_EQ(initial_capacity(10, 10000), 4096U);
    EXPECT_EQ(initial_capacity(100, 1000000), 25600U);
    EXPECT_EQ(initial_capacity(1, 3), 3U);
    EXPECT_EQ(dispatch_geometry(4294967295ULL), (std::array<std::uint32_t, 2>{65535, 257}));
    EXPECT_EQ(dispatch_geometry(0), (std::array<std::uint32_t, 2>{1, 1}));
}

// ---- lavapipe -------------------------------------------------------------------------------------

const ModifiedJulianDate kStart{61190, 43'200'000'000'000, TimeSystem::UTC};  // 2026-05-30 12:00 UTC

ModifiedJulianDate at_minutes(int minutes) {
    return {kStart.days, kStart.nanoseconds + std::int64_t{minutes} * 60'000'000'000, TimeSystem::UTC};
}

// Distinct real LEO sets (the modules of one station share their elements: only the first is kept).
std::vector<std::pair<std::string, elements::TLE>> station_sets() {
    std::ifstream in(VELUNOR_TEST_DATA_DIR "tle/stations_2026-05-30.tle");
    std::vector<std::pair<std::string, elements::TLE>> out;
    std::vector<std::string> seen;
    std::string name, line1, line2;
    while (std::getline(in, name) && std::getline(in, line1) && std::getline(in, line2)) {
        // Epoch to the element set number, inclination to the mean motion: the rev counts differ.
        const std::string elements = line1.substr(18, 50) + line2.substr(8, 55);
        if (std::find(seen.begin(), seen.end(), elements) != seen.end()) continue;
        seen.push_back(elements);
        auto tle = elements::TLE::from_lines(line1, line2);
        if (!tle) continue;
        name.erase(name.find_last_not_of(" \r") + 1);
        out.emplace_back(name, *tle);
    }
    return out;
}

// A site on a sphere of the Earth's radius, turning with the Earth, in TEME.
CartesianState site(double longitude, double latitude, const ModifiedJulianDate& epoch, int minutes) {
    constexpr double kRadius = 6378.137;
    constexpr double kRate = 7.292115146706979e-5;
    const double angle = longitude + kRate * 60.0 * minutes;
    const CartesianVector r{kRadius * std::cos(latitude) * std::cos(angle),
                            kRadius * std::cos(latitude) * std::sin(angle), kRadius * std::sin(latitude)};
    const CartesianVector v{-kRate * r.inner[1], kRate * r.inner[0], 0.0};
    return {epoch, r, v, std::nullopt, core::ReferenceFrame::TEME};
}

// The measurement of `target` from `origin`: angles, offset by `angle_offset` [rad] in declination,
// and for a radar also range and range rate with offsets.
Observation measure(const std::string& id, const std::string& sensor_id, const CartesianState& origin,
                    const CartesianState& target, double angle_offset, bool radar, double range_offset,
                    double rate_offset) {
    const double dx = target.position.inner[0] - origin.position.inner[0];
    const double dy = target.position.inner[1] - origin.position.inner[1];
    const double dz = target.position.inner[2] - origin.position.inner[2];
    const double range = std::sqrt(dx * dx + dy * dy + dz * dz);
    elements::TopocentricElements e;
    e.right_ascension = std::atan2(dy, dx);
    e.declination = std::atan2(dz, std::hypot(dx, dy)) + angle_offset;
    if (radar) {
        const CartesianVector& v = *target.velocity;
        const CartesianVector& w = *origin.velocity;
        const double rate =
            (dx * (v.inner[0] - w.inner[0]) + dy * (v.inner[1] - w.inner[1]) + dz * (v.inner[2] - w.inner[2])) / range;
        e.range = range + range_offset;
        e.range_rate = rate + rate_offset;
    }
    bodies::Sensor sensor;
    sensor.id = sensor_id;
    Observation o = estimation::observation::make(sensor, {origin.epoch, e, core::ReferenceFrame::TEME, origin});
    o.id = id;
    o.light_time_correction = false;
    return o;
}

// Per report: every association (observation, satellite, confidence, residual), the orphans'
// identifiers in order and the moving members. Associations of one level are listed by score, and
// the device's scores differ from the CPU's in the last bits: near-equal scores may swap, so the
// associations and the moving members are compared as sets.
std::string digest(const std::vector<CollectionAssociationReport>& reports) {
    std::string out;
    for (const CollectionAssociationReport& r : reports) {
        std::vector<std::string> associations;
        for (const auto& a : r.associations) {
            associations.push_back(fmt::format("{}>{}:{}:{}", a.observation_id, a.satellite_id,
                                               estimation::name(a.confidence),
                                               a.residual.cross_line_of_sight.value_or(-1.0)));
        }
        std::vector<std::string> moving = r.moving_satellite_ids;
        std::sort(associations.begin(), associations.end());
        std::sort(moving.begin(), moving.end());
        out += "[";
        for (const std::string& a : associations) out += a + " ";
        out += "| orphans";
        for (const Observation& o : r.orphan_observations) out += " " + o.id;
        out += " | moving";
        for (const std::string& m : moving) out += " " + m;
        out += "]\n";
    }
    return out;
}

// GPU and Auto (from the configured threshold on, here the whole batch's work) give the CPU's
// reports; below the threshold Auto stays on the CPU.
TEST(GpuAssociationTest, LavapipeGivesTheCpuReports) {
    REQUIRE_LAVAPIPE();
    EXPECT_IN_FRESH_PROCESS(([]() -> std::string {
        const auto& recorder = testing::install_log_recorder();
        use_lavapipe();
        const testing::ScratchDir dir;
        ::setenv("VELUNOR_CONFIGS",
                 dir.write("configs.toml",
                           "[gpu]\nsgp4_work_items = 0\nxp_work_items = 0\nintegrator_work_items = "
                           "616\n")
                     .c_str(),
                 1);
        const GpuContext* context = gpu_context();
        if (context == nullptr || !context->has_f64) return "lavapipe with 64-bit floats was not opened";

        const auto sets = station_sets();
        constexpr std::size_t kObserved = 14;
        if (sets.size() < kObserved) return fmt::format("only {} distinct station sets", sets.size());
        Constellation constellation = Constellation::new_unnamed();
        Constellation truth = Constellation::new_unnamed();
        for (std::size_t k = 0; k < kObserved; ++k) {
            const auto& [name, tle] = sets[k];
            truth.add_satellite(name, bodies::Satellite::from_tle(tle));
            // The last three are observed but not catalogued: their observations are orphans.
            if (k < kObserved - 3) constellation.add_satellite(name, bodies::Satellite::from_tle(tle));
        }
        for (Constellation* c : {&constellation, &truth}) {
            auto cached = c->cache_ephemeris(at_minutes(0), at_minutes(20), time::TimeSpan::from_seconds(60.0),
                                             core::ReferenceFrame::TEME, false, Device::CPU);
            if (!cached) return "caching failed: " + cached.error().display();
        }

        // Two epochs; an optical site (angles, a few arcseconds off, one observation a degree off)
        // and a radar (ranges off by 0 to 36 km, rates by up to 0.8 m/s): all three confidences, and
        // members on the edge of the radar's field of view.
        std::vector<Observation> observations;
        for (const int minutes : {5, 12}) {
            const ModifiedJulianDate epoch = at_minutes(minutes);
            const CartesianState optical = site(0.3, 0.7, epoch, minutes);
            const CartesianState radar = site(-1.2, 0.2, epoch, minutes);
            for (std::size_t k = 0; k < kObserved; ++k) {
                const auto& [name, tle] = sets[k];
                const auto state = truth.satellites.at(name).ephemeris->get_state_at_epoch(epoch);
                const double arcsec = 4.8e-6 * static_cast<double>(1 + k % 5);
                const double off = k == 4 ? 0.0175 : arcsec;
                observations.push_back(
                    measure(fmt::format("{}@opt{}", name, minutes), "opt", optical, *state, off, false, 0.0, 0.0));
                const double range_offset = 4.0 * static_cast<double>(k % 4) * static_cast<double>(k % 4);
                const double rate_offset = 1.3e-4 * static_cast<double>(k % 7) * (k % 2 == 0 ? 1.0 : -1.0);
                observations.push_back(measure(fmt::format("{}@rad{}", name, minutes), "rad", radar, *state, 0.0, true,
                                               range_offset, rate_offset));
            }
        }
        const auto collections = estimation::observation_collection::get_list(observations);
        if (collections.size() != 4) return fmt::format("{} collections", collections.size());

        const auto cpu = bodies::constellation::association_reports(constellation, collections, Device::CPU);
        const auto gpu = bodies::constellation::association_reports(constellation, collections, Device::GPU);
        if (!cpu) return "CPU: " + cpu.error();
        if (!gpu) return "GPU: " + gpu.error();
        std::string failures;
        if (digest(*gpu) != digest(*cpu)) failures += "GPU reports:\n" + digest(*gpu) + "CPU reports:\n" + digest(*cpu);
        // 56 observations × 11 members: the threshold itself.
        const auto automatic = bodies::constellation::association_reports(constellation, collections, Device::Auto);
        if (!automatic || digest(*automatic) != digest(*cpu)) failures += "Auto differs from the CPU\n";
        const auto small =
            bodies::constellation::association_reports(constellation, std::span(collections).first(3), Device::Auto);
        if (!small) return "Auto below the threshold: " + small.error();
        std::vector<std::string> roads;
        for (const std::string& line : recorder.records()) {
            if (line.starts_with("INFO velunor::bodies::constellation: Generated")) {
                roads.push_back(line.find(" on GPU in ") != std::string::npos ? "GPU" : "CPU");
            }
        }
        if (roads != std::vector<std::string>{"CPU", "GPU", "GPU", "CPU"}) {
            failures += "roads: " + fmt::format("{}", fmt::join(roads, " ")) + "\n";
        }
        // The scene exercises every grade and leaves orphans.
        std::size_t orphans = 0, medium = 0, low = 0;
        for (const auto& r : *cpu) {
            orphans += r.orphan_observations.size();
            for (const auto& a : r.associations) {
                medium += a.confidence == estimation::AssociationConfidence::Medium ? 1 : 0;
                low += a.confidence == estimation::AssociationConfidence::Low ? 1 : 0;
            }
        }
        if (orphans < 6 || medium == 0 || low == 0) {
            failures += fmt::format("scene too easy: {} orphans, {} medium, {} low\n", orphans, medium, low);
        }
        return failures;
    }));
}

TEST(GpuAssociationTest, LavapipeRetriesAFullCandidateBuffer) {
    REQUIRE_LAVAPIPE();
    EXPECT_IN_FRESH_PROCESS(([]() -> std::string {
        const auto& recorder = testing::install_log_recorder();
        use_lavapipe();
        const GpuContext* context = gpu_context();
        if (context == nullptr || !context->has_f64) return "lavapipe with 64-bit floats was not opened";
        // 10 range observations × 1,000 members at the measured range: every pair passes at High.
        AssociationGpuInput input;
        input.n_observations = 10;
        input.n_sats = 1000;
        input.collection_data = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, -2.0};
        for (std::uint32_t o = 0; o < 10; ++o) {
            input.observation_meta.push_back({0, o, kMaskRange | kMaskObserverVelocity, 0});
            std::vector<double> record(kObservationStride, 0.0);
            record[17] = 7000.0;
            input.observation_data.insert(input.observation_data.end(), record.begin(), record.end());
        }
        for (std::size_t s = 0; s < 1000; ++s) {
            input.state_data.insert(input.state_data.end(), {7000.0, 0.0, 0.0, 0.0, 7.5, 0.0});
            input.state_valid.push_back(1);
        }
        input.thresholds = {5, 50, 500, 1e-4, 1e-3, 1e-2, 1e-8, 1e-7, 1e-6, 0.5, 5, 50};
        const auto scored = score_association_pairs(*context, input);
        if (!scored) return "scoring failed: " + scored.error();
        std::vector<char> seen(10000, 0);
        for (const AssociationCandidate& c : *scored) {
            if (c.confidence != estimation::AssociationConfidence::High || c.score != 0.0)
                return "a candidate is not High at 0";
            seen[c.observation * 1000 + c.satellite] = 1;
        }
        if (std::count(seen.begin(), seen.end(), 1) != 10000) return fmt::format("{} candidates", scored->size());
        std::vector<std::string> warnings;
        for (const std::string& line : recorder.records()) {
            if (line.starts_with("WARN velunor::gpu::association")) warnings.push_back(line);
        }
        return testing::compare_records(warnings, {"WARN velunor::gpu::association: GPU association candidate buffer "
                                                   "overflow, retrying with max_results=8192",
                                                   "WARN velunor::gpu::association: GPU association candidate buffer "
                                                   "overflow, retrying with max_results=10000"});
    }));
}

}  // namespace test_gpu_association
}  // namespace
}  // namespace velunor::gpu::association
#undef REQUIRE_LAVAPIPE
