// How admissible-region particles are sampled in the range / range-rate plane of an angles-only
// tracklet fit. Counts are stored as given (0 included); the pipeline checks them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

namespace velunor::estimation::uct {

struct AdmissibleRegionSampling {
    // A Halton quasi-Monte-Carlo sample; `n_particles` is the count kept after rejection.
    struct QuasiMonteCarlo {
        std::uint64_t n_particles;
        friend bool operator==(const QuasiMonteCarlo&, const QuasiMonteCarlo&) = default;
    };
    // A rectangular n_rho x n_rho_dot grid restricted to the region.
    struct Grid {
        std::uint64_t n_rho;
        std::uint64_t n_rho_dot;
        friend bool operator==(const Grid&, const Grid&) = default;
    };
    // A coarse Halton sample, then a refinement sample concentrated near the region's boundary.
    struct Adaptive {
        std::uint64_t coarse_particles;
        std::uint64_t refinement_particles;
        friend bool operator==(const Adaptive&, const Adaptive&) = default;
    };

    std::variant<QuasiMonteCarlo, Grid, Adaptive> sampling;

    [[nodiscard]] static constexpr AdmissibleRegionSampling default_sampling() noexcept {
        return {QuasiMonteCarlo{256}};
    }

    [[nodiscard]] constexpr std::size_t index() const noexcept { return sampling.index(); }

    friend constexpr bool operator==(const AdmissibleRegionSampling&, const AdmissibleRegionSampling&) = default;
};

// "QuasiMonteCarlo", "Grid", "Adaptive".
[[nodiscard]] std::string variant_name(const AdmissibleRegionSampling& sampling);

// "AdmissibleRegionSampling.grid(n_rho=0, n_rho_dot=0)".
[[nodiscard]] std::string call_text(const AdmissibleRegionSampling& sampling);

}  // namespace velunor::estimation::uct
