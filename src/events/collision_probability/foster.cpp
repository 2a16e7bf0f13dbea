#include "events/collision_probability/foster.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

#include <Eigen/Eigenvalues>

#include "core/float_text.hpp"
#include "core/reference_frame.hpp"
#include "eop/epoch_numbers.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::events::probability_of_collision {

namespace {

constexpr double kSqrtTwoPi = 2.5066282746310002;
constexpr double kInvSqrtTwo = 0.7071067811865476;
constexpr double kTwoOverSqrtPi = 1.1283791670955126;
constexpr double kSqrtPi = 1.7724538509055159;
constexpr double kEigenvalueFloor = 1e-30;  // km²

double dot(const Vec3& a, const Vec3& b) noexcept { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// xᵀ C y of a column-major 3 x 3 matrix.
double bilinear(const Vec3& x, const Mat3& c, const Vec3& y) noexcept {
    double sum = 0.0;
    for (int j = 0; j < 3; ++j) {
        const double column = c[3 * j + 0] * x[0] + c[3 * j + 1] * x[1] + c[3 * j + 2] * x[2];
        sum += column * y[j];
    }
    return sum;
}

bool finite_all(const double* values, int n) noexcept {
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(values[i])) return false;
    }
    return true;
}

constexpr double kLogSqrtTwoPi = 0.91893853320467274;  // ln √(2π)

// ln Q(x), Q the upper tail of the standard normal. Below 30 the library's erfc holds it (Q(30)
// is 5e-198); above, the asymptotic series of Q(x)·x/φ(x), whose next term there is below 1e-13.
double log_upper_tail(double x) noexcept {
    if (x < 30.0) return std::log(0.5 * std::erfc(x * kInvSqrtTwo));
    const double w = 1.0 / (x * x);
    const double series = 1.0 + w * (-1.0 + w * (3.0 + w * (-15.0 + w * (105.0 + w * -945.0))));
    return -0.5 * x * x - kLogSqrtTwoPi - std::log(x) + std::log(series);
}

// Standard normal mass on [lo, hi] (lo <= hi), accurate relative to itself in both tails and for
// thin intervals: differences of tails are taken on the side where they do not cancel, and an
// interval much thinner than its distance scale uses the density at its middle with the
// second-order term (the next term is below 1e-13 relative).
double interval_mass(double lo, double hi) noexcept {
    const double mid = 0.5 * (lo + hi);
    const double half = 0.5 * (hi - lo);
    if (half * std::fmax(1.0, std::fabs(mid)) < 1e-3) {
        const double density = std::exp(-0.5 * mid * mid - kLogSqrtTwoPi);
        if (density == 0.0 || half == 0.0) return 0.0;
        return density * 2.0 * half * (1.0 + (mid * mid - 1.0) * half * half / 6.0);
    }
    if (lo >= 0.0) return 0.5 * (std::erfc(lo * kInvSqrtTwo) - std::erfc(hi * kInvSqrtTwo));
    if (hi <= 0.0) return 0.5 * (std::erfc(-hi * kInvSqrtTwo) - std::erfc(-lo * kInvSqrtTwo));
    return 0.5 * (std::erf(hi * kInvSqrtTwo) - std::erf(lo * kInvSqrtTwo));
}

// ln of the same mass for mu >= 0 on [mu − h, mu + h] / sigma, down to any size (no underflow).
double log_centred_mass(double lo, double hi) noexcept {
    const double mass = interval_mass(lo, hi);
    if (mass > 1e-280 || lo <= 0.0) return std::log(mass);
    const double mid = 0.5 * (lo + hi);
    const double half = 0.5 * (hi - lo);
    if (half * std::fmax(1.0, mid) < 1e-3) {
        if (half == 0.0) return -std::numeric_limits<double>::infinity();
        return -0.5 * mid * mid - kLogSqrtTwoPi + std::log(2.0 * half * (1.0 + (mid * mid - 1.0) * half * half / 6.0));
    }
    const double upper = log_upper_tail(lo);
    return upper + std::log(-std::expm1(log_upper_tail(hi) - upper));
}

