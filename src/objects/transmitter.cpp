/*
 * Evaluates the bistatic radar equation for one receiver budget and flattens a list of
 * transmitters into the parallel vectors the access sweeps read, storing the square root of each
 * squared range product.
 */
#include "objects/transmitter.hpp"

#include <cmath>

namespace velunor::bodies {

BistaticLinkBudget BistaticLinkBudget::illustrative() noexcept {
    // The values are matched to fields by position, so reordering the struct would silently
    // reassign them: 10.0 is minimum_snr, the last 1.0 target_rcs.
    return BistaticLinkBudget{1000.0, 290.0, 1000000.0, 2.0, 10.0, 1.0};
}

double BistaticLinkBudget::max_range_product_squared(const Transmitter& transmitter) const noexcept {
    const double lambda = transmitter.wavelength();
    const double numerator = target_rcs * (((receive_gain * transmitter.eirp) * lambda) * lambda);
    const double denominator =
        minimum_snr * (((system_noise_temperature * kFourPiCubedBoltzmann) * noise_bandwidth) * system_losses);
    // One km⁴ is 1e12 m⁴, hence the factor.
    return numerator / denominator * 1e-12;
}

elements::AccessTransmitters access_transmitters(std::span<const Transmitter> transmitters,
                                                 const BistaticLinkBudget& budget) {
    elements::AccessTransmitters out;
    out.earth_fixed.reserve(transmitters.size());
    out.minimum_elevations.reserve(transmitters.size());
    out.maximum_range_products.reserve(transmitters.size());
    // One push into each vector per pass keeps index i of all three on the same transmitter.
    for (const Transmitter& transmitter : transmitters) {
        out.earth_fixed.push_back(elements::geodetic::geodetic_to_earth_fixed(transmitter.position));
        out.minimum_elevations.push_back(transmitter.minimum_elevation);
        out.maximum_range_products.push_back(std::sqrt(budget.max_range_product_squared(transmitter)));
    }
    return out;
}

}  // namespace velunor::bodies
