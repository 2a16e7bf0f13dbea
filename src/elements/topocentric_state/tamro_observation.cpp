#include "elements/topocentric_state/tamro_observation.hpp"

#include <cmath>
#include <optional>
#include <utility>

#include "core/float_text.hpp"
#include "elements/geodetic.hpp"
#include "eop/calendar.hpp"

namespace velunor::elements::topocentric_state {
namespace {

using core::ReferenceFrame;

// The pieces every form shares: the parsed epoch and the observer site in TEME.
struct Common {
    time::ModifiedJulianDate epoch;
    CartesianState observer;
};

// A site at rest on the ground (degrees, km) carried from ITRF into TEME at `epoch`.
Result<CartesianState, std::string> site_in_teme(const time::ModifiedJulianDate& epoch, double latitude_deg,
                                                 double longitude_deg, double altitude_km) {
    const CartesianState fixed{epoch,
                               geodetic::geodetic_to_earth_fixed(latitude_deg * DEG_TO_RAD, longitude_deg * DEG_TO_RAD, altitude_km),
                               CartesianVector{}, std::nullopt, ReferenceFrame::ITRF};
    return to_reference_frame(fixed, ReferenceFrame::TEME, frames::PerformancePriority::Balanced);
}

Result<Common, std::string> common(const std::string& epoch_text, double latitude_deg, double longitude_deg,
                                   double altitude_km) {
    auto epoch = time::from_iso(epoch_text);
    if (!epoch) return Err{epoch.error().display()};
    auto observer = site_in_teme(*epoch, latitude_deg, longitude_deg, altitude_km);
    if (!observer) return Err{std::move(observer).error()};
    return Common{*epoch, std::move(observer).value()};
}

std::optional<double> degrees(const std::optional<double>& value) {
    return value ? std::optional<double>(*value * DEG_TO_RAD) : std::nullopt;
}

// A reported noise wins (0.0 included); else the default when the measurement is reported.
std::optional<double> noise_or_default(const std::optional<double>& noise, bool measured, double fallback) {
    if (noise) return noise;
    return measured ? std::optional<double>(fallback) : std::nullopt;
}

bodies::Sensor sensor_with_id(std::string id) {
    bodies::Sensor sensor;
    sensor.id = std::move(id);
    return sensor;
}

estimation::Observation assemble(std::string id, bodies::Sensor sensor, Common site,
                                 const TopocentricElements& elements, std::optional<std::string> satellite_id,
                                 std::optional<estimation::SignalMeasurement> signal) {
    estimation::Observation observation;
    observation.id = std::move(id);
    observation.sensor = std::move(sensor);
    // The observer is already in TEME at the parsed epoch, so the record is built directly.
    observation.topocentric_state = TopocentricState{site.epoch, elements, ReferenceFrame::TEME, std::move(site.observer)};
    observation.light_time_correction = true;
    observation.signal_measurement = std::move(signal);
    observation.observed_satellite_id = std::move(satellite_id);
    return observation;
}

}  // namespace

Result<estimation::Observation, std::string> from_tamro_optical_observation(schemas::TamroOpticalObservation record) {
    auto site = common(record.epoch, record.sensor_latitude, record.sensor_longitude, record.sensor_altitude);
    if (!site) return Err{std::move(site).error()};
    bodies::Sensor sensor = sensor_with_id(std::move(record.telescope_id));
    sensor.angular_noise = record.angular_noise * DEG_TO_RAD;
    sensor.angular_rate_noise = degrees(record.angular_rate_noise);
    TopocentricElements elements;
    elements.right_ascension = record.right_ascension * DEG_TO_RAD;
    elements.declination = record.declination * DEG_TO_RAD;
    elements.right_ascension_rate = degrees(record.right_ascension_rate);
    elements.declination_rate = degrees(record.declination_rate);
    return assemble(std::move(record.id), std::move(sensor), std::move(site).value(), elements,
                    std::move(record.satellite_id), std::nullopt);
}

Result<estimation::Observation, std::string> from_tamro_radar_observation(schemas::TamroRadarObservation record) {
    auto site = common(record.epoch, record.sensor_latitude, record.sensor_longitude, record.sensor_altitude);
    if (!site) return Err{std::move(site).error()};
    std::optional<estimation::SignalMeasurement> signal;
    if (record.secondary_sensor_latitude && record.secondary_sensor_longitude && record.secondary_sensor_altitude) {
        auto second = site_in_teme(site->epoch, *record.secondary_sensor_latitude, *record.secondary_sensor_longitude,
                                   *record.secondary_sensor_altitude);
        if (!second) return Err{std::move(second).error()};
        signal = estimation::SignalMeasurement{std::move(second).value(), std::nullopt, std::nullopt, std::nullopt};
    }

    bodies::Sensor sensor = sensor_with_id(std::move(record.antenna_id));
    if (record.angular_noise || record.right_ascension || record.declination) {
        sensor.angular_noise =
            record.angular_noise ? *record.angular_noise * DEG_TO_RAD : DEFAULT_ANGULAR_NOISE_RAD;
    }
    sensor.angular_rate_noise = degrees(record.angular_rate_noise);
    sensor.range_noise = noise_or_default(record.range_noise, record.range.has_value(), DEFAULT_RANGE_NOISE_KM);
    sensor.range_rate_noise =
        noise_or_default(record.range_rate_noise, record.range_rate.has_value(), DEFAULT_RANGE_RATE_NOISE_KM_PER_S);

    TopocentricElements elements;
    elements.range = record.range;  // the bistatic path length when a second site is given
    elements.range_rate = record.range_rate;
    elements.right_ascension = degrees(record.right_ascension);
    elements.declination = degrees(record.declination);
    elements.right_ascension_rate = degrees(record.right_ascension_rate);
    elements.declination_rate = degrees(record.declination_rate);
    return assemble(std::move(record.id), std::move(sensor), std::move(site).value(), elements,
                    std::move(record.satellite_id), std::move(signal));
}

Result<estimation::Observation, std::string> from_tamro_doa_observation(schemas::TamroDoaObservation record) {
    auto site = common(record.epoch, record.primary_sensor_latitude, record.primary_sensor_longitude,
                       record.primary_sensor_altitude);
    if (!site) return Err{std::move(site).error()};
    auto second = site_in_teme(site->epoch, record.secondary_sensor_latitude, record.secondary_sensor_longitude,
                               record.secondary_sensor_altitude);
    if (!second) return Err{std::move(second).error()};

    bodies::Sensor sensor = sensor_with_id(std::move(record.primary_antenna_id));
    sensor.tdoa_noise = record.tdoa_noise;
    sensor.fdoa_noise = record.fdoa_noise;
    estimation::SignalMeasurement signal{std::move(second).value(), record.tdoa, record.fdoa, record.frequency};
    return assemble(std::move(record.id), std::move(sensor), std::move(site).value(), TopocentricElements{},
                    std::move(record.satellite_id), std::move(signal));
}

Result<estimation::Observation, std::string> from_tamro_rf_observation(schemas::TamroRfObservation record) {
    auto site = common(record.epoch, record.sensor_latitude, record.sensor_longitude, record.sensor_altitude);
    if (!site) return Err{std::move(site).error()};
    bodies::Sensor sensor = sensor_with_id(std::move(record.antenna_id));
    sensor.range_rate_noise =
        noise_or_default(record.range_rate_noise, record.range_rate.has_value(), DEFAULT_RANGE_RATE_NOISE_KM_PER_S);
    TopocentricElements elements;
    elements.range_rate = record.range_rate;
    return assemble(std::move(record.id), std::move(sensor), std::move(site).value(), elements,
                    std::move(record.satellite_id), std::nullopt);
}

std::optional<std::string> non_finite_noise(const estimation::Observation& observation) {
    const bodies::Sensor& s = observation.sensor;
    const std::pair<const char*, const std::optional<double>*> noises[] = {
        {"angular_noise", &s.angular_noise}, {"angular_rate_noise", &s.angular_rate_noise},
        {"range_noise", &s.range_noise},     {"range_rate_noise", &s.range_rate_noise},
        {"tdoa_noise", &s.tdoa_noise},       {"fdoa_noise", &s.fdoa_noise},
    };
    for (const auto& [name, noise] : noises) {
        if (!*noise || std::isfinite(**noise)) continue;
        std::string out = "observation " + observation.id + ": " + name + " must be finite; got ";
        core::append_float_display(out, **noise);
        return out;
    }
    return std::nullopt;
}

}  // namespace velunor::elements::topocentric_state
