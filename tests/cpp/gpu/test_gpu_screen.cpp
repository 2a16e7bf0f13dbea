// The conjunction-screen kernels on Mesa's lavapipe (admitted with VELUNOR_GPU_ALLOW_SOFTWARE) on
// synthetic knots whose closest approaches are known exactly: the tile numbering at the tile
// boundaries, the radius pruning at its edge, the refinement inside an interval, and the result
// buffer's growth and splitting. Each check runs in a process of its own, since the GPU context is
// built once per process from the environment of its first use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "fresh_process.hpp"
#include "gpu/gpu.hpp"
#include "gpu/screen_gpu.hpp"

namespace velunor::gpu::screen {
namespace {
namespace test_gpu_screen {

constexpr const char* kLavapipe = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";

#define REQUIRE_LAVAPIPE() \
    if (!std::filesystem::exists(kLavapipe)) GTEST_SKIP() << "Mesa's lavapipe is not installed"

const GpuContext* lavapipe() {
    ::setenv("VK_ICD_FILENAMES", kLavapipe, 1);
    ::unsetenv("VELUNOR_GPU_ADAPTER");
    ::setenv("VELUNOR_GPU_ALLOW_SOFTWARE", "1", 1);
    return gpu_context();
}

// Knot-major knots of satellites moving in straight lines: satellite s at position p[s] + v[s] t.
struct Scene {
    std::uint32_t n_sats = 0;
    std::uint32_t n_knots = 2;
    double step = 60.0;
    std::vector<std::array<float, 3>> p, v;
    std::vector<float> bounds;

    explicit Scene(std::uint32_t n, std::uint32_t knots = 2) : n_sats(n), n_knots(knots), p(n), v(n) {
        // Every satellite alone, 100 km from its neighbours on a line, at rest.
        for (std::uint32_t s = 0; s < n; ++s) p[s] = {100.0F * static_cast<float>(s), 0.0F, 0.0F};
        for (std::uint32_t s = 0; s < n; ++s) bounds.insert(bounds.end(), {0.0F, kUnboundedRadius});
    }
    // Puts satellite j 1 km beside satellite i.
    void near(std::uint32_t i, std::uint32_t j) { p[j] = {p[i][0], 1.0F, 0.0F}; }

