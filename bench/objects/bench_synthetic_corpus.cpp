// Synthetic corpus generation: 40 objects over all four regimes plus a cluster and a sparse
// population, one hour at a 60 s cadence (61 epochs), seen from three ground sites hosting two
// optical sensors each behind the default 10 degree elevation mask. Every iteration builds the
// grid once, propagates each object forward through it, converts each site per object and epoch,
// gates, simulates the visible observations and sorts them once.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <numbers>
#include <vector>

#include "objects/synthetic_corpus.hpp"
#include "elements/sun_moon.hpp"

namespace vb = velunor::bodies;
namespace vt = velunor::time;
using velunor::elements::OrbitRegime;

namespace {
namespace bench_synthetic_corpus {

const vt::ModifiedJulianDate kStart{57745, 0, vt::TimeSystem::UTC};

// The default force model of the propagated objects needs the Sun and Moon tables, and loading
// them needs finals over their whole span: tests/data/sun_moon carries both.
void ensure_tables() {
    static const bool ready = [] {
        if (!std::getenv("VELUNOR_ASSET_DIRECTORY") && !std::getenv("VELUNOR_DATA_DIR")) {
            ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_SOURCE_DIR "tests/data/sun_moon", 1);
        }
        const auto precision = velunor::frames::PerformancePriority::Precision;
        return vb::Sun::get_position_at_epoch(kStart, precision).has_value() &&
               vb::Moon::get_position_at_epoch(kStart, precision).has_value();
    }();
    if (!ready) std::abort();
}

vb::GroundStation site(double latitude_deg, double longitude_deg, const char* a, const char* b) {
    vb::GroundStation station;
    station.position.latitude = latitude_deg * std::numbers::pi / 180.0;
    station.position.longitude = longitude_deg * std::numbers::pi / 180.0;
    station.position.altitude = 1.0;
    for (const char* id : {a, b}) {
        vb::Sensor sensor;
        sensor.id = id;
        sensor.angular_noise = 5e-6;
        station.sensors.push_back(sensor);
    }
    return station;
}

void BM_SyntheticCorpusGenerate(benchmark::State& state) {
    ensure_tables();
    vb::SyntheticCorpusConfig config;
    config.population = {{16, OrbitRegime::LEO}, {8, OrbitRegime::MEO}, {8, OrbitRegime::GEO}, {4, OrbitRegime::HEO}};
    config.clusters = {{2, 0.01, OrbitRegime::GEO}};
    config.sparse = {{2, 3, OrbitRegime::LEO}};
    config.start = kStart;
    config.duration = vt::TimeSpan::from_seconds(3600.0);
    config.cadence = vt::TimeSpan::from_seconds(60.0);
    config.seed = 42;
    config.duplicate_every = 50;
    const std::vector<vb::GroundStation> stations{site(33.8, -106.7, "s1a", "s1b"), site(-31.3, 149.1, "s2a", "s2b"),
                                                  site(28.8, -17.9, "s3a", "s3b")};
    std::size_t observations = 0;
    for (auto _ : state) {
        auto corpus = vb::generate_synthetic_corpus(config, stations);
        if (!corpus) {
            state.SkipWithError(corpus.error().c_str());
            return;
        }
        observations = corpus->observations.size();
        benchmark::DoNotOptimize(corpus->observations.data());
    }
    state.counters["observations"] = static_cast<double>(observations);
    state.counters["object_epochs"] = benchmark::Counter(40.0 * 61.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SyntheticCorpusGenerate)->Unit(benchmark::kMillisecond);

}  // namespace bench_synthetic_corpus
}  // namespace
