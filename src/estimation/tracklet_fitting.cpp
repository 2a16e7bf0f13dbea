/*
 * Reduces a tracklet to one state at the middle of its time span. The entry point turns epochs
 * into seconds from the first observation, unwraps right ascension and regresses both angles in
 * normalised time τ = (t − t_mid)/h, which keeps the normal equations well scaled. The constant
 * terms give the angles; rates come from measured rates when every observation has them, otherwise
 * from the regression slope. Range, observer state, covariances and accelerations are added
 * afterwards, each under its own conditions. The working lists live in per-thread storage and are
 * refilled during a fit, so each result must be copied out before its list is reused.
 */
#include "estimation/tracklet_fitting.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "elements/iod_common.hpp"
#include "math/angles.hpp"
#include "eop/epoch_numbers.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::estimation::tracklet_fitting {
namespace {



// True only for a value that is present, finite and positive, so a caller may dereference it and
// divide by its square. NaN and infinity fail the finite test.
bool usable(const std::optional<double>& noise) noexcept { return noise && std::isfinite(*noise) && *noise > 0.0; }

// A symmetric positive-definite system of order k ≤ 4, factorised in place by Cholesky; every
// pivot must be strictly positive.
struct Cholesky {
    int k = 0;
    double l[4][4]{};

    // Only the diagonal and lower triangle of n are read. The negated test also rejects a NaN
    // pivot. After a false return l is partly filled and must not be passed to solve, but calling
    // factor again with a smaller order overwrites every entry that order uses.
    bool factor(const double (&n)[4][4], int order) noexcept {
        k = order;
        for (int j = 0; j < k; ++j) {
            double pivot = n[j][j];
            for (int p = 0; p < j; ++p) pivot -= l[j][p] * l[j][p];
            if (!(pivot > 0.0)) return false;
            l[j][j] = std::sqrt(pivot);
            for (int i = j + 1; i < k; ++i) {
                double v = n[i][j];
                for (int p = 0; p < j; ++p) v -= l[i][p] * l[j][p];
                l[i][j] = v / l[j][j];
            }
        }
        return true;
    }

    // Forward substitution through L into z, then back substitution through its transpose. Needs a
    // preceding factor call that returned true, since it divides by the diagonal. Only the first k
    // entries of b and x are touched.
    void solve(const double* b, double* x) const noexcept {
        double z[4];
        for (int i = 0; i < k; ++i) {
            double v = b[i];
            for (int p = 0; p < i; ++p) v -= l[i][p] * z[p];
            z[i] = v / l[i][i];
        }
        for (int i = k - 1; i >= 0; --i) {
            double v = z[i];
            for (int p = i + 1; p < k; ++p) v -= l[p][i] * x[p];
            x[i] = v / l[i][i];
        }
    }
};

// Weighted sums shared by every polynomial order tried on the same samples. A cubic has four
// coefficients and its normal matrix reaches τ^6, hence seven entries in s and four in r.
struct Moments {
    double s[7]{};  // Σ w τ^p
    double r[4]{};  // Σ w y τ^i
};

// Entry (i, j) is the sum of w τ^(i+j), so one pass over the samples serves the line, the
// quadratic and the cubic: order 2 reads s[0..2], order 4 reads s[0..6].
void normal_matrix(const Moments& m, int order, double (&n)[4][4]) noexcept {
    for (int i = 0; i < order; ++i) {
        for (int j = 0; j < order; ++j) n[i][j] = m.s[i + j];
    }
}

}  // namespace

