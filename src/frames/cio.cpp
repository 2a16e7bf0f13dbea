// The IAU 2006/2000A CIO chain. Every series is summed from its last (smallest) term to its first,
// and each routine keeps the operation order of the SOFA routine it follows, so the results agree
// with SOFA/ERFA to the last bits.
#include "frames/cio.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>

#include "frames/cio_memo.hpp"
#include "frames/cio_tables.hpp"

namespace velunor::frames::cio {
namespace {

namespace tb = tables;

constexpr double kArcsecToRad = 4.848136811095359935899141e-6;
constexpr double kMilliarcsecToRad = kArcsecToRad / 1e3;
constexpr double kTenthMicroarcsecToRad = kArcsecToRad / 1e7;
constexpr double kTurnArcsec = 1296000.0;
constexpr double kTwoPi = 6.283185307179586476925287;
constexpr double kJ2000Mjd = 51544.5;
constexpr double kDaysPerCentury = 36525.0;
constexpr double kSecondInDays = 1.0 / 86400.0;

// Julian centuries of TT from J2000.0.
double centuries(double mjd_tt) noexcept { return (mjd_tt - kJ2000Mjd) / kDaysPerCentury; }

// An angle given in arcseconds, reduced to one turn first (the polynomials reach 1e9″ per century).
double arcsec_angle(double arcsec) noexcept { return std::fmod(arcsec, kTurnArcsec) * kArcsecToRad; }

// ---- fundamental arguments, IERS Conventions 2003/2010 ----
double mean_anomaly_moon(double t) noexcept {
    return arcsec_angle(485868.249036 + t * (1717915923.2178 + t * (31.8792 + t * (0.051635 + t * (-0.00024470)))));
}
double mean_anomaly_sun(double t) noexcept {
    return arcsec_angle(1287104.793048 + t * (129596581.0481 + t * (-0.5532 + t * (0.000136 + t * (-0.00001149)))));
}
double moon_latitude_argument(double t) noexcept {
    return arcsec_angle(335779.526232 + t * (1739527262.8478 + t * (-12.7512 + t * (-0.001037 + t * (0.00000417)))));
}
double moon_elongation(double t) noexcept {
    return arcsec_angle(1072260.703692 + t * (1602961601.2090 + t * (-6.3706 + t * (0.006593 + t * (-0.00003169)))));
}
double moon_node(double t) noexcept {
    return arcsec_angle(450160.398036 + t * (-6962890.5431 + t * (7.4722 + t * (0.007702 + t * (-0.00005939)))));
}
double mercury_longitude(double t) noexcept { return std::fmod(4.402608842 + 2608.7903141574 * t, kTwoPi); }
double venus_longitude(double t) noexcept { return std::fmod(3.176146697 + 1021.3285546211 * t, kTwoPi); }
double earth_longitude(double t) noexcept { return std::fmod(1.753470314 + 628.3075849991 * t, kTwoPi); }
double mars_longitude(double t) noexcept { return std::fmod(6.203480913 + 334.0612426700 * t, kTwoPi); }
double jupiter_longitude(double t) noexcept { return std::fmod(0.599546497 + 52.9690962641 * t, kTwoPi); }
double saturn_longitude(double t) noexcept { return std::fmod(0.874016757 + 21.3299104960 * t, kTwoPi); }
double uranus_longitude(double t) noexcept { return std::fmod(5.481293872 + 7.4781598567 * t, kTwoPi); }
double neptune_longitude(double t) noexcept { return std::fmod(5.311886287 + 3.8133035638 * t, kTwoPi); }
double general_precession(double t) noexcept { return (0.024381750 + 0.00000538691 * t) * t; }

// The MHB2000 variants that the IAU 2000A nutation keeps: l' and D as quartics (luni-solar terms),
// and linear l, F, D, Ω and Neptune for the planetary terms.
double mean_anomaly_sun_mhb(double t) noexcept {
    return arcsec_angle(1287104.79305 + t * (129596581.0481 + t * (-0.5532 + t * (0.000136 + t * (-0.00001149)))));
}
double moon_elongation_mhb(double t) noexcept {
    return arcsec_angle(1072260.70369 + t * (1602961601.2090 + t * (-6.3706 + t * (0.006593 + t * (-0.00003169)))));
}

// l, l', F, D, Ω, Me, Ve, E, Ma, Ju, Sa, Ur, Ne, pA: the arguments of the X, Y series.
std::array<double, 14> iers_arguments(double t) noexcept {
    return {mean_anomaly_moon(t), mean_anomaly_sun(t),  moon_latitude_argument(t), moon_elongation(t),
            moon_node(t),         mercury_longitude(t), venus_longitude(t),        earth_longitude(t),
            mars_longitude(t),    jupiter_longitude(t), saturn_longitude(t),       uranus_longitude(t),
            neptune_longitude(t), general_precession(t)};
}

// ---- nutation ----

// Σ over luni-solar terms, last to first, in 0.1 µas: (dpsi, deps).
template <std::size_t N>
std::pair<double, double> sum_luni_solar(const std::array<tb::LuniSolarTerm, N>& terms, double t, double el,
                                         double elp, double f, double d, double om) noexcept {
    double dp = 0.0, de = 0.0;
    for (std::size_t i = N; i-- > 0;) {
        const auto& x = terms[i];
        const auto& m = x.multipliers;
        const double arg = std::fmod(static_cast<double>(m[0]) * el + static_cast<double>(m[1]) * elp +
                                         static_cast<double>(m[2]) * f + static_cast<double>(m[3]) * d +
                                         static_cast<double>(m[4]) * om,
                                     kTwoPi);
        const double sarg = std::sin(arg), carg = std::cos(arg);
        dp += (x.psi_sin + x.psi_sin_rate * t) * sarg + x.psi_cos * carg;
        de += (x.eps_cos + x.eps_cos_rate * t) * carg + x.eps_sin * sarg;
    }
    return {dp, de};
}

// IAU 2000A (NUT00A), in radians.
std::pair<double, double> nutation_2000a(double t) noexcept {
    const auto [dp_ls, de_ls] = sum_luni_solar(tb::kNutation2000ALuniSolar, t, mean_anomaly_moon(t),
                                               mean_anomaly_sun_mhb(t), moon_latitude_argument(t),
                                               moon_elongation_mhb(t), moon_node(t));

    const std::array<double, 13> fa = {std::fmod(2.35555598 + 8328.6914269554 * t, kTwoPi),
                                       std::fmod(1.627905234 + 8433.466158131 * t, kTwoPi),
                                       std::fmod(5.198466741 + 7771.3771468121 * t, kTwoPi),
                                       std::fmod(2.18243920 - 33.757045 * t, kTwoPi),
                                       mercury_longitude(t),
                                       venus_longitude(t),
                                       earth_longitude(t),
                                       mars_longitude(t),
                                       jupiter_longitude(t),
                                       saturn_longitude(t),
                                       uranus_longitude(t),
                                       std::fmod(5.321159000 + 3.8127774000 * t, kTwoPi),
                                       general_precession(t)};
    double dp = 0.0, de = 0.0;
    for (std::size_t i = tb::kNutation2000APlanetaryCount; i-- > 0;) {
        const auto& x = tb::kNutation2000APlanetary[i];
        double arg = 0.0;
        for (std::size_t k = 0; k < fa.size(); ++k) arg += static_cast<double>(x.multipliers[k]) * fa[k];
        arg = std::fmod(arg, kTwoPi);
        const double sarg = std::sin(arg), carg = std::cos(arg);
        dp += static_cast<double>(x.psi_sin) * sarg + static_cast<double>(x.psi_cos) * carg;
        de += static_cast<double>(x.eps_sin) * sarg + static_cast<double>(x.eps_cos) * carg;
    }
    return {dp_ls * kTenthMicroarcsecToRad + dp * kTenthMicroarcsecToRad,
            de_ls * kTenthMicroarcsecToRad + de * kTenthMicroarcsecToRad};
}

// IAU 2000B (NUT00B), in radians: linear Delaunay arguments, fixed offsets for the planetary terms.
std::pair<double, double> nutation_2000b(double t) noexcept {
    const double el = arcsec_angle(485868.249036 + 1717915923.2178 * t);
    const double elp = arcsec_angle(1287104.79305 + 129596581.0481 * t);
    const double f = arcsec_angle(335779.526232 + 1739527262.8478 * t);
    const double d = arcsec_angle(1072260.70369 + 1602961601.2090 * t);
    const double om = arcsec_angle(450160.398036 + -6962890.5431 * t);
    const auto [dp, de] = sum_luni_solar(tb::kNutation2000BLuniSolar, t, el, elp, f, d, om);
    return {dp * kTenthMicroarcsecToRad + -0.135 * kMilliarcsecToRad,
            de * kTenthMicroarcsecToRad + 0.388 * kMilliarcsecToRad};
}

// ---- memos ----

using CelestialMemo = MemoSlots<4, Matrix3>;
using GcrsItrsMemo = MemoSlots<7, Matrix3>;
thread_local constinit CelestialMemo celestial_memo;
thread_local constinit GcrsItrsMemo gcrs_itrs_memo;

CelestialMemo::Key celestial_key(double mjd_tt, double dx, double dy, ModelCode code) noexcept {
    return {memo_bits(mjd_tt), memo_bits(dx), memo_bits(dy), static_cast<std::uint64_t>(code)};
}

GcrsItrsMemo::Key gcrs_itrs_key(double mjd_tt, double mjd_ut1, double xp, double yp, double dx, double dy,
                                ModelCode code) noexcept {
    return {memo_bits(mjd_tt), memo_bits(mjd_ut1), memo_bits(xp), memo_bits(yp), memo_bits(dx), memo_bits(dy),
            static_cast<std::uint64_t>(code)};
}

Matrix3 compute_celestial_to_intermediate(double mjd_tt, double dx, double dy, ModelCode code) noexcept {
    double x = 0.0, y = 0.0;
    if (code == ModelCode::Precision) {
        std::tie(x, y) = xy06(mjd_tt);
    } else {
        const PrecessionAngles a = precession_angles_2006(mjd_tt);
        const auto [dpsi, deps] = nutation(mjd_tt, code);
        std::tie(x, y) = fw2xy(a.gamb, a.phib, a.psib + dpsi, a.epsa + deps);
    }
    // s belongs to the model pole; the observed offsets move only the pole that RC2I is built on.
    const double s = s06(mjd_tt, x, y);
    return c2ixys(x + dx, y + dy, s);
}

}  // namespace

Matrix3 fw2m(double gamb, double phib, double psi, double eps) noexcept {
    // Applied right to left, as the rotations act on the frame in turn.
    const Matrix3 r1 = multiply(rotation_x(phib), rotation_z(gamb));
    const Matrix3 r2 = multiply(rotation_z(-psi), r1);
    return multiply(rotation_x(-eps), r2);
}

std::pair<double, double> fw2xy(double gamb, double phib, double psi, double eps) noexcept {
    const Matrix3 r = fw2m(gamb, phib, psi, eps);
    return {r[2][0], r[2][1]};
}

PrecessionAngles precession_angles_2006(double mjd_tt) noexcept {
    const double t = centuries(mjd_tt);
    const double gamb =
        (-0.052928 +
         (10.556378 + (0.4932044 + (-0.00031238 + (-0.000002788 + (0.0000000260) * t) * t) * t) * t) * t) *
        kArcsecToRad;
    const double phib =
        (84381.412819 +
         (-46.811016 + (0.0511268 + (0.00053289 + (-0.000000440 + (-0.0000000176) * t) * t) * t) * t) * t) *
        kArcsecToRad;
    const double psib =
        (-0.041775 +
         (5038.481484 + (1.5584175 + (-0.00018522 + (-0.000026452 + (-0.0000000148) * t) * t) * t) * t) * t) *
        kArcsecToRad;
    return {gamb, phib, psib, mean_obliquity_2006(mjd_tt)};
}

double mean_obliquity_2006(double mjd_tt) noexcept {
    const double t = centuries(mjd_tt);
    return (84381.406 +
            (-46.836769 + (-0.0001831 + (0.00200340 + (-0.000000576 + (-0.0000000434) * t) * t) * t) * t) * t) *
           kArcsecToRad;
}

std::pair<double, double> nutation(double mjd_tt, ModelCode code) noexcept {
    const double t = centuries(mjd_tt);
    const auto [dp, de] = code == ModelCode::Precision ? nutation_2000a(t) : nutation_2000b(t);
    // IAU 2006 adjustment of the IAU 2000 nutation (Wallace & Capitaine 2006): the J2 secular rate and
    // the precession-rate scale, applied to either series. Written as x + x·k, which keeps the
    // small factor exact instead of rounding 1 + k.
    const double j2 = -2.7774e-6 * t;
    return {dp + dp * (0.4697e-6 + j2), de + de * j2};
}

std::pair<double, double> xy06(double mjd_tt) noexcept {
    const double t = centuries(mjd_tt);
    std::array<double, 6> pt{};
    double w = 1.0;
    for (double& p : pt) {
        p = w;
        w *= t;
    }
    static constexpr std::array<double, 6> kXPoly = {-0.016617,   2004.191898,  -0.4297829,
                                                     -0.19861834, 0.000007578,  0.0000059285};
    static constexpr std::array<double, 6> kYPoly = {-0.006951,  -0.025896,   -22.4072747,
                                                     0.00190059, 0.001112526, 0.0000001358};
    double x_poly = 0.0, y_poly = 0.0;
    for (std::size_t j = pt.size(); j-- > 0;) {
        x_poly += kXPoly[j] * pt[j];
        y_poly += kYPoly[j] * pt[j];
    }

    const std::array<double, 14> fa = iers_arguments(t);
    // Walks the frequencies of one block from last to first, each frequency's amplitudes backwards,
    // adding them into sums[X or Y]. end is one past the last amplitude of the block's last frequency.
    const auto walk = [&](const auto& multipliers, std::size_t pointer_offset, std::size_t end,
                          std::array<double, 2>& sums) {
        for (std::size_t f = multipliers.size(); f-- > 0;) {
            const auto& m = multipliers[f];
            double arg = 0.0;
            for (std::size_t k = 0; k < m.size(); ++k) {
                if (m[k] != 0) arg += static_cast<double>(m[k]) * fa[k];
            }
            const std::array<double, 2> sc = {std::sin(arg), std::cos(arg)};
            const std::size_t begin = tb::kXyAmplitudePointers[pointer_offset + f];
            for (std::size_t i = end; i-- > begin;) {
                const tb::XyUsage u = tb::kXyUsage[i - begin];
                sums[u.component] += tb::kXyAmplitudes[i] * sc[u.function] * pt[u.power];
            }
            end = begin;
        }
        return end;
    };
    std::array<double, 2> planetary{}, luni_solar{};
    const std::size_t end = walk(tb::kXyPlanetaryMultipliers, tb::kXyLuniSolarCount, tb::kXyAmplitudeCount, planetary);
    walk(tb::kXyLuniSolarMultipliers, 0, end, luni_solar);

    return {kArcsecToRad * (x_poly + (luni_solar[0] + planetary[0]) / 1e6),
            kArcsecToRad * (y_poly + (luni_solar[1] + planetary[1]) / 1e6)};
}

double s06(double mjd_tt, double x, double y) noexcept {
    const double t = centuries(mjd_tt);
    // l, l', F, D, Ω, Ve, E, pA
    const std::array<double, 8> fa = {mean_anomaly_moon(t), mean_anomaly_sun(t), moon_latitude_argument(t),
                                      moon_elongation(t),   moon_node(t),        venus_longitude(t),
                                      earth_longitude(t),   general_precession(t)};
    const auto sum = [&](const auto& terms, double w) {
        for (std::size_t i = terms.size(); i-- > 0;) {
            const tb::S06Term& term = terms[i];
            double a = 0.0;
            for (std::size_t k = 0; k < fa.size(); ++k) a += static_cast<double>(term.multipliers[k]) * fa[k];
            w += term.sin * std::sin(a) + term.cos * std::cos(a);
        }
        return w;
    };
    const auto& p = tb::kS06Polynomial;
    const double w0 = sum(tb::kS06T0, p[0]);
    const double w1 = sum(tb::kS06T1, p[1]);
    const double w2 = sum(tb::kS06T2, p[2]);
    const double w3 = sum(tb::kS06T3, p[3]);
    const double w4 = sum(tb::kS06T4, p[4]);
    const double w5 = p[5];
    return (w0 + (w1 + (w2 + (w3 + (w4 + w5 * t) * t) * t) * t) * t) * kArcsecToRad - x * y / 2.0;
}

double tio_locator_sp00(double mjd_tt) noexcept { return -47e-6 * centuries(mjd_tt) * kArcsecToRad; }

double earth_rotation_angle(double mjd_ut1) noexcept {
    // The fraction of the Julian date: the MJD fraction (made non-negative) plus half a day.
    double f = std::fmod(mjd_ut1, 1.0);
    if (f < 0.0) f += 1.0;
    f += 0.5;
    const double theta =
        std::fmod(kTwoPi * (f + 0.7790572732640 + 0.00273781191135448 * (mjd_ut1 - kJ2000Mjd)), kTwoPi);
    return theta < 0.0 ? theta + kTwoPi : theta;
}

Matrix3 c2ixys(double x, double y, double s) noexcept {
    const double r2 = x * x + y * y;
    const double e = r2 > 0.0 ? std::atan2(y, x) : 0.0;
    const double d = std::atan(std::sqrt(r2 / (1.0 - r2)));
    return multiply(rotation_z(-(e + s)), multiply(rotation_y(d), rotation_z(e)));
}

Matrix3 polar_motion_matrix(double xp, double yp, double sp) noexcept {
    return multiply(rotation_x(-yp), multiply(rotation_y(-xp), rotation_z(sp)));
}

Matrix3 celestial_to_intermediate(double mjd_tt, double dx, double dy, ModelCode code) noexcept {
    return celestial_memo.get(celestial_key(mjd_tt, dx, dy, code),
                              [&] { return compute_celestial_to_intermediate(mjd_tt, dx, dy, code); });
}

Matrix3 earth_rotation_matrix(double mjd_tt, double mjd_ut1, double xp, double yp) noexcept {
    return multiply(polar_motion_matrix(xp, yp, tio_locator_sp00(mjd_tt)), rotation_z(earth_rotation_angle(mjd_ut1)));
}

Matrix3 gcrs_to_itrs_matrix(double mjd_tt, double mjd_ut1, double xp, double yp, double dx, double dy,
                            ModelCode code) noexcept {
    return gcrs_itrs_memo.get(gcrs_itrs_key(mjd_tt, mjd_ut1, xp, yp, dx, dy, code), [&] {
        return multiply(earth_rotation_matrix(mjd_tt, mjd_ut1, xp, yp),
                        celestial_to_intermediate(mjd_tt, dx, dy, code));
    });
}

Matrix3 gcrs_to_itrs_matrix_speed(double mjd_tt, double mjd_ut1, double xp, double yp, double dx, double dy) noexcept {
    return gcrs_to_itrs_matrix(mjd_tt, mjd_ut1, xp, yp, dx, dy, ModelCode::Speed);
}

MatrixAndRate gcrs_to_itrs_matrix_and_rate(double mjd_tt, double mjd_ut1, double xp, double yp, double dx,
                                           double dy) noexcept {
    // Precession-nutation moves a million times slower than the Earth turns: C is held fixed and
    // only the Earth-rotation factor is differenced over ±1 s.
    const Matrix3 c = celestial_to_intermediate(mjd_tt, dx, dy, ModelCode::Precision);
    const Matrix3 w0 = earth_rotation_matrix(mjd_tt, mjd_ut1, xp, yp);
    const double ut1_plus = mjd_ut1 + kSecondInDays;
    const double ut1_minus = mjd_ut1 - kSecondInDays;
    const Matrix3 w_plus = earth_rotation_matrix(mjd_tt + kSecondInDays, ut1_plus, xp, yp);
    const Matrix3 w_minus = earth_rotation_matrix(mjd_tt - kSecondInDays, ut1_minus, xp, yp);
    // A day count near 60000 holds ±1 s only to its ulp (0.6 µs): dividing by the step actually
    // taken, not by 2 s, keeps the rate exact to the differencing error instead of off by ~3e-7.
    const double step_seconds = (ut1_plus - ut1_minus) * 86400.0;
    Matrix3 w_rate{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) w_rate[i][j] = (w_plus[i][j] - w_minus[i][j]) / step_seconds;
    }
    return {multiply(w0, c), multiply(w_rate, c)};
}

namespace detail {

int celestial_to_intermediate_memo_slot(double mjd_tt, double dx, double dy, ModelCode code) noexcept {
    return celestial_memo.find(celestial_key(mjd_tt, dx, dy, code));
}

int gcrs_to_itrs_memo_slot(double mjd_tt, double mjd_ut1, double xp, double yp, double dx, double dy,
                           ModelCode code) noexcept {
    return gcrs_itrs_memo.find(gcrs_itrs_key(mjd_tt, mjd_ut1, xp, yp, dx, dy, code));
}

}  // namespace detail

}  // namespace velunor::frames::cio
