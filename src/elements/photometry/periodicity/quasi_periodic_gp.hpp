// The quasi-periodic Gaussian-process periodogram: the mean-subtracted light curve as a Gaussian
// process with k(τ) = σf² exp(−τ²/(2L²)) exp(−2 sin²(πτ/P)/λ²), its log marginal likelihood at
// each candidate period against white noise, on a coarse logarithmic grid refined around its
// strongest peaks. The hyperparameters come from the data; none is fitted.
#pragma once

#include <string>
#include <vector>

#include "elements/photometry/periodicity/periodicity.hpp"
#include "core/result.hpp"
#include "elements/observation.hpp"
#include "elements/attitude_characterization.hpp"

namespace velunor::bodies::periodicity::quasi_periodic_gp {

struct QuasiPeriodicHyperparameters {
    double length_scale = 0.0;     // L [s]
    double harmonic_scale = 1.0;   // λ
    double signal_variance = 0.0;  // σf² [mag²]
    double noise_variance = 0.0;   // σn² [mag²]
};

// At most 600 points in time order: beyond that a Fisher-Yates shuffle of the indices
// (SplitMix64 from 0xC0FFEE) picks them, the same ones on every call.
[[nodiscard]] LightCurve subsample_light_curve(const LightCurve& curve);

// L = 3 max_period raised to min_period, then lowered to the span u of the curve; σn² the median
// half squared successive difference within [1e-12, v]; σf² = max(v − σn², 1e-6 v).
[[nodiscard]] QuasiPeriodicHyperparameters derive_hyperparameters(const LightCurve& curve, double min_period,
                                                                  double max_period);

// B = −½ Σr²/s² − (n/2) ln(2π s²) of the residuals r with s² their sample variance (≥ 1e-12).
[[nodiscard]] double white_noise_log_likelihood(const std::vector<double>& residuals);

// The refinement periods around each peak, peak by peak: k = ⌊800 / peaks⌋ adaptive periods from
// the window's lower end (0.95 P0 … 1.05 P0 within the bounds) when k are reached, else k evenly
// spaced over the window.
[[nodiscard]] std::vector<double> refinement_periods(const std::vector<double>& peaks, double min_period,
                                                     double max_period, double max_fractional_error,
                                                     double span_seconds);

[[nodiscard]] Result<signatures::AttitudeCharacterization, std::string> characterize(
    const std::vector<estimation::Observation>& observations, double min_period, double max_period,
    double max_fractional_error, double log_odds_threshold);

}  // namespace velunor::bodies::periodicity::quasi_periodic_gp
