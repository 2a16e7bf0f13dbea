// The analytic Pc swept over a scale factor k of the combined position covariance, C(k) = k·C:
// the curve on a log-spaced grid that holds k = 1 exactly, the nominal Pc, the maximum refined by
// golden-section search, and whether that maximum lies below the nominal covariance (dilution).
#pragma once

#include <cstdint>
#include <string>

#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/covariance_matrix.hpp"
#include "events/collision_probability/pc_records.hpp"

namespace velunor::events::probability_of_collision {

// The largest curve a sweep computes; a larger grid is refused before anything is allocated.
inline constexpr std::uint64_t kMaxSensitivityPoints = 1'000'000;

// Radii in metres.
[[nodiscard]] Result<PcSensitivity, std::string> sensitivity_sweep(const elements::CartesianState& state_a,
                                                                   const elements::CartesianState& state_b,
                                                                   const estimation::CovarianceMatrix& cov_a,
                                                                   const estimation::CovarianceMatrix& cov_b,
                                                                   double hbr_a, double hbr_b,
                                                                   const PcSensitivitySettings& settings);

}  // namespace velunor::events::probability_of_collision
