// Visual-magnitude normalisation: brightness taken at different ranges and solar phase angles
// brought to a common geometry by the inverse-square fall-off with range, a Lambertian-sphere
// phase factor p(α) = (cos α + 1)/2 and Pogson's relation between flux ratio and magnitude.
// Nothing is validated: a zero or negative range or flux ratio, or a phase of π in a ratio, gives
// an infinite or NaN magnitude.
#pragma once

namespace velunor::bodies {

// p(α) = 0.5 (cos α + 1) of a Sun-target-observer angle α [rad].
[[nodiscard]] double lambertian_phase_factor(double phase) noexcept;

// vismag − 5 log10(obs_range / std_range).
[[nodiscard]] double normalize_vismag_to_range(double vismag, double obs_range, double std_range) noexcept;

// vismag + 2.5 log10(p(obs_phase) / p(std_phase)).
[[nodiscard]] double normalize_vismag_to_phase(double vismag, double obs_phase, double std_phase) noexcept;

// The range term first, then the phase term on the result.
[[nodiscard]] double normalize_vismag(double vismag, double obs_range, double std_range, double obs_phase,
                                      double std_phase) noexcept;

// ref_vismag − 2.5 log10(target_flux / ref_flux).
[[nodiscard]] double vismag_from_relative_flux(double ref_vismag, double ref_flux, double target_flux) noexcept;

}  // namespace velunor::bodies
