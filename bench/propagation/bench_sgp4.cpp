// SGP4 propagations per second on one thread over 1,440 one-minute epochs (items per second =
// propagations), for a near-Earth and a deep-space set of Vallado's verification file
// (tests/data/tle/SGP4-VER.TLE): 06251 (DELTA 1 DEB, perigee 377 km, full drag terms) and 24208
// (ITALSAT 2, one-day resonant geosynchronous, lunar-solar terms and the resonance integrator).
#include <benchmark/benchmark.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "elements/tle/tle.hpp"
#include "propagation/sgp4/sgp4.hpp"
#include "propagation/state_sweep.hpp"

namespace {
namespace bench_sgp4 {

using velunor::elements::TLE;
using velunor::propagation::SGP4;
using velunor::propagation::TemeState;
using velunor::time::ModifiedJulianDate;

// Sets the length of each loop and array below and also the factor in each SetItemsProcessed call,
// so items per second stays equal to propagations per second if it is changed.
constexpr int kEpochs = 1440;

// Slides over adjacent line pairs until one matches and parses. A pair that fails to parse does
// not end the scan. An unreadable file gives no lines, and a number that is not found gives
// nullopt too, so callers see one kind of failure.
std::optional<TLE> verification_set(const std::string& satnum) {
    std::ifstream in(VELUNOR_SOURCE_DIR "tests/data/tle/SGP4-VER.TLE");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Written as i + 1 < size, not i < size - 1, because the unsigned subtraction would wrap on an
    // empty list.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        // This is a text prefix test, so satnum needs its leading zeros: "06251" matches a line
        // starting "1 06251", "6251" does not. The second line is checked only for its line
        // number.
        if (lines[i].starts_with("1 " + satnum) && lines[i + 1].starts_with("2 ")) {
            // An element line is 69 columns wide; the cut drops whatever follows, such as extra
            // fields or a carriage return. A shorter line passes through whole.
            auto tle = TLE::from_lines(lines[i].substr(0, 69), lines[i + 1].substr(0, 69));
            if (tle) return std::move(tle).value();
        }
    }
    return std::nullopt;
}

// One day of one-minute steps through the minutes entry.
void BM_Sgp4Minutes(benchmark::State& state, const std::string& satnum) {
    auto tle = verification_set(satnum);
    // A missing set becomes an error of the same Result type as a failed create, so the single
    // test below covers both and *tle is never read when empty.
    auto sgp4 = tle ? SGP4::create(*tle) : velunor::Result<SGP4, velunor::CoreError>(velunor::Err{
                                                  velunor::CoreError::generic("missing set")});
    if (!sgp4) {
        state.SkipWithError("verification set not available");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < kEpochs; ++i) {
            // The offsets run from 0 to 1439 minutes.
            auto rv = sgp4->propagate_minutes(static_cast<double>(i));
            benchmark::DoNotOptimize(rv);
        }
    }
    // One iteration is a whole day, so 100 iterations count as 144,000 items.
    state.SetItemsProcessed(state.iterations() * kEpochs);
}

// The same day through the batch entry into a caller's array.
void BM_Sgp4Batch(benchmark::State& state, const std::string& satnum) {
    auto tle = verification_set(satnum);
    auto sgp4 = tle ? SGP4::create(*tle) : velunor::Result<SGP4, velunor::CoreError>(velunor::Err{
                                                  velunor::CoreError::generic("missing set")});
    if (!sgp4) {
        state.SkipWithError("verification set not available");
        return;
    }
    // Input and output arrays are allocated once, outside the timed loop, so the figure holds the
    // batch call and no allocation of these buffers.
    std::vector<double> minutes(kEpochs);
    for (int i = 0; i < kEpochs; ++i) minutes[i] = static_cast<double>(i);
    std::vector<TemeState> out(kEpochs);
    for (auto _ : state) {
        auto status = sgp4->propagate_minutes(minutes, out);
        benchmark::DoNotOptimize(status);
        // The states land in the array, not in status, so its address is handed over as well.
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kEpochs);
}

// The same day through epochs: UTC targets, conversion and the minutes arithmetic included.
void BM_Sgp4Epochs(benchmark::State& state, const std::string& satnum) {
    auto tle = verification_set(satnum);
    auto sgp4 = tle ? SGP4::create(*tle) : velunor::Result<SGP4, velunor::CoreError>(velunor::Err{
                                                  velunor::CoreError::generic("missing set")});
    if (!sgp4) {
        state.SkipWithError("verification set not available");
        return;
    }
    std::vector<ModifiedJulianDate> epochs;
    for (int i = 0; i < kEpochs; ++i) {
        // Reading tle is valid here because an empty one has already returned through the sgp4
        // check. The LL suffix makes the product 64-bit: the last offset, 1439 minutes, is
        // 86,340,000,000,000 ns, far beyond a 32-bit int.
        epochs.push_back(tle->keplerian_state.epoch + velunor::time::TimeSpan{0, i * 60'000'000'000LL});
    }
    for (auto _ : state) {
        // The targets are built beforehand, so the gap to BM_Sgp4Minutes is the cost of going
        // through epochs.
        for (const ModifiedJulianDate& epoch : epochs) {
            auto rv = sgp4->get_state_at_epoch(epoch);
            benchmark::DoNotOptimize(rv);
        }
    }
    state.SetItemsProcessed(state.iterations() * kEpochs);
}

// The same day as the Python method runs it: the sweep into a finalized Ephemeris.
void BM_Sgp4Sweep(benchmark::State& state, const std::string& satnum) {
    auto tle = verification_set(satnum);
    auto sgp4 = tle ? SGP4::create(*tle) : velunor::Result<SGP4, velunor::CoreError>(velunor::Err{
                                                  velunor::CoreError::generic("missing set")});
    if (!sgp4) {
        state.SkipWithError("verification set not available");
        return;
    }
    std::vector<ModifiedJulianDate> epochs;
    for (int i = 0; i < kEpochs; ++i) {
        epochs.push_back(tle->keplerian_state.epoch + velunor::time::TimeSpan{0, i * 60'000'000'000LL});
    }
    for (auto _ : state) {
        // The result is created and destroyed inside the loop body, so building and releasing it
        // are both part of the measured time.
        auto ephemeris = velunor::propagation::states_at_epochs(*sgp4, epochs);
        benchmark::DoNotOptimize(ephemeris);
    }
    state.SetItemsProcessed(state.iterations() * kEpochs);
}

// The middle argument only labels the run, as in BM_Sgp4Minutes/near_earth_06251; the string
// selects the set.
BENCHMARK_CAPTURE(BM_Sgp4Minutes, near_earth_06251, std::string("06251"));
BENCHMARK_CAPTURE(BM_Sgp4Minutes, deep_space_24208, std::string("24208"));
BENCHMARK_CAPTURE(BM_Sgp4Batch, near_earth_06251, std::string("06251"));
BENCHMARK_CAPTURE(BM_Sgp4Batch, deep_space_24208, std::string("24208"));
BENCHMARK_CAPTURE(BM_Sgp4Epochs, near_earth_06251, std::string("06251"));
BENCHMARK_CAPTURE(BM_Sgp4Epochs, deep_space_24208, std::string("24208"));
BENCHMARK_CAPTURE(BM_Sgp4Sweep, near_earth_06251, std::string("06251"));
BENCHMARK_CAPTURE(BM_Sgp4Sweep, deep_space_24208, std::string("24208"));

}  // namespace bench_sgp4
}  // namespace
