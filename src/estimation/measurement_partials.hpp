// The measurement model of an observation: for a trial satellite state at the observation epoch,
// the predicted value of every channel the observation measured and, on request, the partial
// derivatives of those predictions with respect to the satellite's position and velocity in the
// observation's frame. Batch least squares and the sequential filters call it once per
// observation and iteration, so it returns a fixed-size record and allocates nothing.
//
// Channels, in this order, each only when measured: right ascension, declination, range, range
// rate, right-ascension rate, declination rate, TDOA, FDOA. The four angle channels see the target
// one light time before the epoch when the observation asks for it; range, range rate, TDOA and
// FDOA always use the geometry at the epoch. With a signal measurement, range and range rate are
// the bistatic sums over both sites.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/observation.hpp"

namespace velunor::estimation {

enum class MeasurementChannel : std::uint8_t {
    RightAscension,
    Declination,
    Range,
    RangeRate,
    RightAscensionRate,
    DeclinationRate,
    Tdoa,
    Fdoa,
};

inline constexpr std::size_t kMaxMeasurementChannels = 8;

struct MeasurementPrediction {
    std::size_t count = 0;                                            // m, the channels measured
    std::array<MeasurementChannel, kMaxMeasurementChannels> channels{};  // the first `count` apply
    // rad, rad, km, km/s, rad/s, rad/s, s, Hz (the unit of the transmission frequency).
    std::array<double, kMaxMeasurementChannels> values{};
    bool has_jacobian = false;
    // Row i: ∂values[i]/∂(x, y, z) [per km] then ∂values[i]/∂(vx, vy, vz) [per km/s].
    std::array<std::array<double, 6>, kMaxMeasurementChannels> jacobian{};
};

// The predictions of `observation` for `satellite_state` (any frame; converted to the
// observation's frame first, and the partials refer to the converted state). Texts: "satellite
// too close to observer or state not finite", "satellite too close to second sensor", "bistatic
// range-rate requires velocity on satellite and second sensor", "RA rate singularity: satellite
// near observer zenith/nadir", "Dec rate singularity", "FDOA requires velocity on satellite and
// second sensor", and those of the frame conversion, the relative state and the light time. At the
// pole of the frame the right-ascension and declination rows are zero rather than an error.
[[nodiscard]] Result<MeasurementPrediction, std::string> measurement_partials(
    const Observation& observation, const elements::CartesianState& satellite_state, bool with_jacobian);

}  // namespace velunor::estimation
