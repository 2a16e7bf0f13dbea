// Two-line element sets read and written per second on one thread, over the 200 real sets of
// the 2013 catalogue excerpt in tests/data/tle (items per second = line pairs).
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "elements/tle/tle.hpp"

namespace {
namespace bench_tle {

using velunor::elements::TLE;

// Both lines of one element set, held as owned strings because the buffer they are read into is
// gone once the catalogue is built.
struct LinePair {
    std::string line1, line2;
};

// Reads the file on the first call and keeps the pairs for the process, so callers do this before
// their timed loop. A file that cannot be opened gives an empty list, not an error.
const std::vector<LinePair>& catalogue() {
    static const std::vector<LinePair> pairs = [] {
        std::ifstream in(VELUNOR_SOURCE_DIR "tests/data/tle/spacetrack_2013-10-23_first200.tle");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        std::vector<LinePair> out;
        // Stepping by one line lets pairing recover after a stray line: with a title at index 0,
        // the pair is found at i = 1. Writing i + 1 < size also holds for an empty file, where
        // size - 1 would wrap.
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            if (lines[i].starts_with("1 ") && lines[i + 1].starts_with("2 ")) out.push_back({lines[i], lines[i + 1]});
        }
        return out;
    }();
    return pairs;
}

void BM_TleFromLines(benchmark::State& state) {
    const std::vector<LinePair>& pairs = catalogue();
    if (pairs.empty()) {
        state.SkipWithError("no element sets in tests/data/tle");
        return;
    }
    for (auto _ : state) {
        for (const LinePair& pair : pairs) {
            auto tle = TLE::from_lines(pair.line1, pair.line2);
            benchmark::DoNotOptimize(tle);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pairs.size()));
}
BENCHMARK(BM_TleFromLines);

void BM_TleLines(benchmark::State& state) {
    std::vector<TLE> sets;
    for (const LinePair& pair : catalogue()) {
        // Parsing happens before timing, and sets that fail to parse are dropped, so the item
        // count below uses sets.size().
        if (auto tle = TLE::from_lines(pair.line1, pair.line2)) sets.push_back(std::move(tle).value());
    }
    if (sets.empty()) {
        state.SkipWithError("no element sets in tests/data/tle");
        return;
    }
    for (auto _ : state) {
        for (const TLE& tle : sets) {
            auto line1 = tle.line1();
            auto line2 = tle.line2();
            benchmark::DoNotOptimize(line1);
            benchmark::DoNotOptimize(line2);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * sets.size()));
}
BENCHMARK(BM_TleLines);

}  // namespace bench_tle
}  // namespace
