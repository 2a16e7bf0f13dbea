// Observations a satellite makes or is the object of: the noiseless truth observation of a
// satellite from a ground site or the geocentre, and the seeded, noisy simulation of what a sensor
// hosted on one satellite reports of another, at one epoch or, gated by sensor constraints, at
// many. Failures are the texts a Python caller sees.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "objects/satellite/satellite.hpp"
#include "elements/sensor.hpp"
#include "elements/sensor_constraints.hpp"
#include "core/function_ref.hpp"
#include "core/reference_frame.hpp"
#include "core/result.hpp"
#include "elements/geodetic.hpp"
#include "elements/observation.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::bodies::satellite {

// The satellite seen at `epoch` in `frame` by `sensor` (copied; its noise figures unused) from
// the site, or from the geocentre at rest without one: range, right ascension and declination
// (retarded for light time when both states carry a velocity), range rate when the satellite's
// state has a velocity; no angle rates. The satellite answers through its mutable dispatcher.
[[nodiscard]] Result<estimation::Observation, std::string> observation_at_epoch(
    Satellite& satellite, const Sensor& sensor, const time::ModifiedJulianDate& epoch,
    const std::optional<elements::GeodeticPosition>& observer, core::ReferenceFrame frame);

// What the hosted sensor `sensor_id` of `host` reports of `target` at `epoch` in `frame`, with
// the noise stream of (seed, epoch, sensor id, target id). Both satellites answer through their
// mutable dispatchers. Texts: self-observation, unknown sensor, the dispatchers' display texts
// and those of the simulation.
[[nodiscard]] Result<estimation::Observation, std::string> simulated_observation_at_epoch(
    Satellite& host, Satellite& target, std::string_view sensor_id, const time::ModifiedJulianDate& epoch,
    core::ReferenceFrame frame, std::uint64_t seed);

// The simulation at every epoch, in the given order, in TEME, that passes `constraints`: the host
// from its dispatcher, the target from its cached ephemeris (a stored state in another frame is
// carried into TEME first). The first failure discards everything.
[[nodiscard]] Result<std::vector<estimation::Observation>, std::string> simulated_observations(
    Satellite& host, const Satellite& target, std::string_view sensor_id,
    std::span<const time::ModifiedJulianDate> epochs, const SensorConstraints& constraints, std::uint64_t seed);

// The observer's TEME state at an epoch, or the text that ends the loop.
using TemeObserverState =
    core::FunctionRef<Result<elements::CartesianState, std::string>(const time::ModifiedJulianDate&)>;

// The gated loop every observing host shares: per epoch, in the given order, the observer from
// `observer_in_teme`, the target from its cached ephemeris (a stored state in another frame carried
// into TEME first), the gate of `constraints`, then the simulation by `sensor` in TEME. The first
// failure discards everything.
[[nodiscard]] Result<std::vector<estimation::Observation>, std::string> gated_simulations(
    const Sensor& sensor, TemeObserverState observer_in_teme, const Satellite& target,
    std::span<const time::ModifiedJulianDate> epochs, const SensorConstraints& constraints, std::uint64_t seed);

}  // namespace velunor::bodies::satellite
