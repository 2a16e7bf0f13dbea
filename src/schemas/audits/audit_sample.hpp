// The core of the sensor audits: satellites built from the maker's element sets, one residual per
// correlated observation (an audit sample), the robust statistics of each measurement field per
// sensor, and the per-sensor summaries with their trend / baseline windows and status rule.
// Nothing here touches Python; every parallel step collects its results in input order, so no
// result, log line order or reported failure depends on the number of threads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "objects/satellite/satellite.hpp"
#include "objects/satellite/tamro_elset.hpp"
#include "core/result.hpp"
#include "elements/observation.hpp"
#include "estimation/observation_residual.hpp"
#include "elements/topocentric_state/tamro_observation_record.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::schemas::audit_sample {

inline constexpr std::string_view kSampleTarget = "velunor::schemas::audit_sample";
inline constexpr std::string_view kAuditTarget = "velunor::bindings::schemas::audit";

inline constexpr double kRadToDeg = 57.29577951308232;
inline constexpr double kMadToSigma = 1.482602218505602;
inline constexpr double kStatusNoiseRatio = 2.0;
inline constexpr double kStatusBiasMarginK = 2.0;

// One retained observation of an audit: a correlated sample carries its satellite and residual,
// an uncorrelated one neither.
struct AuditSample {
    std::optional<double> ingest_delay;  // s
    std::optional<estimation::ObservationResidual> residual;
    std::string sensor_id;
    std::optional<std::string> satellite_id;
    time::ModifiedJulianDate epoch{};
};

// Earliest and latest epoch of the observations of a call, ordered by (days, nanoseconds,
// time-system code) without converting between systems; both absent without observations.
struct ObservationSpan {
    std::optional<time::ModifiedJulianDate> earliest;
    std::optional<time::ModifiedJulianDate> latest;

    void include(const time::ModifiedJulianDate& epoch) noexcept;
    void include(std::span<const estimation::Observation> observations) noexcept;
};

using SatelliteCache = std::unordered_map<std::string, bodies::Satellite>;

// One satellite per distinct satellite_id (first record kept), each with a 60 s TEME ephemeris
// over the span when the span is longer than an instant. Failures are logged and skipped.
[[nodiscard]] SatelliteCache build_satellite_cache(std::vector<bodies::TamroElsetRecord> elsets,
                                                   const ObservationSpan& span);

// The samples of the observations against the cache: correlated samples grouped by satellite id
// (ascending bytes; input order within a satellite), then the uncorrelated ones in input order.
// `ingest_delays` holds one entry per observation.
[[nodiscard]] std::vector<AuditSample> collect_samples(const SatelliteCache& cache,
                                                       std::vector<estimation::Observation> observations,
                                                       std::vector<std::optional<double>> ingest_delays);

// Span, cache and samples of one audit call.
[[nodiscard]] std::vector<AuditSample> summarize_residuals(std::vector<bodies::TamroElsetRecord> elsets,
                                                           std::vector<estimation::Observation> observations,
                                                           std::vector<std::optional<double>> ingest_delays);

// ---- statistics -------------------------------------------------------------------------------

// Median and median absolute deviation (unscaled) of a field's finite values; both or neither.
struct MeasurementStatistics {
    std::optional<double> median;
    std::optional<double> mad;
};

struct AuditStatistics {
    std::vector<std::pair<std::string_view, MeasurementStatistics>> statistics;
    std::optional<time::ModifiedJulianDate> last_epoch;  // always absent
    std::uint64_t uncorrelated_observation_count = 0;
    std::uint64_t correlated_observation_count = 0;
    std::uint64_t observed_satellite_count = 0;
};

using SampleRefs = std::span<const AuditSample* const>;
using StatisticsFunction = AuditStatistics (*)(SampleRefs samples);

// Consumes `values` as scratch space (partial ordering in place).
[[nodiscard]] MeasurementStatistics measurement_statistics(std::vector<double> values);
[[nodiscard]] std::vector<double> ingest_delay_pool(SampleRefs samples);
[[nodiscard]] std::uint64_t observed_satellite_count(SampleRefs samples);

// tdoa, ingest_delay
[[nodiscard]] AuditStatistics doa_statistics(SampleRefs samples);
// range, range_rate, angular, angular_rate, ingest_delay
[[nodiscard]] AuditStatistics radar_statistics(SampleRefs samples);
// time, angular, angular_rate, ingest_delay
[[nodiscard]] AuditStatistics optical_statistics(SampleRefs samples);
// range, range_rate, angular, angular_rate, tdoa, ingest_delay
[[nodiscard]] AuditStatistics antenna_statistics(SampleRefs samples);

