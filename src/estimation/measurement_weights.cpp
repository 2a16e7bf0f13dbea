/*
 * Collects the measured channels of an observation into packed arrays, pairing each value with an
 * inverse-variance weight from the sensor's noise figures.
 */
#include "estimation/measurement_weights.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace velunor::estimation::observation {
namespace {

constexpr double kSmallestCosine = 1e-6;

double weight_of(std::optional<double> noise, double scale) noexcept {
    // The fallback of 1 keeps a zero or non-finite sigma from producing an infinite or NaN weight.
    if (!noise) return 1.0;
    const double sigma = *noise / scale;
    return (std::isfinite(sigma) && sigma > 0.0) ? 1.0 / (sigma * sigma) : 1.0;
}

}  // namespace

MeasurementWeights measurement_weights(const Observation& observation) noexcept {
    const elements::TopocentricElements& e = observation.topocentric_state.elements;
    const bodies::Sensor& sensor = observation.sensor;
    // Uses the measured declination, not a predicted one. At 60° the cosine is 0.5, so a noise of
    // 0.001 becomes a sigma of 0.002 and the weight falls from 1e6 to 250000. The floor avoids
    // division by zero at the poles.
    const double scale = e.declination ? std::max(std::abs(std::cos(*e.declination)), kSmallestCosine) : 1.0;

    MeasurementWeights out;
    // An absent value advances nothing, so entries stay contiguous and their order follows the
    // calls below.
    const auto add = [&out](MeasurementChannel channel, std::optional<double> value, double weight) {
        if (!value) return;
        out.channels[out.count] = channel;
        out.values[out.count] = *value;
        out.weights[out.count] = weight;
        ++out.count;
    };
    add(MeasurementChannel::RightAscension, e.right_ascension, weight_of(sensor.angular_noise, scale));
    add(MeasurementChannel::Declination, e.declination, weight_of(sensor.angular_noise, 1.0));
    add(MeasurementChannel::Range, e.range, weight_of(sensor.range_noise, 1.0));
    add(MeasurementChannel::RangeRate, e.range_rate, weight_of(sensor.range_rate_noise, 1.0));
    add(MeasurementChannel::RightAscensionRate, e.right_ascension_rate, weight_of(sensor.angular_rate_noise, scale));
    add(MeasurementChannel::DeclinationRate, e.declination_rate, weight_of(sensor.angular_rate_noise, 1.0));
    if (const auto& signal = observation.signal_measurement) {
        add(MeasurementChannel::Tdoa, signal->tdoa, weight_of(sensor.tdoa_noise, 1.0));
        // Same condition as in measurement_partials, which keeps both records the same length.
        if (signal->transmission_frequency) {
            add(MeasurementChannel::Fdoa, signal->fdoa, weight_of(sensor.fdoa_noise, 1.0));
        }
    }
    return out;
}

}  // namespace velunor::estimation::observation
