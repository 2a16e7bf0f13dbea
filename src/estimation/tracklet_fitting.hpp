// Tracklet fitting: a tracklet reduced to its mid-epoch summary by weighted polynomial regressions
// of its angles in normalised time, with measured rates, range and the observer's state where the
// observations carry them. Pure functions of their inputs; degenerate input gives no fit.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "core/result.hpp"
#include "estimation/tracklet.hpp"
#include "estimation/tracklet_fit.hpp"

namespace velunor::estimation::tracklet_fitting {

// One arcsecond [rad]: the angular sigma of a sensor that declares none usable.
inline constexpr double kDefaultAngularNoise = 4.848136811095359e-6;

struct PolynomialSample {
    double t;      // s
    double y;
    double sigma;  // same unit as y
};

enum class PolynomialOutcome : unsigned char { ExactlyDetermined, OverDetermined };

// A weighted polynomial in τ = (t − t_mid)/h: c0 is the value at the mid time, c1 the slope per
// unit τ, c2 the τ² coefficient (0 for a straight line).
struct PolynomialFit {
    PolynomialOutcome outcome = PolynomialOutcome::ExactlyDetermined;
    int coefficient_count = 2;
    std::array<double, 3> coefficients{};
    // Of (c0, c1, c2), row-major, only when over-determined; zero third row and column for a line.
    std::optional<std::array<double, 9>> covariance;
    double time_scale = 0.0;  // h [s]
};

// The quadratic when three or more samples give it positive Cholesky pivots, else the straight
// line; absent when neither factorises or an input is unusable (fewer than two samples, h not
// finite and positive, a time or value not finite, a sigma not finite and positive). With spare
// degrees of freedom the covariance is max(χ²/(n − k), 1) × N⁻¹, and a quadratic from four or more
// samples adds the squared quadratic-minus-cubic coefficient differences to its diagonal.
[[nodiscard]] std::optional<PolynomialFit> fit_weighted_polynomial(std::span<const PolynomialSample> samples,
                                                                   double t_mid, double h) noexcept;

// Unweighted least-squares line (intercept, slope) over (x, y) pairs with x in seconds from the
// first observation; absent for fewer than two pairs or |n·Σx² − (Σx)²| < 1e-18.
[[nodiscard]] std::optional<std::pair<double, double>> fit_line(std::span<const double> x,
                                                                std::span<const double> y) noexcept;

// The mid-epoch summary of a tracklet; no fit for fewer than two observations, a missing angle, a
// degenerate time axis or a failed angle or range regression. Fails only with the epoch
// subtraction's text when observations of different time systems cannot be converted.
[[nodiscard]] Result<std::optional<TrackletFit>, std::string> fit(const Tracklet& tracklet);

}  // namespace velunor::estimation::tracklet_fitting
