// The ascent flight and the injection-envelope sweep: Runge-Kutta steps per second of one
// two-stage gravity-turn ascent flown without recording (the sweep's inner loop) and with every
// sample recorded, at the Balanced step, and a whole Balanced sweep (125 ascents on the pool).
#include <cmath>
#include <cstdint>
#include <optional>

#include <benchmark/benchmark.h>

#include "objects/ascent_profile/ascent_profile.hpp"
#include "objects/injection_envelope.hpp"

namespace ve = velunor::elements;
namespace vb = velunor::bodies;

namespace {
namespace bench_ascent {

// Flies a small two-stage vehicle from an equatorial pad and times single ascents and a whole
// sweep. The vehicle and the liftoff state are built by helpers shared by the three benchmarks,
// and setup is done before each loop. The two single-flight benchmarks use the same site, steering
// and step, so the gap between them is the price of recording. They count integration steps as
// items, while the sweep counts ascents, so their rates can't be compared directly.
vb::LaunchVehicle vehicle() {
    auto stage = [](double dry, double propellant, double thrust, double isp) {
        return vb::LaunchStage::make(dry, {vb::Tank{"fuel", propellant}}, vb::Thruster{"e", {}, thrust, isp}).value();
    };
    return vb::LaunchVehicle::make({stage(3000.0, 27000.0, 6e5, 290.0), stage(800.0, 5200.0, 8e4, 340.0)}, 300.0)
        .value();
}

// Places the vehicle on the x axis at the equatorial radius and gives it the ground's own eastward
// speed there, the rotation rate times the radius, about 0.465 km/s.
ve::CartesianState pad() {
    ve::CartesianState state;
    state.position = ve::CartesianVector{{6378.137, 0.0, 0.0}};
    state.velocity = ve::CartesianVector{{0.0, ve::kEarthRotationRate * 6378.137, 0.0}};
    return state;
}

const velunor::time::ModifiedJulianDate kEpoch{60000, 0, velunor::time::TimeSystem::UTC};
constexpr double kStep = 0.1;

// Steps of the full flight: ceil(duration / step) per burn.
std::int64_t steps_per_flight() {
    // Burn time is propellant over mass flow, and mass flow is thrust over standard gravity times
    // specific impulse. The first stage burns for about 127.98 s, or 1280 steps, and the second
    // for about 216.73 s, or 2168, giving 3448 per flight. The figures repeat those in vehicle, so
    // a change there must be made here too or the step rate will be wrong.
    const double first = 27000.0 / (6e5 / (9.80665 * 290.0));
    const double second = 5200.0 / (8e4 / (9.80665 * 340.0));
    return static_cast<std::int64_t>(std::ceil(first / kStep) + std::ceil(second / kStep));
}

void BM_AscentToInjection(benchmark::State& state) {
    const vb::LaunchVehicle v = vehicle();
    const vb::LaunchSite site = vb::LaunchSite::make({}, 0.0, 6.0).value();
    const ve::AscentSteering steering = ve::GravityTurnSteering::make(0.4, ve::KickTrigger::altitude(2000.0)).value();
    const std::optional<ve::CartesianState> liftoff = pad();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ve::AscentProfile::fly_to_injection(v, site, 1.2, kEpoch, kStep, steering, liftoff));
    }
    state.SetItemsProcessed(state.iterations() * steps_per_flight());
}
BENCHMARK(BM_AscentToInjection)->Unit(benchmark::kMicrosecond);

void BM_AscentRecorded(benchmark::State& state) {
    const vb::LaunchVehicle v = vehicle();
    const vb::LaunchSite site = vb::LaunchSite::make({}, 0.0, 6.0).value();
    const ve::AscentSteering steering = ve::GravityTurnSteering::make(0.4, ve::KickTrigger::altitude(2000.0)).value();
    const std::optional<ve::CartesianState> liftoff = pad();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ve::AscentProfile::fly(v, site, 1.2, kEpoch, kStep, {}, steering, liftoff));
    }
    state.SetItemsProcessed(state.iterations() * steps_per_flight());
}
BENCHMARK(BM_AscentRecorded)->Unit(benchmark::kMicrosecond);

void BM_InjectionEnvelopeSweepBalanced(benchmark::State& state) {
    const vb::LaunchVehicle v = vehicle();
    const vb::LaunchSite site = vb::LaunchSite::make({}, 0.5, 2.0).value();
    const ve::InjectionEnvelopeConfig config;
    const ve::CartesianState liftoff = pad();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ve::InjectionEnvelope::sweep(v, site, kEpoch, config, liftoff));
    }
    // 125 is the number of ascents in a sweep with the default configuration, and has to follow
    // any change to that grid.
    state.SetItemsProcessed(state.iterations() * 125);
}
// Wall time is used because the ascents run on pool threads, whose work the calling thread's CPU
// time would leave out.
BENCHMARK(BM_InjectionEnvelopeSweepBalanced)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace bench_ascent
}  // namespace
