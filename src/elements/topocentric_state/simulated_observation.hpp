// Observations the library manufactures. A synthetic observation is a noiseless geocentric
// pseudo-measurement of a state, as the element-set fits feed to least squares. A simulated
// observation is what a sensor would report of a target: the geometry from the observer, the
// angles retarded for light time, then zero-mean Gaussian noise of the sensor's 1-sigma figures
// drawn from a stream seeded by (seed, epoch, sensor id, target id), so identical inputs give
// bit-identical measurements in any call order and on any number of threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/reference_frame.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/ephemeris/exclusion_bodies.hpp"
#include "elements/observation.hpp"
#include "elements/sensor.hpp"
#include "elements/sensor_constraints.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::elements::topocentric_state {

// Right ascension (raw atan2, in (−π, π]), declination, range and, with a velocity, range rate of
// a geocentric TEME state as seen from the Earth's centre at rest; no noise. The state's frame
// field is not consulted. "invalid range for synthetic observation" for a zero or non-finite range.
[[nodiscard]] Result<estimation::Observation, std::string> synthetic_observation(const bodies::Sensor& sensor,
                                                                                  const CartesianState& state);

// Whether the sensor on `observer`, pointed at `target`, passes every gate of `constraints` at
// their common epoch: analytic Sun and Moon, except that a declared Sun or Moon gate is judged
// against the body sensor access uses (the sun.441/moon.441 table where it covers the epoch, else a
// series with the gate widened by its error bound). States at different epochs, or an epoch
// without Sun or Moon position, do not pass. Unless both states share one inertial frame they are first
// carried into TEME, the axes of the Sun and Moon series; a failed conversion does not pass.
[[nodiscard]] bool passes_sensor_constraints(const CartesianState& observer, const CartesianState& target,
                                             const bodies::SensorConstraints& constraints);
// The same with the declared gates' tables looked up beforehand (ephemeris::exclusion_tables), for
// a run over many epochs that should look a missing table up once rather than at every epoch.
[[nodiscard]] bool passes_sensor_constraints(const CartesianState& observer, const CartesianState& target,
                                             const bodies::SensorConstraints& constraints,
                                             const ephemeris::ExclusionTables& tables);

// The stream state of one simulated observation: FNV-1a 64 over the little-endian bytes of seed,
// epoch days, epoch nanoseconds, FNV-1a of the sensor id and of the target id, from
// 0x52192d002e96eaf1. The time system is not hashed.
[[nodiscard]] std::uint64_t simulation_stream_seed(std::uint64_t seed, const time::ModifiedJulianDate& epoch,
                                                   std::string_view sensor_id, std::string_view target_id) noexcept;

// The sensor's view of `target` from `observer` (both at `epoch`, in `reference_frame`): truth
// angles retarded for light time, then noise on exactly the channel groups whose noise the
// sensor declares (the others absent). The observer is re-expressed in `reference_frame`; the
// target and the angles are taken as given. Sensors with TDOA or FDOA noise are refused, as is a
// declared channel the truth lacks and an observer state at another epoch.
[[nodiscard]] Result<estimation::Observation, std::string> simulated_observation(
    const bodies::Sensor& sensor, const CartesianState& observer, const CartesianState& target,
    const time::ModifiedJulianDate& epoch, core::ReferenceFrame reference_frame, std::uint64_t seed,
    std::string_view target_id);

}  // namespace velunor::elements::topocentric_state
