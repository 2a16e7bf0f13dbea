// SGP4 initialisation after Vallado, Crawford, Hujsak and Kelso (2006), routines initl and
// sgp4init, with the WGS-72 constants in operation mode 'a'.
#include <cmath>

#include "propagation/sgp4/deep_space.hpp"
#include "propagation/sgp4/sgp4_constants.hpp"
#include "propagation/sgp4/sgp4_theory.hpp"

namespace velunor::propagation {

namespace {

using namespace sgp4_constants;

// Greenwich sidereal angle by the AFSPC formula from days since 1950 January 0.0 (1970-based
// polynomial of the AFSPC code), in [0, 2π).
double gsto_afspc(double epoch) noexcept {
    // ts70 counts days from 1969 December 31 0h, split into whole days and a day fraction because
    // the angle gains c1 per whole day but a further full turn over the fraction. An epoch of
    // 7306.5 gives ts70 1.5, ds70 1 and tfrac 0.5.
    const double ts70 = epoch - 7305.0;
    // The 1e-8 day nudge (under a millisecond) counts an epoch that rounding left just short of
    // midnight as the new day; tfrac is then minutely negative, and the angle still agrees modulo
    // 2π.
    const double ds70 = std::floor(ts70 + 1.0e-8);
    const double tfrac = ts70 - ds70;
    constexpr double c1 = 1.72027916940703639e-2;
    constexpr double thgr70 = 1.7321343856509374;
    constexpr double fk5r = 5.07551419432269442e-15;
    constexpr double c1p2p = c1 + kTwoPi;
    double gsto = std::fmod(thgr70 + c1 * ds70 + c1p2p * tfrac + ts70 * ts70 * fk5r, kTwoPi);
    // fmod keeps the sign of its first argument, so epochs well before 1970 come out negative and
    // need one turn added.
    if (gsto < 0.0) gsto = gsto + kTwoPi;
    return gsto;
}

}  // namespace

Result<Satrec, CoreError> sgp4_init(const Sgp4Elements& elements) {
    Satrec s;
    s.operationmode = 'a';
    s.init = 'y';
    s.t = 0.0;
    s.epoch = elements.epoch;
    s.bstar = elements.bstar;
    s.ndot = elements.ndot;
    s.nddot = elements.nddot;
    s.ecco = elements.ecco;
    s.argpo = elements.argpo;
    s.inclo = elements.inclo;
    s.mo = elements.mo;
    s.no_kozai = elements.no;
    s.nodeo = elements.nodeo;

    // ---- initl: Brouwer mean motion and the quantities of the epoch ----------------------------
    const double eccsq = s.ecco * s.ecco;
    // Negative for an eccentricity above 1, which makes rteosq NaN; the guard ahead of the
    // coefficients tests omeosq itself, so the Brouwer branch, which never uses rteosq, is covered
    // too.
    const double omeosq = 1.0 - eccsq;
    const double rteosq = std::sqrt(omeosq);
    const double cosio = std::cos(s.inclo);
    const double cosio2 = cosio * cosio;
    if (elements.brouwer_mean_motion) {
        s.no_unkozai = s.no_kozai;
    } else {
        // Kozai's mean motion gives a first axis, J2 corrects it, and the correction is evaluated
        // again at the improved axis. For a circular polar orbit with ak 1.1, d1 is about -0.00081
        // and del about -0.00067, so the Brouwer value is some 0.07% larger. A negative mean
        // motion turns into NaN in pow and fails the guard below.
        const double ak = std::pow(kXke / s.no_kozai, kTwoThirds);
        const double d1 = 0.75 * kJ2 * (3.0 * cosio2 - 1.0) / (rteosq * omeosq);
        double del = d1 / (ak * ak);
        const double adel = ak * (1.0 - del * del - del * (1.0 / 3.0 + 134.0 * del * del / 81.0));
        del = d1 / (adel * adel);
        s.no_unkozai = s.no_kozai / (1.0 + del);
    }
    const double ao = std::pow(kXke / s.no_unkozai, kTwoThirds);
    const double sinio = std::sin(s.inclo);
    const double po = ao * omeosq;
    const double con42 = 1.0 - 5.0 * cosio2;
    // Reduces to 3cos²i − 1: 2 for an equatorial orbit, −1 for a polar one.
    s.con41 = -con42 - cosio2 - cosio2;
    const double posq = po * po;
    const double rp = ao * (1.0 - s.ecco);
    s.method = 'n';
    s.gsto = gsto_afspc(s.epoch);
    s.sinio = sinio;
    s.cosio = cosio;
    s.ao = ao;

    // ---- sgp4init: secular, drag and deep-space coefficients ---------------------------------
    // A hyperbolic set or a mean motion that is negative or NaN keeps zero coefficients; the check
    // propagation below then reports it.
    if (omeosq >= 0.0 && s.no_unkozai >= 0.0) {
        // rp is the perigee distance in Earth radii, so this asks for a perigee height below 220
        // km.
        s.isimp = rp < (220.0 / sgp4_constants::kEarthRadius + 1.0) ? 1 : 0;
        // Density parameters: s = 78 km, (120 − 78) km scaled, unless the perigee is below 156 km.
        double sfour = 78.0 / sgp4_constants::kEarthRadius + 1.0;
        double qzms24 = std::pow((120.0 - 78.0) / sgp4_constants::kEarthRadius, 4.0);
        const double perige = (rp - 1.0) * sgp4_constants::kEarthRadius;
        if (perige < 156.0) {
            // Here sfour is a height in km, and qzms24 must be taken before it becomes a distance
            // in Earth radii. A perigee of 130 km gives 52 and (120 − 52) km; one of 90 km gives
            // the floor of 20. Both limits join smoothly: 156 km yields 78 and 98 km yields 20.
            sfour = perige - 78.0;
            if (perige < 98.0) sfour = 20.0;
            qzms24 = std::pow((120.0 - sfour) / sgp4_constants::kEarthRadius, 4.0);
            sfour = sfour / sgp4_constants::kEarthRadius + 1.0;
        }
        const double pinvsq = 1.0 / posq;
        const double tsi = 1.0 / (ao - sfour);
        s.eta = ao * s.ecco * tsi;
        const double etasq = s.eta * s.eta;
        const double eeta = s.ecco * s.eta;
        // eta passes 1 when the perigee lies below sfour; without the absolute value the power 3.5
        // would then be NaN.
        const double psisq = std::fabs(1.0 - etasq);
        const double coef = qzms24 * std::pow(tsi, 4.0);
        const double coef1 = coef / std::pow(psisq, 3.5);
        const double cc2 = coef1 * s.no_unkozai *
                           (ao * (1.0 + 1.5 * etasq + eeta * (4.0 + etasq)) +
                            0.375 * kJ2 * tsi / psisq * s.con41 * (8.0 + 3.0 * etasq * (8.0 + etasq)));
        s.cc1 = s.bstar * cc2;
        double cc3 = 0.0;
        // Divides by the eccentricity, so near-circular orbits keep cc3 at 0; xmcof below has the
        // same threshold because eeta also vanishes with it.
        if (s.ecco > 1.0e-4) cc3 = -2.0 * coef * tsi * kJ3OverJ2 * s.no_unkozai * sinio / s.ecco;
        s.x1mth2 = 1.0 - cosio2;
        s.cc4 = 2.0 * s.no_unkozai * coef1 * ao * omeosq *
                (s.eta * (2.0 + 0.5 * etasq) + s.ecco * (0.5 + 2.0 * etasq) -
                 kJ2 * tsi / (ao * psisq) *
                     (-3.0 * s.con41 * (1.0 - 2.0 * eeta + etasq * (1.5 - 0.5 * eeta)) +
                      0.75 * s.x1mth2 * (2.0 * etasq - eeta * (1.0 + etasq)) * std::cos(2.0 * s.argpo)));
        s.cc5 = 2.0 * coef1 * ao * omeosq * (1.0 + 2.75 * (etasq + eeta) + eeta * etasq);
        const double cosio4 = cosio2 * cosio2;
        // temp1 scales the first-order J2 rates, temp2 the J2² rates and temp3 the J4 rates shared
        // by the three secular rates that follow.
        const double temp1 = 1.5 * kJ2 * pinvsq * s.no_unkozai;
        const double temp2 = 0.5 * temp1 * kJ2 * pinvsq;
        const double temp3 = -0.46875 * kJ4 * pinvsq * pinvsq * s.no_unkozai;
        s.mdot = s.no_unkozai + 0.5 * temp1 * rteosq * s.con41 +
                 0.0625 * temp2 * rteosq * (13.0 - 78.0 * cosio2 + 137.0 * cosio4);
        s.argpdot = -0.5 * temp1 * con42 + 0.0625 * temp2 * (7.0 - 114.0 * cosio2 + 395.0 * cosio4) +
                    temp3 * (3.0 - 36.0 * cosio2 + 49.0 * cosio4);
        const double xhdot1 = -temp1 * cosio;
        s.nodedot = xhdot1 + (0.5 * temp2 * (4.0 - 19.0 * cosio2) + 2.0 * temp3 * (3.0 - 7.0 * cosio2)) * cosio;
        s.omgcof = s.bstar * cc3 * std::cos(s.argpo);
        s.xmcof = 0.0;
        if (s.ecco > 1.0e-4) s.xmcof = -kTwoThirds * coef * s.bstar / eeta;
        s.nodecf = 3.5 * omeosq * xhdot1 * s.cc1;
        s.t2cof = 1.5 * s.cc1;
        // At an inclination of 180° the divisor 1 + cos i is zero; the substitute keeps xlcof
        // finite.
        const double onepcos = std::fabs(cosio + 1.0) > kSmallDivisor ? 1.0 + cosio : kSmallDivisor;
        s.xlcof = -0.25 * kJ3OverJ2 * sinio * (3.0 + 5.0 * cosio) / onepcos;
        s.aycof = -0.5 * kJ3OverJ2 * sinio;
        const double delmotemp = 1.0 + s.eta * std::cos(s.mo);
        s.delmo = delmotemp * delmotemp * delmotemp;
        s.sinmao = std::sin(s.mo);
        s.x7thm1 = 7.0 * cosio2 - 1.0;

        // Must follow the secular rates and gsto, which belong to the near-Earth part, and precede
        // the isimp test, since it sets isimp to 1. A 1436-minute orbit enters here, a 96-minute
        // one does not.
        if (kTwoPi / s.no_unkozai >= kDeepSpacePeriodMinutes) deep_space::initialize(s);

        // With simplified drag these higher-order coefficients stay at their zero defaults. Each
        // builds on the one before: temp carries d2 into d3 and d4, and the t coefficients then
        // combine all three.
        if (s.isimp != 1) {
            const double cc1sq = s.cc1 * s.cc1;
            s.d2 = 4.0 * ao * tsi * cc1sq;
            const double temp = s.d2 * tsi * s.cc1 / 3.0;
            s.d3 = (17.0 * ao + sfour) * temp;
            s.d4 = 0.5 * temp * ao * tsi * (221.0 * ao + 31.0 * sfour) * s.cc1;
            s.t3cof = s.d2 + 2.0 * cc1sq;
            s.t4cof = 0.25 * (3.0 * s.d3 + s.cc1 * (12.0 * s.d2 + 10.0 * cc1sq));
            s.t5cof = 0.2 * (3.0 * s.d4 + 12.0 * s.cc1 * s.d3 + 6.0 * s.d2 * s.d2 + 15.0 * cc1sq * (2.0 * s.d2 + cc1sq));
        }
    }

    // The check propagation at the epoch: a set that cannot be propagated there is refused.
    s.init = 'y';
    const Sgp4Outcome check = sgp4_propagate(s, 0.0);
    if (check.status != Sgp4Status::Ok) return Err{sgp4_error(check.status)};
    // Changes only once the check has succeeded. That run also wrote to the record, so the caller
    // receives it with the state of time 0.
    s.init = 'n';
    return s;
}

}  // namespace velunor::propagation
