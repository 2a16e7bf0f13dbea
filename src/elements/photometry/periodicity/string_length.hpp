// Stability by phase-folding string length: at the true period the folded light curve lies on
// one smooth curve and the polyline through it in phase order is short. The shortest string over
// the period grid must beat the string of the same magnitudes in a fixed pseudo-random order by
// the factor `threshold_odds_ratio`.
#pragma once

#include <string>
#include <vector>

#include "core/result.hpp"
#include "elements/observation.hpp"
#include "elements/attitude_characterization.hpp"

namespace velunor::bodies::periodicity::string_length {

// The closed string of the magnitudes shuffled (Fisher-Yates from the top, SplitMix64 from
// 0x57475F5354524C45) and laid at equal phase steps 1/n.
[[nodiscard]] double shuffled_baseline_length(const std::vector<double>& magnitudes);

// The closed string of the light curve folded at `period` [s], in cycles and magnitudes.
[[nodiscard]] double phase_string_length(const std::vector<double>& times, const std::vector<double>& magnitudes,
                                         double period);

// The whole method; `log_odds` is always absent. Fails only on an epoch difference that cannot
// be formed.
[[nodiscard]] Result<signatures::AttitudeCharacterization, std::string> characterize(
    const std::vector<estimation::Observation>& observations, double min_period, double max_period,
    double max_fractional_error, double threshold_odds_ratio);

}  // namespace velunor::bodies::periodicity::string_length
