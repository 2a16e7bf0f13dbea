/*
 * Turns a batch least-squares fit into a graded report and into the log lines that explain the
 * grade. `build` takes the covariance, the observations and the residuals that were not rejected
 * from the estimator, `summarise` fills the report from them through the small helpers, and
 * `quality` grades the filled fields. `log_quality` runs that chain and logs what `quality_lines`
 * returns. The thresholds stand in both `quality` and `quality_lines`, so a change to one must be
 * made in the other, or the lines no longer explain the grade.
 */
#include "estimation/orbit_determination_report.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <unordered_set>

#include <Eigen/Eigenvalues>

#include "core/float_text.hpp"
#include "core/log.hpp"
#include "elements/iod_common.hpp"
#include "elements/keplerian.hpp"
#include "eop/time_conversions.hpp"
#include "estimation/batch_least_squares.hpp"
#include "objects/satellite/satellite.hpp"

namespace velunor::estimation {
namespace {

// The coverage bins and the mean motion use the default Earth gravity constants whatever the
// theory of the fit, so reports of different output types compare.
constexpr double kReportMu = 398600.4415;
constexpr double kDegreesPerRadian = 57.29577951308232;

// The natural epoch order: days, nanoseconds, time-system code, nothing converted.
bool earlier(const time::ModifiedJulianDate& a, const time::ModifiedJulianDate& b) noexcept { return a < b; }

std::string fixed(double value, int decimals) { return core::float_debug_fixed(value, decimals); }

}  // namespace

namespace od_report {

// Presence decides, not size: a range residual of exactly 0 still wins over a large closure. Both
// components are in km, so one RMS or trend can mix observations with and without a range.
std::optional<double> dominant_component(const ObservationResidual& residual) noexcept {
    if (residual.range) return residual.range;
    return residual.cross_line_of_sight;
}

std::optional<double> dominant_rms(std::span<const ObservationResidual> residuals) noexcept {
    double sum = 0.0;
    std::size_t count = 0;
    for (const ObservationResidual& residual : residuals) {
        if (const auto value = dominant_component(residual)) {
            sum += *value * *value;
            // Residuals without a component stay out of the divisor as well as the sum. Components
            // 3 and 4 beside one empty residual give √(25/2) ≈ 3.54, not √(25/3).
            ++count;
        }
    }
    if (count == 0) return std::nullopt;
    return std::sqrt(sum / static_cast<double>(count));
}

std::size_t mean_anomaly_bin(double mean_anomaly) noexcept {
    // `fmod` keeps the sign of its first argument, so −20° stays −20 and is lifted to 340, which
    // lands in bin 22 (340/15 ≈ 22.7).
    double degrees = std::fmod(mean_anomaly * kDegreesPerRadian, 360.0);
    if (degrees < 0.0) degrees += 360.0;
    const double bin = degrees / 15.0;
    // A float-to-integer cast is undefined outside the target range: NaN and negatives give 0,
    // values past the range the largest integer.
    std::uint64_t index = 0;
    if (bin >= 18446744073709551616.0) {
        index = std::numeric_limits<std::uint64_t>::max();
    } else if (bin > 0.0) {
        index = static_cast<std::uint64_t>(bin);
    }
    // A tiny negative angle can round to exactly 360 when 360 is added, which gives index 24. The
    // remainder brings it back to 0 and keeps every result a valid index into the array that
    // `summarise` marks.
    return static_cast<std::size_t>(index % kCoverageBins);
}

std::uint64_t count_sensors(std::span<const Observation> observations) {
    // The set holds views of the identifiers inside `observations` rather than copies of the text,
    // which works because it is gone before the call returns.
    std::unordered_set<std::string_view> ids;
    ids.reserve(observations.size());
    for (const Observation& observation : observations) ids.insert(observation.sensor.id);
    return ids.size();
}

std::uint64_t count_phenomenologies(std::span<const Observation> observations) noexcept {
    bool tdoa = false, range = false, angles = false;
    for (const Observation& observation : observations) {
        const elements::TopocentricElements& measured = observation.topocentric_state.elements;
        // The chain credits an observation to one kind at most. A set in which each observation
        // carries both a TDOA and a range therefore counts 1, and an observation with a single
        // angle and nothing else adds no kind.
        if (observation.signal_measurement && observation.signal_measurement->tdoa) {
            tdoa = true;
        } else if (measured.range) {
            range = true;
        } else if (measured.right_ascension && measured.declination) {
            angles = true;
        }
    }
    return static_cast<std::uint64_t>(tdoa) + static_cast<std::uint64_t>(range) + static_cast<std::uint64_t>(angles);
}

double line_of_sight_geometry(std::span<const elements::CartesianVector> unit_vectors) {
    if (unit_vectors.size() < 2) return 0.0;
    Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
    for (const elements::CartesianVector& u : unit_vectors) {
        const Eigen::Vector3d v(u.inner[0], u.inner[1], u.inner[2]);
        // The outer product is the same for u and −u, so opposite lines of sight count as one
        // direction. For unit vectors the eigenvalues of the sum add up to the number of vectors.
        scatter += v * v.transpose();
    }
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(scatter, Eigen::EigenvaluesOnly);
    // Only non-finite lines of sight keep the decomposition from converging; they show no
    // usable diversity.
    if (solver.info() != Eigen::Success) return 0.0;
    const Eigen::Vector3d eigenvalues = solver.eigenvalues();  // ascending
    const double largest = eigenvalues[2];
    const double middle = eigenvalues[1];
    // The negated comparisons also catch NaN. Parallel lines of sight leave the middle eigenvalue
    // at zero and so show no diversity.
    if (!(largest > 0.0) || !(middle > 0.0)) return 0.0;
    // For two lines of sight this is the acute angle between them. At 60° apart the eigenvalues
    // are 0, 0.5 and 1.5, the ratio is 1/3, atan(√(1/3)) is 30°, and doubling gives 60°.
    return 2.0 * std::atan(std::sqrt(std::min(1.0, middle / largest))) * kDegreesPerRadian;
}

Result<double, std::string> residual_trend_r_squared(std::span<const ObservationResidual> residuals) {
    // Counting first gives the vectors their exact size and lets a set with fewer than two values
    // return 0 before any epoch difference that could fail.
    std::size_t with_component = 0;
    for (const ObservationResidual& residual : residuals) {
        if (dominant_component(residual)) ++with_component;
    }
    if (residuals.empty() || with_component < 2) return 0.0;
    time::ModifiedJulianDate origin = residuals.front().epoch;
    // The origin is sought over every residual, even those without a component. Its choice does
    // not affect the result, since shifting all times equally leaves R² unchanged.
    for (const ObservationResidual& residual : residuals) {
        if (earlier(residual.epoch, origin)) origin = residual.epoch;
    }
    std::vector<double> ys, ts;
    ys.reserve(with_component);
    ts.reserve(with_component);
    for (const ObservationResidual& residual : residuals) {
        const auto value = dominant_component(residual);
        if (!value) continue;
        auto seconds = iod::seconds_between(residual.epoch, origin);
        if (!seconds) return Err{std::move(seconds).error()};
        ys.push_back(*value);
        ts.push_back(*seconds);
    }
    const double count = static_cast<double>(ys.size());
    double y_mean = 0.0, t_mean = 0.0;
    for (std::size_t i = 0; i < ys.size(); ++i) {
        y_mean += ys[i];
        t_mean += ts[i];
    }
    y_mean /= count;
    t_mean /= count;
    double sxy = 0.0, syy = 0.0, stt = 0.0;
    for (std::size_t i = 0; i < ys.size(); ++i) {
        const double dy = ys[i] - y_mean;
        const double dt = ts[i] - t_mean;
        sxy += dy * dt;
        syy += dy * dy;
        stt += dt * dt;
    }
    // Equal values or a single shared epoch would make the divisor below zero.
    if (syy <= 0.0 || stt <= 0.0) return 0.0;
    // Values 1, 2, 3 at 0, 10, 20 s give sxy = 20, syy = 2 and stt = 200, so r = 20/√400 = 1.
    // Squaring drops the sign, so a falling trend scores like a rising one.
    const double r = sxy / std::sqrt(syy * stt);
    return r * r;
}

// When called from `build`, `observations` still holds the rejected ones. Sensors, kinds,
// coverage, periods and geometry thus count every observation, while the RMS and the trend see
// only `active`. Any failed state query, sigma or epoch difference fails the whole report.
Result<OrbitDeterminationReport, std::string> summarise(std::span<const Observation> observations,
                                                        std::span<const ObservationResidual> active,
                                                        bodies::Satellite& estimate,
                                                        const CovarianceMatrix& covariance,
                                                        std::optional<double> weighted_rms, bool converged) {
    OrbitDeterminationReport report;
    report.rms = dominant_rms(active);
    report.weighted_rms = weighted_rms;
    report.converged = converged;
    // The epoch search below reads the front element, so an empty set has to end here.
    if (observations.empty()) return Err{std::string("no observations")};
    VELUNOR_LOG(log::Level::Debug, kOrbitDeterminationReportTarget,
                "OrbitDeterminationReport: computing for {} observations (converged={})", observations.size(),
                converged);

    auto position_sigma = covariance.position_sigma();
    if (!position_sigma) return Err{position_sigma.error().display()};
    auto velocity_sigma = covariance.velocity_sigma();
    if (!velocity_sigma) return Err{velocity_sigma.error().display()};
    report.position_sigma = *position_sigma;
    report.velocity_sigma = *velocity_sigma;
    report.number_of_sensors = count_sensors(observations);
    report.number_of_phenomenologies = count_phenomenologies(observations);

    time::ModifiedJulianDate first = observations.front().topocentric_state.epoch;
    time::ModifiedJulianDate last = first;
    for (const Observation& observation : observations) {
        const time::ModifiedJulianDate& epoch = observation.topocentric_state.epoch;
        if (earlier(epoch, first)) first = epoch;
        if (earlier(last, epoch)) last = epoch;
    }
    const auto span = time::difference(last, first);
    if (!span) return Err{std::string(iod::kEpochDifferenceFailure)};
    // The difference comes as whole days plus nanoseconds: 2 days and 43,200,000,000,000 ns make
    // 2.5 days.
    const double span_days =
        static_cast<double>(span->days) + static_cast<double>(span->nanoseconds) / time::kNanosPerDayF64;

    // One propagation pass: each state serves its coverage bin and its line of sight, and the
    // state at the last epoch is kept for the mean motion.
    std::array<bool, kCoverageBins> marked{};
    std::vector<elements::CartesianVector> lines_of_sight;
    lines_of_sight.reserve(observations.size());
    std::optional<elements::CartesianState> reference;
    for (const Observation& observation : observations) {
        const time::ModifiedJulianDate& epoch = observation.topocentric_state.epoch;
        auto state = estimate.get_state_at_epoch(epoch, core::ReferenceFrame::TEME);
        if (!state) return Err{state.error().display()};
        if (epoch == last) reference = *state;
        // A state that has no Keplerian elements marks no bin, yet its line of sight below still
        // counts towards the geometry.
        if (const auto elements = elements::to_keplerian(*state, kReportMu)) {
            marked[mean_anomaly_bin(elements->mean_anomaly)] = true;
        }
        const elements::CartesianVector d = state->position - observation.topocentric_state.origin_state.position;
        const double squared = elements::dot(d, d);
        // A satellite at the observer's own position has no direction and would divide by zero.
        // NaN fails the test too, so neither reaches the scatter matrix.
        if (squared > 0.0) {
            const double norm = std::sqrt(squared);
            lines_of_sight.push_back({{d.inner[0] / norm, d.inner[1] / norm, d.inner[2] / norm}});
        }
    }
    std::size_t hits = 0;
    // Several observations in one bin count once. Hits in 6 of the 24 bins give 0.25, which does
    // not pass the `> 0.25` test in `quality`.
    for (bool bin : marked) hits += bin ? 1 : 0;
    report.coverage = static_cast<double>(hits) / static_cast<double>(kCoverageBins);

    if (!reference) {
        auto state = estimate.get_state_at_epoch(last, core::ReferenceFrame::TEME);
        if (!state) return Err{state.error().display()};
        reference = *state;
    }
    // The value stays NaN when the elements cannot be formed or the semi-major axis is not
    // positive. `periods` then becomes NaN, which earns no credit in `quality` and prints no line
    // in `quality_lines`, because both comparisons are false.
    double mean_motion = std::numeric_limits<double>::quiet_NaN();  // revolutions per day
    if (const auto elements = elements::to_keplerian(*reference, kReportMu)) {
        const double a = elements->semi_major_axis;
        // √(µ/a³) is in rad/s, and 86400/2π turns it into revolutions per day. With a = 7000 km
        // that is about 0.001078 rad/s or 14.8 revolutions, so a half-day window spans about 7.4
        // periods.
        if (a > 0.0) mean_motion = std::sqrt(kReportMu / (a * a * a)) * 86400.0 / elements::kTwoPi;
    }
    report.periods = mean_motion * span_days;
    report.geometry = line_of_sight_geometry(lines_of_sight);

    auto trend = residual_trend_r_squared(active);
    if (!trend) return Err{std::move(trend).error()};
    report.residual_trend_r_squared = *trend;

    VELUNOR_LOG(log::Level::Info, kOrbitDeterminationReportTarget,
                "OrbitDeterminationReport: coverage={}%, periods={}, geometry={}°, sensors={}, converged={}",
                fixed(report.coverage * 100.0, 0), fixed(report.periods, 1), fixed(report.geometry, 1),
                report.number_of_sensors, report.converged);
    return report;
}

std::vector<std::string> quality_lines(const OrbitDeterminationReport& report, std::string_view satellite_id) {
    const OrbitDeterminationQuality grade = OrbitDeterminationReport::quality(report);
    const std::string rms_text = report.rms ? fixed(*report.rms, 3) : std::string("N/A");
    std::vector<std::string> lines;
    lines.push_back("Solved " + variant_name(grade) + " quality state with " + rms_text +
                    " km RMS for satellite " + std::string(satellite_id));
    if (grade == OrbitDeterminationQuality::High) return lines;

    // Either of these two failures alone makes the grade Low, so they are listed first, and for a
    // Low grade they replace the coverage lines further down. A missing RMS fails no RMS test and
    // shows as N/A in the grade line.
    const bool rms_above_one = report.rms && *report.rms > 1.0;
    const bool trending = report.residual_trend_r_squared > 0.1;
    if (rms_above_one) lines.push_back(rms_text + " km RMS exceeds 1.0 km threshold");
    if (trending) {
        lines.push_back(fixed(report.residual_trend_r_squared, 3) + " residual trend R-squared exceeds 0.1 threshold");
    }
    const auto phenomenologies = std::to_string(report.number_of_phenomenologies);
    if (grade == OrbitDeterminationQuality::Medium) {
        // A Medium grade lists every High threshold that was missed, although one strong criterion
        // would be enough for High. With 0.8 km RMS, 5 periods and 0.2 coverage, the RMS and
        // coverage lines appear and the periods line does not.
        if (report.rms && *report.rms > 0.5) lines.push_back(rms_text + " km RMS exceeds 0.5 km threshold");
        if (report.coverage <= 0.5) {
            lines.push_back(fixed(report.coverage, 3) + " observed orbit ratio is below 0.5 threshold");
        }
        if (report.periods <= 3.0) {
            lines.push_back(fixed(report.periods, 1) + " observed periods is below 3.0 threshold");
        }
        if (report.geometry <= 45.0) {
            lines.push_back(fixed(report.geometry, 1) + " degree observation diversity below 45.0 threshold");
        }
        if (report.number_of_phenomenologies < 3) lines.push_back(phenomenologies + " sensor types below 3 threshold");
    } else if (!rms_above_one && report.residual_trend_r_squared <= 0.1) {
        // With RMS and trend in order, Low means that all the Medium alternatives failed, so these
        // lines normally appear together.
        if (report.coverage <= 0.25) {
            lines.push_back(fixed(report.coverage, 3) + " observed orbit ratio is below 0.25 threshold");
        }
        if (report.periods <= 1.0) {
            lines.push_back(fixed(report.periods, 1) + " observed periods is below 1.0 threshold");
        }
        if (report.geometry <= 30.0) {
            lines.push_back(fixed(report.geometry, 1) + " degree observation diversity below 30.0 threshold");
        }
        if (report.number_of_phenomenologies < 2) lines.push_back(phenomenologies + " sensor types below 2 threshold");
    }
    return lines;
}

// Lets a caller ask beforehand whether the lines would be seen. `log_quality` does not ask: it
// builds the whole report, with a state query for each observation, before it logs the first line.
bool quality_summary_enabled() noexcept {
    return log::enabled(log::Level::Info, kBatchLeastSquaresTarget);
}

}  // namespace od_report

Result<OrbitDeterminationReport, std::string> OrbitDeterminationReport::build(BatchLeastSquares& estimator) {
    VELUNOR_LOG(log::Level::Debug, kBatchLeastSquaresTarget,
                "Generating OD report for satellite {} (converged={}, iter={})", estimator.a_priori.id,
                estimator.converged, estimator.iteration_count);
    auto covariance = estimator.covariance();
    if (!covariance) return Err{std::move(covariance).error()};
    std::span<const Observation> observations;
    // Normalised observations take precedence over those handed in, and with neither the span
    // stays empty, which `summarise` reports as an error. The span only points at the estimator's
    // storage, so that must stay unchanged until `summarise` returns.
    if (estimator.normalized_observations) {
        observations = *estimator.normalized_observations;
    } else if (estimator.observations) {
        observations = *estimator.observations;
    }
    auto residuals = estimator.residuals();
    if (!residuals) return Err{std::move(residuals).error()};
    std::vector<ObservationResidual> active;
    active.reserve(residuals->size());
    for (std::size_t i = 0; i < residuals->size(); ++i) {
        // Residuals and rejection flags share the observation index, so the test must use the
        // position in the full list, not in `active`. Moving the element out is fine because the
        // full list is not read again.
        if (!estimator.is_rejected(i)) active.push_back(std::move((*residuals)[i]));
    }
    return od_report::summarise(observations, active, estimator.current_estimate, *covariance,
                                estimator.weighted_rms, estimator.converged);
}

void log_quality(BatchLeastSquares& estimator) {
    auto report = OrbitDeterminationReport::build(estimator);
    if (!report) return;
    for (const std::string& line : od_report::quality_lines(*report, estimator.current_estimate.id)) {
        VELUNOR_LOG(log::Level::Info, kBatchLeastSquaresTarget, "{}", line);
    }
}

OrbitDeterminationQuality OrbitDeterminationReport::quality(const OrbitDeterminationReport& report) noexcept {
    // Tested first, so good coverage cannot make up for it: 1.2 km RMS over 10 periods is still
    // Low. Values of exactly 1.0 and 0.1 pass.
    if ((report.rms && *report.rms > 1.0) || report.residual_trend_r_squared > 0.1) {
        return OrbitDeterminationQuality::Low;
    }
    const bool strong = report.periods > 3.0 || report.coverage > 0.5 || report.geometry > 45.0 ||
                        report.number_of_phenomenologies >= 3;
    // High needs a known RMS. A strong fit without one, or with 0.8 km, falls through to Medium in
    // the next test.
    if (strong && report.rms && *report.rms <= 0.5) return OrbitDeterminationQuality::High;
    if (strong || report.periods > 1.0 || report.coverage > 0.25 || report.geometry > 30.0 ||
        report.number_of_phenomenologies >= 2) {
        return OrbitDeterminationQuality::Medium;
    }
    return OrbitDeterminationQuality::Low;
}

}  // namespace velunor::estimation