// The disc's chord mass across the minor axis, as a function of the major-axis coordinate u, and
// the slope of its logarithm. With |mu2|, the chord [−h, h] at h = √(R² − u²) in units of sigma2
// is the interval [p, q] = [(|mu2| − h)/sigma2, (|mu2| + h)/sigma2].
struct Chord {
    double mu2;  // |mu2|
    double s2;
    double radius;

    // √((R − u)(R + u)) as a product of roots, which does not overflow for any finite R.
    double half(double u) const noexcept {
        return std::sqrt(std::fmax(radius - u, 0.0)) * std::sqrt(std::fmax(radius + u, 0.0));
    }

    // d/du ln M(u) = −(u/h) · (φ(p) + φ(q)) / (sigma2 · M), in logarithms so no factor underflows.
    double log_slope(double u) const noexcept {
        const double h = half(u);
        const double p = (mu2 - h) / s2;
        const double q = (mu2 + h) / s2;
        const double log_density = -0.5 * p * p - kLogSqrtTwoPi + std::log1p(std::exp(-0.5 * (q - p) * (q + p)));
        const double ratio = std::exp(log_density - log_centred_mass(p, q)) / s2;
        return u == 0.0 ? 0.0 : -(u / h) * ratio;
    }
};

}  // namespace

std::string float_exponent(double value) {
    if (!std::isfinite(value)) return core::float_display(value);
    char buffer[32];
    const char* const end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    // "d.ddde±XX": keep the mantissa, drop the exponent's '+' and its leading zeros.
    std::string out;
    const char* e = buffer;
    while (e != end && *e != 'e') ++e;
    out.assign(buffer, static_cast<std::size_t>(e - buffer));
    out += 'e';
    const char* p = e + 1;
    if (p != end && *p == '-') out += *p++;
    if (p != end && *p == '+') ++p;
    while (p + 1 < end && *p == '0') ++p;
    out.append(p, static_cast<std::size_t>(end - p));
    return out;
}

double erf(double z) noexcept {
    if (std::isnan(z)) return z;
    if (z == 0.0) return z;
    if (std::fabs(z) >= 6.0) return z > 0.0 ? 1.0 : -1.0;
    const double a = std::fabs(z);
    const double c = 2.0 * z * z;
    double term = a * (c / 3.0);
    double sum = a + term;
    for (int k = 2; term > 1e-18 * sum; ++k) {
        term = (c / (2.0 * k + 1.0)) * term;
        sum += term;
        if (k > 500 || term <= 1e-18 * sum) break;
    }
    const double value = std::fmin(sum * std::exp(-z * z) * kTwoOverSqrtPi, 1.0);
    return z < 0.0 ? -value : value;
}

namespace {

// Gauss-Kronrod 15-point rule on [a, b] with its embedded 7-point Gauss rule (QUADPACK's qk15
// nodes and weights): the Kronrod value and the gap to the Gauss one as its error bound.
template <class F>
std::pair<double, double> kronrod_15(const F& f, double a, double b) noexcept {
    static constexpr double kNodes[7] = {0.991455371120812639206854697526329, 0.949107912342758524526189684047851,
                                         0.864864423359769072789712788640926, 0.741531185599394439863864773280788,
                                         0.586087235467691130294144845693013, 0.405845151377397166906606412076961,
                                         0.207784955007898467600689403773245};
    static constexpr double kKronrod[8] = {0.022935322010529224963732008058970, 0.063092092629978553290700663189204,
                                           0.104790010322250183839876322541518, 0.140653259715525918745189590510238,
                                           0.169004726639267902826583426598550, 0.190350578064785409913256402421014,
                                           0.204432940075298892414161999234649, 0.209482141084727828012999174891714};
    static constexpr double kGauss[4] = {0.129484966168869693270611432679082, 0.279705391489276667901467771423780,
                                         0.381830050505118944950369775488975, 0.417959183673469387755102040816327};
    const double centre = 0.5 * (a + b);
    const double half = 0.5 * (b - a);
    const double fc = f(centre);
    double kronrod = kKronrod[7] * fc;
    double gauss = kGauss[3] * fc;
    for (int i = 0; i < 7; ++i) {
        const double pair = f(centre - half * kNodes[i]) + f(centre + half * kNodes[i]);
        kronrod += kKronrod[i] * pair;
        if (i % 2 == 1) gauss += kGauss[i / 2] * pair;
    }
    return {kronrod * half, std::fabs((kronrod - gauss) * half)};
}

// Halves [a, b] until each part's Kronrod-Gauss gap is within its share of the tolerance.
template <class F>
double adaptive_kronrod(const F& f, double a, double b, double value, double error, double tolerance,
                        int depth) noexcept {
    if (depth == 0 || !(error > tolerance)) return value;
    const double m = 0.5 * (a + b);
    const auto [left, left_error] = kronrod_15(f, a, m);
    const auto [right, right_error] = kronrod_15(f, m, b);
    return adaptive_kronrod(f, a, m, left, left_error, 0.5 * tolerance, depth - 1) +
           adaptive_kronrod(f, m, b, right, right_error, 0.5 * tolerance, depth - 1);
}

}  // namespace

