// The measured values of an observation with their weights, one entry per measured channel in the
// channel order of measurement_partials.hpp: right ascension, declination, range, range rate,
// right-ascension rate, declination rate, TDOA, FDOA (FDOA only with a transmission frequency).
// The weight is 1/σ² of the sensor's noise figure for the channel, the right-ascension figures
// divided by max(|cos δ|, 1e-6) when a declination δ is measured; 1 when the figure is absent or
// σ is not a positive finite number.
#pragma once

#include <array>
#include <cstddef>

#include "estimation/measurement_partials.hpp"
#include "elements/observation.hpp"

namespace velunor::estimation {

struct MeasurementWeights {
    std::size_t count = 0;  // m, the channels measured; the first m entries apply
    std::array<MeasurementChannel, kMaxMeasurementChannels> channels{};
    std::array<double, kMaxMeasurementChannels> values{};
    std::array<double, kMaxMeasurementChannels> weights{};
};

namespace observation {

[[nodiscard]] MeasurementWeights measurement_weights(const Observation& observation) noexcept;

}  // namespace observation
}  // namespace velunor::estimation
