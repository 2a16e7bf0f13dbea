// Batch SGP4 on the GPU: the packed constants, the dispatch fold and the blocks that fit the
// device's limits (no device needed); then, on Mesa's lavapipe, the double-single kernels against
// python-sgp4 (mode 'a', tests/data/batch_sgp4) and the CPU batch on the 2013 catalogue sample, in
// TEME and rotated on the device into ITRF, PEF and J2000, and the device choice of Auto.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "elements/tle/tle.hpp"
#include "frames_fixtures.hpp"
#include "fresh_process.hpp"
#include "gpu/ds_host.hpp"
#include "gpu/frame_precompute.hpp"
#include "gpu/gpu.hpp"
#include "gpu/gpu_call.hpp"
#include "gpu/pipeline_cache.hpp"
#include "gpu/shader_texts.hpp"
#include "gpu/sgp4_gpu.hpp"
#include "propagation/batch_sgp4/batch_sgp4_set.hpp"
#include "propagation/batch_sgp4/gpu_path.hpp"
#include "propagation/sgp4/sgp4.hpp"
#include "scratch_dir.hpp"

namespace velunor::propagation {
namespace {
namespace test_gpu_sgp4 {

using elements::CartesianState;
using elements::Ephemeris;
using time::ModifiedJulianDate;
using time::TimeSpan;
using time::TimeSystem;
using Frame = core::ReferenceFrame;
using Device = gpu::DevicePreference;

constexpr const char* kLavapipe = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";

#define REQUIRE_LAVAPIPE()                  \
    if (!std::filesystem::exists(kLavapipe)) GTEST_SKIP() << "Mesa's lavapipe is not installed"

void use_lavapipe() {
    ::setenv("VK_ICD_FILENAMES", kLavapipe, 1);
    ::unsetenv("VELUNOR_GPU_ADAPTER");
    ::setenv("VELUNOR_GPU_ALLOW_SOFTWARE", "1", 1);
}

// ---- fixtures: the catalogue sample and python-sgp4's states (see test_batch_sgp4.cpp) ---------

std::vector<std::pair<std::string, std::string>> read_two_lines(const char* path) {
    std::istringstream in(testing::read_file(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    std::vector<std::pair<std::string, std::string>> sets;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].starts_with("1 ") || !lines[i + 1].starts_with("2 ")) continue;
        sets.emplace_back(lines[i].substr(0, 69), lines[i + 1].substr(0, 69));
        ++i;
    }
    return sets;
}

struct Catalog {
    std::vector<std::string> ids;
    std::vector<SGP4> propagators;
    std::vector<std::size_t> source;