double integrate_disk(double mu1, double mu2, double s1, double s2, double radius) noexcept {
    // The disc probability is the integral over the major-axis coordinate u in [−R, R] of
    // g(u) = N(u; mu1, s1) · M(u), M the chord's mass across the minor axis. Both factors are
    // log-concave, so g is too: it has one peak, which lies between u = 0 (where M peaks) and mu1
    // clamped to the disc (where N peaks), and ln g falls at least as fast as the Gaussian's own
    // (u − m)²/(2 s1²) away from it. The peak is found by bisection on the sign of (ln g)'; each
    // side is then integrated out to where ln g has fallen by 50 to 100 (less than e^-50 of the
    // mass lies beyond). Between the peak and that point ln g lies above its chord, so no part of
    // a side is narrower than the side's own nodes can see, wherever the Gaussian lies.
    if (std::isnan(mu1) || std::isnan(mu2) || std::isnan(s1) || std::isnan(s2) || std::isnan(radius)) {
        return std::numeric_limits<double>::quiet_NaN();  // reported by the caller as not finite
    }
    const Chord chord{std::fabs(mu2), s2, radius};
    const auto slope = [&](double u) { return -(u - mu1) / (s1 * s1) + chord.log_slope(u); };
    const auto log_g = [&](double u) {
        const double along = (u - mu1) / s1;
        const double h = chord.half(u);
        return -0.5 * along * along + log_centred_mass((chord.mu2 - h) / s2, (chord.mu2 + h) / s2);
    };
    const double centre = std::fmax(-radius, std::fmin(radius, mu1));
    double lo = std::fmin(0.0, centre);
    double hi = std::fmax(0.0, centre);
    // Bisect until the bracket is well inside the narrower of the two factors' local widths.
    double width = s1;
    for (int i = 0; i < 200 && hi > lo; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (mid <= lo || mid >= hi) break;
        const double h = chord.half(mid);
        width = mid == 0.0 ? s1 : std::fmin(s1, s2 * h / std::fabs(mid));
        if (hi - lo < 0.01 * width) break;
        if (slope(mid) > 0.0) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    double peak = 0.5 * (lo + hi);
    // A peak pressed against the disc's edge stays one step inside it, where the chord is not empty.
    if (chord.half(peak) == 0.0) peak = peak > 0.0 ? lo : hi;
    const double peak_log = log_g(peak);
    if (!std::isfinite(peak_log)) return 0.0;  // nothing of the Gaussian reaches the disc

    // How far each side reaches: doubling from the peak's width until ln g has fallen by 50, then
    // halving back until the fall is at most 100; at most to the disc's edge or 10 s1.
    constexpr double kFall = 50.0;
    const auto reach = [&](double direction) {
        const double limit = std::fmin(10.0 * s1, direction > 0.0 ? radius - peak : radius + peak);
        if (!(limit > 0.0)) return 0.0;
        double t = std::fmin(limit, std::fmax(0.5 * width, 1e-6 * limit));
        double inner = 0.0;
        for (int i = 0; i < 2100; ++i) {
            if (t >= limit) return limit;  // the disc's edge (or 10 s1) comes first
            const double fall = peak_log - log_g(peak + direction * t);
            if (fall >= kFall) {
                for (int j = 0; j < 60 && peak_log - log_g(peak + direction * t) > 2.0 * kFall; ++j) {
                    const double mid = 0.5 * (inner + t);
                    if (peak_log - log_g(peak + direction * mid) >= kFall) {
                        t = mid;
                    } else {
                        inner = mid;
                    }
                }
                return t;
            }
            inner = t;
            t = std::fmin(limit, 2.0 * t);
        }
        return t;
    };
    const double left = peak - reach(-1.0);
    const double right = peak + reach(1.0);

    // In φ with u = R sin φ the chord h = R cos φ has no square-root edge at u = ±R. φ is counted
    // from the peak's angle (δ = φ − φ_peak, with u and h by the sum formulas), so that a Gaussian
    // far narrower than R's rounding in φ is still resolved.
    const double n = 1.0 / (s1 * kSqrtTwoPi);
    const double m2 = chord.mu2;
    const double peak_half = chord.half(peak);
    const double peak_offset = peak - mu1;
    auto f = [=](double delta) noexcept {
        const double sine = std::sin(delta);
        const double half_angle = std::sin(0.5 * delta);
        const double cosine_less_one = -2.0 * half_angle * half_angle;
        const double along = (peak_offset + (peak * cosine_less_one + peak_half * sine)) / s1;
        const double half_chord = peak_half + (peak_half * cosine_less_one - peak * sine);
        const double density = std::exp(-0.5 * along * along);
        if (density == 0.0 || !(half_chord > 0.0)) return 0.0;
        return half_chord * n * density * interval_mass((m2 - half_chord) / s2, (m2 + half_chord) / s2);
    };
    const auto angle = [radius](double u) { return std::asin(std::fmax(-1.0, std::fmin(1.0, u / radius))); };
    const double peak_angle = angle(peak);
    // Cuts: the two reaches, the peak, and where the chord mass leaves its plateau or its floor
    // (the half-chord at |mu2| ± 8 sigma2), so that a chord mass falling off close to u = ±R,
    // where cos φ is already small, has a piece of its own.
    std::array<double, 7> cuts{angle(left) - peak_angle, 0.0, angle(right) - peak_angle};
    std::size_t count = 3;
    for (const double level : {m2 - 8.0 * s2, m2 + 8.0 * s2}) {
        if (!(level > 0.0 && level < radius)) continue;
        const double phi = std::acos(level / radius);
        for (const double cut : {-phi - peak_angle, phi - peak_angle}) {
            if (cut > cuts[0] && cut < cuts[2]) cuts[count++] = cut;
        }
    }
    for (std::size_t i = 1; i < count; ++i) {  // at most seven: insertion order
        for (std::size_t j = i; j > 0 && cuts[j] < cuts[j - 1]; --j) std::swap(cuts[j], cuts[j - 1]);
    }
    std::array<std::pair<double, double>, 6> first{};
    double estimate = 0.0;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (cuts[i + 1] > cuts[i]) first[i] = kronrod_15(f, cuts[i], cuts[i + 1]);
        estimate += first[i].first;
    }
    // Error control relative to the value (the tolerance shared out among the pieces); if the
    // first estimate overstated the value, the pieces are refined again to the value's tolerance.
    constexpr double kRelative = 1e-8;
    const std::size_t pieces = count - 1;
    const auto integrate = [&](double tolerance) {
        const double share = std::fmax(tolerance / static_cast<double>(pieces), 1e-300);
        double sum = 0.0;
        for (std::size_t i = 0; i < pieces; ++i) {
            if (!(cuts[i + 1] > cuts[i])) continue;
            sum += adaptive_kronrod(f, cuts[i], cuts[i + 1], first[i].first, first[i].second, share, 50);
        }
        return sum;
    };
    const double first_tolerance = kRelative * std::fabs(estimate);
    double value = integrate(first_tolerance);
    if (kRelative * std::fabs(value) < 0.25 * first_tolerance) value = integrate(kRelative * std::fabs(value));
    return value;
}

