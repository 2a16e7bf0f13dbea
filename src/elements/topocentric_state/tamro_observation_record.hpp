// The four measurement records of the maker's observation service, as read from its payloads:
// optical angles from a telescope, radar range and range rate (optionally with angles and a second
// site), direction-of-arrival time and frequency differences between two antennas, and
// single-antenna passive RF range rate. Units as delivered: angles and angular noises in degrees
// (rates per second), ranges in km, range rates in km/s, times in s, frequencies in Hz, site
// latitude and longitude in degrees and altitude in km. Nothing is checked here.
#pragma once

#include <optional>
#include <string>
#include <variant>

namespace velunor::schemas {

struct TamroOpticalObservation {
    std::string id;
    std::string telescope_id;
    std::string epoch;  // ISO text
    std::optional<std::string> satellite_id;
    double right_ascension = 0.0;
    double declination = 0.0;
    std::optional<double> right_ascension_rate;
    std::optional<double> declination_rate;
    double angular_noise = 0.0;
    std::optional<double> angular_rate_noise;
    double sensor_latitude = 0.0;
    double sensor_longitude = 0.0;
    double sensor_altitude = 0.0;
    std::optional<std::string> creation_epoch;
    std::optional<double> visual_magnitude;
    std::optional<std::string> review_status;
};

struct TamroRadarObservation {
    std::string id;
    std::string antenna_id;
    std::string epoch;
    std::optional<std::string> satellite_id;
    std::optional<double> range;
    std::optional<double> range_rate;
    std::optional<double> range_noise;
    std::optional<double> range_rate_noise;
    std::optional<double> right_ascension;
    std::optional<double> declination;
    std::optional<double> right_ascension_rate;
    std::optional<double> declination_rate;
    std::optional<double> angular_noise;
    std::optional<double> angular_rate_noise;
    double sensor_latitude = 0.0;
    double sensor_longitude = 0.0;
    double sensor_altitude = 0.0;
    std::optional<double> secondary_sensor_latitude;
    std::optional<double> secondary_sensor_longitude;
    std::optional<double> secondary_sensor_altitude;
    std::optional<std::string> creation_epoch;
    std::optional<std::string> review_status;
};

struct TamroDoaObservation {
    std::string id;
    std::string primary_antenna_id;
    std::string secondary_antenna_id;
    std::string epoch;
    std::optional<std::string> satellite_id;
    double tdoa = 0.0;
    double tdoa_noise = 0.0;
    std::optional<double> fdoa;
    std::optional<double> fdoa_noise;
    std::optional<double> frequency;
    std::optional<double> snr;
    double primary_sensor_latitude = 0.0;
    double primary_sensor_longitude = 0.0;
    double primary_sensor_altitude = 0.0;
    double secondary_sensor_latitude = 0.0;
    double secondary_sensor_longitude = 0.0;
    double secondary_sensor_altitude = 0.0;
    std::optional<std::string> creation_epoch;
    std::optional<std::string> review_status;
};

struct TamroRfObservation {
    std::string id;
    std::string antenna_id;
    std::string epoch;
    std::optional<std::string> satellite_id;
    std::optional<double> range_rate;
    std::optional<double> range_rate_noise;
    std::optional<double> frequency;
    std::optional<double> bandwidth;
    std::optional<double> frequency_shift;
    std::optional<double> snr;
    std::optional<std::string> creation_epoch;
    double sensor_latitude = 0.0;
    double sensor_longitude = 0.0;
    double sensor_altitude = 0.0;
};

using TamroObservationRecord =
    std::variant<TamroOpticalObservation, TamroRadarObservation, TamroDoaObservation, TamroRfObservation>;

}  // namespace velunor::schemas