    [[nodiscard]] std::vector<BatchSGP4Member> members() const {
        std::vector<BatchSGP4Member> out;
        for (std::size_t i = 0; i < ids.size(); ++i) out.push_back({ids[i], &propagators[i]});
        return out;
    }
};

const Catalog& sample() {
    static const Catalog catalog = [] {
        Catalog c;
        const auto sets = read_two_lines(VELUNOR_TEST_DATA_DIR "batch_sgp4/sets.tle");
        for (std::size_t k = 0; k < sets.size(); ++k) {
            auto tle = elements::TLE::from_lines(sets[k].first, sets[k].second);
            if (!tle) continue;
            auto sgp4 = SGP4::create(*tle);
            if (!sgp4) continue;
            c.ids.push_back(sets[k].first.substr(2, 5));
            c.propagators.push_back(std::move(*sgp4));
            c.source.push_back(k);
        }
        return c;
    }();
    return catalog;
}

// Per set: one row per grid epoch, the state or an error code.
struct Row {
    std::array<double, 6> rv{};
    int error = 0;
};
std::vector<std::vector<Row>> read_reference() {
    std::istringstream in(testing::read_file(VELUNOR_TEST_DATA_DIR "batch_sgp4/reference.out"));
    std::vector<std::vector<Row>> sets;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        if (line.find("xx") != std::string::npos) {
            sets.emplace_back();
            continue;
        }
        std::istringstream fields(line);
        double index = 0;
        std::string word;
        fields >> index >> word;
        Row row;
        if (word == "error") {
            fields >> row.error;
        } else {
            row.rv[0] = std::stod(word);
            for (int k = 1; k < 6; ++k) fields >> row.rv[k];
        }
        sets.back().push_back(row);
    }
    return sets;
}

// The grid of the reference: 2013-10-08 to 2013-10-30 UTC every 3 d 1 h 7 min.
const ModifiedJulianDate kStart{56573, 0, TimeSystem::UTC};
const ModifiedJulianDate kEnd{56595, 0, TimeSystem::UTC};
const TimeSpan kStep{3, (3600 + 420) * 1'000'000'000LL};

const Ephemeris* ephemeris_of(const BatchSGP4Result& r) { return std::get_if<Ephemeris>(&r.outcome); }
const CoreError* error_of(const BatchSGP4Result& r) { return std::get_if<CoreError>(&r.outcome); }

double norm(const std::array<double, 3>& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Within the double-single bound: 1e-6 of the radius in position, 1e-6 of the speed in velocity.
std::string near_state(const std::array<double, 6>& actual, const std::array<double, 6>& expected) {
    const double radius = norm({expected[0], expected[1], expected[2]});
    const double speed = norm({expected[3], expected[4], expected[5]});
    for (int k = 0; k < 3; ++k) {
        const double dp = std::fabs(actual[k] - expected[k]);
        const double dv = std::fabs(actual[3 + k] - expected[3 + k]);
        if (!(dp <= 1e-6 * radius) || !(dv <= 1e-6 * speed)) {
            std::ostringstream out;
            out << "component " << k << ": " << dp << " km of " << radius << ", " << dv << " km/s of " << speed;
            return out.str();
        }
    }
    return "";
}

std::array<double, 6> rv_of(const CartesianState& s) {
    return {s.position.inner[0], s.position.inner[1], s.position.inner[2],
            s.velocity->inner[0], s.velocity->inner[1], s.velocity->inner[2]};
}

// ---- host side --------------------------------------------------------------------------------

TEST(GpuSgp4Host, PackedConstantsAreFieldMajorPairsInKernelOrder) {
    const BatchSGP4 batch = BatchSGP4::create(sample().members());
    ASSERT_GE(batch.nonresonant_count, 3u);
    const SGP4ColumnSet near = SGP4ColumnSet::build(std::span(batch.near_earth).first(3));
    const SGP4ColumnSet deep = SGP4ColumnSet::build(std::span(batch.deep_space).first(3));
    const std::vector<float> packed_near = near.pack_gpu_constants(false);
    const std::vector<float> packed_deep = deep.pack_gpu_constants(true);
    ASSERT_EQ(packed_near.size(), 2u * 36 * 3);
    ASSERT_EQ(packed_deep.size(), 2u * 72 * 3);
    const auto pair_at = [](const std::vector<float>& packed, std::size_t field, std::size_t member) {
        return std::pair{packed[2 * (field * 3 + member)], packed[2 * (field * 3 + member) + 1]};
    };
    const auto split = [](double v) { return std::pair{gpu::ds_split(v).hi, gpu::ds_split(v).lo}; };
    struct Field {
        std::size_t index;
        const std::vector<double>* near_column;
        const std::vector<double>* deep_column;
    };
    const Field fields[] = {{4, &near.ecco, &deep.ecco},          {26, &near.radiusearthkm, &deep.radiusearthkm},
                            {27, &near.xke, &deep.xke},           {29, &near.j3oj2, &deep.j3oj2},
                            {30, &near.aycof, &deep.aycof},       {34, &near.x7thm1, &deep.x7thm1},
                            {41, nullptr, &deep.zmos},            {42, nullptr, &deep.zmol},
                            {71, nullptr, &deep.plo}};
    for (const Field& f : fields) {
        for (std::size_t s = 0; s < 3; ++s) {
            if (f.near_column) {
                EXPECT_EQ(pair_at(packed_near, f.index, s), split((*f.near_column)[s])) << f.index;
            }
            EXPECT_EQ(pair_at(packed_deep, f.index, s), split((*f.deep_column)[s])) << f.index;
        }
    }
    for (std::size_t s = 0; s < 3; ++s) {
        EXPECT_EQ(pair_at(packed_near, 35, s), split(static_cast<double>(near.isimp[s])));
    }
    // The deep-space array begins with the whole near-Earth array of the same members.
    const std::vector<float> deep_as_near = deep.pack_gpu_constants(false);
    EXPECT_TRUE(std::equal(deep_as_near.begin(), deep_as_near.end(), packed_deep.begin()));
    EXPECT_TRUE(SGP4ColumnSet::build({}).pack_gpu_constants(true).empty());
}

TEST(GpuSgp4Host, DispatchFoldKeepsRowsWithinTheGroupLimit) {
    struct Case {
        std::uint64_t items;
        std::uint32_t x, y, width;
    };
    const Case cases[] = {{0, 1, 1, 256},
                          {1, 1, 1, 256},
                          {100'000, 391, 1, 100'096},
                          {65'535ULL * 256 + 1, 65'535, 2, 16'776'960},
                          {20'000'000, 65'535, 2, 16'776'960}};
    for (const Case& c : cases) {
        const auto fold = gpu::sgp4_gpu::fold_dispatch_2d(c.items);
        EXPECT_EQ(fold.groups_x, c.x) << c.items;
        EXPECT_EQ(fold.groups_y, c.y) << c.items;
        EXPECT_EQ(fold.dispatch_width, c.width) << c.items;
        EXPECT_GE(std::uint64_t{fold.dispatch_width} * fold.groups_y, c.items);
    }
}

// Both kernels compile the shared text once, in place of their marker line, after the
// double-single library; the shader-source hash covers the shared file.
TEST(GpuSgp4Host, KernelSourcesSpliceTheSharedPart) {
    using gpu::sgp4_gpu::Kernel;
    for (const Kernel kernel : {Kernel::NearEarth, Kernel::DeepSpace}) {
        const std::string text = gpu::sgp4_gpu::kernel_source(kernel);
        EXPECT_EQ(text.rfind(gpu::shaders::kDsMath, 0), 0U);
        EXPECT_EQ(text.find(gpu::sgp4_gpu::kCommonMarker), std::string::npos);
        const std::string_view common = gpu::shaders::kSgp4CommonDs.substr(0, gpu::shaders::kSgp4CommonDs.size() - 1);
        const std::size_t at = text.find(common);
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(text.find("fn finish_state(", at + common.size()), std::string::npos);
        EXPECT_NE(text.find(kernel == Kernel::NearEarth ? "fn sgp4_nearearth(" : "fn sgp4_deepspace("),
                  std::string::npos);
    }
    const auto sources = gpu::shader_sources();
    EXPECT_TRUE(std::any_of(sources.begin(), sources.end(), [](const gpu::ShaderSource& source) {
        return source.name == "sgp4_common_ds.wgsl" && source.text == gpu::shaders::kSgp4CommonDs;
    }));
}

// Every buffer of a block fits the limit (lavapipe's 128 MiB binds 2.8 million work items of
// 48 bytes; a catalogue over days of epochs needs many blocks), and blocks never go below one
// satellite by one epoch.
TEST(GpuSgp4Host, BlocksFitTheBindingLimit) {
    struct Case {
        std::size_t fields, sats, epochs;
        std::uint64_t limit;
    };
    const Case cases[] = {{36, 2'000, 480, 128ULL << 20}, {72, 2'000, 480, 128ULL << 20},
                          {36, 30'000, 2'000, 128ULL << 20}, {72, 1'000'000, 3, 128ULL << 20},
                          {72, 5, 1'000'000, 4096},        {36, 1, 1, 16}};
    for (const Case& c : cases) {
        const auto shape = gpu::sgp4_gpu::block_shape(c.fields, c.sats, c.epochs, c.limit);
        ASSERT_GE(shape.sats, 1u);
        ASSERT_GE(shape.epochs, 1u);
        EXPECT_LE(shape.sats, c.sats);
        EXPECT_LE(shape.epochs, c.epochs);
        const std::uint64_t items = std::uint64_t{shape.sats} * shape.epochs;
        EXPECT_LT(items, std::uint64_t{1} << 32);
        if (c.limit >= 48 * 8 * c.fields) {
            EXPECT_LE(8 * c.fields * shape.sats, c.limit) << c.sats;
            EXPECT_LE(48 * items, c.limit) << c.sats;
            EXPECT_LE(96 * shape.epochs, c.limit) << c.sats;
        }
    }
    // Without a limit that binds, one block.
    const auto whole = gpu::sgp4_gpu::block_shape(36, 2'000, 480, 1ULL << 40);
    EXPECT_EQ(whole.sats, 2'000u);
    EXPECT_EQ(whole.epochs, 480u);
}

// ---- on the device ------------------------------------------------------------------------------

// The sample in TEME with the GPU: every near-Earth and non-resonant deep-space set within the
// double-single bound of python-sgp4 and of the CPU batch at every epoch, failing where python-sgp4
// fails with the CPU batch's text for python-sgp4's first code (a decay among them); resonant sets
// are left to the CPU and marked. Split into blocks of one satellite the results are the same bits.
std::string teme_against_python_and_cpu() {
    use_lavapipe();
    if (gpu::gpu_context() == nullptr) return "no GPU context on lavapipe";
    const Catalog& catalog = sample();
    const auto reference = read_reference();
    const BatchSGP4 batch = BatchSGP4::create(catalog.members());
    const auto gpu_results = batch.propagate(kStart, kEnd, kStep, Device::GPU, Frame::TEME);
    const auto cpu_results = batch.propagate(kStart, kEnd, kStep, Device::CPU, Frame::TEME);
    std::vector<char> resonant(catalog.ids.size(), 0);
    for (std::size_t k = batch.nonresonant_count; k < batch.deep_space.size(); ++k) {
        resonant[batch.deep_space_indices[k]] = 1;
    }
    std::vector<char> deep(catalog.ids.size(), 0);
    for (const std::uint64_t i : batch.deep_space_indices) deep[i] = 1;
    std::size_t compared_near = 0, compared_deep = 0, failing = 0, decayed = 0;
    for (std::size_t m = 0; m < gpu_results.size(); ++m) {
        const std::string& id = catalog.ids[m];
        if (resonant[m]) {
            // No kernel takes the resonant members: they run on the CPU in the same call, with the
            // CPU's outcome.
            const Ephemeris* g = ephemeris_of(gpu_results[m]);
            const Ephemeris* c = ephemeris_of(cpu_results[m]);
            if ((g == nullptr) != (c == nullptr) || (g != nullptr && g->states != c->states)) {
                return "resonant " + id + " not run on the CPU";
            }
            continue;
        }
        const std::vector<Row>& rows = reference[catalog.source[m]];
        int first_code = 0;  // python-sgp4's code at the member's first failing epoch
        for (const Row& row : rows) {
            if (first_code == 0) first_code = row.error;
        }
        if (first_code != 0) {
            ++failing;
            decayed += first_code == 6 ? 1 : 0;
            // The GPU names the cause as the CPU path does: the message of that first code.
            const CoreError* e = error_of(gpu_results[m]);
            const CoreError* c = error_of(cpu_results[m]);
            if (e == nullptr || c == nullptr || e->kind() != CoreErrorKind::InvalidSGP4State || e->kind() != c->kind()) {
                return "failing " + id + " not failed by the GPU as by the CPU";
            }
            if (e->display() != c->display() || e->display() != sgp4_code_message(first_code)) {
                return "failing " + id + ": the GPU says '" + e->display() + "', the CPU '" + c->display() +
                       "', python-sgp4 code " + std::to_string(first_code);
            }
            continue;
        }
        const Ephemeris* g = ephemeris_of(gpu_results[m]);
        const Ephemeris* c = ephemeris_of(cpu_results[m]);
        if (g == nullptr) return id + ": " + error_of(gpu_results[m])->display();
        if (c == nullptr || g->states.size() != rows.size() || c->states.size() != rows.size()) return id + ": sizes";
        for (std::size_t j = 0; j < rows.size(); ++j) {
            if (g->states[j].epoch != c->states[j].epoch || g->states[j].reference_frame != Frame::TEME) {
                return id + ": epoch or frame";
            }
            if (auto d = near_state(rv_of(g->states[j]), rows[j].rv); !d.empty()) return id + " vs python: " + d;
            if (auto d = near_state(rv_of(g->states[j]), rv_of(c->states[j])); !d.empty()) return id + " vs CPU: " + d;
        }
        ++(deep[m] ? compared_deep : compared_near);
    }
    if (compared_near < 100 || compared_deep < 5 || failing < 2 || decayed < 1) {
        return "too few sets compared: " + std::to_string(compared_near) + " near-Earth, " +
               std::to_string(compared_deep) + " deep-space, " + std::to_string(failing) + " failing (" +
               std::to_string(decayed) + " decayed)";
    }

    // Blocks bound to 200 bytes: one satellite by two epochs, then by one (slices of the rotation
    // table), the same bits.
    if (!testing::load_fixture_tables()) return "fixture tables";
    const ModifiedJulianDate covered{57740, 0, TimeSystem::UTC};
    const std::vector<ModifiedJulianDate> grid{covered, covered + TimeSpan{0, 3'600'000'000'000},
                                               covered + TimeSpan{1, 0}};
    for (const bool deep_subset : {false, true}) {
        std::vector<std::optional<CoreError>> errors_whole(catalog.ids.size()), errors_split(catalog.ids.size());
        std::vector<std::optional<Ephemeris>> whole(catalog.ids.size()), split(catalog.ids.size());
        if (!propagate_gpu_subset(batch, deep_subset, grid, Frame::ITRF, errors_whole, whole) ||
            !propagate_gpu_subset(batch, deep_subset, grid, Frame::ITRF, errors_split, split, 200)) {
            return "a subset was not run";
        }
        for (std::size_t m = 0; m < whole.size(); ++m) {
            if (errors_whole[m].has_value() != errors_split[m].has_value()) return "split changes an outcome";
            if (whole[m].has_value() != split[m].has_value()) return "split changes an outcome";
            if (!whole[m]) continue;
            for (std::size_t j = 0; j < grid.size(); ++j) {
                if (rv_of(whole[m]->states[j]) != rv_of(split[m]->states[j])) return "split changes the bits";
            }
        }
    }
    return "";
}

TEST(GpuSgp4Device, TemeMatchesPythonSgp4AndTheCpuBatch) {
    REQUIRE_LAVAPIPE();
    EXPECT_IN_FRESH_PROCESS(teme_against_python_and_cpu);
}

// ITRF, PEF and J2000 rotated on the device agree with the CPU batch's rotations within the bound
// (for the orbits that exist: the sample's sets run three years past their epochs, and a few of
// them give the absurd radii of 1e19 km that both propagators still deliver past a decay); GCRS (no device rotation) leaves the subsets to the CPU under Auto and marks them under GPU.
std::string frames_against_cpu() {
    use_lavapipe();
    if (!testing::load_fixture_tables()) return "fixture tables";
    if (gpu::gpu_context() == nullptr) return "no GPU context on lavapipe";
    const BatchSGP4 batch = BatchSGP4::create(sample().members());
    const ModifiedJulianDate start{57740, 0, TimeSystem::UTC};
    const ModifiedJulianDate end{57741, 0, TimeSystem::UTC};
    const TimeSpan step{0, 10'800'000'000'000};
    for (const Frame frame : {Frame::ITRF, Frame::PEF, Frame::J2000}) {
        const auto gpu_results = batch.propagate(start, end, step, Device::GPU, frame);
        const auto cpu_results = batch.propagate(start, end, step, Device::CPU, frame);
        std::size_t compared = 0;
        for (std::size_t m = 0; m < gpu_results.size(); ++m) {
            const Ephemeris* g = ephemeris_of(gpu_results[m]);
            const Ephemeris* c = ephemeris_of(cpu_results[m]);
            if (g == nullptr || c == nullptr) continue;
            const auto absurd = [](const CartesianState& state) { return norm(state.position.inner) > 1e6; };
            if (std::any_of(c->states.begin(), c->states.end(), absurd)) continue;
            for (std::size_t j = 0; j < c->states.size(); ++j) {
                if (g->states[j].reference_frame != frame) return "frame not set";
                if (auto d = near_state(rv_of(g->states[j]), rv_of(c->states[j])); !d.empty()) {
                    return std::string(core::variant_name(frame)) + " " + sample().ids[m] + ": " + d;
                }
            }
            ++compared;
        }
        if (compared < 50) return "too few compared in " + std::string(core::variant_name(frame));
    }
    // GCRS has no rotation on the device: the GPU request runs every member on the CPU instead.
    const auto gcrs_gpu = batch.propagate(start, end, step, Device::GPU, Frame::GCRS);
    const auto gcrs_cpu = batch.propagate(start, end, step, Device::CPU, Frame::GCRS);
    for (std::size_t m = 0; m < gcrs_gpu.size(); ++m) {
        const Ephemeris* g = ephemeris_of(gcrs_gpu[m]);
        const Ephemeris* c = ephemeris_of(gcrs_cpu[m]);
        if ((g == nullptr) != (c == nullptr) || (g != nullptr && g->states != c->states)) {
            return "GCRS " + sample().ids[m] + " not run on the CPU";
        }
    }
    return "";
}

TEST(GpuSgp4Device, FramesRotatedOnTheDeviceMatchTheCpuBatch) {
    REQUIRE_LAVAPIPE();
    EXPECT_IN_FRESH_PROCESS(frames_against_cpu);
}

// Auto takes the GPU from the configured sgp4_work_items on, per subset: below it the states are
// the CPU batch's bits, at it the near-Earth subset carries the device's (which differ from the
// CPU's in the last bits).
std::string auto_threshold() {
    use_lavapipe();
    const testing::ScratchDir dir;
    const BatchSGP4 batch = BatchSGP4::create(sample().members());
    const std::size_t epochs = 9;
    const std::uint64_t near_items = batch.near_earth.size() * epochs;
    const auto run_with = [&](std::uint64_t threshold) {
        ::setenv("VELUNOR_CONFIGS",
                 dir.write("configs.toml", "[gpu]\nsgp4_work_items = " + std::to_string(threshold) +
                                               "\nxp_work_items = 0\n")
                     .c_str(),
                 1);
        return batch.propagate(kStart, kEnd, kStep, Device::Auto, Frame::TEME);
    };
    const auto cpu = batch.propagate(kStart, kEnd, kStep, Device::CPU, Frame::TEME);
    // The configuration is read once per process: the threshold sits just above the near-Earth
    // subset, then a second process would be needed to lower it, so one threshold answers both:
    // near-Earth (at it) on the GPU, the smaller deep-space prefix (below it) on the CPU.
    const auto mixed = run_with(near_items);
    std::size_t near_differs = 0;
    for (std::size_t k = 0; k < batch.near_earth.size(); ++k) {
        const std::size_t m = batch.near_earth_indices[k];
        const Ephemeris* a = ephemeris_of(mixed[m]);
        const Ephemeris* b = ephemeris_of(cpu[m]);
        if ((a == nullptr) != (b == nullptr)) return "near-Earth outcome differs";
        if (a == nullptr) continue;
        for (std::size_t j = 0; j < epochs; ++j) {
            if (!near_state(rv_of(a->states[j]), rv_of(b->states[j])).empty()) return "near-Earth beyond the bound";
            if (rv_of(a->states[j]) != rv_of(b->states[j])) ++near_differs;
        }
    }
    if (near_differs == 0) return "the near-Earth subset at the threshold did not run on the GPU";
    for (const std::uint64_t m : batch.deep_space_indices) {
        const Ephemeris* a = ephemeris_of(mixed[m]);
        const Ephemeris* b = ephemeris_of(cpu[m]);
        if ((a == nullptr) != (b == nullptr)) return "deep-space outcome differs";
        if (a == nullptr) continue;
        for (std::size_t j = 0; j < epochs; ++j) {
            if (rv_of(a->states[j]) != rv_of(b->states[j])) return "the deep-space subset below the threshold left the CPU";
        }
    }
    return "";
}

TEST(GpuSgp4Device, AutoTakesTheGpuFromTheThreshold) {
    REQUIRE_LAVAPIPE();
    EXPECT_IN_FRESH_PROCESS(auto_threshold);
}

// Without an adapter (software adapters not admitted) Auto at any size runs on the CPU.
std::string auto_without_gpu() {
    ::setenv("VK_ICD_FILENAMES", kLavapipe, 1);
    ::unsetenv("VELUNOR_GPU_ALLOW_SOFTWARE");
    const testing::ScratchDir dir;
    ::setenv("VELUNOR_CONFIGS", dir.write("configs.toml", "[gpu]\nsgp4_work_items = 1\nxp_work_items = 0\n").c_str(), 1);
    if (gpu::gpu_context() != nullptr) return "";  // a real GPU: nothing to check here
    const BatchSGP4 batch = BatchSGP4::create(sample().members());
    const auto automatic = batch.propagate(kStart, kEnd, kStep, Device::Auto, Frame::TEME);
    const auto cpu = batch.propagate(kStart, kEnd, kStep, Device::CPU, Frame::TEME);
    for (std::size_t m = 0; m < cpu.size(); ++m) {
        const Ephemeris* a = ephemeris_of(automatic[m]);
        const Ephemeris* b = ephemeris_of(cpu[m]);
        if ((a == nullptr) != (b == nullptr)) return "outcome differs";
        if (a != nullptr && a->states.back().position.inner != b->states.back().position.inner) return "not the CPU";
    }
    return "";
}

TEST(GpuSgp4Device, AutoWithoutAnAdapterRunsOnTheCpu) {
    REQUIRE_LAVAPIPE();
    EXPECT_IN_FRESH_PROCESS(auto_without_gpu);
}

// The kernels' bind group layouts are given, not derived from the shader: a shader that writes a
// binding the layout makes read-only does not build, and one that matches runs with its uniform.
std::string explicit_layout() {
    use_lavapipe();
    const gpu::GpuContext* context = gpu::gpu_context();
    if (context == nullptr) return "no context on lavapipe";
    constexpr std::array layout{gpu::BindingKind::ReadOnlyStorage, gpu::BindingKind::Storage,
                                gpu::BindingKind::Uniform};
    const std::string body = R"(
struct Scale { factor: f32, pad0: f32, pad1: f32, pad2: f32, }
@group(0) @binding(1) var<storage, read_write> result: array<f32>;
@group(0) @binding(2) var<uniform> scale: Scale;
@compute @workgroup_size(4)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) { result[gid.x] = values[gid.x] * scale.factor; }
)";
    const std::string writes_input =
        "@group(0) @binding(0) var<storage, read_write> values: array<f32>;" + body;
    if (gpu::ComputeProgram::build(*context, writes_input, "main", "layout_check", layout)) {
        return "a shader writing a read-only binding was built";
    }
    const std::string matching = "@group(0) @binding(0) var<storage, read> values: array<f32>;" + body;
    auto program = gpu::ComputeProgram::build(*context, matching, "main", "layout_check", layout);
    if (!program) return program.error();
    const std::array<float, 4> values{1.0F, 2.0F, 3.0F, 4.0F};
    const std::array<float, 4> factor{2.5F, 0.0F, 0.0F, 0.0F};
    const std::array<gpu::CallBuffer, 3> buffers{{
        {std::as_bytes(std::span<const float>(values)), 0, false, false},
        {{}, 16, true, false},
        {std::as_bytes(std::span<const float>(factor)), 0, false, true},
    }};
    const gpu::ComputePassSpec pass{&*program, {0, 1, 2}, {1, 1, 1}};
    auto read = gpu::run_passes(*context, buffers, std::span<const gpu::ComputePassSpec>(&pass, 1), "layout_check");
    if (!read) return read.error();
    std::array<float, 4> result{};
    std::memcpy(result.data(), (*read)[0].data(), sizeof result);
    if (result != std::array<float, 4>{2.5F, 5.0F, 7.5F, 10.0F}) return "wrong results";
    return "";
}

TEST(GpuSgp4Device, PipelinesUseTheirExplicitBindGroupLayouts) {
    REQUIRE_LAVAPIPE();
    EXPECT_IN_FRESH_PROCESS(explicit_layout);
}

}  // namespace test_gpu_sgp4
}  // namespace
}  // namespace velunor::propagation
#undef REQUIRE_LAVAPIPE
