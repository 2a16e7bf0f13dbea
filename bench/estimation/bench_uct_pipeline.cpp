// Cost of the whole candidate pipeline over one evening of eight real geostationary objects
// (tests/data/uct/pipeline_night_eight.txt: 216 angles, 40 tracklets and 16 singles), with and
// without the catalog of tests/data/tle/uct_geo_2026-05-30.tle. The pool gets
// $VELUNOR_BENCH_THREADS workers (default 1) when this benchmark is the first to use it: run it
// once with 1 and once with N and compare; the counters report the candidates, so that both runs
// can be seen to find the same ones. Run on its own (--benchmark_filter=UCTPipeline) so that no
// other benchmark has resolved the tables first.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "objects/constellation/constellation.hpp"
#include "core/thread_pool.hpp"
#include "elements/tle/tle.hpp"
#include "estimation/uct/pipeline.hpp"
#include "eop/epoch_numbers.hpp"
#include "uct_bench_setup.hpp"
#include "uct_pipeline_night.hpp"

namespace {
namespace bench_uct_pipeline {

namespace uct = velunor::estimation::uct;

std::shared_ptr<const velunor::bodies::Constellation> geo_catalog() {
    std::ifstream file(VELUNOR_TEST_DATA_DIR "tle/uct_geo_2026-05-30.tle");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    auto catalog = velunor::bodies::Constellation::new_unnamed();
    for (std::size_t k = 0; k + 2 < lines.size(); k += 3) {
        auto tle = velunor::elements::TLE::from_lines(lines[k + 1], lines[k + 2]);
        if (tle) catalog.add_satellite(lines[k + 1].substr(2, 5), velunor::bodies::Satellite::from_tle(*tle));
    }
    return std::make_shared<const velunor::bodies::Constellation>(std::move(catalog));
}

// range(0) = 1 with the catalog (pre-filter and post-check), 0 without.
void BM_UCTPipelineEightObjectEvening(benchmark::State& state) {
    velunor::bench::prepare_uct_fit_data();
    static const std::vector<velunor::estimation::Observation> night =
        velunor::testing::uct::read_pipeline_night("uct/pipeline_night_eight.txt");
    if (night.size() != 216) {
        state.SkipWithError("tests/data/uct/pipeline_night_eight.txt missing or incomplete");
        return;
    }
    uct::UCTGeneratorSettings settings;
    if (state.range(0) == 1) settings.a_priori_satellites = geo_catalog();
    std::size_t candidates = 0, held = 0;
    uct::UCTGenerationDiagnostics stages;
    for (auto _ : state) {
        auto report = uct::pipeline::generate(settings, night);
        if (!report) {
            state.SkipWithError(report.error().display().c_str());
            return;
        }
        candidates = report->candidates.size();
        held = 0;
        for (const auto& c : report->candidates) held += c.associated_observation_ids.size();
        stages = report->diagnostics;
        benchmark::DoNotOptimize(report);
    }
    state.counters["workers"] = static_cast<double>(velunor::core::thread_count());
    state.counters["candidates"] = static_cast<double>(candidates);
    state.counters["held"] = static_cast<double>(held);
    // The stage times of the last call [ms].
    const auto ms = [](const velunor::time::TimeSpan& span) { return velunor::time::in_seconds(span) * 1e3; };
    state.counters["formation_ms"] = ms(stages.tracklet_formation_duration);
    state.counters["fitting_ms"] = ms(stages.tracklet_fitting_duration);
    state.counters["grouping_ms"] = ms(stages.candidate_grouping_duration);
    state.counters["iod_ms"] = ms(stages.iod_duration);
    state.counters["refinement_ms"] = ms(stages.refinement_duration);
    state.counters["expansion_ms"] = ms(stages.expansion_duration);
    state.counters["prefilter_ms"] = ms(stages.catalog_prefilter_duration);
    state.counters["postcheck_ms"] = ms(stages.catalog_postcheck_duration);
    state.counters["obs_per_s"] =
        benchmark::Counter(static_cast<double>(night.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_UCTPipelineEightObjectEvening)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace bench_uct_pipeline
}  // namespace
