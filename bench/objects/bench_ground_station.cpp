// Gated simulated observations from a ground station: one day of one-minute epochs against a
// target with a cached one-minute ephemeris of a circular 7,000 km orbit. Each epoch costs one
// change of frame of the site, one ephemeris lookup and one gate evaluation; the passing epochs
// are simulated. Reported per epoch, with the count of passing epochs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "objects/ground_station.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "eop/eop_tables.hpp"

namespace ve = velunor::elements;
namespace vt = velunor::time;

namespace {
namespace bench_ground_station {

constexpr std::int64_t kDay = 57745;  // 2016-12-23, inside the Earth-orientation test excerpts

void ensure_tables() {
    static const bool ready = [] {
        if (!std::getenv("VELUNOR_ASSET_DIRECTORY") && !std::getenv("VELUNOR_DATA_DIR")) {
            ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_SOURCE_DIR "tests/data/eop", 1);
        }
        return velunor::eop::leap_second_table().ok() && velunor::eop::finals_1980_table().ok();
    }();
    if (!ready) std::abort();
}

vt::ModifiedJulianDate at(std::int64_t seconds) {
    return vt::ModifiedJulianDate::from_parts(kDay, seconds * 1'000'000'000, vt::TimeSystem::UTC);
}

velunor::bodies::Satellite target() {
    const double r = 7000.0, inc = 0.9;
    const double n = std::sqrt(398600.4418 / (r * r * r));
    std::vector<ve::CartesianState> states;
    for (int k = 0; k <= 1440; ++k) {
        const double u = n * 60.0 * k;
        ve::CartesianState s;
        s.epoch = at(60 * k);
        s.position =
            ve::CartesianVector{{r * std::cos(u), r * std::sin(u) * std::cos(inc), r * std::sin(u) * std::sin(inc)}};
        s.velocity = ve::CartesianVector{{-r * n * std::sin(u), r * n * std::cos(u) * std::cos(inc),
                                          r * n * std::cos(u) * std::sin(inc)}};
        states.push_back(s);
    }
    velunor::bodies::Satellite t;
    t.id = "target";
    t.ephemeris = std::make_shared<const ve::Ephemeris>(*ve::Ephemeris::from_states("target", std::move(states)));
    return t;
}

void BM_GroundStationGatedSimulations(benchmark::State& state) {
    ensure_tables();
    velunor::bodies::GroundStation station;
    station.position.latitude = 0.5;
    station.position.longitude = 0.3;
    velunor::bodies::Sensor sensor;
    sensor.id = "cam";
    sensor.angular_noise = 1e-5;
    station.sensors.push_back(sensor);
    const velunor::bodies::Satellite t = target();
    std::vector<vt::ModifiedJulianDate> epochs;
    for (int k = 0; k < 1440; ++k) epochs.push_back(at(60 * k + 30));
    velunor::bodies::SensorConstraints gate;
    gate.minimum_earth_angle = 100.0 * 3.141592653589793 / 180.0;
    std::size_t passing = 0;
    for (auto _ : state) {
        auto observations =
            velunor::bodies::ground_station::simulated_observations(station, t, "cam", epochs, gate, 7);
        if (!observations) std::abort();
        passing = observations->size();
        benchmark::DoNotOptimize(observations);
    }
    state.counters["passing"] = static_cast<double>(passing);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(epochs.size()));
}
BENCHMARK(BM_GroundStationGatedSimulations)->Unit(benchmark::kMicrosecond);

}  // namespace bench_ground_station
}  // namespace
