// The extended Kalman filter: the shared filter core plus the choice of measurement Jacobian, its
// time update (the mean by the satellite's own propagator, the covariance by the two-body
// transition matrix in equinoctial elements, with columns for the estimated drag and SRP
// coefficients from one more propagation each), its measurement update (Joseph form, χ² gate),
// the run over the stored observations and the Cartesian estimate it reports.
#pragma once

#include <string>
#include <vector>

#include "core/result.hpp"
#include "elements/observation.hpp"
#include "estimation/kalman/filter_core.hpp"
#include "estimation/kalman/filter_records.hpp"
#include "objects/satellite/satellite.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::estimation {

struct ExtendedKalmanFilter {
    KalmanFilterCore core;
    bool analytic_jacobian = true;  // false: the measurement Jacobian by one-sided differences
};

namespace extended_kalman_filter {

// The filter of the Python constructor: kalman_common::init_filter, then bounded inflation and the
// analytic Jacobian switched on. Text: "a_priori must have a cartesian_state to initialize the
// Kalman filter".
[[nodiscard]] Result<ExtendedKalmanFilter, std::string> create(std::vector<Observation> observations,
                                                               bodies::Satellite a_priori);

// The discrete process noise of a step of `step_seconds` (≥ 0) in the state's elements, scaled by
// the core's process_noise_scale. A diagonal ProcessNoise is already in element units and is taken
// as it is; the coupled Cartesian layout is mapped through J⁻¹ at the (nudged) state, its
// parameter diagonal passed through. Texts: the conversions', "equinoctial Jacobian is not
// invertible for process-noise mapping".
[[nodiscard]] Result<FilterMatrix, std::string> equinoctial_process_noise(const KalmanFilterCore& core,
                                                                          const FilterState& state,
                                                                          double step_seconds);

// The state predicted to `target`: the mean propagated by a copy of the a priori carrying it, the
// covariance Φ·P·Φᵀ + Q. Φ is the two-body transition matrix of the elements, whose drag and SRP
// columns come from one more propagation per estimated coefficient, moved by 0.5·max(|value|,
// 1e-6), the L difference wrapped. A step under 1e-6 s propagates nothing and returns the vector
// as it is with P + Q. Texts, in the order tested: "process-noise dimension {} does not match the
// {}-element filter state (estimate_drag={}, estimate_srp={}); call set_process_noise with a matching
// ProcessNoise (e.g. ProcessNoise.default_cartesian_with_drag() for a 7-element state)", the epoch
// difference's, the conversions', the propagation's, the process noise's.
[[nodiscard]] Result<FilterState, std::string> time_update(const KalmanFilterCore& core, const FilterState& state,
                                                           const time::ModifiedJulianDate& target);

// The step record of one observation (in TEME) about the predicted state: Jacobian analytic or
// by one-sided differences of the prediction (the right-ascension difference wrapped), chained
// into elements at the nudged state; R = diag(1/w) (1 for a weight that is not positive) times the
// squared noise scale (1 under adaptive process noise); the χ² gate; the Joseph update. A
// non-finite χ² is never accepted. Texts: the conversions', the prediction's, "Cholesky
// decomposition failed for innovation covariance".
[[nodiscard]] Result<FilterStepResult, std::string> measurement_update(const KalmanFilterCore& core,
                                                                       bool analytic_jacobian,
                                                                       const FilterState& predicted,
                                                                       const Observation& observation);

// The run over the stored observations (kalman_common::solve with this filter's updates).
[[nodiscard]] Result<FilterResult, std::string> solve(ExtendedKalmanFilter& filter);

// One more observation on the current run (kalman_common::process_observation).
[[nodiscard]] Result<bool, std::string> process_observation(ExtendedKalmanFilter& filter,
                                                            const Observation& observation);

// The satellite a filter state describes: a copy of the a priori carrying the TEME state (and the
// estimated coefficients), its covariance mapped from Equinoctial to Inertial(TEME) about the
// nudged state, parameter rows kept. Texts: the callees', "covariance matrix must be square, got
// {}x{}".
[[nodiscard]] Result<bodies::Satellite, std::string> current_estimate(const ExtendedKalmanFilter& filter,
                                                                      const FilterState& state);

}  // namespace extended_kalman_filter
}  // namespace velunor::estimation