std::optional<PolynomialFit> fit_weighted_polynomial(std::span<const PolynomialSample> samples, double t_mid,
                                                     double h) noexcept {
    const std::size_t count = samples.size();
    if (count < 2 || !std::isfinite(h) || !(h > 0.0)) return std::nullopt;
    Moments m;
    for (const PolynomialSample& sample : samples) {
        if (!std::isfinite(sample.t) || !std::isfinite(sample.y) || !std::isfinite(sample.sigma) ||
            !(sample.sigma > 0.0)) {
            return std::nullopt;
        }
        const double tau = (sample.t - t_mid) / h;
        const double w = 1.0 / (sample.sigma * sample.sigma);
        // Starts at w and gains a factor τ per turn, so at step p it equals w τ^p for both sums.
        double power = w;
        for (int p = 0; p < 7; ++p) {
            if (p < 4) m.r[p] += power * sample.y;
            m.s[p] += power;
            power *= tau;
        }
    }
    double n[4][4]{};
    Cholesky factor;
    int order = 0;
    // Three samples do not guarantee a quadratic: if two of them share a time, only two distinct
    // times remain, the third pivot vanishes apart from rounding, and the straight line below is
    // tried instead.
    if (count >= 3) {
        normal_matrix(m, 3, n);
        if (factor.factor(n, 3)) order = 3;
    }
    if (order == 0) {
        normal_matrix(m, 2, n);
        if (!factor.factor(n, 2)) return std::nullopt;
        order = 2;
    }
    PolynomialFit fit;
    fit.coefficient_count = order;
    fit.time_scale = h;
    // The fourth entry stays unused and c[2] stays zero for a line, so the residual formula below
    // holds for both orders.
    double c[4]{};
    factor.solve(m.r, c);
    for (int i = 0; i < order; ++i) fit.coefficients[static_cast<std::size_t>(i)] = c[i];
    // With as many samples as coefficients there is no spare degree of freedom to judge the
    // scatter, and the division by count − order below would be by zero, so the fit returns
    // without a covariance.
    if (count == static_cast<std::size_t>(order)) {
        fit.outcome = PolynomialOutcome::ExactlyDetermined;
        return fit;
    }
    fit.outcome = PolynomialOutcome::OverDetermined;
    double chi2 = 0.0;
    for (const PolynomialSample& sample : samples) {
        const double tau = (sample.t - t_mid) / h;
        const double residual = sample.y - (c[0] + tau * (c[1] + tau * c[2]));
        chi2 += residual * residual / (sample.sigma * sample.sigma);
    }
    // Scatter larger than the stated sigmas inflates the covariance, smaller scatter never shrinks
    // it. Five samples and a quadratic leave two degrees of freedom: χ² = 6 gives a factor of 3,
    // χ² = 1 gives 0.5, which is raised to 1.
    const double scale = std::max(chi2 / static_cast<double>(count - static_cast<std::size_t>(order)), 1.0);
    std::array<double, 9> covariance{};
    // Solving against each unit vector yields one column of the inverse normal matrix. The stride
    // is 3 even for a line, which leaves the third row and column zero.
    for (int j = 0; j < order; ++j) {
        double unit[4]{};
        unit[j] = 1.0;
        double column[4]{};
        factor.solve(unit, column);
        for (int i = 0; i < order; ++i) covariance[static_cast<std::size_t>(i * 3 + j)] = scale * column[i];
    }
    if (order == 3 && count >= 4) {
        // The cubic's coefficients show how far the quadratic model itself can be off.
        double n4[4][4]{};
        normal_matrix(m, 4, n4);
        Cholesky cubic;
        if (cubic.factor(n4, 4)) {
            double d[4]{};
            cubic.solve(m.r, d);
            for (int i = 0; i < 3; ++i) {
                const double difference = c[i] - d[i];
                // Index i * 4 walks the diagonal of the row-major 3×3 array: 0, 4, 8. If the cubic
                // does not factorise, the covariance simply goes without this term.
                covariance[static_cast<std::size_t>(i * 4)] += difference * difference;
            }
        }
    }
    fit.covariance = covariance;
    return fit;
}

