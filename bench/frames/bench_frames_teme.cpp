// Frame conversions of many states at one epoch, with the process-wide tables already loaded: the
// batch kernel against the per-state conversion that looks up Earth orientation for every state,
// the prepared ITRF-to-TEME rotation and the per-epoch TEME transform, and the GCRS-to-ITRF batch
// at both model priorities.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <tuple>
#include <vector>

#include <benchmark/benchmark.h>

#include "eop/eop_tables.hpp"
#include "frames/gcrs.hpp"
#include "frames/teme.hpp"
#include "frames/transform.hpp"

namespace vf = velunor::frames;
namespace vt = velunor::time;

namespace {
namespace bench_frames_teme {

constexpr double kMjdUtc = 57745.3125;
constexpr vt::ModifiedJulianDate kEpoch{57745, 27'000'000'000'000, vt::TimeSystem::UTC};

// The benchmark reads the small table excerpts the tests use unless a data directory is given.
void ensure_tables() {
    static const bool ready = [] {
        if (!std::getenv("VELUNOR_ASSET_DIRECTORY") && !std::getenv("VELUNOR_DATA_DIR")) {
            ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_SOURCE_DIR "tests/data/eop", 1);
        }
        return velunor::eop::leap_second_table().ok() && velunor::eop::finals_1980_table().ok() &&
               velunor::eop::finals_2000_table().ok();
    }();
    if (!ready) std::abort();
}

// Low-Earth-orbit states with pseudo-random directions, the same set on every run.
struct States {
    std::vector<vf::Vector3> positions;
    std::vector<vf::Vector3> velocities;
};

States states(std::size_t count) {
    States out;
    std::uint64_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(seed >> 11) / 9007199254740992.0 - 0.5;
    };
    for (std::size_t i = 0; i < count; ++i) {
        out.positions.push_back({7000.0 * next(), 7000.0 * next(), 7000.0 * next()});
        out.velocities.push_back({7.5 * next(), 7.5 * next(), 7.5 * next()});
    }
    return out;
}

void BM_TemeToItrfBatch(benchmark::State& state) {
    ensure_tables();
    const States s = states(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // One finals lookup and one matrix for the whole batch, as the Python batch methods do.
        const vf::teme::ItrfEop eop = vf::teme::itrf_eop_at(kMjdUtc).value();
        auto out = vf::teme::to_itrf_batch(eop.mjd_ut1, s.positions, std::span<const vf::Vector3>(s.velocities),
                                           eop.polar_x, eop.polar_y);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * s.positions.size()));
}
BENCHMARK(BM_TemeToItrfBatch)->Arg(10'000);

void BM_TemeToItrfPerState(benchmark::State& state) {
    ensure_tables();
    const States s = states(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        for (std::size_t i = 0; i < s.positions.size(); ++i) {
            auto out = vf::teme::to_itrf(kMjdUtc, s.positions[i], s.velocities[i]);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * s.positions.size()));
}
BENCHMARK(BM_TemeToItrfPerState)->Arg(10'000);

void BM_TemeTransformToItrf(benchmark::State& state) {
    ensure_tables();
    const States s = states(static_cast<std::size_t>(state.range(0)));
    std::vector<vf::Vector3> r(s.positions.size()), v(s.positions.size());
    for (auto _ : state) {
        const auto transform = vf::rotations::rotation_between(kEpoch, velunor::core::ReferenceFrame::ITRF).value();
        for (std::size_t i = 0; i < s.positions.size(); ++i) {
            std::tie(r[i], v[i]) = vf::rotations::apply_rotation(transform, s.positions[i], s.velocities[i]);
        }
        benchmark::DoNotOptimize(r.data());
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * s.positions.size()));
}
BENCHMARK(BM_TemeTransformToItrf)->Arg(10'000);

void BM_ItrfToTemeRotation(benchmark::State& state) {
    ensure_tables();
    const States s = states(static_cast<std::size_t>(state.range(0)));
    std::vector<vf::Vector3> r(s.positions.size());
    for (auto _ : state) {
        const vf::ITRFToTEMERotation rotation = vf::teme::teme_to_itrf_rotation(kMjdUtc).value();
        for (std::size_t i = 0; i < s.positions.size(); ++i) r[i] = rotation.apply(s.positions[i]);
        benchmark::DoNotOptimize(r.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * s.positions.size()));
}
BENCHMARK(BM_ItrfToTemeRotation)->Arg(10'000);

// The matrices come from the per-thread memo after the first iteration; the lookups, the time
// conversions and the pass over the states are what each iteration pays.
void gcrs_to_itrf_batch(benchmark::State& state, vf::PerformancePriority priority) {
    ensure_tables();
    const States s = states(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto out = vf::gcrs::to_itrf_batch(kEpoch, s.positions, std::span<const vf::Vector3>(s.velocities), priority);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * s.positions.size()));
}
void BM_GcrsToItrfBatchSpeed(benchmark::State& state) { gcrs_to_itrf_batch(state, vf::PerformancePriority::Speed); }
void BM_GcrsToItrfBatchPrecision(benchmark::State& state) {
    gcrs_to_itrf_batch(state, vf::PerformancePriority::Precision);
}
BENCHMARK(BM_GcrsToItrfBatchSpeed)->Arg(10'000);
BENCHMARK(BM_GcrsToItrfBatchPrecision)->Arg(10'000);

}  // namespace bench_frames_teme
}  // namespace
