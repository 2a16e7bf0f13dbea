/*
 * Fits the motion of a run of sky directions as a great circle plus a line or parabola in time
 * along it, and measures how well other directions agree with that fit. Observations first become
 * parallel arrays of seconds, unit vectors and noise; the fit picks entries from them by position
 * and puts its time zero at the last one. Everything that later evaluates a fit must use the same
 * clock origin, with τ in minutes from the reference time. Residuals are split into along-track
 * and cross-track parts, each set against its own variance.
 */
#include "estimation/tracklet_motion.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "elements/iod_common.hpp"
#include "estimation/observation_residual.hpp"

namespace velunor::estimation::tracklet_formation {
namespace {

// Seconds per minute. Sample times are in seconds but the polynomial runs in minutes, which keeps
// the sums up to τ⁴ moderate; rates are divided by this to become radians per second.
constexpr double kMinutes = 60.0;
// Largest fit the scratch buffers hold on the stack; longer tracklets fall back to the heap.
constexpr std::size_t kStackFit = 64;

double dot(const MotionVector& a, const MotionVector& b) noexcept { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

MotionVector cross(const MotionVector& a, const MotionVector& b) noexcept {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double norm(const MotionVector& a) noexcept { return std::sqrt(dot(a, a)); }

// Buffers of one fit: on the stack for the short windows the tracker fits, on the heap beyond.
class FitScratch {
public:
    explicit FitScratch(std::size_t n) : n_(n) {
        // One block holds four arrays of n values back to back: for n = 10, phi starts at 10, tau
        // at 20 and spare at 30. heap_ stays empty up to the stack limit, and base() relies on
        // that to choose the buffer.
        if (n > kStackFit) heap_.resize(4 * n);
    }
    double* theta() noexcept { return base(); }
    double* phi() noexcept { return base() + n_; }
    double* tau() noexcept { return base() + 2 * n_; }
    double* spare() noexcept { return base() + 3 * n_; }

private:
    double* base() noexcept { return heap_.empty() ? stack_.data() : heap_.data(); }
    std::size_t n_;
    std::array<double, 4 * kStackFit> stack_{};
    std::vector<double> heap_;
};

// The element at index ⌊n/2⌋ of the values sorted ascending (NaN last, so a NaN median only
// arises when at least half the values are NaN).
double upper_median(double* values, std::size_t n) noexcept {
    // A plain < is not a strict weak ordering once NaN occurs, which nth_element requires, so NaN
    // is ranked above every number.
    const auto less = [](double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; };
    // Reorders the caller's buffer and needs n of at least 1. For an even count it takes the upper
    // middle: 1, 2, 3, 4 gives 3.
    std::nth_element(values, values + n / 2, values + n, less);
    return values[n / 2];
}

// max(σ, 1.4826 × median); a NaN median yields σ.
double robust_scatter(double sigma, double median) noexcept {
    // 1.4826 turns a median absolute deviation into a standard deviation for normally distributed
    // errors, so a few outliers hardly move the scatter.
    const double scaled = 1.4826 * median;
    return scaled > sigma ? scaled : sigma;
}

// Cholesky factor of the unweighted normal matrix of (1, τ, τ²) up to `order` coefficients; false
// when a pivot is not greater than zero.
bool factor_normal(const double* tau, std::size_t n, std::size_t order, std::array<double, 6>& l) noexcept {
    double s[5] = {0, 0, 0, 0, 0};  // Σ τ^k
    for (std::size_t k = 0; k < n; ++k) {
        const double t = tau[k];
        double p = 1.0;
        for (double& sk : s) {
            sk += p;
            p *= t;
        }
    }
    // The lower triangle is packed by rows: l[0]; l[1], l[2]; l[3], l[4], l[5]. The solver and
    // both leverage functions depend on this layout.
    l = {};
    const double p11 = s[0];
    // Written as a negated comparison so that a NaN pivot is rejected too, before it reaches the
    // square root.
    if (!(p11 > 0.0)) return false;
    l[0] = std::sqrt(p11);
    l[1] = s[1] / l[0];
    const double p22 = s[2] - l[1] * l[1];
    if (!(p22 > 0.0)) return false;
    l[2] = std::sqrt(p22);
    if (order == 2) return true;
    l[3] = s[2] / l[0];
    l[4] = (s[3] - l[3] * l[1]) / l[2];
    const double p33 = s[4] - l[3] * l[3] - l[4] * l[4];
    if (!(p33 > 0.0)) {
        l[3] = l[4] = 0.0;
        return false;
    }
    l[5] = std::sqrt(p33);
    return true;
}

// Coefficients of θ on (1, τ, τ²) through the factor.
std::array<double, 3> solve_normal(const double* tau, const double* theta, std::size_t n, std::size_t order,
                                   const std::array<double, 6>& l) noexcept {
    double b[3] = {0, 0, 0};
    for (std::size_t k = 0; k < n; ++k) {
        b[0] += theta[k];
        b[1] += theta[k] * tau[k];
        b[2] += theta[k] * tau[k] * tau[k];
    }
    std::array<double, 3> c{};
    // Forward substitution through the factor, then back substitution through its transpose. With
    // order 2 the quadratic coefficient stays zero.
    const double y0 = b[0] / l[0];
    const double y1 = (b[1] - l[1] * y0) / l[2];
    if (order == 2) {
        c[1] = y1 / l[2];
        c[0] = (y0 - l[1] * c[1]) / l[0];
        return c;
    }
    const double y2 = (b[2] - l[3] * y0 - l[4] * y1) / l[5];
    c[2] = y2 / l[5];
    c[1] = (y1 - l[4] * c[2]) / l[2];
    c[0] = (y0 - l[1] * c[1] - l[3] * c[2]) / l[0];
    return c;
}

// Shared by both public overloads, which differ only in how `at` reaches the k-th observation. The
// three arrays stay index-aligned with the input, and the first missing angle or failed epoch
// subtraction ends the whole build with an error.
template <class At>
Result<MotionSamples, std::string> build_samples(std::size_t n, At at, const time::ModifiedJulianDate& origin) {
    MotionSamples samples;
    samples.times.reserve(n);
    samples.directions.reserve(n);
    samples.noise.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        const Observation& observation = at(k);
        const auto& elements = observation.topocentric_state.elements;
        if (!elements.right_ascension) return Err{std::string(kMissingRightAscension)};
        if (!elements.declination) return Err{std::string(kMissingDeclination)};
        auto seconds = iod::seconds_between(observation.topocentric_state.epoch, origin);
        if (!seconds) return Err{std::move(seconds).error()};
        samples.times.push_back(*seconds);
        samples.directions.push_back(direction_of(*elements.right_ascension, *elements.declination));
        samples.noise.push_back(angular_noise(observation));
    }
    return samples;
}

}  // namespace

double angular_noise(const Observation& observation) noexcept {
    const auto& sigma = observation.sensor.angular_noise;
    // A missing, zero, negative, infinite or NaN noise falls back to the default, since the value
    // is squared into the variances that residuals are divided by.
    if (sigma && std::isfinite(*sigma) && *sigma > 0.0) return *sigma;
    return kDefaultAngularNoise;
}

MotionVector direction_of(double right_ascension, double declination) noexcept {
    const double cd = std::cos(declination);
    return {cd * std::cos(right_ascension), cd * std::sin(right_ascension), std::sin(declination)};
}

Result<MotionSamples, std::string> build_motion_samples(std::span<const Observation> observations,
                                                        const time::ModifiedJulianDate& origin) {
    return build_samples(
        observations.size(), [&](std::size_t k) -> const Observation& { return observations[k]; }, origin);
}

Result<MotionSamples, std::string> build_motion_samples(std::span<const Observation* const> observations,
                                                        const time::ModifiedJulianDate& origin) {
    return build_samples(
        observations.size(), [&](std::size_t k) -> const Observation& { return *observations[k]; }, origin);
}

double wrap_pi(double x) noexcept { return observation_residual::wrap_angle(x); }

// Evaluates the along-track polynomial at τ minutes from the fit's reference time. The result is
// on the unwrapped scale, so it may lie outside ±π.
double predicted_angle(const GreatCircleMotionFit& fit, double tau) noexcept {
    const auto& c = fit.coefficients;
    double value = c[0] + c[1] * tau;
    if (fit.coefficient_count == 3) value += c[2] * tau * tau;
    return value;
}

// Variance of the predicted angle per unit of scatter variance: the squared length of (1, τ, τ²)
// after forward substitution through the factor. For a line through τ = -1 and 0 it is 1 at τ = 0
// and grows to 5 at τ = 1, so extrapolation widens the tolerance.
double leverage(const GreatCircleMotionFit& fit, double tau) noexcept {
    const auto& l = fit.cholesky;
    const double f = 1.0 / l[0];
    const double g = (tau - l[1] * f) / l[2];
    double h = f * f + g * g;
    if (fit.coefficient_count == 3) {
        const double q = (tau * tau - l[3] * f - l[4] * g) / l[5];
        h += q * q;
    }
    return h;
}

// The same computation for the derivative row (0, 1, 2τ), scaled to seconds. Its first entry is
// zero, so the first term of the substitution drops out.
double rate_leverage(const GreatCircleMotionFit& fit, double tau) noexcept {
    const auto& l = fit.cholesky;
    const double g = (1.0 / kMinutes) / l[2];
    double h = g * g;
    if (fit.coefficient_count == 3) {
        const double q = (2.0 * tau / kMinutes - l[4] * g) / l[5];
        h += q * q;
    }
    return h;
}

double angular_rate(const GreatCircleMotionFit& fit, double tau) noexcept {
    const auto& c = fit.coefficients;
    if (fit.coefficient_count == 3) return (c[1] + 2.0 * c[2] * tau) / kMinutes;
    return c[1] / kMinutes;
}

TrackCoordinates track_coordinates(const GreatCircleMotionFit& fit, const MotionVector& u) noexcept {
    // The along angle comes back within ±π, so callers unwrap it or compare it through wrap_pi.
    // The clamp keeps rounding from pushing the dot product past 1, where asin gives NaN.
    return {std::atan2(dot(u, fit.quadrature_axis), dot(u, fit.reference_axis)),
            std::asin(std::clamp(dot(u, fit.pole), -1.0, 1.0))};
}

double curvature_allowance(const GreatCircleMotionFit& fit, double dt) noexcept {
    const double omega = fit.coefficients[1] / kMinutes;
    // The quadratic term rules for small arcs and the travelled arc caps it; they meet where ω·dt
    // is 1/7.5, about 0.133 rad. An arc of 0.01 allows 0.00075, while an arc of 0.2 allows 0.2
    // instead of 0.3.
    return std::min(std::abs(omega * dt), 7.5 * omega * omega * dt * dt);
}

std::optional<GreatCircleMotionFit> fit_great_circle_motion(std::span<const std::size_t> positions,
                                                            const MotionSamples& samples) {
    const std::size_t n = positions.size();
    if (n < 2) return std::nullopt;
    GreatCircleMotionFit fit;
    MotionVector pole{};
    for (std::size_t k = 0; k + 1 < n; ++k) {
        // Summing the cross products of consecutive directions gives a pole oriented by the
        // direction of travel, with longer steps weighing more. The order of the positions
        // therefore decides the sign of the along angle.
        const MotionVector c = cross(samples.directions[positions[k]], samples.directions[positions[k + 1]]);
        for (int i = 0; i < 3; ++i) pole[i] += c[i];
    }
    const double pole_norm = norm(pole);
    // Directions that coincide, or steps that cancel out, define no plane; a NaN sum is refused
    // here as well.
    if (!(pole_norm >= 1e-15)) return std::nullopt;
    for (double& x : pole) x /= pole_norm;
    const std::size_t last = positions[n - 1];
    const MotionVector& u_last = samples.directions[last];
    // Removing the pole component projects the last direction onto the circle's plane, which makes
    // it the zero of the along angle. If it sits almost on the pole, nothing usable remains and
    // the fit is refused.
    const double along_pole = dot(pole, u_last);
    MotionVector e{u_last[0] - along_pole * pole[0], u_last[1] - along_pole * pole[1],
                   u_last[2] - along_pole * pole[2]};
    const double e_norm = norm(e);
    if (!(e_norm >= 1e-12)) return std::nullopt;
    for (double& x : e) x /= e_norm;
    fit.pole = pole;
    fit.reference_axis = e;
    fit.quadrature_axis = cross(pole, e);

    FitScratch scratch(n);
    double* theta = scratch.theta();
    double* phi = scratch.phi();
    double* tau = scratch.tau();
    const double t_last = samples.times[last];
    std::size_t distinct = 0;
    double previous_raw = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        const TrackCoordinates xy = track_coordinates(fit, samples.directions[positions[k]]);
        // Unwraps by adding only the short step from the previous raw angle, so a track crossing
        // ±π stays continuous: raw 3.1 followed by -3.1 becomes 3.1 and about 3.183.
        theta[k] = k == 0 ? xy.along : theta[k - 1] + wrap_pi(xy.along - previous_raw);
        previous_raw = xy.along;
        phi[k] = xy.cross;
        tau[k] = (samples.times[positions[k]] - t_last) / kMinutes;
        // Only neighbours are compared, so samples sharing an epoch count once only when they are
        // adjacent.
        if (k == 0 || tau[k] != tau[k - 1]) ++distinct;
    }
    if (distinct < 2) return std::nullopt;

