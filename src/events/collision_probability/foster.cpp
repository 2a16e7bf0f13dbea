#include "events/collision_probability/foster.hpp"

#include <charconv>
#include <cmath>

#include "core/float_text.hpp"
#include "core/reference_frame.hpp"
#include "time/epoch_numbers.hpp"
#include "time/time_conversions.hpp"

namespace velunor::events::probability_of_collision {

namespace {

constexpr double kHalfPi = 1.5707963267948966;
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

// Φ(hi) − Φ(lo) from the two error-function values, each Φ = (1 + erf(x/√2)) / 2.
double normal_mass(double hi, double lo) noexcept {
    const double e1 = erf(hi * kInvSqrtTwo);
    const double e2 = erf(lo * kInvSqrtTwo);
    return (e1 + 1.0) * 0.5 - (e2 + 1.0) * 0.5;
}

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

double integrate_disk(double mu1, double mu2, double s1, double s2, double radius) noexcept {
    const double n = 1.0 / (s1 * kSqrtTwoPi);
    auto f = [=](double phi) noexcept {
        const double along = (radius * std::sin(phi) - mu1) / s1;
        const double half_chord = radius * std::cos(phi);
        const double e1 = erf((half_chord - mu2) / s2 * kInvSqrtTwo);
        const double e2 = erf((-half_chord - mu2) / s2 * kInvSqrtTwo);
        return std::cos(phi) * radius * n * std::exp(-0.5 * along * along) * ((e1 + 1.0) * 0.5 + (e2 + 1.0) * -0.5);
    };
    const double fa = f(-kHalfPi);
    const double fb = f(kHalfPi);
    const double fm = f(0.0);
    const double whole = (fa + 4.0 * fm + fb) * 0.5235987755982988;
    return adaptive_simpson(f, -kHalfPi, kHalfPi, fa, fb, fm, whole, 1e-12, 50);
}

double square_pc(double mu1, double mu2, double s1, double s2, double half_side) noexcept {
    return normal_mass((half_side - mu1) / s1, (-half_side - mu1) / s1) *
           normal_mass((half_side - mu2) / s2, (-half_side - mu2) / s2);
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
    const auto valid_radius = [](double hbr) { return hbr > 0.0 && std::isfinite(hbr); };
    if (!valid_radius(hbr_a) || !valid_radius(hbr_b)) {
        return Err{std::string("hard-body radii must be positive finite numbers (meters)")};
    }
    return Unit{};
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