double square_pc(double mu1, double mu2, double s1, double s2, double half_side) noexcept {
    return interval_mass((-half_side - mu1) / s1, (half_side - mu1) / s1) *
           interval_mass((-half_side - mu2) / s2, (half_side - mu2) / s2);
}

Result<PcReport, std::string> foster_pc(const Vec3& r, const Vec3& v, const Mat3& c, double radius, HBRShape shape) {
    if (!(radius > 0.0) || !std::isfinite(radius)) {
        return Err{std::string("hard-body radius must be a positive finite number")};
    }
    if (!finite_all(r.data(), 3) || !finite_all(v.data(), 3)) {
        return Err{std::string("relative state contains non-finite components")};
    }
    if (!finite_all(c.data(), 9)) return Err{std::string("combined covariance contains non-finite components")};

    const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (speed < 1e-9) return Err{std::string("relative velocity magnitude is zero \u2014 encounter plane undefined")};
    const Vec3 u{v[0] / speed, v[1] / speed, v[2] / speed};

    // First plane axis along the miss vector; on the velocity line, a reference axis made normal.
    const double along = dot(r, u);
    Vec3 x{r[0] - along * u[0], r[1] - along * u[1], r[2] - along * u[2]};
    double norm = std::sqrt(dot(x, x));
    if (!(norm > 1e-12)) {
        const Vec3 e = std::fabs(u[0]) < 0.9 ? Vec3{1.0, 0.0, 0.0} : Vec3{0.0, 1.0, 0.0};
        const double eu = dot(e, u);
        x = Vec3{e[0] - eu * u[0], e[1] - eu * u[1], e[2] - eu * u[2]};
        norm = std::sqrt(dot(x, x));
    }
    x = Vec3{x[0] / norm, x[1] / norm, x[2] / norm};
    const Vec3 y{u[1] * x[2] - u[2] * x[1], u[2] * x[0] - u[0] * x[2], u[0] * x[1] - u[1] * x[0]};

    const double xm = dot(x, r);
    const double ym = dot(y, r);
    const double cxx = bilinear(x, c, x);
    const double cyy = bilinear(y, c, y);
    const double cxy = (bilinear(y, c, x) + bilinear(x, c, y)) / 2.0;

    const double h = (cxx + cyy) / 2.0;
    const double half_gap = (cxx - cyy) / 2.0;
    const double d = std::sqrt(half_gap * half_gap + cxy * cxy);
    const double lambda1 = h + d;
    const double lambda2 = h - d;
    const bool remediated = lambda1 <= 0.0 || lambda2 <= 0.0;
    const double s1 = std::sqrt(std::fmax(lambda1, kEigenvalueFloor));
    const double s2 = std::sqrt(std::fmax(lambda2, kEigenvalueFloor));

    const double theta = std::atan2(2.0 * cxy, cxx - cyy) / 2.0;
    const double ct = std::cos(theta);
    const double st = std::sin(theta);
    const double mu1 = xm * ct + ym * st;
    const double mu2 = ym * ct - xm * st;

    double p = 0.0;
    switch (shape) {
        case HBRShape::Circle: p = integrate_disk(mu1, mu2, s1, s2, radius); break;
        case HBRShape::Square: p = square_pc(mu1, mu2, s1, s2, radius); break;
        case HBRShape::SquareEquivalentArea: p = square_pc(mu1, mu2, s1, s2, radius * kSqrtPi * 0.5); break;
    }
    if (!std::isfinite(p)) return Err{std::string("Pc integral did not converge to a finite value")};
    return PcReport{std::fmin(1.0, std::fmax(0.0, p)), remediated};
}

