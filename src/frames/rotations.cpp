#include "frames/rotations.hpp"

#include <cmath>
#include <numbers>

#include "frames/cio_memo.hpp"
#include "frames/nutation_1980_tables.hpp"

namespace velunor::frames::rotations {
namespace {

constexpr double kArcsecondToRadians = 4.848136811095359e-6;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kMjdJ2000 = 51544.5;
constexpr double kDaysPerJulianCentury = 36525.0;

double centuries_since_j2000(double mjd_tt) noexcept { return (mjd_tt - kMjdJ2000) / kDaysPerJulianCentury; }

// An angle reduced to [−π, π).
double normalize_signed(double angle) noexcept {
    double w = std::fmod(angle, kTwoPi);
    if (std::fabs(w) >= std::numbers::pi) w -= std::copysign(kTwoPi, angle);
    return w;
}

// A Delaunay argument of the 1980 theory: a cubic in arcseconds plus whole turns per century. The
// turns are reduced separately, so their many revolutions do not swamp the polynomial's digits.
double delaunay_1980(double t, double c0, double c1, double c2, double c3, double turns) noexcept {
    return normalize_signed((c0 + (c1 + (c2 + c3 * t) * t) * t) * kArcsecondToRadians +
                            std::fmod(turns * t, 1.0) * kTwoPi);
}

// Ω of the 1980 theory, which the equation of the equinoxes needs as well.
double moon_node_1980(double t) noexcept { return delaunay_1980(t, 450160.280, -482890.539, 7.455, 0.008, -5.0); }

// IAU 1976 mean obliquity of date.
double mean_obliquity_1976(double t) noexcept {
    return (84381.448 + (-46.8150 + (-0.00059 + 0.001813 * t) * t) * t) * kArcsecondToRadians;
}

Matrix3 j2000_to_teme_uncached(double mjd_tt, double delta_epsilon, double delta_psi) noexcept {
    const double t = centuries_since_j2000(mjd_tt);
    const Matrix3 precession = precession_1976_matrix(mjd_tt);
    const auto [dpsi, deps] = nutation_1980(mjd_tt);
    const double eps0 = mean_obliquity_1976(t);
    const Matrix3 nutation = multiply(rotation_x(-(eps0 + deps + delta_epsilon)),
                                      multiply(rotation_z(-(dpsi + delta_psi)), rotation_x(eps0)));
    // IAU 1994 equation of the equinoxes with the same nutation in longitude as N, corrected: the
    // TEME x axis sits on the true equator at the mean equinox, so the equinox N moved by the
    // observed dPsi must be moved back by the same dPsi·cos ε0. With the model value alone the
    // corrected chain and the CIO-based one (through GMST and ITRF) disagree by dPsi·cos ε0, about
    // 100 mas (20 m at GEO) in 2017-2026.
    const double om = moon_node_1980(t);
    const double eqeq = (dpsi + delta_psi) * std::cos(eps0) +
                        (0.00264 * std::sin(om) + 0.000063 * std::sin(om + om)) * kArcsecondToRadians;
    return multiply(rotation_z(eqeq), multiply(nutation, precession));
}

// Keyed on the bits of (MJD TT, delta_epsilon, delta_psi).
using J2000ToTemeMemo = MemoSlots<3, Matrix3>;
thread_local J2000ToTemeMemo j2000_to_teme_memo;

J2000ToTemeMemo::Key memo_key(double mjd_tt, double delta_epsilon, double delta_psi) noexcept {
    return {memo_bits(mjd_tt), memo_bits(delta_epsilon), memo_bits(delta_psi)};
}

std::pair<double, double> model_pole_offsets_uncached(double mjd_tt) noexcept {
    // The IAU 2006/2000A pole in the GCRS, carried to the mean equator and equinox of date by the
    // IAU 1976 precession: there the chain's pole is Nᵀ·ẑ = Rx(−ε0)·Rz(ψ)·Rx(ε)·ẑ, so Rx(ε0)·m is
    // (sin ε sin ψ, sin ε cos ψ, cos ε) with ψ, ε the chain's total nutation angles.
    const auto [x, y] = cio::xy06(mjd_tt);
    const Vector3 pole{x, y, std::sqrt(1.0 - x * x - y * y)};
    const double eps0 = mean_obliquity_1976(centuries_since_j2000(mjd_tt));
    const Vector3 q = multiply(rotation_x(eps0), multiply(precession_1976_matrix(mjd_tt), pole));
    const double psi = std::atan2(q[0], q[1]);
    const double eps = std::atan2(std::hypot(q[0], q[1]), q[2]);
    const auto [dpsi, deps] = nutation_1980(mjd_tt);
    return {eps - eps0 - deps, psi - dpsi};
}

using PoleOffsetsMemo = MemoSlots<1, std::pair<double, double>>;
thread_local PoleOffsetsMemo pole_offsets_memo;

}  // namespace

Matrix3 precession_1976_matrix(double mjd_tt) noexcept {
    const double t = centuries_since_j2000(mjd_tt);
    const double zeta = (2306.2181 + (0.30188 + 0.017998 * t) * t) * t * kArcsecondToRadians;
    const double z = (2306.2181 + (1.09468 + 0.018203 * t) * t) * t * kArcsecondToRadians;
    const double theta = (2004.3109 + (-0.42665 - 0.041833 * t) * t) * t * kArcsecondToRadians;
    return multiply(rotation_z(-z), multiply(rotation_y(theta), rotation_z(-zeta)));
}

std::pair<double, double> nutation_1980(double mjd_tt) noexcept {
    const double t = centuries_since_j2000(mjd_tt);
    const double l = delaunay_1980(t, 485866.733, 715922.633, 31.310, 0.064, 1325.0);
    const double lp = delaunay_1980(t, 1287099.804, 1292581.224, -0.577, -0.012, 99.0);
    const double f = delaunay_1980(t, 335778.877, 295263.137, -13.257, 0.011, 1342.0);
    const double d = delaunay_1980(t, 1072261.307, 1105601.328, -6.891, 0.019, 1236.0);
    const double om = moon_node_1980(t);

    // Summed from the smallest terms up, as the published arrangement does.
    double dpsi = 0.0, deps = 0.0;
    for (auto it = tables::kNutation1980Terms.rbegin(); it != tables::kNutation1980Terms.rend(); ++it) {
        const auto& m = it->multipliers;
        const double arg = static_cast<double>(m[0]) * l + static_cast<double>(m[1]) * lp +
                           static_cast<double>(m[2]) * f + static_cast<double>(m[3]) * d +
                           static_cast<double>(m[4]) * om;
        const double s = it->psi_sin + it->psi_sin_rate * t;
        const double c = it->eps_cos + it->eps_cos_rate * t;
        if (s != 0.0) dpsi += s * std::sin(arg);
        if (c != 0.0) deps += c * std::cos(arg);
    }
    constexpr double kUnitToRadians = kArcsecondToRadians / 1.0e4;  // 0.1 mas
    return {dpsi * kUnitToRadians, deps * kUnitToRadians};
}

std::pair<double, double> model_pole_offsets_1980(double mjd_tt) noexcept {
    return pole_offsets_memo.get({memo_bits(mjd_tt)}, [&] { return model_pole_offsets_uncached(mjd_tt); });
}

bool reads_published_offsets(double mjd_utc, std::int64_t last_offsets_mjd) noexcept {
    const double day = std::floor(mjd_utc);
    const double last_read = day == mjd_utc ? day : day + 2.0;
    return last_read <= static_cast<double>(last_offsets_mjd);
}

Matrix3 j2000_to_teme_matrix(double mjd_tt, double delta_epsilon, double delta_psi) noexcept {
    return j2000_to_teme_memo.get(memo_key(mjd_tt, delta_epsilon, delta_psi),
                                  [&] { return j2000_to_teme_uncached(mjd_tt, delta_epsilon, delta_psi); });
}

namespace detail {

int j2000_to_teme_memo_slot(double mjd_tt, double delta_epsilon, double delta_psi) noexcept {
    return j2000_to_teme_memo.find(memo_key(mjd_tt, delta_epsilon, delta_psi));
}

}  // namespace detail

}  // namespace velunor::frames::rotations