    // A parabola needs four distinct times, one more than its coefficients; otherwise a line is
    // fitted. A failed third pivot also falls back to the line, and the factor is then recomputed
    // for two coefficients.
    std::size_t order = distinct >= 4 ? 3 : 2;
    if (order == 3 && !factor_normal(tau, n, 3, fit.cholesky)) order = 2;
    if (order == 2 && !factor_normal(tau, n, 2, fit.cholesky)) return std::nullopt;
    fit.coefficient_count = order;
    fit.coefficients = solve_normal(tau, theta, n, order, fit.cholesky);

    double* residual = scratch.spare();
    for (std::size_t k = 0; k < n; ++k) residual[k] = std::abs(theta[k] - predicted_angle(fit, tau[k]));
    const double sigma_last = samples.noise[last];
    // The median shuffles the residual buffer, so the values no longer match their samples
    // afterwards; the loop below refills it with cross-track offsets. The last sample's noise is
    // the floor of both scatters.
    fit.along_scatter = robust_scatter(sigma_last, upper_median(residual, n));
    // The last angle on the unwrapped scale, which can differ from zero by whole turns, so later
    // differences must use angles on that same scale.
    fit.reference_angle = theta[n - 1];
    double extent = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        extent = std::max(extent, std::abs(theta[k] - fit.reference_angle));
        residual[k] = std::abs(phi[k]);
    }
    fit.cross_scatter = robust_scatter(sigma_last, upper_median(residual, n));
    fit.arc_extent = extent;
    fit.reference_time = t_last;
    fit.observation_count = n;
    return fit;
}