    std::vector<float> knots() const {
        std::vector<float> out(std::size_t{n_sats} * n_knots * 6);
        for (std::uint32_t k = 0; k < n_knots; ++k) {
            const float t = static_cast<float>(k * step);
            for (std::uint32_t s = 0; s < n_sats; ++s) {
                float* at = out.data() + (std::size_t{k} * n_sats + s) * 6;
                for (int c = 0; c < 3; ++c) {
                    at[c] = p[s][c] + v[s][c] * t;
                    at[3 + c] = v[s][c];
                }
            }
        }
        return out;
    }
};

using Row = std::tuple<std::uint32_t, std::uint32_t, float, float>;

std::vector<Row> sorted(const std::vector<GpuCloseApproach>& records) {
    std::vector<Row> rows;
    for (const GpuCloseApproach& r : records) rows.emplace_back(r.sat_i, r.sat_j, r.tca_offset_seconds, r.min_dist);
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::string describe(const std::vector<Row>& rows) {
    std::string text;
    for (const auto& [i, j, t, d] : rows) text += fmt::format("({}, {}, {}, {}) ", i, j, t, d);
    return text;
}

TEST(GpuScreenTest, EveryPairOfEveryTilePairIsScreenedOnceWhateverTheRanges) {
    REQUIRE_LAVAPIPE();
    EXPECT_IN_FRESH_PROCESS(([]() -> std::string {
        const GpuContext* context = lavapipe();
        if (context == nullptr) return "lavapipe is not usable";
        // 514 satellites make two tiles, the second holding 512 and 513. Four close pairs lie in
        // tile pair (0,0), (3, 512) and (3, 513) in (0,1), and (512, 513) in (1,1), found only when
        // index 2 decodes to (1,1).
        Scene scene(514);
        for (const auto& [i, j] : {std::pair{0, 1}, {10, 11}, {510, 511}, {500, 509}, {30, 40}}) scene.near(i, j);
        scene.p[512] = {scene.p[3][0], 1.0F, 0.0F};
        scene.p[513] = {scene.p[3][0], 2.0F, 0.0F};
        // (500, 509) are screened at the pruning edge: r_min(509) = r_max(500) + threshold; the
        // shells of (30, 40) lie further apart: pruned.
        scene.bounds[2 * 500 + 1] = 7000.0F;
        scene.bounds[2 * 509] = 7002.0F;
        scene.bounds[2 * 30 + 1] = 7000.0F;
        scene.bounds[2 * 40] = 7002.5F;
        const std::vector<float> knots = scene.knots();
        const PairsRequest request{knots, scene.bounds, scene.step, 2.0, scene.n_sats, scene.n_knots};

        // At rest, each interval's refinement starts and ends at tau 0.5.
        std::vector<Row> expected{{0, 1, 30.0F, 1.0F},     {10, 11, 30.0F, 1.0F}, {510, 511, 30.0F, 1.0F},
                                  {500, 509, 30.0F, 1.0F}, {3, 512, 30.0F, 1.0F}, {3, 513, 30.0F, 2.0F},
                                  {512, 513, 30.0F, 1.0F}};
        std::sort(expected.begin(), expected.end());
        std::string failures;
        // The device's own cap, and a cap of 4 records: the seven records of [0, 3) overflow it, the
        // range splits into [0, 1) (four records: a count equal to the capacity fits) and [1, 3).
        for (const std::optional<std::uint32_t> cap :
             {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{4}}) {
            auto found = screen_all_pairs(*context, request, cap);
            if (!found) return found.error().text;
            const std::vector<Row> rows = sorted(*found);
            if (rows != expected) failures += fmt::format("cap {}: {}\n", cap.value_or(0), describe(rows));
        }
        // One tile pair holding more records than the cap cannot be finished on the device.
        auto over = screen_all_pairs(*context, request, 3);
        if (over || !over.error().over_cap) failures += "a tile pair over the cap must fail as over the cap\n";
        return failures;
    }));
}

TEST(GpuScreenTest, TheRefinedPointOrACloserKnotIsRecordedOncePerInterval) {
    REQUIRE_LAVAPIPE();
    EXPECT_IN_FRESH_PROCESS(([]() -> std::string {
        const GpuContext* context = lavapipe();
        if (context == nullptr) return "lavapipe is not usable";
        std::string failures;
        // Satellite 1 passes satellite 0 at 2 km/s with a miss distance of 3 km at t = 150 s, in
        // the third of four 60-s intervals; satellites 2 and 3 drift apart from 0.5 km at t = 0,
        // so the left knot of the first interval is the closest point (tau 0); satellites 4 and 5
        // stay 1.5 km apart throughout, one record per interval.
        Scene scene(6, 5);
        scene.p[1] = {-300.0F, 3.0F, 0.0F};
        scene.v[1] = {2.0F, 0.0F, 0.0F};
        scene.p[3] = {scene.p[2][0], 0.5F, 0.0F};
        scene.v[3] = {0.0F, 0.01F, 0.0F};
        scene.p[5] = {scene.p[4][0], 0.0F, 1.5F};
        const std::vector<float> knots = scene.knots();
        const PairsRequest request{knots, scene.bounds, scene.step, 4.0, scene.n_sats, scene.n_knots};
        auto found = screen_all_pairs(*context, request);
        if (!found) return found.error().text;
        const std::vector<Row> rows = sorted(*found);
        std::vector<Row> expected{
            {0, 1, 150.0F, 3.0F}, {2, 3, 0.0F, 0.5F}, {2, 3, 60.0F, 1.1F}, {2, 3, 120.0F, 1.7F}, {2, 3, 180.0F, 2.3F}};
        for (int k = 0; k < 4; ++k) expected.emplace_back(4, 5, 60.0F * static_cast<float>(k) + 30.0F, 1.5F);
        std::sort(expected.begin(), expected.end());
        if (rows.size() != expected.size()) return fmt::format("records {}", describe(rows));
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const auto& [i, j, t, d] = rows[r];
            const auto& [ei, ej, et, ed] = expected[r];
            if (i != ei || j != ej || std::abs(t - et) > 1e-3F || std::abs(d - ed) > 1e-4F) {
                failures += fmt::format("record {}: got {}\n", r, describe({rows[r]}));
            }
        }
        // A relative path that swings through the origin between two knots where it is opening
        // (dp . dv > 0 at both) and far from it: 1 km at its closest, found only from the hull of
        // the curve and the sampled restart.
        const std::vector<float> bent{0, 0, 0, 0, 0, 0, -5, -1, 0, -0.01F, 0, 0,
                                      0, 0, 0, 0, 0, 0, 5,  -1, 0, 0.01F,  0, 0};
        const std::vector<float> open{0.0F, kUnboundedRadius, 0.0F, kUnboundedRadius};
        auto swing = screen_all_pairs(*context, PairsRequest{bent, open, 60.0, 2.0, 2, 2});
        if (!swing) return swing.error().text;
        if (swing->size() != 1 || std::abs((*swing)[0].min_dist - 1.0F) > 1e-4F ||
            !((*swing)[0].tca_offset_seconds > 0.0F && (*swing)[0].tca_offset_seconds < 60.0F)) {
            failures += "bent path: " + describe(sorted(*swing)) + "\n";
        }
        return failures;
    }));
}

TEST(GpuScreenTest, OneAgainstManyCoversEveryMemberAndFailsOverTheCap) {
    REQUIRE_LAVAPIPE();
    EXPECT_IN_FRESH_PROCESS(([]() -> std::string {
        const GpuContext* context = lavapipe();
        if (context == nullptr) return "lavapipe is not usable";
        // 257 members (two workgroups): members 0 and 256 pass 1 km from the outside satellite,
        // whose distance range (none known) prunes nothing; member 7 would be close too but its
        // shell lies beyond the external range plus the threshold.
        Scene scene(257);
        const std::array<float, 3> outside{100.0F * 256.0F, 1.0F, 0.0F};
        scene.p[0] = {outside[0], 0.0F, 0.0F};
        scene.p[7] = {outside[0], 2.0F, 0.0F};
        scene.bounds[2 * 7] = 7002.5F;
        const std::vector<float> knots = scene.knots();
        std::vector<float> external;
        for (std::uint32_t k = 0; k < scene.n_knots; ++k) {
            external.insert(external.end(), {outside[0], outside[1], outside[2], 0.0F, 0.0F, 0.0F});
        }
        std::string failures;
        VsOneRequest request{knots,      external, scene.bounds, 0.0F,         kUnboundedRadius,
                             scene.step, 2.0,      scene.n_sats, scene.n_knots};
        auto found = screen_vs_one(*context, request);
        if (!found) return found.error().text;
        const std::vector<Row> all{{0, 0, 30.0F, 1.0F}, {7, 0, 30.0F, 1.0F}, {256, 0, 30.0F, 1.0F}};
        if (sorted(*found) != all) failures += "unbounded external: " + describe(sorted(*found)) + "\n";
        request.external_max_r = 7000.0F;  // member 7's r_min exceeds it by more than 2 km
        found = screen_vs_one(*context, request, 3);
        if (!found) return found.error().text;
        const std::vector<Row> pruned{{0, 0, 30.0F, 1.0F}, {256, 0, 30.0F, 1.0F}};
        if (sorted(*found) != pruned) failures += "bounded external: " + describe(sorted(*found)) + "\n";
        request.external_max_r = kUnboundedRadius;
        // Three records and a cap of three is no overflow; a cap of two cannot hold them.
        found = screen_vs_one(*context, request, 3);
        if (!found || found->size() != 3) failures += "three records fit a cap of three\n";
        auto over = screen_vs_one(*context, request, 2);
        if (over || !over.error().over_cap) failures += "over the cap must fail as over the cap\n";
        return failures;
    }));
}

}  // namespace test_gpu_screen
}  // namespace
}  // namespace velunor::gpu::screen
#undef REQUIRE_LAVAPIPE
