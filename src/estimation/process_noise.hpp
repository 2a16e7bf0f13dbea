// ProcessNoise: the continuous-to-discrete process-noise model the sequential filters add to their
// predicted covariance each step. Either a diagonal model (one spectral density per state element,
// meant for equinoctial states) or a coupled Cartesian one (an acceleration spectral density per
// axis driving its position/velocity pair as a piecewise-constant acceleration, then uncoupled
// parameter axes). Values are not validated: negative or non-finite densities enter Q unchanged.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "core/core_error.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/covariance_matrix.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::estimation {

struct DiagonalProcessNoise {
    std::vector<double> spectral_densities;  // unit²/s of each element
    bool operator==(const DiagonalProcessNoise&) const = default;
};

// State order: positions 0..k−1, velocities k..2k−1 (position i pairs with velocity i + k), then
// the extra axes, k = acceleration_psd.size().
struct CoupledCartesianProcessNoise {
    std::vector<double> acceleration_psd;  // km²/s³ per axis
    std::vector<double> extra_psd;         // unit²/s per parameter axis (drag B*, radiation pressure A/m)
    bool operator==(const CoupledCartesianProcessNoise&) const = default;
};

struct ProcessNoise {
    std::variant<DiagonalProcessNoise, CoupledCartesianProcessNoise> layout;

    [[nodiscard]] static ProcessNoise diagonal(std::vector<double> spectral_densities);
    [[nodiscard]] static ProcessNoise cartesian(std::vector<double> acceleration_psd, std::vector<double> extra_psd);

    // The built-in models: 1e-15 km²/s³ on three Cartesian axes; the equinoctial diagonal image of
    // that density at a low Earth orbit over a 60 s step; each optionally followed by drag and
    // radiation-pressure axes of 1e-8.
    [[nodiscard]] static ProcessNoise default_cartesian();
    [[nodiscard]] static ProcessNoise default_cartesian_with_drag();
    [[nodiscard]] static ProcessNoise default_cartesian_with_drag_srp();
    [[nodiscard]] static ProcessNoise default_equinoctial();
    [[nodiscard]] static ProcessNoise default_equinoctial_with_drag();
    [[nodiscard]] static ProcessNoise default_equinoctial_with_drag_srp();

    // The coupled model with [q, q, q], q = σ²·|τ| [km²/s³] for σ [km/s²] and a correlation time τ.
    [[nodiscard]] static ProcessNoise from_unmodeled_acceleration(double acceleration_sigma,
                                                                  const time::TimeSpan& correlation_time);

    [[nodiscard]] std::size_t dimension() const noexcept;

    // Q of a step of dt seconds (|dt| is used, so backward steps give the same Q): x·S on the
    // diagonal model; q·x³/3, q·x²/2 and q·x on each coupled position/velocity pair.
    [[nodiscard]] DenseMatrix get_discrete_q(double dt_seconds) const;

    bool operator==(const ProcessNoise&) const = default;
};

// The diagonal equinoctial model [a, af, ag, chi, psi, L] (then `extra_psd`) of an acceleration
// spectral density q at the orbit of `reference_state`: the element-space image of the 1 s coupled
// Q, averaged over 32 mean anomalies of the osculating orbit (EGM96 μ), the (af, ag) and (chi, psi)
// pairs each given half their summed mean. Texts: "acceleration spectral density must be finite
// and non-negative, got {q}"; the Keplerian conversion's text; "acceleration PSD has no equinoctial
// image at this orbit: {conversion text}".
[[nodiscard]] Result<ProcessNoise, CoreError> equinoctial_from_acceleration_psd(
    double acceleration_psd, const elements::CartesianState& reference_state,
    const std::optional<std::vector<double>>& extra_psd);

}  // namespace velunor::estimation