Status<std::string> validate_encounter_inputs(const elements::CartesianState& state_a,
                                              const elements::CartesianState& state_b, std::size_t n_a,
                                              estimation::CovarianceType type_a, std::size_t n_b,
                                              estimation::CovarianceType type_b, double hbr_a, double hbr_b) {
    if (state_a.reference_frame != state_b.reference_frame) {
        std::string message = "states must share a reference frame; got ";
        message += core::variant_name(state_a.reference_frame);
        message += " and ";
        message += core::variant_name(state_b.reference_frame);
        return Err{std::move(message)};
    }
    auto span = time::difference(state_a.epoch, state_b.epoch);
    if (!span.ok()) {
        return Err{std::string(
            "ModifiedJulianDate subtraction across time systems requires the EOP / leap-second tables to be loaded "
            "and to cover the epoch; use `difference` to recover from the missing-EOP case, or load the tables "
            "before subtracting mixed-system epochs")};
    }
    // |a − b| as a span first: a negative span converted directly would lose the nanoseconds
    // against the −86400 s of its day count (−2 ms reading as 1.999999993e-3 s).
    time::TimeSpan magnitude = *span;
    if (magnitude.days < 0) {
        magnitude = magnitude.nanoseconds == 0
                        ? time::TimeSpan{-magnitude.days, 0}
                        : time::TimeSpan{-magnitude.days - 1, time::kNanosPerDay - magnitude.nanoseconds};
    }
    const double seconds = std::fabs(time::in_seconds(magnitude));
    if (seconds > 0.001) {
        return Err{"states must be at the same epoch; differ by " + float_exponent(seconds) + " seconds"};
    }
    if (n_a < 6 || n_b < 6) {
        const std::string a = std::to_string(n_a);
        const std::string b = std::to_string(n_b);
        return Err{"covariance matrices must be at least 6x6; got " + a + "x" + a + " and " + b + "x" + b};
    }
    if (!type_a.is_inertial() || !type_b.is_inertial()) {
        return Err{std::string("covariance matrices must be CovarianceType::Inertial")};
    }
    // The position blocks are added to each other and projected along the states' relative
    // geometry, so they must share the states' axes: an ITRF covariance beside J2000 states is
    // turned by the Earth angle and changes the Pc by orders of magnitude without any sign.
    for (const auto& [name, type] : {std::pair{"cov_a", type_a}, std::pair{"cov_b", type_b}}) {
        const core::ReferenceFrame frame = *type.inertial_frame();
        if (frame != state_a.reference_frame) {
            std::string message = name;
            message += " is in ";
            message += core::variant_name(frame);
            message += " but the states are in ";
            message += core::variant_name(state_a.reference_frame);
            message += "; express the covariances in the states' frame";
            return Err{std::move(message)};
        }
    }
    const auto valid_radius = [](double hbr) { return hbr > 0.0 && std::isfinite(hbr); };
    if (!valid_radius(hbr_a) || !valid_radius(hbr_b)) {
        return Err{std::string("hard-body radii must be positive finite numbers (meters)")};
    }
    return Unit{};
}

