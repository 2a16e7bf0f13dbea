// The estimators' view of an observation as a short vector of measured channels, in the fixed
// order right ascension, declination, range, range rate, right-ascension rate, declination rate,
// TDOA, FDOA (only those it carries; the values and weights are observation::measurement_weights):
// the run preparation (TEME copies in processing order), the measurement model written into a
// caller's buffer, the right-ascension wrap of stacked residuals, and the finite-difference steps
// of a Cartesian filter vector.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "objects/satellite/satellite.hpp"
#include "core/result.hpp"
#include "estimation/kalman/filter_records.hpp"
#include "estimation/measurement_weights.hpp"
#include "elements/observation.hpp"

namespace velunor::estimation::kalman_common {

// Angle x wrapped into [−π, π): fmod(x + π, 2π), plus 2π when negative, minus π.
[[nodiscard]] double wrap_angle(double x) noexcept;

// TEME copies of the observations sorted by epoch (days, nanoseconds, time-system code; stable,
// nothing converted for the comparison, nothing dropped). The first conversion failure's text.
[[nodiscard]] Result<std::vector<Observation>, std::string> prepare_observations(
    std::span<const Observation> observations);

// The predicted values of the observation's channels for the satellite at the observation epoch
// (TEME), written into `predicted`; a predicted right ascension is moved by a multiple of 2π to
// within π of the measured one, z₀ − wrap(z₀ − p₀). Texts: the propagation error's display text,
// the prediction's text, "observation residual vector length mismatch" (prediction count ≠
// measured count), "predicted output buffer length mismatch" (measured count ≠ buffer length).
[[nodiscard]] Status<std::string> evaluate_measurement_model(const Observation& observation,
                                                             bodies::Satellite& satellite,
                                                             std::span<const double> measured,
                                                             std::span<double> predicted);

// The right-ascension entry of each observation's block of a stacked residual vector wrapped into
// [−π, π); `counts` holds each observation's channel count in the observations' order.
void wrap_angle_residuals(std::span<double> residuals, std::span<const std::size_t> counts,
                          std::span<const Observation> observations) noexcept;

// Steps of a Cartesian filter vector: 1e-3 km, 1e-6 km/s, 0.5·max(|value|, 1e-6) per estimated
// coefficient (drag first).
[[nodiscard]] FilterVector finite_difference_steps(bool estimate_drag, bool estimate_srp, double drag_value,
                                                   double srp_value);

}  // namespace velunor::estimation::kalman_common
