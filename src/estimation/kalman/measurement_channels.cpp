/*
 * Turns observations into time-ordered TEME copies, predicts their channels from a satellite, and
 * keeps right-ascension differences within half a turn. wrap_angle serves two routes:
 * evaluate_measurement_model shifts the prediction towards the measurement, while
 * wrap_angle_residuals corrects differences already formed. Both rely on right ascension being the
 * first channel of an observation that carries it.
 */
#include "estimation/kalman/measurement_channels.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "estimation/measurement_partials.hpp"

namespace velunor::estimation::kalman_common {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPiAngle = 2.0 * std::numbers::pi;

bool measures_right_ascension(const Observation& observation) {
    return observation.topocentric_state.elements.right_ascension.has_value();
}

}  // namespace

double wrap_angle(double x) noexcept {
    // fmod keeps the sign of its first argument, so a negative remainder needs one more turn: x =
    // −4 gives −0.858, then 5.425, and returns 2.283. x = π returns −π, as the upper end is
    // excluded.
    double r = std::fmod(x + kPi, kTwoPiAngle);
    if (r < 0.0) r += kTwoPiAngle;
    return r - kPi;
}

Result<std::vector<Observation>, std::string> prepare_observations(std::span<const Observation> observations) {
    std::vector<Observation> prepared;
    prepared.reserve(observations.size());
    for (const Observation& o : observations) {
        auto teme = observation::to_teme(o);
        // The first failure ends the whole preparation; the copies made so far are discarded.
        if (!teme) return Err{std::move(teme).error()};
        prepared.push_back(std::move(*teme));
    }
    // The epoch's own ordering: days, nanoseconds, then the time-system code; nothing converted.
    std::stable_sort(prepared.begin(), prepared.end(), [](const Observation& a, const Observation& b) {
        return a.topocentric_state.epoch < b.topocentric_state.epoch;
    });
    return prepared;
}

Status<std::string> evaluate_measurement_model(const Observation& observation, bodies::Satellite& satellite,
                                               std::span<const double> measured, std::span<double> predicted) {
    auto state = satellite.get_state_at_epoch(observation.topocentric_state.epoch, core::ReferenceFrame::TEME);
    if (!state) return Err{state.error().display()};
    auto model = measurement_partials(observation, *state, false);
    if (!model) return Err{std::move(model).error()};
    // Both lengths are checked before the copy, so a mismatch leaves the output buffer untouched
    // and the copy cannot run past its end.
    if (model->count != measured.size()) return Err{std::string("observation residual vector length mismatch")};
    if (measured.size() != predicted.size()) return Err{std::string("predicted output buffer length mismatch")};
    std::copy_n(model->values.begin(), model->count, predicted.begin());
    if (measures_right_ascension(observation) && !predicted.empty()) {
        // Measured 0.1 and predicted 6.2 differ by −6.1, which wraps to 0.183, so the prediction
        // becomes −0.083. A plain subtraction by the caller then gives the short way round.
        predicted[0] = measured[0] - wrap_angle(measured[0] - predicted[0]);
    }
    return Unit{};
}

void wrap_angle_residuals(std::span<double> residuals, std::span<const std::size_t> counts,
                          std::span<const Observation> observations) noexcept {
    std::size_t offset = 0;
    const std::size_t n = std::min(counts.size(), observations.size());
    for (std::size_t i = 0; i < n && offset < residuals.size(); ++i) {
        // offset is the start of this observation's block, where right ascension sits. A count of
        // zero owns no entry, so wrapping there would alter the next observation's value.
        if (counts[i] > 0 && measures_right_ascension(observations[i])) {
            residuals[offset] = wrap_angle(residuals[offset]);
        }
        // Advances for observations without right ascension too, or later blocks would be
        // misplaced.
        offset += counts[i];
    }
}

FilterVector finite_difference_steps(bool estimate_drag, bool estimate_srp, double drag_value, double srp_value) {
    const Eigen::Index n = 6 + (estimate_drag ? 1 : 0) + (estimate_srp ? 1 : 0);
    FilterVector steps(n);
    steps.head<3>().setConstant(1e-3);
    steps.segment<3>(3).setConstant(1e-6);
    Eigen::Index next = 6;
    // The step is half the coefficient: 0.02 gives 0.01. The floor keeps it at 5e-7 for a
    // coefficient of zero, so a difference quotient has no zero divisor.
    if (estimate_drag) steps(next++) = 0.5 * std::max(std::abs(drag_value), 1e-6);
    // next is still 6 when drag is not estimated, so this coefficient then takes the seventh
    // entry, else the eighth.
    if (estimate_srp) steps(next) = 0.5 * std::max(std::abs(srp_value), 1e-6);
    return steps;
}

}  // namespace velunor::estimation::kalman_common