// Closed-form normal equations; surplus entries of the longer span are ignored. For points (0, 5)
// and (10, 25), den = 2·100 − 10² = 100, the slope is (2·250 − 10·30)/100 = 2 and the intercept
// (30 − 2·10)/2 = 5. Equal x values make den vanish, which gives no line.
std::optional<std::pair<double, double>> fit_line(std::span<const double> x, std::span<const double> y) noexcept {
    const std::size_t count = std::min(x.size(), y.size());
    if (count < 2) return std::nullopt;
    double sx = 0.0, sy = 0.0, sxy = 0.0, sxx = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        sx += x[i];
        sy += y[i];
        sxy += x[i] * y[i];
        sxx += x[i] * x[i];
    }
    const double n = static_cast<double>(count);
    const double den = n * sxx - sx * sx;
    if (std::abs(den) < 1e-18) return std::nullopt;
    const double slope = (n * sxy - sx * sy) / den;
    return std::make_pair((sy - slope * sx) / n, slope);
}

namespace {

// Where a rate came from. Derived means no usable measured rate, so the caller takes the slope of
// the angle regression; the source also decides later whether covariances can be exported.
enum class RateSource : unsigned char { Derived, Weighted, Unweighted };

// The default value is the Derived marker, returned as {} on each fallback path. The variance
// carries information only for Weighted; for Unweighted it is a zero placeholder.
struct MeasuredRate {
    RateSource source = RateSource::Derived;
    double rate = 0.0;
    double variance = 0.0;
};

// Per-thread working lists, reused from fit to fit so that fitting many tracklets allocates only
// while a longer tracklet than any before comes along.
struct Scratch {
    std::vector<double> t;
    // General-purpose list, cleared and refilled for the rates of each angle and then for range
    // and range rate, so its contents last only until the next of these steps.
    std::vector<double> values;
    std::vector<PolynomialSample> right_ascension;
    std::vector<PolynomialSample> declination;
    std::vector<PolynomialSample> observer;
};

// The reference stays valid for the life of the calling thread, and each thread gets its own
// lists, so concurrent fits do not share them.
Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

// The measured rate of one angle (right ascension when `ra`), or the derived-rate marker.
MeasuredRate measured_rate(const Tracklet& tracklet, std::span<const double> t, double t_mid, bool ra,
                           std::vector<double>& values) {
    const auto& observations = tracklet.observations;
    values.clear();
    for (const Observation& o : observations) {
        const auto& rate = ra ? o.topocentric_state.elements.right_ascension_rate
                              : o.topocentric_state.elements.declination_rate;
        // A single observation without the rate rejects the measured rates altogether, which keeps
        // values aligned index by index with t.
        if (!rate) return {};
        values.push_back(*rate);
    }
    const auto line = fit_line(t, values);
    if (!line) return {};
    const bool weighted = std::all_of(observations.begin(), observations.end(),
                                      [](const Observation& o) { return usable(o.sensor.angular_rate_noise); });
    // One unusable rate noise drops the weighting for the whole tracklet. The line's intercept is
    // at the first observation, so it is carried forward to t_mid.
    if (!weighted) return {RateSource::Unweighted, line->first + line->second * t_mid, 0.0};
    double s = 0.0, st = 0.0, stt = 0.0, sy = 0.0, sty = 0.0;
    const auto sigma = [&](std::size_t k) {
        const Observation& o = observations[k];
        const double noise = *o.sensor.angular_rate_noise;
        // Right ascension rate has no cos δ factor, so its sigma is the sensor noise divided by
        // cos δ: at δ = 60° it doubles. The 1e-6 floor keeps the quotient finite near the poles.
        return ra ? noise / std::max(std::abs(std::cos(*o.topocentric_state.elements.declination)), 1e-6) : noise;
    };
    for (std::size_t k = 0; k < observations.size(); ++k) {
        const double tau = t[k] - t_mid;
        const double sk = sigma(k);
        const double w = 1.0 / (sk * sk);
        s += w;
        st += w * tau;
        stt += w * tau * tau;
        sy += w * values[k];
        sty += w * tau * values[k];
    }
    const double det = stt * s - st * st;
    if (det == 0.0) return {};
    // Times are centred on t_mid, so the intercept a is itself the mid-epoch rate, and stt/det is
    // its variance before scaling by the residuals.
    const double a = (sy * stt - st * sty) / det;
    const double b = (s * sty - sy * st) / det;
    double chi2 = 0.0;
    for (std::size_t k = 0; k < observations.size(); ++k) {
        const double r = (values[k] - a - b * (t[k] - t_mid)) / sigma(k);
        chi2 += r * r;
    }
    const double n = static_cast<double>(observations.size());
    return {RateSource::Weighted, a, (stt / det) * std::max(chi2 / (n - 1.0), 1.0)};
}

// Converts the covariance from τ coefficients to physical units: the rate is c1/h and the
// acceleration 2·c2/h², so each entry takes the factors of its row and column. Requires a fit that
// holds a covariance, as the optional is dereferenced unchecked.
AngleCovariance exported_covariance(const PolynomialFit& fit, double h) {
    const double s[3] = {1.0, 1.0 / h, 2.0 / (h * h)};
    AngleCovariance out{};
    const auto& c = *fit.covariance;
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) out[i][j] = s[i] * s[j] * c[i * 3 + j];
    }
    return out;
}

