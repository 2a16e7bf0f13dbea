// The RegimeCascade tracker on a dense telescope stream (many objects per frame, every object in
// every frame), and the coverage sweep of a stare whose target crosses between its frames: the
// work per frame is bounded by the open tracks times the detections, and the sweep by its gate
// and budget. On long tracks most of the tracker's time goes to the final majority re-selection
// (up to eight strides of five-point samples, each tested against every member).
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "elements/ephemeris/ephemeris.hpp"
#include "estimation/regime_cascade.hpp"
#include "estimation/tracklet_coverage.hpp"

namespace vest = velunor::estimation;
namespace vt = velunor::time;

namespace {
namespace bench_tracklet_tracking {

// Objects spread over a 0.1 rad field, each moving at up to 1e-4 rad/s, reported every 10 s with
// one-arcsecond noise (deterministic SplitMix64 stream).
std::vector<vest::Observation> dense_stream(int objects, int frames) {
    std::uint64_t state = 20261214;
    const auto next = [&] {
        state += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return static_cast<double>((z ^ (z >> 31)) >> 11) * 0x1.0p-53;
    };
    const auto normal = [&] { return std::sqrt(-2.0 * std::log(1.0 - next())) * std::cos(6.283185307179586 * next()); };
    std::vector<double> ra(objects), dec(objects), dra(objects), ddec(objects);
    for (int o = 0; o < objects; ++o) {
        ra[o] = 1.0 + 0.1 * (next() - 0.5);
        dec[o] = 0.2 + 0.1 * (next() - 0.5);
        dra[o] = 2e-4 * (next() - 0.5);
        ddec[o] = 2e-4 * (next() - 0.5);
    }
    std::vector<vest::Observation> out;
    for (int f = 0; f < frames; ++f) {
        for (int o = 0; o < objects; ++o) {
            vest::Observation x;
            x.id = std::to_string(out.size());
            x.sensor.angular_noise = 4.848136811095359e-6;
            x.topocentric_state.epoch =
                vt::add_span({60000, 0, vt::TimeSystem::UTC}, vt::TimeSpan::from_seconds(10.0 * f));
            x.topocentric_state.elements.right_ascension = ra[o] + dra[o] * 10.0 * f + 4.848136811095359e-6 * normal();
            x.topocentric_state.elements.declination = dec[o] + ddec[o] * 10.0 * f + 4.848136811095359e-6 * normal();
            out.push_back(std::move(x));
        }
    }
    return out;
}

void BM_RegimeCascade(benchmark::State& state) {
    const auto observations = dense_stream(static_cast<int>(state.range(0)), 120);
    const vest::TrackletFormation::RegimeCascade parameters{
        std::vector<double>(std::begin(vest::TrackletFormation::kDefaultRateBands),
                            std::end(vest::TrackletFormation::kDefaultRateBands)),
        vest::TrackletFormation::kDefaultCascadeKSigmaGate, vest::TrackletFormation::kDefaultMaxGap,
        vest::TrackletFormation::kDefaultFitWindow};
    for (auto _ : state) {
        auto segments = vest::tracklet_formation::track_regime_cascade(observations, parameters, 3);
        benchmark::DoNotOptimize(segments);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(observations.size()));
}
BENCHMARK(BM_RegimeCascade)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond);

// A two-frame stare 20 s long with a 0.01 rad field; the target crosses its line of sight midway
// on a straight line at 7 km/s, 1000 km out, so the sweep has to bisect to find it.
void BM_CoverageSweep(benchmark::State& state) {
    using velunor::elements::CartesianState;
    using velunor::elements::CartesianVector;
    const vt::ModifiedJulianDate a{60000, 0, vt::TimeSystem::UTC}, b{60000, 20'000'000'000, vt::TimeSystem::UTC};
    std::vector<vest::TrackCoverageFrame> frames(2);
    for (int i = 0; i < 2; ++i) {
        frames[i].epoch = i == 0 ? a : b;
        frames[i].observer_position = {{6378.0, 0.0, 0.0}};
        frames[i].boresight = {{1.0, 0.0, 0.0}};
        frames[i].coverage_half_angle = 0.01;
        frames[i].observation_count = 1;
    }
    const auto at = [&](double t) {
        return CartesianState{vt::add_span(a, vt::TimeSpan::from_seconds(t)),
                              {{7378.0, 7.0 * (t - 10.0), 0.0}},
                              CartesianVector{{0.0, 7.0, 0.0}},
                              std::nullopt,
                              velunor::core::ReferenceFrame::TEME};
    };
    std::vector<CartesianState> knots;
    for (int t = 0; t <= 20; ++t) knots.push_back(at(t));
    const auto ephemeris = *velunor::elements::Ephemeris::from_states("target", knots);
    const std::vector<std::optional<CartesianState>> states{at(0.0), at(20.0)};
    const auto steps = vest::tracklet_coverage::build_coverage_steps(frames);
    const auto angles = vest::tracklet_coverage::frame_boresight_angles(frames, states);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            vest::tracklet_coverage::is_covered_by_ephemeris(frames, steps, angles, states, ephemeris));
    }
}
BENCHMARK(BM_CoverageSweep);

}  // namespace bench_tracklet_tracking
}  // namespace
