// Observations from the maker's observation payloads: one builder per record form, each giving an
// observation in TEME seen from the record's geodetic site, with a sensor built from the record's
// noise figures (defaults where a measurement is reported without its noise) and the record's own
// identifier. Failures are plain texts: an epoch that does not parse, or a site that cannot be
// carried from ITRF into TEME.
#pragma once

#include <optional>
#include <string>

#include "core/result.hpp"
#include "elements/observation.hpp"
#include "elements/topocentric_state/tamro_observation_record.hpp"

namespace velunor::elements {

inline constexpr double DEG_TO_RAD = 0.017453292519943295;
inline constexpr double DEFAULT_ANGULAR_NOISE_DEG = 0.0005;
inline constexpr double DEFAULT_ANGULAR_NOISE_RAD = 8.726646259971648e-6;
inline constexpr double DEFAULT_RANGE_NOISE_KM = 0.1;
inline constexpr double DEFAULT_RANGE_RATE_NOISE_KM_PER_S = 0.001;

namespace topocentric_state {

[[nodiscard]] Result<estimation::Observation, std::string> from_tamro_optical_observation(
    schemas::TamroOpticalObservation record);
[[nodiscard]] Result<estimation::Observation, std::string> from_tamro_radar_observation(
    schemas::TamroRadarObservation record);
[[nodiscard]] Result<estimation::Observation, std::string> from_tamro_doa_observation(
    schemas::TamroDoaObservation record);
[[nodiscard]] Result<estimation::Observation, std::string> from_tamro_rf_observation(
    schemas::TamroRfObservation record);

// The first value of a record that no measurement or site can have, as "{field} must be ...; got
// {value}" (a NaN or infinite value anywhere, a latitude or declination beyond +-90 deg, a
// longitude beyond +-360 deg, a site altitude outside [-12, 1.5e6] km, a negative range or noise);
// none when every value is usable. The builders refuse such a record with this text.
[[nodiscard]] std::optional<std::string> record_fault(const schemas::TamroOpticalObservation& record);
[[nodiscard]] std::optional<std::string> record_fault(const schemas::TamroRadarObservation& record);
[[nodiscard]] std::optional<std::string> record_fault(const schemas::TamroDoaObservation& record);
[[nodiscard]] std::optional<std::string> record_fault(const schemas::TamroRfObservation& record);

// Why a radar row of a batch is no observation although each value is usable: it measures
// nothing, or gives one angle of a line of sight without the other. The single-record builder
// accepts both (a caller may fill the rest); a batch of rows does not.
[[nodiscard]] std::optional<std::string> row_fault(const schemas::TamroRadarObservation& record);

// Why an observation's noise cannot be passed on: the first of its sensor's six noises (angular,
// angular-rate, range, range-rate, TDOA, FDOA) that is present but NaN or infinite, as
// "observation {id}: {field} must be finite; got {value}". None when every noise is usable.
[[nodiscard]] std::optional<std::string> non_finite_noise(const estimation::Observation& observation);

}  // namespace topocentric_state
}  // namespace velunor::elements
