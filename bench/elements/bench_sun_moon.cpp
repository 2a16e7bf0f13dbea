// The Sun and Moon tables: reading a daily 100-year Horizons table (parse, then the J2000 -> TEME
// conversion in chunks of 1,024 rows on the pool), and lookups on a loaded table, with the heap
// allocations per lookup counted (expected 0).
//
// The table is synthetic: 36,525 daily records whose numbers are the analytic Sun series (only
// their layout and count matter here), starting on the first day the finals.1980 table of the data
// directory serves. Rows past the end of that table are parsed and then dropped by the reader, so
// the "knots" counter tells how many were converted: the default data directory (tests/data/eop)
// covers 50 days; point VELUNOR_ASSET_DIRECTORY at a directory holding the whole IERS finals.all as
// finals.1980 (and tai-utc.dat) to convert 55 years of the 100.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "elements/sun_moon.hpp"
#include "eop/eop_tables.hpp"
#include "eop/time_conversions.hpp"

namespace {
namespace bench_sun_moon {
thread_local std::size_t g_allocations = 0;
}  // namespace bench_sun_moon
}  // namespace

// Counts the heap allocations of the calling thread, for the lookup benchmarks' counter.
void* operator new(std::size_t size) {
    ++bench_sun_moon::g_allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// GCC pairs the replaced operator new with free() and warns; the pair is the replacement itself.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

// The calling thread's count, for the other benchmarks that report allocations.
std::size_t velunor_bench_allocations() noexcept { return bench_sun_moon::g_allocations; }

namespace {
namespace bench_sun_moon {

using velunor::elements::Ephemeris;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSystem;

constexpr int kDays = 36525;

void use_default_data_directory() {
    if (!std::getenv("VELUNOR_ASSET_DIRECTORY") && !std::getenv("VELUNOR_DATA_DIR")) {
        ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_SOURCE_DIR "tests/data/eop", 1);
    }
}

// The first whole TDB day whose records the finals.1980 table of the data directory can convert.
long first_served_day() {
    const auto table = velunor::eop::finals_1980_table();
    if (!table) return 0;
    return static_cast<long>((*table)->first_mjd) + 2;
}

// A daily table of kDays records in the managed layout, written once per process.
const std::filesystem::path& hundred_year_table() {
    static const std::filesystem::path path = [] {
        use_default_data_directory();
        const long first = first_served_day();
        std::filesystem::path file =
            std::filesystem::temp_directory_path() / ("velunor_bench_sun_" + std::to_string(::getpid()) + ".441");
        std::ofstream out(file);
        out << "synthetic daily table for the reader benchmark\n$$SOE\n";
        char line[160];
        for (int k = 0; k < kDays; ++k) {
            const ModifiedJulianDate tdb{first + k, 0, TimeSystem::TDB};
            const auto r = *velunor::bodies::analytic_sun_position(tdb);
            const ModifiedJulianDate next{first + k + 1, 0, TimeSystem::TDB};
            const auto r1 = *velunor::bodies::analytic_sun_position(next);
            std::snprintf(line, sizeof line, "%.9f = A.D. TDB \n", 2400000.5 + static_cast<double>(first + k));
            out << line;
            std::snprintf(line, sizeof line, " %22.15E %22.15E %22.15E\n", r.x(), r.y(), r.z());
            out << line;
            std::snprintf(line, sizeof line, " %22.15E %22.15E %22.15E\n", r1.x() - r.x(), r1.y() - r.y(),
                          r1.z() - r.z());
            out << line;
        }
        out << "$$EOE\n";
        return file;
    }();
    return path;
}

void BM_HorizonsRead100Years(benchmark::State& state) {
    const auto& path = hundred_year_table();
    std::size_t knots = 0;
    for (auto _ : state) {
        auto e = Ephemeris::from_horizons_file(path, "sun");
        if (!e) {
            state.SkipWithError(e.error().display().c_str());
            return;
        }
        knots = e->states.size();
        benchmark::DoNotOptimize(e);
    }
    state.counters["records"] = kDays;
    state.counters["knots"] = static_cast<double>(knots);
}
BENCHMARK(BM_HorizonsRead100Years)->Unit(benchmark::kMillisecond)->UseRealTime();

// Lookups spread over the converted span of the table.
template <bool Series>
void BM_SunPosition(benchmark::State& state) {
    static const auto table = Ephemeris::from_horizons_file(hundred_year_table(), "sun");
    if (!table || table->states.size() < 2) {
        state.SkipWithError("no table");
        return;
    }
    const ModifiedJulianDate first = table->states.front().epoch;
    const double span_days = static_cast<double>(table->states.back().epoch.days - first.days - 1);
    std::vector<ModifiedJulianDate> queries;
    for (int i = 0; i < 4096; ++i) {
        const double d = span_days * (i + 0.37) / 4096.0;
        const auto days = static_cast<long>(std::floor(d));
        queries.push_back(ModifiedJulianDate{first.days + 1 + days, static_cast<std::int64_t>((d - days) * 8.64e13),
                                             TimeSystem::UTC});
    }
    std::size_t allocations = 0;
    for (auto _ : state) {
        const std::size_t before = g_allocations;
        for (const ModifiedJulianDate& t : queries) {
            if constexpr (Series) {
                benchmark::DoNotOptimize(velunor::bodies::analytic_sun_position(t));
            } else {
                benchmark::DoNotOptimize(velunor::bodies::tabulated_position(*table, t));
            }
        }
        allocations += g_allocations - before;
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(queries.size()));
    state.counters["allocs_per_lookup"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations() * queries.size());
}
BENCHMARK(BM_SunPosition<false>)->Name("BM_SunPosition/table");
BENCHMARK(BM_SunPosition<true>)->Name("BM_SunPosition/series");

}  // namespace bench_sun_moon
}  // namespace
