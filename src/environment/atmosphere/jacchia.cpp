// Jacchia-Bowman 2008 (Bowman, Tobiska, Marcos, Huang, Lin and Burke, AIAA 2008-6438) and
// Jacchia-Roberts 1971 on the JB2008 species profile (Jacchia 1970/1971 integration form).
#include "environment/atmosphere/jacchia.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "environment/atmosphere/jb2008_tables.hpp"
#include "eop/calendar.hpp"

namespace velunor::bodies::atmosphere {
namespace {

namespace tables = jb2008_tables;

constexpr double kPi = std::numbers::pi;
constexpr double kLn10 = std::numbers::ln10;
constexpr double kDegree = kPi / 180.0;
constexpr double kAvogadro = 6.02257e26;  // per kmol
constexpr double kGasConstant = 8314.32;  // J/(kmol K)

// Species order of the profile: N2, O2, O, Ar, He, H.
enum Species { kN2, kO2, kO, kAr, kHe, kH };

// The temperature profile of one exospheric temperature.
struct TemperatureProfile {
    double tx;  // inflection temperature at 125 km
    double gx;  // its gradient
    double a;   // asymptotic amplitude 2(T∞ − Tx)/π

    // Members are initialized in declaration order, and both gx and a read tx, so tx must stay
    // declared first.
    explicit TemperatureProfile(double tinf) noexcept
        : tx(444.3807 + 0.02385 * tinf - 392.8292 * std::exp(-0.0021357 * tinf)),
          gx(1.9 * (tx - 183.0) / 35.0),
          a(2.0 * (tinf - tx) / kPi) {}

    // The five-term arctangent polynomial of the model, with π/2 − atan(1/x) beyond |x| = 1.
    static double arctangent(double x) noexcept {
        const auto poly = [](double u) {
            const double u2 = u * u;
            return u * (0.999866 + u2 * (-0.3302995 + u2 * (0.180141 + u2 * (-0.085133 + 0.0208351 * u2))));
        };
        // The polynomial is used only for arguments within [-1, 1]; larger ones are folded back
        // through the reciprocal. The copysign gives negative x the matching -π/2.
        if (std::fabs(x) <= 1.0) return poly(x);
        return std::copysign(kPi / 2.0, x) - poly(1.0 / x);
    }