elements::CartesianState observer_at_mid(const Tracklet& tracklet, std::span<const double> t, double t_mid,
                                         const time::ModifiedJulianDate& mid_epoch) {
    const auto& observations = tracklet.observations;
    elements::CartesianState state;
    for (std::size_t k = 0; k + 1 < observations.size(); ++k) {
        // Looks for the pair of distinct times enclosing t_mid. For times 0, 10 and 30 s, t_mid is
        // 15, the second pair matches and f = (15 − 10)/20 = 0.25.
        if (!(t[k] <= t_mid && t_mid <= t[k + 1] && t[k] < t[k + 1])) continue;
        const auto& a = observations[k].topocentric_state.origin_state;
        const auto& b = observations[k + 1].topocentric_state.origin_state;
        // States in different frames, or with velocity on one side only, cannot be blended
        // component by component; leaving the loop falls through to the nearest observation.
        if (a.reference_frame != b.reference_frame || a.velocity.has_value() != b.velocity.has_value()) break;
        const double f = (t_mid - t[k]) / (t[k + 1] - t[k]);
        const auto lerp = [f](const elements::CartesianVector& p, const elements::CartesianVector& q) {
            elements::CartesianVector v;
            for (std::size_t i = 0; i < 3; ++i) v.inner[i] = p.inner[i] + f * (q.inner[i] - p.inner[i]);
            return v;
        };
        state.position = lerp(a.position, b.position);
        if (a.velocity) state.velocity = lerp(*a.velocity, *b.velocity);
        state.reference_frame = a.reference_frame;
        state.epoch = mid_epoch;
        return state;
    }
    std::size_t nearest = 0;
    for (std::size_t k = 1; k < observations.size(); ++k) {
        // The strict comparison keeps the earlier observation on a tie. Its state is taken
        // unchanged, yet stamped with the mid epoch.
        if (std::abs(t[k] - t_mid) < std::abs(t[nearest] - t_mid)) nearest = k;
    }
    const auto& origin = observations[nearest].topocentric_state.origin_state;
    state.position = origin.position;
    state.velocity = origin.velocity;
    state.reference_frame = origin.reference_frame;
    state.epoch = mid_epoch;
    return state;
}

}  // namespace

