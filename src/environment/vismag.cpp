/*
 * Shifts magnitudes between viewing geometries with logarithmic corrections; lower values mean
 * brighter.
 */
#include "environment/vismag.hpp"

#include <cmath>

namespace velunor::bodies {

double lambertian_phase_factor(double phase) noexcept { return 0.5 * (std::cos(phase) + 1.0); }

// Magnitude 8 seen at 2000 km becomes about 6.49 at 1000 km.
double normalize_vismag_to_range(double vismag, double obs_range, double std_range) noexcept {
    return vismag - 5.0 * std::log10(obs_range / std_range);
}

// Seen at phase π/2 and brought to phase 0, the factor ratio is 0.5 and the magnitude drops by
// 0.75.
double normalize_vismag_to_phase(double vismag, double obs_phase, double std_phase) noexcept {
    return vismag + 2.5 * std::log10(lambertian_phase_factor(obs_phase) / lambertian_phase_factor(std_phase));
}

double normalize_vismag(double vismag, double obs_range, double std_range, double obs_phase,
                        double std_phase) noexcept {
    return normalize_vismag_to_phase(normalize_vismag_to_range(vismag, obs_range, std_range), obs_phase, std_phase);
}

// A hundredfold flux lowers the magnitude by 5.
double vismag_from_relative_flux(double ref_vismag, double ref_flux, double target_flux) noexcept {
    return ref_vismag - 2.5 * std::log10(target_flux / ref_flux);
}

}  // namespace velunor::bodies
