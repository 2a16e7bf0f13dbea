/*
 * Builds observations from pairs of observer and target states. The two simulations that take a
 * sensor id resolve it on the host before asking for any state. The one-epoch functions then query
 * the satellites' dispatchers in the caller's frame, while the many-epoch one wraps the host's
 * dispatcher in a callback and hands it to the gated loop. That loop reads the target only from
 * its stored ephemeris, so the cache must cover the epochs beforehand. Errors come back as text,
 * and the first one ends the call.
 */
#include "objects/satellite/observations.hpp"

#include <cmath>
#include <utility>

#include "elements/ephemeris/ephemeris.hpp"
#include "elements/topocentric_state/light_time.hpp"
#include "elements/topocentric_state/simulated_observation.hpp"
#include "elements/topocentric_state/topocentric_state.hpp"

namespace velunor::bodies::satellite {
namespace {

using core::ReferenceFrame;
using elements::CartesianState;
using elements::CartesianVector;
using elements::TopocentricElements;
using estimation::Observation;
using time::ModifiedJulianDate;

// On success the pointer refers to an element of host.sensors, so it is good only while the host
// lives and that container is not changed. If two sensors share an id, the earlier one wins; a
// host with no sensors falls through to the unknown-id text.
Result<const Sensor*, std::string> hosted_sensor(const Satellite& host, const Satellite& target,
                                                 std::string_view sensor_id) {
    // Self-observation is refused before the lookup, whatever the sensor id.
    if (host.id == target.id) {
        return Err{"observer satellite '" + host.id + "' cannot observe itself: observer.id == target.id"};
    }
    for (const Sensor& sensor : host.sensors) {
        if (sensor.id == sensor_id) return &sensor;
    }
    std::string text = "no sensor with id '";
    text.append(sensor_id).append("' is hosted on this observer satellite");
    return Err{std::move(text)};
}

}  // namespace

Result<Observation, std::string> observation_at_epoch(Satellite& satellite, const Sensor& sensor,
                                                      const ModifiedJulianDate& epoch,
                                                      const std::optional<elements::GeodeticPosition>& observer,
                                                      ReferenceFrame frame) {
    // Without a site this origin is used as it stands. Its velocity is an explicit zero vector,
    // not an empty optional, because the light-time correction applies only when both states carry
    // a velocity.
    CartesianState origin{epoch, CartesianVector{}, CartesianVector{}, std::nullopt, frame};
    if (observer) {
        // The site is evaluated at the same epoch and in the same frame as the satellite below, so
        // that the look angles come from two vectors on the same axes.
        auto site = elements::geodetic::state_at_epoch(*observer, epoch, frame);
        if (!site) return Err{std::move(site).error()};
        origin = std::move(site).value();
    }
    auto state = satellite.get_state_at_epoch(epoch, frame);
    if (!state) return Err{state.error().display()};

    // The geometric look elements come first and are then corrected using the same two states.
    // Both calls still read origin, so it may be moved from only in the return below.
    auto corrected = elements::light_time::correct_angles(elements::topocentric_state::look_elements(origin, *state), origin, *state);
    if (!corrected) return Err{std::move(corrected).error()};
    return estimation::observation::make(
        sensor, elements::TopocentricState{epoch, std::move(corrected).value(), frame, std::move(origin)});
}

Result<Observation, std::string> simulated_observation_at_epoch(Satellite& host, Satellite& target,
                                                                std::string_view sensor_id,
                                                                const ModifiedJulianDate& epoch, ReferenceFrame frame,
                                                                std::uint64_t seed) {
    // Checking the id first means that a refused request never runs a dispatcher, which could
    // alter a satellite's caches.
    auto sensor = hosted_sensor(host, target, sensor_id);
    if (!sensor) return Err{std::move(sensor).error()};
    // The host is asked before the target, so its text is the one reported when both would fail.
    // The sensor pointer is held across this non-const call, which must therefore leave
    // host.sensors in place.
    auto observer = host.get_state_at_epoch(epoch, frame);
    if (!observer) return Err{observer.error().display()};
    auto target_state = target.get_state_at_epoch(epoch, frame);
    if (!target_state) return Err{target_state.error().display()};
    return elements::topocentric_state::simulated_observation(**sensor, *observer, *target_state, epoch, frame, seed,
                                                              target.id);
}

Result<std::vector<Observation>, std::string> simulated_observations(Satellite& host, const Satellite& target,
                                                                     std::string_view sensor_id,
                                                                     std::span<const ModifiedJulianDate> epochs,
                                                                     const SensorConstraints& constraints,
                                                                     std::uint64_t seed) {
    auto sensor = hosted_sensor(host, target, sensor_id);
    if (!sensor) return Err{std::move(sensor).error()};
    // Adapts the dispatcher to the callback the loop expects, turning its error into text. TEME is
    // fixed here because the loop subtracts this position from a TEME target position.
    auto host_in_teme = [&host](const ModifiedJulianDate& epoch) -> Result<CartesianState, std::string> {
        auto observer = host.get_state_at_epoch(epoch, ReferenceFrame::TEME);
        if (!observer) return Err{observer.error().display()};
        return std::move(observer).value();
    };
    // With no epochs the callback is never run and the result is an empty list, yet a bad sensor
    // id has already been refused above.
    return gated_simulations(**sensor, host_in_teme, target, epochs, constraints, seed);
}

Result<std::vector<Observation>, std::string> gated_simulations(const Sensor& sensor,
                                                                TemeObserverState observer_in_teme,
                                                                const Satellite& target,
                                                                std::span<const ModifiedJulianDate> epochs,
                                                                const SensorConstraints& constraints,
                                                                std::uint64_t seed) {
    // Taken from the target's integrator settings, but used here only to convert stored states to
    // TEME.
    const frames::PerformancePriority priority = target.integrator.settings.performance_priority;

    // A missing Sun or Moon table of a declared gate is looked up once for all the epochs.
    const auto tables = elements::ephemeris::exclusion_tables(constraints);
    std::vector<Observation> observations;
    // Epochs are neither sorted nor deduplicated: a repeated one is evaluated again and can add a
    // second entry.
    for (const ModifiedJulianDate& epoch : epochs) {
        auto observer = observer_in_teme(epoch);
        if (!observer) return Err{std::move(observer).error()};
        std::optional<CartesianState> stored;
        // The target is const, so nothing is propagated to fill a gap. A target without an
        // ephemeris and an ephemeris without a state at this epoch both leave stored empty and end
        // in the same error.
        if (target.ephemeris) stored = target.ephemeris->get_state_at_epoch(epoch);
        if (!stored) {
            return Err{"target '" + target.id + "' has no stored state at " + time::debug_text(epoch)};
        }
        // The relative vector is formed in TEME: a cache kept in another frame is carried there
        // first rather than mixing the axes of two frames.
        if (stored->reference_frame != ReferenceFrame::TEME) {
            auto teme = elements::to_reference_frame(*stored, ReferenceFrame::TEME, priority);
            if (!teme) return Err{std::move(teme).error()};
            stored = std::move(teme).value();
        }
        // Coincident positions leave no line of sight to judge a gate by: refused as the one-epoch
        // simulation refuses them, before the gates would drop the epoch on its NaN geometry.
        const CartesianVector rho = stored->position - observer->position;
        // The test is for exact zero, not a tolerance: a separation of 1e-6 km along one axis
        // gives 1e-12 and goes on to the gates.
        if (dot(rho, rho) == 0.0) return Err{std::string(elements::light_time::kCoincidentMessage)};
        // A closed gate is not an error. Five epochs with two gated out give three observations,
        // so positions in the result do not match positions in epochs.
        if (!elements::topocentric_state::passes_sensor_constraints(*observer, *stored, constraints, tables)) continue;
        // The seed is the same at each pass; the epoch, which is part of the noise stream, is what
        // sets one pass apart from another.
        auto simulated = elements::topocentric_state::simulated_observation(
            sensor, *observer, *stored, epoch, ReferenceFrame::TEME, seed, target.id);
        if (!simulated) return Err{std::move(simulated).error()};
        observations.push_back(std::move(simulated).value());
    }
    return observations;
}

}  // namespace velunor::bodies::satellite
