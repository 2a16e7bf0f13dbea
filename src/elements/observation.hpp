// One observation: the sensor that made it, the topocentric geometry it measured, whether the
// measurement models retard the angles for light time, an optional second-site signal payload
// (time and frequency differences of arrival), the satellite it was attributed to and the one it
// was expected to be, and optional photometric and radar figures.
#pragma once

#include <optional>
#include <string>

#include "elements/sensor.hpp"
#include "core/record_fields.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/topocentric_state/topocentric_state.hpp"

namespace velunor::estimation {

// The second-site part of a bistatic measurement; its presence selects the bistatic model.
struct SignalMeasurement {
    elements::CartesianState second_origin_state{};
    std::optional<double> tdoa;                    // s
    std::optional<double> fdoa;                    // Hz
    std::optional<double> transmission_frequency;  // Hz

    bool operator==(const SignalMeasurement&) const = default;
};

struct Observation {
    std::string id;
    bodies::Sensor sensor{};
    elements::TopocentricState topocentric_state{};
    bool light_time_correction = true;
    std::optional<SignalMeasurement> signal_measurement;
    std::optional<std::string> observed_satellite_id;
    std::optional<std::string> expected_satellite_id;
    std::optional<double> visual_magnitude;     // mag
    std::optional<double> radar_cross_section;  // m²

    bool operator==(const Observation&) const = default;
};

namespace observation {

// The one way a fresh observation is made: a new random version-4 identifier, the sensor and the
// state moved in, light-time correction on, every other field absent. The sensor and the state
// are not compared with each other.
[[nodiscard]] Observation make(bodies::Sensor sensor, elements::TopocentricState topocentric_state);

// The same observation with its topocentric state re-expressed in TEME, or the conversion's text.
[[nodiscard]] Result<Observation, std::string> to_teme(const Observation& observation);

}  // namespace observation
}  // namespace velunor::estimation

template <>
struct velunor::core::RecordFields<velunor::estimation::SignalMeasurement> {
    using R = velunor::estimation::SignalMeasurement;
    static constexpr std::string_view name = "SignalMeasurement";
    static constexpr std::tuple fields{
        field("second_origin_state", &R::second_origin_state, "State of the second site."),
        field("tdoa", &R::tdoa, "Time difference of arrival [s]."),
        field("fdoa", &R::fdoa, "Frequency difference of arrival [Hz]."),
        field("transmission_frequency", &R::transmission_frequency, "Transmitted carrier frequency [Hz]."),
    };
};

template <>
struct velunor::core::RecordFields<velunor::estimation::Observation> {
    using R = velunor::estimation::Observation;
    static constexpr std::string_view name = "Observation";
    static constexpr std::tuple fields{
        field("id", &R::id, "Observation identifier."),
        field("sensor", &R::sensor, "The sensor that made the observation."),
        field("topocentric_state", &R::topocentric_state, "The measured geometry."),
        field("light_time_correction", &R::light_time_correction,
              "Whether the measurement models retard the angles for light time."),
        field("signal_measurement", &R::signal_measurement, "Second-site signal payload, if any."),
        field("observed_satellite_id", &R::observed_satellite_id, "Satellite the observation was attributed to."),
        field("expected_satellite_id", &R::expected_satellite_id, "Satellite the observation was expected to see."),
        field("visual_magnitude", &R::visual_magnitude, "Visual magnitude [mag]."),
        field("radar_cross_section", &R::radar_cross_section, "Radar cross section [m²]."),
    };
};