// ---- ingest delay -----------------------------------------------------------------------------

// Creation minus observation epoch in seconds; none without a creation epoch or when either text
// does not parse (an unparsable creation epoch is logged at WARN). The error is the subtraction
// text when the observation epoch cannot be carried into the creation epoch's time system.
[[nodiscard]] Result<std::optional<double>, std::string> ingest_delay(const std::optional<std::string>& creation_epoch,
                                                                      const std::string& epoch);

// The delays of many records on the pool, in record order; the error of the first failing record.
template <class Record>
[[nodiscard]] Result<std::vector<std::optional<double>>, std::string> ingest_delays(std::span<const Record> records);

// ---- summaries --------------------------------------------------------------------------------

// Limit maps by sensor id: "<field>_bias" / "<field>_noise" keys as written.
using ExpectedLimits = std::unordered_map<std::string, std::unordered_map<std::string, double>>;

struct FieldSummary {
    std::string_view field;
    std::optional<double> bias;
    std::optional<double> noise;        // MAD_TO_SIGMA × mad
    std::optional<bool> degraded;       // absent for ingest_delay, which gets no status
};

struct AuditSummary {
    std::string id;  // random UUID version 4
    std::string sensor_id;
    std::string_view sensor_type;
    bool trend = false;
    std::uint64_t uncorrelated_observation_count = 0;
    std::uint64_t correlated_observation_count = 0;
    std::uint64_t observed_satellite_count = 0;
    std::optional<time::ModifiedJulianDate> first_epoch;
    time::ModifiedJulianDate last_epoch{};
    std::vector<FieldSummary> fields;
    bool degraded = false;
};

inline constexpr std::string_view kSpanOrderText = "latest_span must be <= full_span";
extern const std::string_view kMixedSystemSubtractionText;

// Seconds of a span: days × 86400 (saturated to 64 bits) plus nanoseconds / 1e9.
[[nodiscard]] double span_seconds(const time::TimeSpan& span) noexcept;

// The per-sensor summaries of one sensor family, by sensor id ascending. Fails with
// kSpanOrderText when latest_span is longer than full_span (before anything else), or with
// kMixedSystemSubtractionText when a sensor's history cannot be measured across time systems.
[[nodiscard]] Result<std::vector<AuditSummary>, std::string> build_summaries(
    std::span<const AuditSample> samples, std::span<const std::string> extra_sensor_ids, std::string_view sensor_type,
    const time::TimeSpan& latest_span, const time::TimeSpan& full_span, const ExpectedLimits& limits,
    StatisticsFunction statistics);

// ---- audit cores ------------------------------------------------------------------------------

// Each payload through the topocentric builder of its kind on the pool, in record order. With
// several failing payloads the error is the text of the first in record order.
[[nodiscard]] Result<std::vector<estimation::Observation>, std::string> observations_from(
    std::vector<TamroOpticalObservation> payloads);
[[nodiscard]] Result<std::vector<estimation::Observation>, std::string> observations_from(
    std::vector<TamroRadarObservation> payloads);
[[nodiscard]] Result<std::vector<estimation::Observation>, std::string> observations_from(
    std::vector<TamroDoaObservation> payloads);
[[nodiscard]] Result<std::vector<estimation::Observation>, std::string> observations_from(
    std::vector<TamroRfObservation> payloads);

// Delays, observations and samples of one kind's payloads (run without the interpreter lock).
// The error is the text of the first payload (in record order) that fails to convert, or the
// delay subtraction's text.
[[nodiscard]] Result<std::vector<AuditSample>, std::string> audit_optical(
    std::vector<bodies::TamroElsetRecord> elsets, std::vector<TamroOpticalObservation> records);
[[nodiscard]] Result<std::vector<AuditSample>, std::string> audit_radar(
    std::vector<bodies::TamroElsetRecord> elsets, std::vector<TamroRadarObservation> records);
[[nodiscard]] Result<std::vector<AuditSample>, std::string> audit_doa(std::vector<bodies::TamroElsetRecord> elsets,
                                                                       std::vector<TamroDoaObservation> records);

struct FleetSamples {
    std::vector<AuditSample> telescope;
    std::vector<AuditSample> antenna;
};

// The fleet: one span and one satellite cache over all observations, the telescope group
// (optical) and the antenna group (radar then DOA) sampled side by side.
[[nodiscard]] Result<FleetSamples, std::string> collect_fleet_samples(std::vector<TamroOpticalObservation> optical,
                                                                      std::vector<TamroRadarObservation> radar,
                                                                      std::vector<TamroDoaObservation> doa,
                                                                      std::vector<bodies::TamroElsetRecord> elsets);

}  // namespace velunor::schemas::audit_sample
