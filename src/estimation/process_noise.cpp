/*
 * Builds the two kinds of process-noise model and turns a model into the covariance Q that a time
 * step adds. The factories fill one alternative of the `layout` variant, and dimension() and
 * get_discrete_q() branch on which one is held, so both depend on the same axis order.
 * equinoctial_from_acceleration_psd() joins the two kinds: it runs a Cartesian model for one
 * second, maps that Q into equinoctial elements around the orbit and stores the averaged variances
 * as a diagonal model.
 */
#include "estimation/process_noise.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "environment/earth_gravity_model.hpp"
#include "core/float_text.hpp"
#include "elements/keplerian.hpp"

namespace velunor::estimation {
namespace {

// The element-space image of 1e-15 km²/s³ at a = 6815 km, e = 1e-3, i = 51.6° over 60 s.
constexpr double kEquinoctialDefaults[6] = {3.2e-9, 4.2e-17, 4.2e-17, 3.2e-18, 3.2e-18, 7e-17};
constexpr double kDefaultAcceleration = 1e-15;
constexpr double kDefaultParameter = 1e-8;

std::vector<double> equinoctial_defaults(std::size_t extra_axes) {
    std::vector<double> values(std::begin(kEquinoctialDefaults), std::end(kEquinoctialDefaults));
    values.insert(values.end(), extra_axes, kDefaultParameter);
    return values;
}

// days × 86400, saturating at the 64-bit limits.
std::int64_t saturating_day_seconds(std::int64_t days) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    // Division truncates toward zero, so the test is exact: 106751991167300 days still multiply to
    // 9223372036854720000, inside the range, while one more day returns the limit instead of
    // overflowing, which is undefined for signed integers.
    if (days > kMax / 86400) return kMax;
    if (days < kMin / 86400) return kMin;
    return days * 86400;
}

}  // namespace

ProcessNoise ProcessNoise::diagonal(std::vector<double> spectral_densities) {
    return ProcessNoise{DiagonalProcessNoise{std::move(spectral_densities)}};
}

ProcessNoise ProcessNoise::cartesian(std::vector<double> acceleration_psd, std::vector<double> extra_psd) {
    return ProcessNoise{CoupledCartesianProcessNoise{std::move(acceleration_psd), std::move(extra_psd)}};
}

ProcessNoise ProcessNoise::default_cartesian() { return cartesian(std::vector<double>(3, kDefaultAcceleration), {}); }
ProcessNoise ProcessNoise::default_cartesian_with_drag() {
    return cartesian(std::vector<double>(3, kDefaultAcceleration), {kDefaultParameter});
}
ProcessNoise ProcessNoise::default_cartesian_with_drag_srp() {
    return cartesian(std::vector<double>(3, kDefaultAcceleration), {kDefaultParameter, kDefaultParameter});
}
ProcessNoise ProcessNoise::default_equinoctial() { return diagonal(equinoctial_defaults(0)); }
ProcessNoise ProcessNoise::default_equinoctial_with_drag() { return diagonal(equinoctial_defaults(1)); }
ProcessNoise ProcessNoise::default_equinoctial_with_drag_srp() { return diagonal(equinoctial_defaults(2)); }

ProcessNoise ProcessNoise::from_unmodeled_acceleration(double acceleration_sigma,
                                                       const time::TimeSpan& correlation_time) {
    // The signed parts are added before the absolute value is taken, so −1 day with 86399e9 ns
    // counts as 1 s. With σ = 1e-9 km/s² and 1000 s, q = 1e-18 · 1000 = 1e-15, the default
    // Cartesian density.
    const double seconds = static_cast<double>(saturating_day_seconds(correlation_time.days)) +
                           static_cast<double>(correlation_time.nanoseconds) / 1e9;
    const double q = acceleration_sigma * acceleration_sigma * std::abs(seconds);
    return cartesian({q, q, q}, {});
}

std::size_t ProcessNoise::dimension() const noexcept {
    if (const auto* d = std::get_if<DiagonalProcessNoise>(&layout)) return d->spectral_densities.size();
    const auto& c = std::get<CoupledCartesianProcessNoise>(layout);
    // A coupled axis fills two rows, position and velocity, and an extra one fills one: three axes
    // with drag give 2 · 3 + 1 = 7.
    return 2 * c.acceleration_psd.size() + c.extra_psd.size();
}

