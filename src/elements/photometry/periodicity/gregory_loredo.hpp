// The Gregory-Loredo binned-phase periodogram: for each candidate period the folded light curve
// is cut into m = 2 … 12 phase bins, each with its own mean and one common Gaussian noise level
// integrated out; the marginal likelihoods of the eleven models are averaged and weighed against
// a constant light curve. The best log Bayes factor over the grid is `log_odds`.
#pragma once

#include <string>
#include <vector>

#include "core/result.hpp"
#include "elements/observation.hpp"
#include "elements/attitude_characterization.hpp"

namespace velunor::bodies::periodicity::gregory_loredo {

// lnΓ(x) by Lanczos (g = 7, nine coefficients), with the reflection below 0.5.
[[nodiscard]] double ln_gamma(double x) noexcept;

// L0 = −½ ln n − ((n − 1)/2) ln S + lnΓ((n − 1)/2), S the squared deviations from the mean.
[[nodiscard]] double constant_model_log_evidence(const std::vector<double>& magnitudes);

// The precomputed inputs of every period's score.
struct Tables {
    double constant_log_evidence = 0.0;  // L0
    double log_grid_size = 0.0;          // ln N' (N' = 1 for an empty grid)
    std::vector<double> ln_gamma_half;   // G[k] = lnΓ(k/2), k = 0 … n
};

// LSE over the eleven bin models − ln 11 − L0 − ln N' of one period [s].
[[nodiscard]] double period_log_odds(const std::vector<double>& times, const std::vector<double>& magnitudes,
                                     double period, const Tables& tables);

[[nodiscard]] Result<signatures::AttitudeCharacterization, std::string> characterize(
    const std::vector<estimation::Observation>& observations, double min_period, double max_period,
    double max_fractional_error, double log_odds_threshold);

}  // namespace velunor::bodies::periodicity::gregory_loredo
