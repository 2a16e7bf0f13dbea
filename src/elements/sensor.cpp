/*
 * Validates the steering values of a sensor, creates sensors with a fresh identifier and writes
 * the debug text of the sensor records. The checks return an error text instead of throwing, and
 * validate chains them so that the caller sees the first failure.
 */
#include "elements/sensor.hpp"

#include <cmath>
#include <utility>

#include "core/float_text.hpp"
#include "core/uuid.hpp"

namespace velunor::bodies {

Status<std::string> check_slew_rate(double value) {
    // Written so that NaN fails too; negative zero is not > 0.
    if (!(value > 0.0)) {
        return Err{std::string("slew_rate must be > 0 rad/s (float('inf') allowed); got ") + core::float_display(value)};
    }
    return Unit{};
}

Status<std::string> check_non_negative_time(std::string_view field, double value) {
    // Negated so that NaN fails as well. Unlike the slew rate, zero passes here, negative zero
    // included.
    if (!(value >= 0.0)) {
        return Err{std::string(field) + " must be >= 0 s (float('inf') allowed); got " + core::float_display(value)};
    }
    return Unit{};
}

Status<std::string> validate(const SensorSteeringConstraints& steering) {
    if (auto s = check_slew_rate(steering.slew_rate); !s) return s;
    if (auto s = check_non_negative_time("settle_time", steering.settle_time); !s) return s;
    return check_non_negative_time("setup_time", steering.setup_time);
}

namespace sensor {

Sensor make(std::optional<double> angular_noise) {
    Sensor sensor;
    // The identifier is random, so two sensors made with the same noise still compare unequal.
    sensor.id = core::random_uuid();
    sensor.angular_noise = angular_noise;
    return sensor;
}

}  // namespace sensor

// This overload and the next two differ only in the record type and share one generic writer.
void write_debug_text(std::string& out, const SensorConstraints& constraints, const core::DebugOptions& options) {
    core::write_record_debug_text(out, constraints, options);
}

void write_debug_text(std::string& out, const SensorSteeringConstraints& steering, const core::DebugOptions& options) {
    core::write_record_debug_text(out, steering, options);
}

void write_debug_text(std::string& out, const Sensor& sensor, const core::DebugOptions& options) {
    core::write_record_debug_text(out, sensor, options);
}

}  // namespace velunor::bodies
