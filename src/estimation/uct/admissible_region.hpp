// The admissible region of an angles-only tracklet fit: the bounds that decide which (range,
// range-rate) samples give closed Earth orbits within physical limits, and the sampled region
// itself. Both are plain values stored as given; the sampler judges the values.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/record_fields.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::estimation::uct {

struct ARBounds {
    static constexpr double kDefaultCurvatureKSigma = 5.0;

    // Altitudes above the WGS-84 equatorial radius 6378.137 km [km].
    double perigee_altitude_min = 150.0;
    double apogee_altitude_max = 50000.0;
    double eccentricity_max = 0.99;
    // k-sigma gate on the line-of-sight angular acceleration; absent disables the gate.
    std::optional<double> curvature_k_sigma = kDefaultCurvatureKSigma;

    bool operator==(const ARBounds&) const = default;
};

// One particle: (range [km], range rate [km/s], weight), the weight not normalised.
using ARParticle = std::array<double, 3>;

struct AdmissibleRegion {
    time::ModifiedJulianDate fit_epoch{};
    ARBounds bounds{};
    std::vector<ARParticle> particles;

    [[nodiscard]] bool is_empty() const noexcept { return particles.empty(); }
    [[nodiscard]] std::size_t size() const noexcept { return particles.size(); }

    bool operator==(const AdmissibleRegion&) const = default;
};

}  // namespace velunor::estimation::uct

template <>
struct velunor::core::RecordFields<velunor::estimation::uct::ARBounds> {
    using R = velunor::estimation::uct::ARBounds;
    static constexpr std::string_view name = "ARBounds";
    static constexpr std::tuple fields{
        field("perigee_altitude_min", &R::perigee_altitude_min,
              "Smallest admissible perigee altitude above the WGS-84 equatorial radius [km]."),
        field("apogee_altitude_max", &R::apogee_altitude_max,
              "Largest admissible apogee altitude above the WGS-84 equatorial radius [km]."),
        field("eccentricity_max", &R::eccentricity_max, "Largest admissible eccentricity."),
        field("curvature_k_sigma", &R::curvature_k_sigma,
              "k-sigma gate on the line-of-sight angular acceleration; None disables it."),
    };
};

template <>
struct velunor::core::RecordFields<velunor::estimation::uct::AdmissibleRegion> {
    using R = velunor::estimation::uct::AdmissibleRegion;
    static constexpr std::string_view name = "AdmissibleRegion";
    static constexpr std::tuple fields{
        field("fit_epoch", &R::fit_epoch, "Epoch of the parent tracklet fit, at which every particle is read."),
        field("bounds", &R::bounds, "The bounds that decided which raw samples were kept."),
        field("particles", &R::particles,
              "The particles as (range [km], range rate [km/s], weight) tuples, in stored order."),
    };
};
