// One measurement sensor: its identifier and label, the 1-sigma noise of each measurement it
// produces (an absent noise means the quantity is not measured), its visibility gates, its
// optional steering agility and its optional angular resolution. Ground stations, observer
// satellites, observations and sensor networks carry sensors by value.
#pragma once

#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "elements/sensor_constraints.hpp"
#include "core/record_fields.hpp"
#include "core/result.hpp"

namespace velunor::bodies {

// How fast a sensor repoints and how long it needs before it can collect again. The default
// record (instantaneous slewing, no settle or setup time) costs nothing, as an absent one does.
struct SensorSteeringConstraints {
    double slew_rate = std::numeric_limits<double>::infinity();  // rad/s, > 0 (inf allowed)
    double settle_time = 0.0;                                    // s, >= 0 (inf allowed)
    double setup_time = 0.0;                                     // s, >= 0 (inf allowed)

    bool operator==(const SensorSteeringConstraints&) const = default;
};

// "slew_rate must be > 0 rad/s (float('inf') allowed); got <value>".
[[nodiscard]] Status<std::string> check_slew_rate(double value);
// "<field> must be >= 0 s (float('inf') allowed); got <value>".
[[nodiscard]] Status<std::string> check_non_negative_time(std::string_view field, double value);
// slew_rate, settle_time, setup_time in that order; the first failure is returned.
[[nodiscard]] Status<std::string> validate(const SensorSteeringConstraints& steering);

struct Sensor {
    std::string id;
    std::optional<std::string> name;
    std::optional<double> angular_noise;       // rad
    std::optional<double> range_noise;         // km
    std::optional<double> range_rate_noise;    // km/s
    std::optional<double> angular_rate_noise;  // rad/s
    std::optional<double> tdoa_noise;          // s
    std::optional<double> fdoa_noise;          // Hz
    SensorConstraints constraints{};
    std::optional<SensorSteeringConstraints> steering_constraints;
    std::optional<double> angular_resolution;  // rad

    bool operator==(const Sensor&) const = default;
};

namespace sensor {

// A sensor with a fresh random version-4 identifier, the given angular noise (stored unchecked),
// the permissive constraints and every other field absent.
[[nodiscard]] Sensor make(std::optional<double> angular_noise);

}  // namespace sensor

void write_debug_text(std::string& out, const SensorConstraints& constraints, const core::DebugOptions& options);
void write_debug_text(std::string& out, const SensorSteeringConstraints& steering, const core::DebugOptions& options);
void write_debug_text(std::string& out, const Sensor& sensor, const core::DebugOptions& options);

}  // namespace velunor::bodies

template <>
struct velunor::core::RecordFields<velunor::bodies::SensorSteeringConstraints> {
    using R = velunor::bodies::SensorSteeringConstraints;
    static constexpr std::string_view name = "SensorSteeringConstraints";
    static constexpr std::tuple fields{
        field("slew_rate", &R::slew_rate, "Largest angular rate of the boresight [rad/s]."),
        field("settle_time", &R::settle_time, "Time the mount needs to stabilise after a slew [s]."),
        field("setup_time", &R::setup_time, "Fixed reconfiguration overhead paid before each observation [s]."),
    };
};

template <>
struct velunor::core::RecordFields<velunor::bodies::Sensor> {
    using R = velunor::bodies::Sensor;
    static constexpr std::string_view name = "Sensor";
    static constexpr std::tuple fields{
        field("id", &R::id, "Sensor identifier."),
        field("name", &R::name, "Human-readable label."),
        field("angular_noise", &R::angular_noise, "1-sigma angular measurement noise [rad]."),
        field("range_noise", &R::range_noise, "1-sigma range noise [km]."),
        field("range_rate_noise", &R::range_rate_noise, "1-sigma range-rate noise [km/s]."),
        field("angular_rate_noise", &R::angular_rate_noise, "1-sigma angular-rate noise [rad/s]."),
        field("tdoa_noise", &R::tdoa_noise, "1-sigma time-difference-of-arrival noise [s]."),
        field("fdoa_noise", &R::fdoa_noise, "1-sigma frequency-difference-of-arrival noise [Hz]."),
        field("constraints", &R::constraints, "Visibility gates."),
        field("steering_constraints", &R::steering_constraints, "Steering agility; absent costs nothing."),
        field("angular_resolution", &R::angular_resolution,
              "Finest on-sky angle at which the sensor separates two objects [rad]."),
    };
};
