// OrbitDeterminationReport: the graded summary of a batch least-squares fit. Residual RMS, how the
// observations cover the orbit in mean anomaly and in time, how many sensors and measurement kinds
// contributed, the post-fit sigmas, the diversity of the lines of sight and the trend of the
// residuals; `quality` grades these High, Medium or Low by a fixed rule.
//
// The building blocks are pure functions over plain inputs (`summarise` is the whole report from
// the fit observations, the active residuals, the estimate and its covariance), so the estimator
// only gathers its covariance and residuals and hands them over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/record_fields.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/covariance_matrix.hpp"
#include "elements/estimation_kinds.hpp"
#include "elements/observation.hpp"
#include "estimation/observation_residual.hpp"

namespace velunor::bodies {
struct Satellite;
}

namespace velunor::estimation {

struct BatchLeastSquares;

inline constexpr std::string_view kBatchLeastSquaresTarget = "velunor::estimation::batch_least_squares";
inline constexpr std::string_view kOrbitDeterminationReportTarget = "velunor::estimation::orbit_determination_report";

struct OrbitDeterminationReport {
    double coverage = 0.0;                       // fraction of the 24 mean-anomaly bins hit, 0..1
    double periods = 0.0;                        // span of the fit window in orbital periods
    std::uint64_t number_of_sensors = 0;         // distinct sensor identifiers
    std::uint64_t number_of_phenomenologies = 0;  // distinct kinds among TDOA, range, angles-only
    double position_sigma = 0.0;                 // km, √trace of the RIC position block
    double velocity_sigma = 0.0;                 // km/s, √trace of the RIC velocity block
    double geometry = 0.0;                       // deg, 2·atan(√(λmid/λmax)) of the line-of-sight matrix
    std::optional<double> rms;                   // km, of the dominant residual components
    std::optional<double> weighted_rms;          // the estimator's weighted RMS
    bool converged = false;
    double residual_trend_r_squared = 0.0;  // R² of a straight line through the residuals over time

    // The report of the estimator's current fit. The satellite state queries run on its
    // `current_estimate`, which may fill that satellite's propagation caches; nothing else changes.
    [[nodiscard]] static Result<OrbitDeterminationReport, std::string> build(BatchLeastSquares& estimator);

    // High, Medium or Low by the fixed rule (a comparison with NaN is false).
    [[nodiscard]] static OrbitDeterminationQuality quality(const OrbitDeterminationReport& report) noexcept;

    bool operator==(const OrbitDeterminationReport&) const = default;
};

namespace od_report {

inline constexpr std::size_t kCoverageBins = 24;

// The range residual when present, else the cross-line-of-sight closure; none without either.
[[nodiscard]] std::optional<double> dominant_component(const ObservationResidual& residual) noexcept;

// √(Σ c² / count) over the residuals that have a dominant component; none when there is none.
[[nodiscard]] std::optional<double> dominant_rms(std::span<const ObservationResidual> residuals) noexcept;

// The 15° bin (0..23) of a mean anomaly in radians: degrees reduced into [0, 360) by a floating
// remainder (+360 when negative), divided by 15 and truncated; NaN lands in bin 0.
[[nodiscard]] std::size_t mean_anomaly_bin(double mean_anomaly) noexcept;

// Distinct sensor identifiers (exact text) among the observations.
[[nodiscard]] std::uint64_t count_sensors(std::span<const Observation> observations);

// Distinct measurement kinds among the observations, each classified by the first rule that
// holds: TDOA (a signal measurement with a TDOA), range, angles-only (both angles); 0..3.
[[nodiscard]] std::uint64_t count_phenomenologies(std::span<const Observation> observations) noexcept;

// 2·atan(√min(1, λmid/λmax)) in degrees of the eigenvalues of Σ u uᵀ over the unit lines of sight;
// 0 with fewer than two vectors or a non-positive λmid or λmax.
[[nodiscard]] double line_of_sight_geometry(std::span<const elements::CartesianVector> unit_vectors);

// R² of a straight line through the dominant components of the residuals against their time from
// the earliest residual epoch; 0 with fewer than two such components or no spread in either. The
// one failure is an epoch difference across time systems without the tables.
[[nodiscard]] Result<double, std::string> residual_trend_r_squared(std::span<const ObservationResidual> residuals);

// The report of a fit from what the estimator gathered: the fit observations (normalised when a
// solve made them), the active residuals, the estimate (queried for its TEME state at every
// observation epoch) and its post-fit RIC covariance.
[[nodiscard]] Result<OrbitDeterminationReport, std::string> summarise(std::span<const Observation> observations,
                                                                      std::span<const ObservationResidual> active,
                                                                      bodies::Satellite& estimate,
                                                                      const CovarianceMatrix& covariance,
                                                                      std::optional<double> weighted_rms,
                                                                      bool converged);

// The INFO lines of the quality summary of a report, for the satellite `satellite_id`: the grade
// line, then unless the grade is High one line per failed criterion.
[[nodiscard]] std::vector<std::string> quality_lines(const OrbitDeterminationReport& report,
                                                     std::string_view satellite_id);

// Whether INFO records of the estimator's target reach the installed logger.
[[nodiscard]] bool quality_summary_enabled() noexcept;

}  // namespace od_report

// Builds the estimator's report and logs its grade and failed criteria at INFO under the
// estimator's target; a report that cannot be built logs nothing.
void log_quality(BatchLeastSquares& estimator);

}  // namespace velunor::estimation

template <>
struct velunor::core::RecordFields<velunor::estimation::OrbitDeterminationReport> {
    using R = velunor::estimation::OrbitDeterminationReport;
    static constexpr std::string_view name = "OrbitDeterminationReport";
    static constexpr std::tuple fields{
        field("coverage", &R::coverage, "Fraction of the 24 mean-anomaly bins (15 deg each) hit by the observations."),
        field("periods", &R::periods, "Span of the fit window in orbital periods (NaN without a mean motion)."),
        field("number_of_sensors", &R::number_of_sensors, "Number of distinct sensors among the observations."),
        field("number_of_phenomenologies", &R::number_of_phenomenologies,
              "Number of distinct measurement kinds (TDOA, range, angles-only) among the observations."),
        field("position_sigma", &R::position_sigma, "Root of the trace of the post-fit RIC position covariance [km]."),
        field("velocity_sigma", &R::velocity_sigma,
              "Root of the trace of the post-fit RIC velocity covariance [km/s]."),
        field("geometry", &R::geometry, "Geometric diversity of the lines of sight [deg], 0 to 90."),
        field("rms", &R::rms, "RMS of the dominant residual component of the active observations [km], if any."),
        field("weighted_rms", &R::weighted_rms, "The estimator's weighted RMS, if any."),
        field("converged", &R::converged, "Whether the estimator converged."),
        field("residual_trend_r_squared", &R::residual_trend_r_squared,
              "R-squared of a straight-line fit of the dominant residual component against time."),
    };
};