Result<std::optional<TrackletFit>, std::string> fit(const Tracklet& tracklet) {
    using Out = std::optional<TrackletFit>;
    const auto& observations = tracklet.observations;
    const std::size_t n = observations.size();
    if (n < 2) return Out{};
    // Checked once up front because the code below, measured_rate included, dereferences both
    // angles without testing them.
    for (const Observation& o : observations) {
        if (!o.topocentric_state.elements.right_ascension || !o.topocentric_state.elements.declination) return Out{};
    }
    Scratch& work = scratch();
    auto& t = work.t;
    t.clear();
    const time::ModifiedJulianDate& epoch0 = observations.front().topocentric_state.epoch;
    for (const Observation& o : observations) {
        const time::ModifiedJulianDate& epoch = o.topocentric_state.epoch;
        if (time::canonical_pair(epoch, epoch0)) {
            t.push_back(time::in_seconds(time::canonical_difference(epoch, epoch0)));
        } else {
            auto span = time::difference(epoch, epoch0);
            if (!span) return Err{std::string(iod::kEpochDifferenceFailure)};
            t.push_back(time::in_seconds(*span));
        }
    }
    // The midpoint of the first and last times, not the mean of all of them. If the last epoch is
    // not later than the first, h is zero or negative and the angle regressions refuse it, so no
    // later division by h is reached.
    const double t_mid = (t.front() + t.back()) / 2.0;
    const double h = (t.back() - t.front()) / 2.0;

    auto& ra = work.right_ascension;
    auto& dec = work.declination;
    ra.clear();
    dec.clear();
    double unwrapped = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        const Observation& o = observations[k];
        const double alpha = *o.topocentric_state.elements.right_ascension;
        const double delta = *o.topocentric_state.elements.declination;
        if (k == 0) {
            unwrapped = alpha;
        } else {
            const double previous = *observations[k - 1].topocentric_state.elements.right_ascension;
            // Accumulates wrapped steps so the regression sees a continuous angle. Going from 6.28
            // to 0.01 rad is a small step across the origin, but raw values would show a fall of
            // 6.27 rad and ruin the slope.
            unwrapped += math::wrap_delta_angle(alpha - previous);
        }
        const double sigma = usable(o.sensor.angular_noise) ? *o.sensor.angular_noise : kDefaultAngularNoise;
        ra.push_back({t[k], unwrapped, sigma / std::max(std::abs(std::cos(delta)), 1e-6)});
        dec.push_back({t[k], delta, sigma});
    }
    const auto ra_fit = fit_weighted_polynomial(ra, t_mid, h);
    if (!ra_fit) return Out{};
    const auto dec_fit = fit_weighted_polynomial(dec, t_mid, h);
    if (!dec_fit) return Out{};

    TrackletFit out;
    out.modality = tracklet.modality;
    // The regression worked on the unwrapped angle, which can leave the principal range, so the
    // result is wrapped again.
    out.right_ascension = math::wrap_delta_angle(ra_fit->coefficients[0]);
    out.declination = dec_fit->coefficients[0];
    const MeasuredRate ra_rate = measured_rate(tracklet, t, t_mid, true, work.values);
    const MeasuredRate dec_rate = measured_rate(tracklet, t, t_mid, false, work.values);
    // c1 is the slope per unit τ, hence the division by h: c1 = 0.01 with h = 50 s gives 2e-4
    // rad/s.
    out.right_ascension_rate = ra_rate.source == RateSource::Derived ? ra_fit->coefficients[1] / h : ra_rate.rate;
    out.declination_rate = dec_rate.source == RateSource::Derived ? dec_fit->coefficients[1] / h : dec_rate.rate;
    out.epoch = time::add_span(epoch0, time::TimeSpan::from_seconds(t_mid));

    if (tracklet.modality == TrackletModality::Radar || tracklet.modality == TrackletModality::Bistatic) {
        auto& values = work.values;
        values.clear();
        for (const Observation& o : observations) {
            if (o.topocentric_state.elements.range) values.push_back(*o.topocentric_state.elements.range);
        }
        // Range is used only when every observation has one; otherwise the fit goes on without it.
        // A range line that cannot be formed abandons the whole fit.
        if (values.size() == n) {
            const auto range_line = fit_line(t, values);
            if (!range_line) return Out{};
            const double rho = range_line->first + range_line->second * t_mid;
            double rho_dot = range_line->second;
            values.clear();
            for (const Observation& o : observations) {
                if (o.topocentric_state.elements.range_rate) values.push_back(*o.topocentric_state.elements.range_rate);
            }
            if (values.size() == n) {
                // Measured range rates replace the slope of the range line only if all
                // observations carry them and their own line exists; otherwise the slope stands.
                if (const auto rate_line = fit_line(t, values)) rho_dot = rate_line->first + rate_line->second * t_mid;
            }
            out.range = std::make_pair(rho, rho_dot);
        }
    }

    out.observer_state = observer_at_mid(tracklet, t, t_mid, out.epoch);

    if (ra_fit->outcome == PolynomialOutcome::OverDetermined && dec_fit->outcome == PolynomialOutcome::OverDetermined) {
        const bool derived = ra_rate.source == RateSource::Derived && dec_rate.source == RateSource::Derived;
        const bool weighted = ra_rate.source == RateSource::Weighted && dec_rate.source == RateSource::Weighted;
        // Both angles must have the same kind of rate. A mixed pair or an unweighted rate exports
        // neither covariances nor angular accelerations, though the angles and rates are still
        // returned.
        if (derived || weighted) {
            AngleCovariance ra_cov = exported_covariance(*ra_fit, h);
            AngleCovariance dec_cov = exported_covariance(*dec_fit, h);
            if (weighted) {
                // A weighted rate comes from its own regression, so the polynomial's correlations
                // of rate with angle and acceleration do not apply and are cleared, and the rate
                // variance is replaced. The angle–acceleration term stays.
                for (auto* cov : {&ra_cov, &dec_cov}) {
                    (*cov)[0][1] = (*cov)[1][0] = (*cov)[1][2] = (*cov)[2][1] = 0.0;
                }
                ra_cov[1][1] = ra_rate.variance;
                dec_cov[1][1] = dec_rate.variance;
            }
            out.right_ascension_covariance = ra_cov;
            out.declination_covariance = dec_cov;
            // Combined with the over-determined condition, this means angular accelerations need
            // at least four observations, since three determine a quadratic exactly.
            if (ra_fit->coefficient_count == 3 && dec_fit->coefficient_count == 3) {
                out.right_ascension_acceleration = 2.0 * ra_fit->coefficients[2] / (h * h);
                out.declination_acceleration = 2.0 * dec_fit->coefficients[2] / (h * h);
            }
        }
    }

    const auto frame = observations.front().topocentric_state.origin_state.reference_frame;
    // Position components from different reference frames cannot be fitted as one curve, so a
    // mixed tracklet gets no observer acceleration.
    const bool one_frame = std::all_of(observations.begin(), observations.end(), [&](const Observation& o) {
        return o.topocentric_state.origin_state.reference_frame == frame;
    });
    if (n >= 3 && std::isfinite(h) && h > 0.0 && one_frame) {
        elements::CartesianVector acceleration;
        bool ok = true;
        // Fits each position axis separately with equal weights and takes the second derivative,
        // 2·c2/h². Three observations suffice here because no covariance is needed. One axis
        // without a quadratic stops the loop and discards the whole vector, so a partly filled
        // acceleration is never stored.
        for (std::size_t axis = 0; axis < 3 && ok; ++axis) {
            auto& samples = work.observer;
            samples.clear();
            for (std::size_t k = 0; k < n; ++k) {
                samples.push_back({t[k], observations[k].topocentric_state.origin_state.position.inner[axis], 1.0});
            }
            const auto axis_fit = fit_weighted_polynomial(samples, t_mid, h);
            ok = axis_fit && axis_fit->coefficient_count == 3;
            if (ok) acceleration.inner[axis] = 2.0 * axis_fit->coefficients[2] / (h * h);
        }
        if (ok) out.observer_acceleration = acceleration;
    }
    return Out{std::move(out)};
}

}  // namespace velunor::estimation::tracklet_fitting