std::optional<double> candidate_residual(std::span<const std::size_t> positions, std::size_t candidate,
                                         const MotionSamples& samples) {
    // Only the latest six positions, or fewer, predict the candidate. An empty list leads to no
    // fit and so to an empty result.
    const std::size_t window = std::min<std::size_t>(6, positions.size());
    const auto fit = fit_great_circle_motion(positions.subspan(positions.size() - window), samples);
    if (!fit) return std::nullopt;
    const double dt = samples.times[candidate] - fit->reference_time;
    const double tau = dt / kMinutes;
    const double predicted = predicted_angle(*fit, tau);
    const TrackCoordinates xy = track_coordinates(*fit, samples.directions[candidate]);
    const double d_theta = wrap_pi(xy.along - predicted);
    // Places the candidate on the branch nearest the prediction, so that its distance from the
    // reference angle is not off by a full turn.
    const double theta_c = predicted + d_theta;
    double g = curvature_allowance(*fit, dt);
    // A parabola already models curvature, so only a thirtieth of the allowance is kept.
    if (fit->coefficient_count == 3) g /= 30.0;
    // Cross-track error is taken to grow with distance beyond the fitted arc: an arc of 0.01 and a
    // candidate 0.02 from the reference give a factor of 3. The floor avoids dividing by a zero
    // arc.
    const double extension = 1.0 + std::abs(theta_c - fit->reference_angle) / std::max(fit->arc_extent, 1e-9);
    const double sigma = samples.noise[candidate];
    const double along_variance =
        fit->along_scatter * fit->along_scatter * (1.0 + leverage(*fit, tau)) + sigma * sigma + g * g;
    const double cross_variance = (0.3 * g) * (0.3 * g) +
                                  extension * extension * fit->cross_scatter * fit->cross_scatter + sigma * sigma;
    // A distance in standard deviations; loose_residual returns the square of such a distance, so
    // thresholds for the two are not interchangeable.
    return std::sqrt(d_theta * d_theta / along_variance + xy.cross * xy.cross / cross_variance);
}