DenseMatrix ProcessNoise::get_discrete_q(double dt_seconds) const {
    const double x = std::abs(dt_seconds);
    const std::size_t n = dimension();
    DenseMatrix q = DenseMatrix::zero(n, n);
    if (const auto* d = std::get_if<DiagonalProcessNoise>(&layout)) {
        for (std::size_t i = 0; i < n; ++i) q(i, i) = x * d->spectral_densities[i];
        return q;
    }
    const auto& c = std::get<CoupledCartesianProcessNoise>(layout);
    const std::size_t k = c.acceleration_psd.size();
    for (std::size_t i = 0; i < k; ++i) {
        const double f = x * c.acceleration_psd[i];
        // For q = 1e-15 and x = 60 s the block is 7.2e-11 in position, 1.8e-12 in the cross terms
        // and 6e-14 in velocity. The cross terms are written on both sides of the diagonal to keep
        // Q symmetric.
        q(i, i) = x * (x * f) / 3.0;
        q(i, i + k) = q(i + k, i) = x * f * 0.5;
        q(i + k, i + k) = f;
    }
    for (std::size_t j = 0; j < c.extra_psd.size(); ++j) q(2 * k + j, 2 * k + j) = x * c.extra_psd[j];
    return q;
}

Result<ProcessNoise, CoreError> equinoctial_from_acceleration_psd(double acceleration_psd,
                                                                  const elements::CartesianState& reference_state,
                                                                  const std::optional<std::vector<double>>& extra_psd) {
    // NaN needs the isfinite test, as the comparison with 0 would let it pass. Zero is accepted.
    if (!std::isfinite(acceleration_psd) || acceleration_psd < 0.0) {
        return Err{CoreError::generic("acceleration spectral density must be finite and non-negative, got " +
                                      core::float_display(acceleration_psd))};
    }
    const double mu = bodies::earth_model(bodies::EarthGravityModel::EGM96).mu;
    const double q = acceleration_psd;
    // A one-second step makes the variances numerically equal to rates per second, which
    // get_discrete_q() of the resulting diagonal model later multiplies by |dt|.
    const CovarianceMatrix continuous{ProcessNoise::cartesian({q, q, q}, {}).get_discrete_q(1.0),
                                      CovarianceType{static_cast<std::uint8_t>(core::ReferenceFrame::TEME)}};
    auto kepler = elements::to_keplerian(reference_state, mu);
    if (!kepler) return Err{CoreError::generic(std::move(kepler).error())};

    constexpr int kSamples = 32;
    constexpr double kWeight = 0.03125;
    double mean[6] = {};
    for (int i = 0; i < kSamples; ++i) {
        elements::KeplerianElements sample = *kepler;
        // Steps of 2π/32 cover one revolution without repeating the start: i = 8 gives π/2 and i =
        // 31 stops one step short of 2π.
        sample.mean_anomaly = i * 6.283185307179586 * kWeight;
        auto state = elements::to_cartesian(sample, reference_state.epoch, reference_state.reference_frame, mu);
        if (!state) return Err{CoreError::generic(std::move(state).error())};
        auto image = continuous.to_type(CovarianceType::equinoctial(), *state);
        if (!image) {
            return Err{CoreError::generic("acceleration PSD has no equinoctial image at this orbit: " +
                                          image.error().display())};
        }
        for (std::size_t k = 0; k < 6; ++k) mean[k] += kWeight * image->matrix(k, k);
    }
    // Means of 4e-17 and 6e-17 both become 5e-17, so the two elements of a pair get equal noise
    // and their sum is unchanged.
    const double eccentricity_pair = (mean[1] + mean[2]) / 2.0;
    const double inclination_pair = (mean[3] + mean[4]) / 2.0;
    std::vector<double> densities{mean[0], eccentricity_pair, eccentricity_pair, inclination_pair, inclination_pair,
                                  mean[5]};
    // Appended as given, without the check applied to `acceleration_psd`; an absent or empty list
    // leaves six axes.
    if (extra_psd) densities.insert(densities.end(), extra_psd->begin(), extra_psd->end());
    return ProcessNoise::diagonal(std::move(densities));
}

}  // namespace velunor::estimation
