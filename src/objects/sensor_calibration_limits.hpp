// Inclusive bounds on the 1-sigma noise of a sensor, per measurement dimension, and the clamp that
// forces a sensor's noise into them. Reported noise values are often unphysical at either extreme
// (milli-arcsecond pointing, tens of degrees), which breaks the chi-squared gates downstream.
//
// Angular and angular-rate bounds are held in degrees and degrees per second (the sensor's noise
// is in radians); the clamp converts the bounds, never the stored values. The other bounds are in
// the sensor's own units. Nothing is enforced: a floor above its ceiling, negative and NaN bounds
// are stored as given and resolved by the clamp's order (floor first, then ceiling).
#pragma once

#include <optional>
#include <string>

#include "elements/sensor.hpp"
#include "core/record_fields.hpp"

namespace velunor::bodies {

struct SensorCalibrationLimits {
    std::optional<double> minimum_angular_noise;       // deg
    std::optional<double> maximum_angular_noise;       // deg
    std::optional<double> minimum_angular_rate_noise;  // deg/s
    std::optional<double> maximum_angular_rate_noise;  // deg/s
    std::optional<double> minimum_range_noise;         // km
    std::optional<double> maximum_range_noise;         // km
    std::optional<double> minimum_range_rate_noise;    // km/s
    std::optional<double> maximum_range_rate_noise;    // km/s
    std::optional<double> minimum_tdoa_noise;          // s
    std::optional<double> maximum_tdoa_noise;          // s
    std::optional<double> minimum_fdoa_noise;          // Hz
    std::optional<double> maximum_fdoa_noise;          // Hz

    // Bounds for optical sensors: angles and angular rates only.
    [[nodiscard]] static SensorCalibrationLimits telescope() noexcept;
    // Bounds for radar and direction-of-arrival sensors: every dimension.
    [[nodiscard]] static SensorCalibrationLimits antenna() noexcept;

    // Forces each present noise of `sensor` into its dimension's bounds: raised to a present floor
    // above it, then lowered to a present ceiling below it; a NaN noise takes a present ceiling
    // (and stays NaN without one). An absent noise stays absent; a NaN bound changes nothing.
    // Only the six noise fields are touched.
    void clamp(Sensor& sensor) const noexcept;
};

// "SensorCalibrationLimits(angular=[floor, ceiling] deg, angular_rate=[...] deg/s, range=[...] km,
// range_rate=[...] km/s, tdoa=[...] s, fdoa=[...] Hz)", bounds in the display float form, absent
// ones as None.
[[nodiscard]] std::string repr(const SensorCalibrationLimits& limits);

}  // namespace velunor::bodies

template <>
struct velunor::core::RecordFields<velunor::bodies::SensorCalibrationLimits> {
    using R = velunor::bodies::SensorCalibrationLimits;
    static constexpr std::string_view name = "SensorCalibrationLimits";
    static constexpr std::tuple fields{
        field("minimum_angular_noise", &R::minimum_angular_noise, "Floor of the angular noise [deg]."),
        field("maximum_angular_noise", &R::maximum_angular_noise, "Ceiling of the angular noise [deg]."),
        field("minimum_angular_rate_noise", &R::minimum_angular_rate_noise,
              "Floor of the angular-rate noise [deg/s]."),
        field("maximum_angular_rate_noise", &R::maximum_angular_rate_noise,
              "Ceiling of the angular-rate noise [deg/s]."),
        field("minimum_range_noise", &R::minimum_range_noise, "Floor of the range noise [km]."),
        field("maximum_range_noise", &R::maximum_range_noise, "Ceiling of the range noise [km]."),
        field("minimum_range_rate_noise", &R::minimum_range_rate_noise, "Floor of the range-rate noise [km/s]."),
        field("maximum_range_rate_noise", &R::maximum_range_rate_noise, "Ceiling of the range-rate noise [km/s]."),
        field("minimum_tdoa_noise", &R::minimum_tdoa_noise, "Floor of the TDOA noise [s]."),
        field("maximum_tdoa_noise", &R::maximum_tdoa_noise, "Ceiling of the TDOA noise [s]."),
        field("minimum_fdoa_noise", &R::minimum_fdoa_noise, "Floor of the FDOA noise [Hz]."),
        field("maximum_fdoa_noise", &R::maximum_fdoa_noise, "Ceiling of the FDOA noise [Hz]."),
    };
};