// Tests a candidate against a fit the caller already holds. Unlike candidate_residual it leaves
// out the leverage term and reduces the curvature allowance for lines as well as parabolas.
double loose_residual(const GreatCircleMotionFit& fit, std::size_t candidate, const MotionSamples& samples) noexcept {
    const double dt = samples.times[candidate] - fit.reference_time;
    const double predicted = predicted_angle(fit, dt / kMinutes);
    const TrackCoordinates xy = track_coordinates(fit, samples.directions[candidate]);
    const double d_theta = wrap_pi(xy.along - predicted);
    const double theta_c = predicted + d_theta;
    const double g = curvature_allowance(fit, dt) / 30.0;
    const double extension = 1.0 + std::abs(theta_c - fit.reference_angle) / std::max(fit.arc_extent, 1e-9);
    const double sigma = samples.noise[candidate];
    const double along_variance = sigma * sigma + fit.along_scatter * fit.along_scatter + g * g;
    const double cross_variance =
        sigma * sigma + extension * extension * fit.cross_scatter * fit.cross_scatter + (0.3 * g) * (0.3 * g);
    return d_theta * d_theta / along_variance + xy.cross * xy.cross / cross_variance;
}

Result<std::optional<TrackletMotionModel>, std::string> fit_motion_model(std::span<const Observation> observations,
                                                                         const TrackletFit& tracklet_fit) {
    // No observations, or no possible fit, is a success holding an empty optional; errors are kept
    // for missing angles and epochs that cannot be subtracted.
    if (observations.empty()) return std::optional<TrackletMotionModel>{};
    const time::ModifiedJulianDate& origin = observations.front().topocentric_state.epoch;
    auto samples = build_motion_samples(observations, origin);
    if (!samples) return Err{std::move(samples).error()};
    std::vector<std::size_t> positions(observations.size());
    for (std::size_t k = 0; k < positions.size(); ++k) positions[k] = k;
    const auto fit = fit_great_circle_motion(positions, *samples);
    if (!fit) return std::optional<TrackletMotionModel>{};
    // Measured from the same origin as the samples, so that it can be subtracted from the
    // reference time below.
    auto fit_time = iod::seconds_between(tracklet_fit.epoch, origin);
    if (!fit_time) return Err{std::move(fit_time).error()};
    TrackletMotionModel model;
    // Assigns only the base part of the model; the fields specific to the model are filled in
    // afterwards.
    static_cast<GreatCircleMotionFit&>(model) = *fit;
    model.fit_time = *fit_time;
    const double tau = (model.fit_time - model.reference_time) / kMinutes;
    // The sign is dropped, so rates compare by speed alone, whatever the direction of travel.
    model.fit_rate = std::abs(angular_rate(model, tau));
    model.fit_rate_variance = model.along_scatter * model.along_scatter * rate_leverage(model, tau);
    model.fit_direction = direction_of(tracklet_fit.right_ascension, tracklet_fit.declination);
    return std::optional<TrackletMotionModel>{model};
}

