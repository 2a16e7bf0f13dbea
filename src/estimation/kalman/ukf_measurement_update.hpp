// The measurement update of the unscented filter for one observation: fresh sigma points about the
// predicted state, each turned into the observation's predicted channels, then the unscented
// update of ukf_update_math.hpp with the filter's gate, Huber threshold and noise scale.
#pragma once

#include <optional>
#include <string>

#include "core/result.hpp"
#include "estimation/kalman/ukf_update_math.hpp"
#include "elements/observation.hpp"

namespace velunor::estimation::unscented_kalman_filter {

// What the measurement update reads of a filter.
struct UpdateModel {
    SigmaPointParameters sigma_parameters;
    double measurement_noise_scale = 1.0;
    bool adaptive_process_noise = false;  // pins the noise scale to 1
    std::optional<double> innovation_gate_chi_squared;
    std::optional<double> robust_huber_threshold;
};

// The update of the predicted (x, P) at `epoch` by `observation` (already in TEME). Texts: "update
// at MJD {}: {}" when no sigma points can be drawn, the conversion's or the measurement model's
// own text for a point, and those of unscented_update.
[[nodiscard]] Result<UnscentedUpdate, std::string> measurement_update(const UpdateModel& model, const StateVector& x,
                                                                      const StateMatrix& p,
                                                                      const time::ModifiedJulianDate& epoch,
                                                                      const Observation& observation);

}  // namespace velunor::estimation::unscented_kalman_filter