Status<std::string> check_used_block(const double* block, std::size_t ld, std::size_t n, std::string_view name) {
    static constexpr const char* kAxes[] = {"x", "y", "z", "vx", "vy", "vz"};
    const auto axis = [](std::size_t i) { return i < 6 ? std::string(kAxes[i]) : "parameter " + std::to_string(i); };
    const auto at = [&](std::size_t row, std::size_t column) { return block[column * ld + row]; };
    const auto refused = [&](const std::string& why) {
        return Err{std::string(name) + " is not a covariance: " + why};
    };
    for (std::size_t i = 0; i < n; ++i) {
        if (at(i, i) < 0.0) {
            return refused("the variance of " + axis(i) + " is negative (" + core::float_debug(at(i, i)) + ")");
        }
    }
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t i = j + 1; i < n; ++i) {
            const double lower = at(i, j);
            const double upper = at(j, i);
            const double sigmas = std::sqrt(at(i, i)) * std::sqrt(at(j, j));
            const double scale = std::fmax(std::fmax(std::fabs(lower), std::fabs(upper)), sigmas);
            if (std::fabs(lower - upper) > estimation::kCovarianceSymmetryTolerance * scale) {
                return refused("its entries of " + axis(i) + " and " + axis(j) + " differ across the diagonal (" +
                               core::float_debug(lower) + " and " + core::float_debug(upper) + ")");
            }
            // |P_ij| > (1 + slack) √(P_ii P_jj), also a non-zero entry beside a zero variance.
            if (std::fabs(lower) > (1.0 + kCorrelationSlack) * sigmas) {
                // Shown to six decimals: the quotient of the square roots carries rounding in its
                // last digits (a correlation of 2 comes out as 1.9999999999999996).
                const std::string correlation = sigmas > 0.0 ? core::float_debug(std::round(lower / sigmas * 1e6) / 1e6)
                                                             : std::string(lower > 0.0 ? "inf" : "-inf");
                return refused("the correlation of " + axis(j) + " and " + axis(i) + " is " + correlation +
                               ", beyond ±1");
            }
        }
    }
    return Unit{};
}

