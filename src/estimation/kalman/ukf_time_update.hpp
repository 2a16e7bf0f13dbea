// The time update of the unscented filter: a filtered equinoctial state carried to a target epoch
// through sigma points, with the cross covariance the smoothers need and the process noise
// expressed in element space. A step under 1e-6 s only adds process noise; a step under 120 s
// propagates the mean and carries the points along by their two-body drift; a longer step
// propagates every point on the worker pool, all on the one step grid of the mean's orbit class,
// since with mean weights near −1e6 integrator noise that differs from point to point would
// be amplified a millionfold.
#pragma once

#include <string>

#include "core/result.hpp"
#include "estimation/kalman/sigma_points.hpp"
#include "estimation/process_noise.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::bodies {
struct Satellite;
}

namespace velunor::estimation::unscented_kalman_filter {

// What the time update reads of a filter; nothing of it is changed.
struct TimeUpdateModel {
    const bodies::Satellite& a_priori;
    const ProcessNoise& process_noise;
    double process_noise_scale = 1.0;
    bool estimate_drag = false;
    bool estimate_srp = false;
    SigmaPointParameters sigma_parameters;
};

struct Prediction {
    StateVector state;
    StateMatrix covariance;
    time::ModifiedJulianDate epoch;
    StateMatrix cross_covariance;  // between the input state and the prediction
};

// The predicted state at `target` of (x, P) at `epoch`. Texts: the process-noise dimension text,
// "predict at MJD {}: {}" (sigma points), "predict: mean-state propagation failed at MJD {}: {}",
// the non-finite texts, the certification texts, and the epoch-difference text when the two
// epochs cannot be compared.
[[nodiscard]] Result<Prediction, std::string> predict(const TimeUpdateModel& model, const StateVector& x,
                                                      const StateMatrix& p, const time::ModifiedJulianDate& epoch,
                                                      const time::ModifiedJulianDate& target);

// The equinoctial vector v at t0 carried to t1 by the a-priori satellite's dynamics (with the
// estimated drag and radiation-pressure coefficients of v).
[[nodiscard]] Result<StateVector, std::string> propagate_state(const TimeUpdateModel& model, const StateVector& v,
                                                               const time::ModifiedJulianDate& t0,
                                                               const time::ModifiedJulianDate& t1);

// The discrete process noise of a step of dt seconds in element space about v at t: the diagonal
// model as it stands, the coupled Cartesian one mapped through the equinoctial Jacobian (about a
// nudged orbit when v is nearly circular or equatorial).
[[nodiscard]] Result<StateMatrix, std::string> equinoctial_process_noise(const TimeUpdateModel& model,
                                                                         const StateVector& v,
                                                                         const time::ModifiedJulianDate& t, double dt);

}  // namespace velunor::estimation::unscented_kalman_filter
