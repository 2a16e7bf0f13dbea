/*
 * Computes averaged drag rates of the orbital elements by sampling the air density at 13 points of
 * an arc centred on perigee. sdrag sets the arc from the scale height and gets its date-dependent
 * temperature terms from drag_date and a solar-cycle table. At each point it then finds height,
 * local temperature and density, the last through density_table_log10, and adds to running sums
 * from which the six rates are formed. Dates past the model's span travel as NaN through the
 * arithmetic, not as an error code.
 */
#include "propagation/xp/drag.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "propagation/xp/xp_constants.hpp"

namespace velunor::propagation::xp {

namespace {

constexpr double kFlattening = 0.003352819752990295;
constexpr double kEllipsoidE2 = 0.006694398105684548;
constexpr double kJ2Quarter = 0.0002706566708882875;
// Half of 6378136.3 m. It is in metres so that the length cancels against m²/kg and kg/m³ in the
// rates.
constexpr double kHalfRadiusM = 3189068.15;
constexpr double kDeg = 0.017453292519943295;

struct CycleRow {
    double amplitude, p1, p2;
};
// A row gives the flux above a base of 70 as amplitude·s^p1·(1 − s)^p2, where s is the elapsed
// fraction of the eleven-year cycle; the term vanishes at both ends.
constexpr CycleRow kSolarCycle[9] = {
    {3941.23, 2.10492, 2.85759}, {45065.1, 3.20864, 5.10803}, {1125.51, 1.51623, 2.34156},
    {11732.2, 2.81733, 3.66706}, {11696.1, 2.15674, 5.01571}, {1367.0, 1.11698, 3.21707},
    {8881.53, 3.06443, 4.09606}, {3213.79, 2.18364, 3.2952},  {5106.98, 2.10492, 3.6753},
};

// Maps altitude to a row as (h − bound) / step + offset. The offsets continue the count across
// bands: 400 km in the 160 km band would give 240 / 10 + 39 = 63, the offset of the next band.
struct Band {
    double bound, step, offset;
};
constexpr Band kBands[8] = {{0, 1000, 2},  {10, 5, 3},    {90, 2, 19},    {110, 5, 29},
                            {160, 10, 39}, {400, 20, 63}, {1000, 50, 93}, {1500, 100, 103}};

// Positions on [−1, 1], paired by index with kWeights, whose sum is 2; both arrays must keep the
// same order.
constexpr double kNodes[13] = {-0.9841830547185881, -0.917598399222978, -0.8015780907333099, -0.6423493394403402,
                               -0.4484927510364469, -0.2304583159551348, 0.0,                 0.2304583159551348,
                               0.4484927510364469,  0.6423493394403402,  0.8015780907333099,  0.917598399222978,
                               0.9841830547185881};
constexpr double kWeights[13] = {0.04048400476531588, 0.09212149983772845, 0.1388735102197872, 0.1781459807619457,
                                 0.2078160475368885,  0.2262831802628972,  0.2325515532308739, 0.2262831802628972,
                                 0.2078160475368885,  0.1781459807619457,  0.1388735102197872, 0.09212149983772845,
                                 0.04048400476531588};

// The span of the date model: a million years either side of 1950. Its loops take off one
// four-year block or one eleven-year cycle per pass, so an absurd epoch beyond this would keep
// them running for hours; a date outside the span, or one that is not a number, has no
// temperature, and the drag rates come out NaN for the drivers' finiteness checks to report.
constexpr double kDateSpanDays = 365.25e6;

// The highest altitude of the density grid (km); every altitude from 2400 km up maps to the last
// row, so capping the altitude there before forming the row changes no row.
constexpr double kTopOfGridKm = 2500.0;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The result lies in (−π, π], which keeps the cosine of half the angle from going negative in
// sdrag.
double wrap_pm_pi(double x) noexcept {
    x = wrap_two_pi(x);
    return x > kPi ? x - kTwoPi : x;
}

}  // namespace

// Day 2192 is 1956 January 1.0, the start of a leap year, so n counts from 1 in blocks of 1461
// days. For ds = 3654.5, n = 1463, one block leaves 2, and the result is day 2.5 of 1960. Earlier
// dates all give day 1 of 1956.
DragDate drag_date(double ds) noexcept {
    if (ds < 2192.0) return {1956, 1.0, 366.0};
    // Written as a negation so that a NaN date leaves here too, before the cast to an integer.
    if (!(ds <= kDateSpanDays)) return {1956, kNaN, 366.0};
    // The nudge of about 0.15 ms lets a time rounded to just under midnight count as the new day.
    const double whole = std::floor(ds + 1.74e-9);
    long long n = static_cast<long long>(whole) - 2191;
    int year = 1956;
    while (n > 1461) {
        n -= 1461;
        year += 4;
    }
    // Years in a block have 366, 365, 365 and 365 days. The tests are strict because n starts at
    // 1: day 366 still belongs to the leap year.
    if (n > 1096) {
        year += 3;
        n -= 1096;
    } else if (n > 731) {
        year += 2;
        n -= 731;
    } else if (n > 366) {
        year += 1;
        n -= 366;
    }
    const bool leap = year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
    return {year, static_cast<double>(n) + (ds - whole), leap ? 366.0 : 365.0};
}

double density_table_log10(double temperature, double h) noexcept {
    // A temperature or altitude that is not a number has no density; it must not reach the
    // column and row arithmetic, where it would become an index far outside the table.
    if (std::isnan(temperature) || std::isnan(h)) return kNaN;
    const auto& table = density_table();
    const double T = std::clamp(temperature, 600.0, 2000.0);
    h = std::max(h, 0.0);
    // The cap at 27 leaves a column to the right for interpolation. 1030 K gives column 9 (1000 K)
    // with fT = 0.6; 2000 K gives column 28 with fT = 1.
    const int lower = std::min(static_cast<int>((T - 600.0) / 50.0), 27) + 1;
    const double fT = (T - table[static_cast<std::size_t>(lower)][0]) / 50.0;
    const Band* band = &kBands[0];
    for (const Band& b : kBands) {
        if (b.bound <= h) band = &b;
    }
    const double h_row = std::min(h, kTopOfGridKm);
    // The 1e-5 keeps an altitude on a grid line from dropping a row through rounding. For 205 km,
    // 45 / 10 + 39 = 43.5 gives row 43, hence elements 41 and 42.
    int row = static_cast<int>(std::floor((h_row - band->bound) / band->step + band->offset + 1e-5));
    row = std::min(row, 112);
    // Below 10 km the lower element would be element 0, which holds the column's temperature and
    // not a density, so nothing is interpolated.
    if (row == 2) return 0.0;
    const auto& lo = table[static_cast<std::size_t>(lower)];
    const auto& hi = table[static_cast<std::size_t>(lower + 1)];
    const std::size_t r0 = static_cast<std::size_t>(row - 2);
    const std::size_t r1 = static_cast<std::size_t>(row - 1);
    const double v0 = lo[r0] + fT * (hi[r0] - lo[r0]);
    const double v1 = lo[r1] + fT * (hi[r1] - lo[r1]);
    const double h0 = table[0][r0];
    const double h1 = table[0][r1];
    return v0 + (h - h0) * (v1 - v0) / (h1 - h0);
}

// The rates come out as ṅ, ė, di/dt, e·ω̇, Ω̇ and Ṁ + ω̇, all linear in drag_coeff. A zero
// coefficient succeeds with zero rates, but only after e and n have passed their checks.
DragRates sdrag(std::span<const double> kep, double n, double drag_coeff, double epoch_ds50, double t_min,
                const std::array<double, 3>& sun_frame) noexcept {
    DragRates out{};
    if (kep.size() < 6) {
        out.code = 98;
        return out;
    }
    const double e = kep[1];
    const double inc = kep[2];
    const double node = kep[4];
    const double argp = kep[5];
    const double q = 1.0 - e * e;
    if (q <= 1e-12) {
        out.code = 10;
        return out;
    }
    if (!(n > 0.0)) {
        out.code = 9;
        return out;
    }
    if (is_zero_or_subnormal(drag_coeff)) return out;

    const double a = std::pow(kXke / n, 2.0 / 3.0);
    const double eta = std::sqrt(q);
    const double p = a * q;
    const double k = kJ2Quarter / p;
    // Scaled ratio of the Earth's rotation to the mean motion; through it the air turning with the
    // Earth enters the speed and the sums.
    const double mw = q * eta * kEarthRotation / n;
    const double si = std::sin(inc), ci = std::cos(inc);
    const double sw = std::sin(argp);

    // Scale height at perigee and the integration arc.
    const double hp = (a * (1.0 - e) - 1.0 + kFlattening * si * si * sw * sw) * kEarthRadiusKm;
    // hp allows for flattening, as the surface lies lower away from the equator. The polynomial is
    // evaluated only from 90 to 900 km: lower perigees get a constant, higher ones the value at
    // 900.
    double H;
    if (hp < 90.0) {
        H = 20.50484668637776;
    } else {
        const double h = std::min(hp, 900.0);
        H = h * (-3.130124 +
                 h * (0.061710434 +
                      h * (-0.00034111266 +
                           h * (8.7321429e-7 + h * (-1.122534e-9 + h * (7.1123451e-13 - 1.776575e-16 * h))))));
    }
    const double Hr = H / kEarthRadiusKm;
    double nu_lim = kPi;
    // If the orbit rises more than one scale height between perigee and apogee, the arc ends where
    // the radius is one scale height above perigee. For a = 1.2, e = 0.1, Hr = 0.01 the cosine is
    // 0.098 / 0.109, an arc of about 26° each side. The condition also keeps the acos argument
    // above −1.
    if (2.0 * a * e > Hr) {
        const double rp = a * (1.0 - e);
        nu_lim = std::acos((e * rp - Hr) / (e * rp + e * Hr));
    }
    // Mapping the nodes onto the arc multiplies the integral by nu_lim, and averaging over a turn
    // divides it by 2π; G is that factor times the Earth radius.
    const double G = nu_lim * kHalfRadiusM / kPi;

    // Date, solar cycle and the date terms of the exospheric temperature.
    const double ds = epoch_ds50 + t_min / kMinutesPerDay;
    const DragDate date = drag_date(ds);
    const double d0 = date.day - 1.0;
    const double Y = date.year_length;
    // Day 25567 is 2020 January 0.0, where cycle row 7 begins. The loops leave x as years into the
    // current cycle.
    double x = std::fabs(ds) <= kDateSpanDays ? (ds - 25567.0) / 365.2425 : kNaN;
    int cycle = 7;
    while (x >= 11.0) {
        x -= 11.0;
        ++cycle;
    }
    while (x < 0.0) {
        x += 11.0;
        --cycle;
    }
    // Cycles past the table reuse row 8. Negative ones wrap round the nine rows: −1 gives (−1 + 9)
    // % 9 = 8.
    int row = cycle >= 9 ? 8 : (cycle >= 0 ? cycle : ((cycle % 9) + 9) % 9);
    const CycleRow& cr = kSolarCycle[row];
    const double s = x / 11.0;
    const double orbit = (1.0 + 0.01671 * std::cos(kTwoPi * (x - std::floor(x)))) / 0.999721;
    // Multiplying by orbit twice follows the inverse-square change with the Sun's distance. At x =
    // 0 the flux is 70 · 1.0170² ≈ 72.4, so t_c below is 383 + 3.32 · 72.4 ≈ 623 K.
    const double flux = (cr.amplitude * std::pow(s, cr.p1) * std::pow(1.0 - s, cr.p2) + 70.0) * orbit * orbit;
    const double ap = 27.6558 * std::pow(s, 0.93682) * std::pow(1.0 - s, 0.92198) + 8.0;
    const double tau =
        d0 / Y + (std::pow(0.5 * (1.0 + std::sin((360.0 * d0 / Y + 342.3) * kDeg)), 2.16) - 0.5) * 0.1145;
    const double t_add = ap + 100.0 * (1.0 - std::exp(-0.08 * ap)) + 2.41 +
                         flux * (0.349 + 0.206 * std::sin((360.0 * tau + 226.5) * kDeg)) *
                             std::sin((720.0 * tau + 247.6) * kDeg);
    const double t_c = 383.0 + 1.52 * flux + 1.8 * flux;
    const double season = std::sin(kTwoPi * (d0 + 100.0) / Y);

    double alpha_sun = std::atan2(sun_frame[1], sun_frame[0]);
    if (alpha_sun < 0.0) alpha_sun += kTwoPi;
    // Relies on a unit vector: a component beyond ±1 would make asin return NaN.
    const double dec_sun = std::asin(sun_frame[2]);
    const double sO = std::sin(node), cO = std::cos(node);

    double S[10] = {};
    for (int j = 0; j < 13; ++j) {
        const double nu = nu_lim * kNodes[j];
        const double cn = std::cos(nu), sn = std::sin(nu);
        const double u = argp + nu;
        const double cu = std::cos(u), su = std::sin(u);
        const double one_ec = 1.0 + e * cn;
        const double r = p / one_ec;
        const double c2u = cu * cu - su * su;
        // Adds the short-period J2 change to the mean-orbit radius, both in Earth radii.
        const double rr =
            r + k * (si * si * c2u - (3.0 * ci * ci - 1.0) * (1.0 + 2.0 * eta / one_ec + e * cn / (1.0 + eta)));
        const double phi = std::asin(su * si);
        const double sphi = std::sin(phi), cphi = std::cos(phi);
        const double C = 1.0 - kEllipsoidE2 * cphi * cphi;
        const double Sg = std::sqrt(1.0 - kEllipsoidE2 * sphi * sphi);
        // Geodetic latitude is found in two passes: d1 uses the provisional height rr − Sg, and d2
        // repeats the formula with the height h1 obtained from d1. The altitude h rests on the
        // first pass, phig on the second.
        const double d1 = std::atan(kEllipsoidE2 * sphi * cphi / (C + (rr - Sg) * Sg));
        const double t1 = std::tan(d1);
        const double sp1 = std::sin(phi + d1);
        const double root = std::sqrt(1.0 - kEllipsoidE2 * sp1 * sp1);
        const double h1 = rr / std::sqrt(1.0 + t1 * t1) - root;
        const double d2 = std::atan(kEllipsoidE2 * sphi * cphi / (C + root * h1));
        const double h = kEarthRadiusKm * h1;
        const double phig = phi + d2;

        double rho;
        // A fixed trace density applies above the grid, so the table is not extrapolated. A NaN
        // height fails this test and ends as a NaN density.
        if (h > 2500.0) {
            rho = 1e-20;
        } else {
            double alpha = std::atan2(sO * cu + cO * ci * su, cO * cu - sO * ci * su);
            if (alpha < 0.0) alpha += kTwoPi;
            const double ha = wrap_two_pi(alpha - alpha_sun);
            const double td = wrap_pm_pi(ha - 0.64577182 + 0.10471976 * std::sin(ha + 0.75049158));
            const double theta = std::fabs(phi + dec_sun) / 2.0;
            const double eta_d = (phi - dec_sun) / 2.0;
            const double s25 = std::pow(std::sin(theta), 2.5);
            const double ctd = std::cos(td / 2.0);
            // The bracket blends night and day sides: ctd = 0 leaves a factor of 1 + 0.31·s25,
            // while ctd = 1 with eta_d = 0 gives 1.31. The bases of the 2.5 powers stay
            // non-negative because theta lies in [0, π/2] and eta_d within ±π/2.
            const double T =
                t_c * (1.0 + 0.31 * (s25 + ctd * ctd * ctd * (std::pow(std::cos(eta_d), 2.5) - s25))) + t_add;
            double log_rho = density_table_log10(T, h);
            if (h > 90.0 && h < 300.0) {
                const double cg = std::cos(phig);
                // Seasonal shift of log10 density, with opposite signs in the two hemispheres. It
                // starts from zero at 90 km and peaks near 112 km, at about 0.16 when the latitude
                // and season factors are 1.
                double delta = (h - 90.0) * std::exp(-0.045 * (h - 90.0)) * cg * cg * season / 50.0;
                if (phig < 0.0) delta = -delta;
                log_rho += delta;
            }
            // Adding 3 to the logarithm multiplies by 1000, from g/cm³ to kg/m³.
            rho = std::pow(10.0, log_rho + 3.0);
        }
        const double g = 1.0 / one_ec;
        // Speed relative to the rotating air in scaled units; with mw = 0 it reduces to the
        // orbital speed term 1 + 2e·cos ν + e² under the root.
        const double V = std::sqrt(1.0 + 2.0 * e * cn + e * e - 2.0 * mw * ci + mw * mw * cphi * cphi * g * g);
        const double D = kWeights[j] * rho * V * g * g;
        S[1] += one_ec * D;
        S[2] += sn * D * (1.0 - mw * ci * g * g);
        S[3] += (e + cn) * D;
        S[4] += sn * D * g;
        S[5] += D * (cn * one_ec + e + cn) * g * g;
        S[6] += D;
        S[7] += D * su * cu * g * g;
        S[8] += D * sn * cn * g * g;
        S[9] += D * cu * cu * g * g;
    }
    const double B = drag_coeff;
    const double K = n * a * q / 2.0;
    // mw multiplies the whole of rates[2] and rates[4]: in this model the orbit plane moves only
    // because the air rotates. The other rates keep a part that does not depend on that rotation.
    out.rates[0] = 3.0 * (n * a / 2.0) * (S[1] + e * S[3] - mw * ci * S[6]) * n * G * B;
    out.rates[1] = B * G * K * (mw * ci * S[5] - 2.0 * S[3]);
    out.rates[2] = -B * G * K * mw * si * S[9];
    out.rates[3] = B * G * (K * mw * ci * e * (S[7] + S[8]) - 2.0 * K * S[2]);
    out.rates[4] = -B * G * K * mw * S[7];
    out.rates[5] = B * G * (2.0 * K * e * eta * S[4] + (1.0 - eta) * K * mw * ci * S[8] + K * mw * ci * S[7] -
                            2.0 * K * e * S[2] / (1.0 + eta));
    return out;
}

}  // namespace velunor::propagation::xp