Status<std::string> check_position_semidefinite(const double* block, std::size_t ld, std::string_view name) {
    Eigen::Matrix3d m;
    double trace = 0.0;
    for (Eigen::Index j = 0; j < 3; ++j) {
        for (Eigen::Index i = 0; i < 3; ++i) {
            m(i, j) = 0.5 * (block[j * ld + i] + block[i * ld + j]);
        }
        trace += m(j, j);
    }
    if (!m.allFinite()) return Unit{};
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(m, Eigen::EigenvaluesOnly);
    if (solver.info() != Eigen::Success) return Unit{};
    const double smallest = solver.eigenvalues().minCoeff();
    if (smallest >= -kCorrelationSlack * trace) return Unit{};
    // Six significant digits: the solver's last digits are rounding (-8e-4 comes out as
    // -8.000000000000003e-4).
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.6g", smallest);
    return Err{std::string(name) + " is not a covariance: its position block has a negative eigenvalue (" +
               float_exponent(std::strtod(digits, nullptr)) + " km^2)"};
}

Mat3 position_block(const estimation::CovarianceMatrix& covariance) noexcept {
    Mat3 out{};
    const auto& m = covariance.matrix;
    // The dense matrix is stored row by row; the block is handed out column-major.
    for (std::size_t j = 0; j < 3; ++j) {
        for (std::size_t i = 0; i < 3; ++i) out[3 * j + i] = m(i, j);
    }
    return out;
}

Result<PcReport, std::string> encounter_pc(const elements::CartesianState& state_a,
                                           const elements::CartesianState& state_b,
                                           const estimation::CovarianceMatrix& cov_a,
                                           const estimation::CovarianceMatrix& cov_b, double hbr_a, double hbr_b,
                                           HBRShape shape) {
    auto valid = validate_encounter_inputs(state_a, state_b, cov_a.dimension(), cov_a.covariance_type,
                                           cov_b.dimension(), cov_b.covariance_type, hbr_a, hbr_b);
    if (!valid.ok()) return Err{std::move(valid).error()};
    const Mat3 pa = position_block(cov_a);
    const Mat3 pb = position_block(cov_b);
    for (const auto& [block, name] : {std::pair{&pa, "cov_a"}, std::pair{&pb, "cov_b"}}) {
        if (auto used = check_used_block(block->data(), 3, 3, name); !used) return Err{std::move(used).error()};
        if (auto used = check_position_semidefinite(block->data(), 3, name); !used) {
            return Err{std::move(used).error()};
        }
    }
    Mat3 c{};
    for (std::size_t i = 0; i < 9; ++i) c[i] = pa[i] + pb[i];
    if (!state_a.velocity) return Err{std::string("state_a must have a velocity")};
    if (!state_b.velocity) return Err{std::string("state_b must have a velocity")};
    const auto& ra = state_a.position.inner;
    const auto& rb = state_b.position.inner;
    const auto& va = state_a.velocity->inner;
    const auto& vb = state_b.velocity->inner;
    const Vec3 r{rb[0] - ra[0], rb[1] - ra[1], rb[2] - ra[2]};
    const Vec3 v{vb[0] - va[0], vb[1] - va[1], vb[2] - va[2]};
    return foster_pc(r, v, c, (hbr_a + hbr_b) / 1000.0, shape);
}

}  // namespace velunor::events::probability_of_collision
