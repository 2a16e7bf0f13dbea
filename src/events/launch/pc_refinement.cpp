/*
 * Recomputes the collision probability of a launch screen's flagged crossings.
 * refine_launch_intercept_pc checks the sigmas, squares them into one diagonal covariance shared
 * by the whole report, then takes the entries in order: it looks up the target, propagates it to
 * the crossing, brings its covariance to TEME and hands both to intercept_pc. A failure on the way
 * comes back as one of the error types whose texts stand first below, and the partly refined list
 * is dropped. The input report stays as it was, since results go into a copy.
 */
#include "events/launch/pc_refinement.hpp"

#include <cmath>
#include <utility>
#include <vector>

#include "core/float_text.hpp"
#include "core/quoted_text.hpp"
#include "elements/covariance_type.hpp"
#include "events/collision_probability/foster.hpp"
#include "events/collision_probability/monte_carlo.hpp"

namespace velunor::events::launch {
namespace pc_refinement_error {

void InvalidDispersion::append_display(std::string& out) const {
    out += "invalid launch dispersion: ";
    out += message;
}
void TargetNotFound::append_display(std::string& out) const {
    out += "report entry target ";
    core::append_quoted(out, target_id);
    out += " is not in the constellation";
}
void TargetPropagation::append_display(std::string& out) const {
    out += "failed to propagate a target to its intercept epoch: ";
    out += message;
}
void TargetCovariance::append_display(std::string& out) const {
    out += "failed to build a target covariance: ";
    out += message;
}
void PcComputation::append_display(std::string& out) const {
    out += "failed to compute an intercept Pc: ";
    out += message;
}

}  // namespace pc_refinement_error

namespace pc_refinement {
namespace {

namespace pc = probability_of_collision;
using pc::Mat6;

// Positions are checked before velocities, so the first bad sigma in that order is the one named.
// Zero passes and adds no uncertainty on its axis; NaN and infinity fail through isfinite.
std::optional<PcRefinementError> check_dispersion(const LaunchDispersion& dispersion) {
    const double sigmas[6] = {dispersion.position_sigmas[0], dispersion.position_sigmas[1],
                              dispersion.position_sigmas[2], dispersion.velocity_sigmas[0],
                              dispersion.velocity_sigmas[1], dispersion.velocity_sigmas[2]};
    for (double sigma : sigmas) {
        if (!(std::isfinite(sigma) && sigma >= 0.0)) {
            std::string message = "dispersion sigma ";
            core::append_float_display(message, sigma);
            message += " must be finite and >= 0";
            return PcRefinementError(pc_refinement_error::InvalidDispersion{std::move(message)});
        }
    }
    return std::nullopt;
}

// The target's covariance as a column-major 6 x 6 TEME block about its state (zero without one).
Result<Mat6, PcRefinementError> target_covariance(const bodies::Satellite& target,
                                                  const elements::CartesianState& state) {
    Mat6 block{};
    // A target without covariance counts as exactly known, so the combined uncertainty is then the
    // launch dispersion alone.
    if (!target.covariance) return block;
    const estimation::CovarianceType teme{static_cast<std::uint8_t>(core::ReferenceFrame::TEME)};
    auto converted = target.covariance->to_type(teme, state);
    if (!converted) return Err{PcRefinementError(pc_refinement_error::TargetCovariance{converted.error().display()})};
    const estimation::DenseMatrix& matrix = converted->matrix;
    // A larger matrix is accepted and its upper-left 6 x 6 block taken. A smaller one has to be
    // refused here, because the loops below read six rows and six columns regardless.
    if (matrix.rows < 6 || matrix.columns < 6) {
        std::string message = "target covariance is " + std::to_string(matrix.rows) + "x" +
                              std::to_string(matrix.columns) + ", need >= 6x6";
        return Err{PcRefinementError(pc_refinement_error::TargetCovariance{std::move(message)})};
    }
    for (std::size_t column = 0; column < 6; ++column) {
        for (std::size_t row = 0; row < 6; ++row) block[column * 6 + row] = matrix(row, column);
    }
    return block;
}

// Both velocities are dereferenced unchecked, so the caller must first skip entries without an
// intercept velocity and refuse a target state without one. The crossing is modelled as a direct
// hit: on both paths the two bodies share one position.
Result<double, PcRefinementError> intercept_pc(const LaunchIntercept& entry, const elements::CartesianState& target,
                                               const Mat6& target_cov, const Mat6& dispersion, double radius,
                                               const PcRefinementConfig& config) {
    const elements::CartesianVector& vi = *entry.intercept_velocity;
    const elements::CartesianVector& vt = *target.velocity;
    if (!config.monte_carlo) {
        // The two bodies' errors are taken as independent, so their position blocks add: a target
        // variance of 0.25 km² and a 1 km sigma give 1.25 km². The velocity sigmas play no part on
        // this path.
        pc::Mat3 combined{};
        for (std::size_t column = 0; column < 3; ++column) {
            for (std::size_t row = 0; row < 3; ++row) {
                combined[column * 3 + row] = target_cov[column * 6 + row] + dispersion[column * 6 + row];
            }
        }
        const pc::Vec3 relative_velocity{vt.inner[0] - vi.inner[0], vt.inner[1] - vi.inner[1],
                                         vt.inner[2] - vi.inner[2]};
        auto computed = pc::foster_pc(pc::Vec3{0.0, 0.0, 0.0}, relative_velocity, combined, radius, HBRShape::Circle);
        if (!computed) return Err{PcRefinementError(pc_refinement_error::PcComputation{std::move(computed).error()})};
        return computed->probability;
    }
    // Copying the target's state gives the interceptor the same epoch, frame and position, with
    // its own velocity put in afterwards. The copied acceleration belongs to the target's motion,
    // so it is cleared.
    elements::CartesianState interceptor = target;
    interceptor.velocity = vi;
    interceptor.acceleration.reset();
    elements::CartesianState target_state = target;
    target_state.acceleration.reset();
    auto computed =
        pc::monte_carlo_probability_of_collision(interceptor, target_state, dispersion, target_cov, radius,
                                                 *config.monte_carlo);
    if (!computed) return Err{PcRefinementError(pc_refinement_error::PcComputation{std::move(computed).error()})};
    return computed->probability;
}

}  // namespace

Result<LaunchInterceptReport, PcRefinementError> refine_launch_intercept_pc(const LaunchInterceptReport& report,
                                                                            const bodies::Constellation& constellation,
                                                                            const PcRefinementConfig& config) {
    if (auto invalid = check_dispersion(config.dispersion)) return Err{std::move(*invalid)};
    Mat6 dispersion{};
    for (std::size_t i = 0; i < 3; ++i) {
        // The diagonal of a column-major 6 x 6 block sits at multiples of 7: position variances
        // land at 0, 7 and 14, velocity variances at 21, 28 and 35. The default sigmas give 1 km²
        // and 1e-4 km²/s².
        dispersion[i * 7] = config.dispersion.position_sigmas[i] * config.dispersion.position_sigmas[i];
        dispersion[(i + 3) * 7] = config.dispersion.velocity_sigmas[i] * config.dispersion.velocity_sigmas[i];
    }

    std::vector<LaunchIntercept> refined;
    refined.reserve(report.intercepts.size());
    for (const LaunchIntercept& entry : report.intercepts) {
        // The copy goes in before the velocity test, so a skipped entry keeps its place in the
        // report and whatever pc it already had.
        refined.push_back(entry);
        if (!entry.intercept_velocity) continue;
        const auto found = constellation.satellites.find(entry.target_id);
        if (found == constellation.satellites.end()) {
            return Err{PcRefinementError(pc_refinement_error::TargetNotFound{entry.target_id})};
        }
        const bodies::Satellite& target = found->second;
        auto state = target.state_at_epoch(entry.intercept_epoch, core::ReferenceFrame::TEME);
        if (!state) return Err{PcRefinementError(pc_refinement_error::TargetPropagation{state.error().display()})};
        if (!state->velocity) {
            return Err{PcRefinementError(pc_refinement_error::TargetPropagation{"target state has no velocity"})};
        }
        // The conversion is made about the target's state at the crossing, so the propagation has
        // to come first.
        auto covariance = target_covariance(target, *state);
        if (!covariance) return Err{std::move(covariance).error()};
        auto probability = intercept_pc(entry, *state, *covariance, dispersion, report.reach_tolerance, config);
        if (!probability) return Err{std::move(probability).error()};
        refined.back().pc = *probability;
    }

    // These values are carried over one by one, so a field added to LaunchInterceptReport is lost
    // in the refined report unless it is copied here too.
    LaunchInterceptReport result;
    result.launch_epoch = report.launch_epoch;
    result.max_time_of_flight = report.max_time_of_flight;
    result.budget = report.budget;
    result.reach_tolerance = report.reach_tolerance;
    result.replace_intercepts(std::move(refined));
    return result;
}

}  // namespace pc_refinement
}  // namespace velunor::events::launch
