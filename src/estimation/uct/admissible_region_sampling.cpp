/*
 * Renders a sampling choice as text, either as the bare alternative name or as a call-like form
 * with its counts. Both functions follow the variant's active alternative.
 */
#include "estimation/uct/admissible_region_sampling.hpp"

#include <string_view>

namespace velunor::estimation::uct {

std::string variant_name(const AdmissibleRegionSampling& sampling) {
    // Looked up by the variant's index, so the order must match the alternatives' declaration: a
    // Grid has index 1 and gives "Grid". A new alternative needs an entry here and a branch in
    // call_text, whose last else takes Adaptive for granted.
    constexpr std::string_view kNames[] = {"QuasiMonteCarlo", "Grid", "Adaptive"};
    return std::string(kNames[sampling.index()]);
}

std::string call_text(const AdmissibleRegionSampling& sampling) {
    using S = AdmissibleRegionSampling;
    std::string out = "AdmissibleRegionSampling.";
    auto count = [&](std::string_view name, std::uint64_t value) {
        out += name;
        out += '=';
        out += std::to_string(value);
    };
    if (const auto* qmc = std::get_if<S::QuasiMonteCarlo>(&sampling.sampling)) {
        out += "quasi_monte_carlo(";
        count("n_particles", qmc->n_particles);
    } else if (const auto* grid = std::get_if<S::Grid>(&sampling.sampling)) {
        out += "grid(";
        count("n_rho", grid->n_rho);
        out += ", ";
        count("n_rho_dot", grid->n_rho_dot);
    } else {
        const auto& adaptive = std::get<S::Adaptive>(sampling.sampling);
        out += "adaptive(";
        count("coarse_particles", adaptive.coarse_particles);
        out += ", ";
        count("refinement_particles", adaptive.refinement_particles);
    }
    out += ')';
    return out;
}

}  // namespace velunor::estimation::uct