MotionContinuityEvidence motion_continuity(const TrackletMotionModel& a, const TrackletMotionModel& b,
                                           double dt) noexcept {
    // dt runs in seconds from a's fit time to b's. With a fit time of 120, a reference time of 240
    // and dt of 600, τ is (600 + 120 - 240) / 60 = 8 minutes.
    const double tau = (dt + a.fit_time - a.reference_time) / kMinutes;
    const double predicted = predicted_angle(a, tau);
    const TrackCoordinates xy = track_coordinates(a, b.fit_direction);
    const double d_theta = wrap_pi(xy.along - predicted);
    const double theta_b = predicted + d_theta;
    const double extension = 1.0 + std::abs(theta_b - a.reference_angle) / std::max(a.arc_extent, 1e-9);
    // Guards the divisions below against a model with no observations.
    const double n_b = b.observation_count == 0 ? 1.0 : static_cast<double>(b.observation_count);
    MotionContinuityEvidence evidence;
    evidence.along_residual = std::abs(d_theta);
    evidence.cross_residual = std::abs(xy.cross);
    evidence.rate_a = a.fit_rate;
    evidence.rate_b = b.fit_rate;
    // Only a is extrapolated, so only a carries leverage and extension; b adds the variance of a
    // mean over its observations. Swapping the two models can therefore change the evidence.
    evidence.along_variance =
        (1.0 + leverage(a, tau)) * a.along_scatter * a.along_scatter + b.along_scatter * b.along_scatter / n_b;
    evidence.cross_variance =
        extension * extension * a.cross_scatter * a.cross_scatter + b.cross_scatter * b.cross_scatter / n_b;
    evidence.rate_variance = a.fit_rate_variance + b.fit_rate_variance;
    return evidence;
}

}  // namespace velunor::estimation::tracklet_formation
