// Conversions per second on one thread, with the process-wide tables already loaded: the cost
// that every propagated or observed epoch pays on its way to TT or UT1; and ISO texts read per
// second, the cost of every epoch that arrives as text.
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "eop/calendar.hpp"
#include "eop/time_conversions.hpp"

namespace vt = velunor::time;

namespace {
namespace bench_time {

// The benchmark reads the small table excerpts the tests use unless a data directory is given.
void ensure_tables() {
    static const bool ready = [] {
        if (!std::getenv("VELUNOR_ASSET_DIRECTORY") && !std::getenv("VELUNOR_DATA_DIR")) {
            ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_SOURCE_DIR "tests/data/eop", 1);
        }
        return velunor::eop::leap_second_table().ok() && velunor::eop::finals_2000_table().ok();
    }();
    if (!ready) std::abort();
}

// UTC epochs spread over the days 57735..57775, which both excerpts cover.
std::vector<vt::ModifiedJulianDate> utc_epochs() {
    std::vector<vt::ModifiedJulianDate> epochs;
    std::uint64_t state = 12345;
    for (int i = 0; i < 4096; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        epochs.push_back({57735 + static_cast<std::int64_t>((state >> 33) % 40),
                          static_cast<std::int64_t>((state >> 11) % static_cast<std::uint64_t>(vt::kNanosPerDay)),
                          vt::TimeSystem::UTC});
    }
    return epochs;
}

void convert_all(benchmark::State& state, vt::TimeSystem from, vt::TimeSystem to) {
    ensure_tables();
    std::vector<vt::ModifiedJulianDate> epochs = utc_epochs();
    for (auto& e : epochs) e = vt::to_system(e, from).value();
    for (auto _ : state) {
        for (const auto& e : epochs) {
            auto converted = vt::to_system(e, to);
            benchmark::DoNotOptimize(converted);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * epochs.size()));
}

void BM_UtcToTt(benchmark::State& state) { convert_all(state, vt::TimeSystem::UTC, vt::TimeSystem::TT); }
void BM_UtcToUt1(benchmark::State& state) { convert_all(state, vt::TimeSystem::UTC, vt::TimeSystem::UT1); }
void BM_Ut1ToUtc(benchmark::State& state) { convert_all(state, vt::TimeSystem::UT1, vt::TimeSystem::UTC); }
void BM_TaiToUtc(benchmark::State& state) { convert_all(state, vt::TimeSystem::TAI, vt::TimeSystem::UTC); }
void BM_TtToTdb(benchmark::State& state) { convert_all(state, vt::TimeSystem::TT, vt::TimeSystem::TDB); }

void BM_SpanShift(benchmark::State& state) {
    std::vector<vt::ModifiedJulianDate> epochs = utc_epochs();
    const vt::TimeSpan step = vt::TimeSpan::from_seconds(60.0);
    for (auto _ : state) {
        for (auto& e : epochs) e = vt::add_span(e, step);
        benchmark::DoNotOptimize(epochs.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * epochs.size()));
}

// ISO texts of those epochs in every system, with nine fraction digits as to_iso writes them or
// six as most input files carry them.
std::vector<std::string> iso_texts() {
    std::vector<std::string> texts;
    std::size_t i = 0;
    for (vt::ModifiedJulianDate e : utc_epochs()) {
        e.time_system = vt::kAllTimeSystems[i++ % vt::kAllTimeSystems.size()];
        std::string text = vt::to_iso(e);
        if (i % 2 == 0) text.erase(26, 3);  // "...ss.ffffff" + suffix
        if (!vt::from_iso(text).ok()) std::abort();
        texts.push_back(std::move(text));
    }
    return texts;
}

template <auto Reader>
void read_all(benchmark::State& state) {
    const std::vector<std::string> texts = iso_texts();
    for (auto _ : state) {
        for (const auto& text : texts) {
            auto epoch = Reader(text);
            benchmark::DoNotOptimize(epoch);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
}

// from_iso, and the general reader it falls back on for texts outside the fixed layout.
void BM_FromIso(benchmark::State& state) { read_all<&vt::from_iso>(state); }
void BM_FromIsoGeneralReader(benchmark::State& state) { read_all<&vt::detail::from_iso_general>(state); }


BENCHMARK(BM_UtcToTt);
BENCHMARK(BM_UtcToUt1);
BENCHMARK(BM_Ut1ToUtc);
BENCHMARK(BM_TaiToUtc);
BENCHMARK(BM_TtToTdb);
BENCHMARK(BM_SpanShift);
BENCHMARK(BM_FromIso);
BENCHMARK(BM_FromIsoGeneralReader);

}  // namespace bench_time
}  // namespace