    [[nodiscard]] double at(double y) const noexcept {
        const double d = y - 125.0;
        // The cubic equals 1/1.9 at d = -35, which cancels the 1.9 in gx, so the profile gives 183
        // K at 90 km for any exospheric temperature.
        if (d <= 0.0) return tx + gx * d * (1.0 - 7.3039742e-4 * d * d - 9.8204695e-6 * d * d * d);
        // At d = 0 this branch has the value tx and the slope gx, as the one below does, so the
        // two join smoothly at 125 km. Far above, the arctangent tends to π/2 and the temperature
        // to T∞.
        return tx + a * arctangent((gx / a) * d * (1.0 + 4.5e-6 * std::pow(d, 2.5)));
    }
};

// Inverse-square gravity in m/s² at a height in km: 9.80665 at 0 and about 8.43 at 500 km.
double gravity(double y) noexcept {
    const double r = 6356.776 / (6356.776 + y);
    return 9.80665 * r * r;
}

// Mean molecular mass between 90 and 105 km.
double mean_molecular_mass(double y) noexcept {
    const double d = y - 100.0;
    const auto& c = tables::kXambarC;
    return c[0] + d * (c[1] + d * (c[2] + d * (c[3] + d * (c[4] + d * (c[5] + d * c[6])))));
}

// Boole's five-point rule over sub-intervals of equal logarithmic width from z0 to z1 (about
// `ratio` each) of f; `f_start` is f(z0) and is replaced by f(z1).
template <class F>
double integrate(double z0, double z1, double ratio, double& f_start, F&& f) noexcept {
    const double span = std::log(z1 / z0);
    // Adding 1 keeps n at 1 or more, so an empty span (z0 equal to z1) gives step 1, dz 0 and a
    // sum of 0. From 90 to 105 km at ratio 0.01 the span is 0.154, so n = 16.
    const int n = static_cast<int>(span / ratio) + 1;
    const double step = std::exp(span / n);
    // The weights add up to 4 because dz is a quarter of the sub-interval.
    constexpr double w[5] = {7.0 * 2.0 / 45.0, 32.0 * 2.0 / 45.0, 12.0 * 2.0 / 45.0, 32.0 * 2.0 / 45.0,
                             7.0 * 2.0 / 45.0};
    double sum = 0.0;
    double z_end = z0;
    for (int i = 0; i < n; ++i) {
        double z = z_end;
        z_end = step * z;
        const double dz = 0.25 * (z_end - z);
        double part = w[0] * f_start;
        for (int j = 1; j < 5; ++j) {
            z += dz;
            // The last value of a sub-interval is the first of the next, so each one costs four
            // evaluations instead of five. The caller can likewise pass f_start on to an
            // integration that continues from z1 with the same integrand.
            f_start = f(z);
            part += w[j] * f_start;
        }
        sum += dz * part;
    }
    return sum;
}

// The Sun's declination (rad) of the models' simple form.
double declination(double day_of_year) noexcept {
    // Zero at day 81 and close to the full 23.45 degrees at day 172, the fallback day.
    return 23.45 * kDegree * std::sin(2.0 * kPi * (day_of_year - 81.0) / 365.0);
}

// Hour angle of the local solar time and the diurnal phase τ.
double diurnal_tau(double local_solar_time_h) noexcept {
    const double h = (local_solar_time_h - 12.0) * 15.0 * kDegree;
    // τ passes zero near 14.1 h local time, which is where the diurnal term |cos(τ/2)| peaks. A
    // local time off by 24 h shifts τ by 2π and leaves that term unchanged.
    return h - 0.64577182 + 0.10471976 * std::sin(h + 0.75049158);
}

// The seasonal-latitudinal variation of log10 density (Jacchia eq. 24), as a natural log.
double seasonal_latitudinal(double h, double latitude_rad, double mjd) noexcept {
    double phi = std::fmod((mjd - 36204.0) / 365.2422, 1.0);
    // Dates before MJD 36204 give a negative remainder, moved here into the range from 0 to 1.
    if (phi < 0.0) phi += 1.0;
    const double s = std::sin(latitude_rad);
    const double sign = latitude_rad < 0.0 ? -1.0 : 1.0;
    // The term is zero at 90 km and at the equator, largest near 112 km (90 + 1/0.045), and
    // opposite in sign in the two hemispheres. The factor kLn10 converts it from log10 so that it
    // can be added to log_density.
    return sign * 0.02 * (h - 90.0) * std::exp(-0.045 * (h - 90.0)) * s * s * std::sin(2.0 * kPi * phi + 1.72) * kLn10;
}

// The high-altitude factor.
double high_altitude_factor(double h, double f81) noexcept {
    if (h < 1000.0) return 1.0;
    if (h <= 1500.0) {
        const double zeta = (h - 1000.0) / 500.0;
        const double q = 0.00115 - 2.11e-6 * f81;
        const double a = 0.22 - 0.002 * f81 + 1500.0 * q;
        const double b = 500.0 * q;
        // This cubic joins the constant 1 below 1000 km to the linear law above 1500 km, matching
        // value and slope at both ends. At zeta = 1 it reduces to a, the linear law at 1500 km,
        // with slope b per 500 km.
        return 1.0 + zeta * zeta * (3.0 * a - b - 3.0 + zeta * (b - 2.0 * a + 2.0));
    }
    return 0.22 - 0.002 * f81 + 0.00115 * h - 2.11e-6 * f81 * h;
}

// The mass density of the profile's number densities with the added log terms.
double mass_density(const SpeciesProfile& profile, double log_shift, double factor) noexcept {
    double sum = 0.0;
    for (std::size_t i = 0; i < 6; ++i) {
        // The shift is the same for all species, so it scales the total density without changing
        // the composition. Weights in kg/kmol times densities per m³, divided by Avogadro's number
        // per kmol, give kg/m³.
        sum += tables::kMolecularWeights[i] * std::exp(profile.log_density[i] + log_shift);
    }
    const double rho = factor * sum / kAvogadro;
    // The comparison is also false for NaN, so a profile with an undefined logarithm yields 0
    // rather than NaN.
    return rho > 0.0 ? rho : 0.0;
}

// Day of year and local solar time of the context's epoch; 172 and longitude/15 + 12 without one.
std::pair<double, double> day_and_local_time(const AtmosphereContext& context, const AtmosphereTables& tables) {
    // An epoch that cannot be converted falls through to the same defaults as a missing one.
    if (context.epoch) {
        if (auto found = time::doy_and_local_solar_time(*context.epoch, context.longitude, tables.time)) return *found;
    }
    return {172.0, context.longitude / 15.0 + 12.0};
}

double seasonal_mjd(const AtmosphereContext& context, const AtmosphereTables& tables) {
    // The fallback date puts the phase in seasonal_latitudinal at exactly 0.
    return utc_date(context, tables).value_or(36204.0);
}

}  // namespace

SpeciesProfile jb2008_species_profile(double z, double tinf) noexcept {
    const TemperatureProfile temperature(tinf);
    const auto& amw = tables::kMolecularWeights;
    const auto& frac = tables::kSeaLevelFractions;
    SpeciesProfile out;

    // 90 km to min(z, 105 km): the mixed atmosphere, integrating g M / T.
    const double z1 = 90.0;
    // Callers must pass z of at least 90 km; the density functions here check this before calling.
    const double z2 = std::min(z, 105.0);
    const double m1 = mean_molecular_mass(z1);
    const double t1 = temperature.at(z1);
    double f = m1 * gravity(z1) / t1;
    const double sum1 = integrate(z1, z2, 0.01, f, [&](double y) {
        return mean_molecular_mass(y) * gravity(y) / temperature.at(y);
    });
    const double m2 = mean_molecular_mass(z2);
    const double t2 = temperature.at(z2);
    // The 1000 converts the integration variable from km to m, to match the gas constant in
    // J/(kmol K).
    const double fact1 = 1000.0 / kGasConstant;
    // At z = 90 km the integral is 0 and the masses and temperatures cancel, which leaves the
    // boundary density 3.46e-6 kg/m³.
    const double rho = 3.46e-6 * m2 * t1 * std::exp(-fact1 * sum1) / m1 / t2;
    const double anm = kAvogadro * rho;
    const double an = anm / m2;
    // The number density the same mass would have with no oxygen dissociated, at mean mass 28.960.
    // The excess an - fact2 is the number of O2 molecules that have split.
    const double fact2 = anm / 28.960;
    auto& ln = out.log_density;
    ln[kN2] = std::log(frac[0] * fact2);
    // The fractions are stored in the order N2, O2, Ar, He, with no entry for O, so their indices
    // differ from Species from argon on.
    ln[kAr] = std::log(frac[2] * fact2);
    ln[kHe] = std::log(frac[3] * fact2);
    // Each split O2 adds one particle to the total and becomes two O. If fact2 = 100, an = 105 and
    // the O2 fraction were 0.21, O2 would be 121 - 105 = 16 and O would be 10. Both logs need
    // positive arguments, so m2 must lie below 28.960.
    ln[kO2] = std::log(fact2 * (1.0 + frac[1]) - an);
    ln[kO] = std::log(2.0 * (an - fact2));
    if (z <= 105.0) {
        out.temperature = t2;
        // Hydrogen is not modelled in the mixed layer. A factor of e^-25 below helium makes it
        // negligible while keeping the entry finite for mass_density, which sums all six.
        ln[kH] = ln[kHe] - 25.0;
        return out;
    }

    // 105 km up: diffusive equilibrium of each species, integrating g / T.
    const double z3 = std::min(z, 500.0);
    // The integrand no longer contains the molecular mass, so the value left in f by the first
    // integration must be replaced before the next one.
    f = gravity(z2) / t2;
    const auto g_over_t = [&](double y) { return gravity(y) / temperature.at(y); };
    const double sum2 = integrate(z2, z3, 0.01, f, g_over_t);
    const double t3 = temperature.at(z3);
    // Up to 500 km the second integral runs from z to 500, because hydrogen is anchored there;
    // above, it runs from 500 to z. The f left at z3 by the previous call is its starting value.
    const double z4 = std::max(z, 500.0);
    const double sum3 = integrate(z3, z4, z > 500.0 ? 0.075 : 0.025, f, g_over_t);
    const double t4 = temperature.at(z4);
    double ratio;
    double fact;
    double hsign;
    if (z > 500.0) {
        out.temperature = t4;
        ratio = std::log(t4 / t2);
        fact = fact1 * (sum2 + sum3);
        // The sign follows the direction from the 500 km anchor: above it hydrogen thins out,
        // below it the same expression is added.
        hsign = -1.0;
    } else {
        out.temperature = t3;
        ratio = std::log(t3 / t2);
        fact = fact1 * sum2;
        hsign = 1.0;
    }
    // Thermal diffusion factors in Species order; only helium has one. Hydrogen is left out of the
    // loop because it does not start from the 105 km composition.
    constexpr double alpha[5] = {0.0, 0.0, 0.0, 0.0, -0.38};
    for (std::size_t i = 0; i < 5; ++i) ln[i] = ln[i] - (1.0 + alpha[i]) * ratio - fact * amw[i];
    // Hydrogen from its 500 km density (Jacchia eq. 7, with T∞ as JB2008 takes it).
    const double l = std::log10(tinf);
    // This is log10 of the density per cm³; the 6 added below converts it to m⁻³. At T∞ = 1000 K,
    // l = 3 and the value is 4.43.
    const double log_h500 = (5.5 * l - 39.40) * l + 73.13;
    ln[kH] = kLn10 * (log_h500 + 6.0) + hsign * (std::log(t4 / t3) + fact1 * sum3 * amw[kH]);
    return out;
}

double jb2008_dtc_correction(double f10, double local_solar_time_h, double latitude_rad, double h) noexcept {
    // Written as a negated range so that a NaN altitude also returns 0.
    if (!(h >= 120.0 && h <= 800.0)) return 0.0;
    const auto& b = tables::kDtsubB;
    const auto& c = tables::kDtsubC;
    const double tx = local_solar_time_h / 24.0;
    const double tx2 = tx * tx, tx3 = tx2 * tx, tx4 = tx3 * tx, tx5 = tx4 * tx;
    const double ycs = std::cos(latitude_rad);
    const double f = (f10 - 100.0) / 100.0;
    // The 300-600 km polynomial at H (= h/100 in its band) and its H-slope.
    const auto pb = [&](double hh) {
        return b[0] + b[1] * f + b[2] * tx * f + b[3] * tx2 * f + b[4] * tx3 * f + b[5] * tx4 * f + b[6] * tx5 * f +
               b[7] * tx * ycs + b[8] * tx2 * ycs + b[9] * tx3 * ycs + b[10] * tx4 * ycs + b[11] * tx5 * ycs +
               b[12] * hh * ycs + b[13] * tx * hh * ycs + b[14] * tx2 * hh * ycs + b[15] * tx3 * hh * ycs +
               b[16] * tx4 * hh * ycs + b[17] * tx5 * hh * ycs + b[18] * ycs;
    };
    // The polynomial is linear in H, so its slope does not depend on altitude and serves at both
    // 300 and 600 km.
    const double dpb = b[12] * ycs + b[13] * tx * ycs + b[14] * tx2 * ycs + b[15] * tx3 * ycs + b[16] * tx4 * ycs +
                       b[17] * tx5 * ycs;
    // The 120-300 km slope PC1 (its F term with B(2), equal to C(2)) and 200 km value PC0.
    const double pc1 = c[0] + b[1] * f + c[2] * tx * f + c[3] * tx2 * f + c[4] * tx3 * f + c[5] * tx4 * f +
                       c[6] * tx5 * f + c[7] * tx * ycs + c[8] * tx2 * ycs + c[9] * tx3 * ycs + c[10] * tx4 * ycs +
                       c[11] * tx5 * ycs + c[12] * ycs + c[13] * f * ycs + c[14] * tx * f * ycs +
                       c[15] * tx2 * f * ycs;
    const double pc0 = c[16] + c[17] * tx * ycs + c[18] * tx2 * ycs + c[19] * tx3 * ycs + c[20] * f * ycs +
                       c[21] * tx * f * ycs + c[22] * tx2 * f * ycs;
    // The cubic starts from 0 with zero slope at 120 km and reaches pc0 with slope pc1 (per 80 km)
    // at 200 km, since cc + dd = pc0 and 2cc + 3dd = pc1.
    if (h <= 200.0) {
        const double zp = (h - 120.0) / 80.0;
        const double cc = 3.0 * pc0 - pc1;
        const double dd = pc0 - cc;
        return cc * zp * zp + dd * zp * zp * zp;
    }
    if (h <= 240.0) return (h - 200.0) / 50.0 * pc1 + pc0;
    if (h <= 300.0) {
        // The value of the linear band at 240 km: (240 - 200) / 50 = 0.8.
        const double aa = 0.8 * pc1 + pc0;
        const double bb = pc1;
        const double d3 = pb(3.0);
        // cc and dd make the cubic reach pb(3) with slope dpb at 300 km, where the polynomial band
        // takes over.
        const double cc = 3.0 * d3 - dpb - 3.0 * aa - 2.0 * bb;
        const double dd = d3 - aa - bb - cc;
        const double zp = (h - 240.0) / 60.0;
        return aa + zp * (bb + zp * (cc + zp * dd));
    }
    if (h <= 600.0) return pb(h / 100.0);
    const double aa = pb(6.0);
    const double bb = dpb;
    // With zp running from 0 to 2, these coefficients start at the 600 km value and slope and
    // bring both to zero at 800 km, so the correction ends without a step.
    const double cc = -(3.0 * aa + 4.0 * bb) / 4.0;
    const double dd = (aa + bb) / 4.0;
    const double zp = (h - 600.0) / 100.0;
    return aa + zp * (bb + zp * (cc + zp * dd));
}

double jb2008_density(double h, double latitude_deg, const Jb2008Inputs& in) noexcept {
    if (!(h >= 90.0 && h <= 2500.0)) return 0.0;
    const double phi = latitude_deg * kDegree;
    const double delta = declination(in.day_of_year);

    // Nighttime minimum exospheric temperature (eq. 14) and its diurnal variation (eqs. 15-17).
    const double g = std::min(std::pow(in.f81c / 240.0, 0.25), 1.0);
    const double tc = 392.4 + 3.227 * (in.f81c * g + in.s81c * (1.0 - g)) + 0.298 * (in.f10 - in.f81c) +
                      2.259 * (in.s10 - in.s81c) + 0.312 * (in.m10 - in.m81c) + 0.178 * (in.y10 - in.y81c);
    const double tau = diurnal_tau(in.local_solar_time);
    const double s = std::pow(std::sin(std::fabs(phi + delta) / 2.0), 2.5);
    const double c = std::pow(std::cos(std::fabs(phi - delta) / 2.0), 2.5);
    // s is the night-side level and c the day-side one at this latitude; the cubed cosine of τ/2
    // moves the temperature between them.
    const double tl = tc * (1.0 + 0.31 * (s + (c - s) * std::pow(std::fabs(std::cos(tau / 2.0)), 3.0)));
    // The correction depends on altitude, so T∞ differs between heights at the same instant and
    // the profile must be rebuilt for each call.
    const double tinf = tl + in.dtc + jb2008_dtc_correction(in.f10, in.local_solar_time, phi, h);

    const SpeciesProfile profile = jb2008_species_profile(h, tinf);
    double shift = seasonal_latitudinal(h, phi, in.mjd);
    if (h < 2000.0) {
        // Semiannual variation (SEMIAN08), none where its amplitude is negative.
        const auto& fzm = tables::kSemianFzm;
        const auto& gtm = tables::kSemianGtm;
        const double fa = in.f81c - 0.70 * in.s81c - 0.04 * in.m81c;
        const double z = h / 1000.0;
        const double fz = fzm[0] + fzm[1] * fa + fzm[2] * fa * z + fzm[3] * fa * z * z + fzm[4] * fa * fa * z;
        if (fz >= 0.0) {
            const double fb = in.f81c - 0.75 * in.s81c - 0.37 * in.m81c;
            const double a = 2.0 * kPi * (in.day_of_year - 1.0) / 365.0;
            const double sa = std::sin(a), ca = std::cos(a), s2a = std::sin(2.0 * a), c2a = std::cos(2.0 * a);
            const double gt = gtm[0] + gtm[1] * sa + gtm[2] * ca + gtm[3] * s2a + gtm[4] * c2a +
                              fb * (gtm[5] + gtm[6] * sa + gtm[7] * ca + gtm[8] * s2a + gtm[9] * c2a);
            // fz is the amplitude and gt the yearly shape, both in log10 terms, so the product is
            // converted to a natural log.
            shift += std::max(fz, 1e-6) * gt * kLn10;
        }
    }
    return mass_density(profile, shift, high_altitude_factor(h, in.f81c));
}

double jacchia_bowman_2008_density(const AtmosphereContext& context, const AtmosphereTables& tables) {
    const double h = context.altitude;
    if (!(h >= 90.0 && h <= 2500.0)) return 0.0;
    Jb2008Inputs in;
    if (context.use_space_weather) {
        if (const auto t = utc_date(context, tables)) {
            const eop::SolarIndexTable* indices = solar_index_table_or_defaults(tables);
            const eop::DtcTable* dtc = dtc_table_or_defaults(tables);
            if (indices != nullptr && dtc != nullptr) {
                // The model uses lagged indices: F10 and S10 from one day before, M10 from two and
                // Y10 from five. The dTc value is taken at the instant itself.
                const auto day1 = eop::solar_indices::lookup(*indices, *t - 1.0);
                const auto day2 = eop::solar_indices::lookup(*indices, *t - 2.0);
                const auto day5 = eop::solar_indices::lookup(*indices, *t - 5.0);
                const auto dtc_now = eop::solar_indices::dtc_at(*dtc, *t);
                // The inputs are replaced only as a full set; if one lookup fails, the defaults 70
                // and 0 all stay, so real and default indices do not mix.
                if (day1 && day2 && day5 && dtc_now) {
                    in.f10 = day1->f10;
                    in.f81c = day1->f81c;
                    in.s10 = day1->s10;
                    in.s81c = day1->s81c;
                    in.m10 = day2->m10;
                    in.m81c = day2->m81c;
                    in.y10 = day5->y10;
                    in.y81c = day5->y81c;
                    in.dtc = *dtc_now;
                }
            }
        }
    }
    // Day, local time and date come from the epoch even when space weather is off.
    std::tie(in.day_of_year, in.local_solar_time) = day_and_local_time(context, tables);
    in.mjd = seasonal_mjd(context, tables);
    return jb2008_density(h, context.latitude, in);
}

double jacchia_roberts_71_density(const AtmosphereContext& context, const AtmosphereTables& tables) {
    const double h = context.altitude;
    if (!(h >= 90.0 && h <= 2500.0)) return 0.0;
    double flux = 150.0;
    double mean_flux = 150.0;
    double kp = 1.0;
    if (context.use_space_weather) {
        if (const auto t = utc_date(context, tables)) {
            if (const auto row = space_weather_at(*t, tables)) {
                flux = row->f107;
                mean_flux = row->f107a;
                kp = ap_to_kp(ap_at_instant(*row, *t));
            }
        }
    }
    const auto [day_of_year, local_solar_time] = day_and_local_time(context, tables);
    const double phi = context.latitude * kDegree;
    const double delta = declination(day_of_year);

    // Jacchia 1971: nighttime temperature, diurnal variation and the geomagnetic term.
    const double tc = 379.0 + 3.24 * mean_flux + 1.3 * (flux - mean_flux);
    const double s = std::pow(std::fabs(std::sin((std::fabs(phi) + std::fabs(delta)) / 2.0)), 2.2);
    const double c = std::pow(std::fabs(std::cos(std::fabs(std::fabs(phi) - std::fabs(delta)) / 2.0)), 2.2);
    const double tau = diurnal_tau(local_solar_time);
    // The geomagnetic term is added after the diurnal factor, so it heats day and night alike; Kp
    // 1 adds about 28.1 K.
    const double tinf = tc * (1.0 + 0.3 * (s + (c - s) * std::pow(std::fabs(std::cos(tau / 2.0)), 3.0))) +
                        28.0 * kp + 0.03 * std::exp(kp);

    const SpeciesProfile profile = jb2008_species_profile(h, tinf);
    // Seasonal-latitudinal term, and the Jacchia 1971 semiannual term at every altitude.
    const double ty = day_of_year / 365.25;
    // An altitude-dependent amplitude times a yearly shape, in log10 until kLn10 converts it to
    // match the shift in mass_density.
    const double semiannual = (5.876e-7 * std::pow(h, 2.331) + 0.06328) * std::exp(-0.002868 * h) *
                              (0.02835 + 0.3817 * (1.0 + 0.4671 * std::sin(2.0 * kPi * (ty + 0.0873))) *
                                             std::sin(4.0 * kPi * (ty + 0.4077))) *
                              kLn10;
    const double shift = seasonal_latitudinal(h, phi, seasonal_mjd(context, tables)) + semiannual;
    return mass_density(profile, shift, high_altitude_factor(h, mean_flux));
}

}  // namespace velunor::bodies::atmosphere
