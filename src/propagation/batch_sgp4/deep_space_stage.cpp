// The deep-space mean-element stage of batch SGP4 over a column set: the published dspace and
// dpper per epoch. The plain arithmetic runs as loops over the columns; the resonance integrator
// and the lunar-solar periodics run member by member through the single-set deep-space routines
// (deep_space.hpp), on one record per member that carries the coefficients they read.
#include <cmath>

#include "propagation/batch_sgp4/cpu_job.hpp"
#include "propagation/batch_sgp4/vector_math.hpp"
#include "propagation/sgp4/deep_space.hpp"
#include "propagation/sgp4/sgp4_constants.hpp"

namespace velunor::propagation {

namespace {

using namespace sgp4_constants;

}  // namespace

DeepSpaceRecords::DeepSpaceRecords(const SGP4ColumnSet& c) : records(c.count) {
    for (std::size_t i = 0; i < c.count; ++i) {
        Satrec& s = records[i];
        s.method = 'd';
        s.init = 'n';
        s.isimp = c.isimp[i];
        s.irez = c.irez[i];
        s.argpo = c.argpo[i];
        s.argpdot = c.argpdot[i];
        s.no_unkozai = c.no_unkozai[i];
        s.gsto = c.gsto[i];
        s.dedt = c.dedt[i];
        s.didt = c.didt[i];
        s.dmdt = c.dmdt[i];
        s.dnodt = c.dnodt[i];
        s.domdt = c.domdt[i];
        s.del1 = c.del1[i];
        s.del2 = c.del2[i];
        s.del3 = c.del3[i];
        s.d2201 = c.d2201[i];
        s.d2211 = c.d2211[i];
        s.d3210 = c.d3210[i];
        s.d3222 = c.d3222[i];
        s.d4410 = c.d4410[i];
        s.d4422 = c.d4422[i];
        s.d5220 = c.d5220[i];
        s.d5232 = c.d5232[i];
        s.d5421 = c.d5421[i];
        s.d5433 = c.d5433[i];
        s.xlamo = c.xlamo[i];
        s.xfact = c.xfact[i];
        s.atime = c.atime[i];
        s.xli = c.xli[i];
        s.xni = c.xni[i];
        s.se2 = c.se2[i];
        s.se3 = c.se3[i];
        s.si2 = c.si2[i];
        s.si3 = c.si3[i];
        s.sl2 = c.sl2[i];
        s.sl3 = c.sl3[i];
        s.sl4 = c.sl4[i];
        s.sgh2 = c.sgh2[i];
        s.sgh3 = c.sgh3[i];
        s.sgh4 = c.sgh4[i];
        s.sh2 = c.sh2[i];
        s.sh3 = c.sh3[i];
        s.ee2 = c.ee2[i];
        s.e3 = c.e3[i];
        s.xi2 = c.xi2[i];
        s.xi3 = c.xi3[i];
        s.xl2 = c.xl2[i];
        s.xl3 = c.xl3[i];
        s.xl4 = c.xl4[i];
        s.xgh2 = c.xgh2[i];
        s.xgh3 = c.xgh3[i];
        s.xgh4 = c.xgh4[i];
        s.xh2 = c.xh2[i];
        s.xh3 = c.xh3[i];
        s.peo = c.peo[i];
        s.pgho = c.pgho[i];
        s.pho = c.pho[i];
        s.pinco = c.pinco[i];
        s.plo = c.plo[i];
        s.zmol = c.zmol[i];
        s.zmos = c.zmos[i];
    }
}

VELUNOR_BATCH_SGP4_CLONES void deep_space_stage(SGP4ColumnSet& c, SGP4Scratch& s, DeepSpaceRecords& deep) {
    const double* __restrict c_argpdot = c.argpdot.data();
    const double* __restrict c_argpo = c.argpo.data();
    double* __restrict c_atime = c.atime.data();
    double* __restrict c_aycof = c.aycof.data();
    const double* __restrict c_bstar = c.bstar.data();
    const double* __restrict c_cc1 = c.cc1.data();
    const double* __restrict c_cc4 = c.cc4.data();
    double* __restrict c_con41 = c.con41.data();
    const double* __restrict c_dedt = c.dedt.data();
    const double* __restrict c_didt = c.didt.data();
    const double* __restrict c_dmdt = c.dmdt.data();
    const double* __restrict c_dnodt = c.dnodt.data();
    const double* __restrict c_domdt = c.domdt.data();
    const double* __restrict c_ecco = c.ecco.data();
    const double* __restrict c_inclo = c.inclo.data();
    const std::int32_t* __restrict c_irez = c.irez.data();
    const double* __restrict c_j3oj2 = c.j3oj2.data();
    const double* __restrict c_mdot = c.mdot.data();
    const double* __restrict c_mo = c.mo.data();
    const double* __restrict c_no_unkozai = c.no_unkozai.data();
    const double* __restrict c_nodecf = c.nodecf.data();
    const double* __restrict c_nodedot = c.nodedot.data();
    const double* __restrict c_nodeo = c.nodeo.data();
    const double* __restrict c_t2cof = c.t2cof.data();
    double* __restrict c_x1mth2 = c.x1mth2.data();
    double* __restrict c_x7thm1 = c.x7thm1.data();
    const double* __restrict c_xke = c.xke.data();
    double* __restrict c_xlcof = c.xlcof.data();
    double* __restrict c_xli = c.xli.data();
    double* __restrict c_xni = c.xni.data();
    const std::size_t n = c.count;
    const double* __restrict ts = s.tsince.data();
    double* __restrict xmdf = s.xmdf.data();
    double* __restrict argpm = s.argpm.data();
    double* __restrict mm = s.mm.data();
    double* __restrict nodem = s.nodem.data();
    double* __restrict tempa = s.tempa.data();
    double* __restrict tempe = s.tempe.data();
    double* __restrict templ = s.templ.data();
    double* __restrict nm = s.nm.data();
    double* __restrict am = s.am.data();
    double* __restrict sqrt_am = s.sqrt_am.data();
    double* __restrict em = s.em.data();
    double* __restrict inclm = s.inclm.data();
    std::int32_t* __restrict error = c.error.data();

    // 1-2. Secular gravity and drag (every deep-space set uses the simplified drag terms).
    #pragma GCC ivdep
    for (std::size_t i = 0; i < n; ++i) {
        const double t = ts[i];
        xmdf[i] = c_mo[i] + c_mdot[i] * t;
        argpm[i] = c_argpo[i] + c_argpdot[i] * t;
        mm[i] = xmdf[i];
        const double t2 = t * t;
        nodem[i] = (c_nodeo[i] + c_nodedot[i] * t) + c_nodecf[i] * t2;
        tempa[i] = 1.0 - c_cc1[i] * t;
        tempe[i] = c_bstar[i] * c_cc4[i] * t;
        templ[i] = c_t2cof[i] * t2;
        nm[i] = c_no_unkozai[i];
        em[i] = c_ecco[i];
        inclm[i] = c_inclo[i];
    }

    // 3-4. Lunar-solar secular rates; resonant members also integrate their resonance terms,
    // continuing from the integrator state of the previous epoch, kept in the columns.
    #pragma GCC ivdep
    for (std::size_t i = 0; i < n; ++i) {
        const double t = ts[i];
        if (c_irez[i] == 0) {
            em[i] = em[i] + c_dedt[i] * t;
            inclm[i] = inclm[i] + c_didt[i] * t;
            argpm[i] = argpm[i] + c_domdt[i] * t;
            nodem[i] = nodem[i] + c_dnodt[i] * t;
            mm[i] = mm[i] + c_dmdt[i] * t;
            continue;
        }
        Satrec& record = deep.records[i];
        const deep_space::SecularState secular =
            deep_space::dspace(record, t, {em[i], inclm[i], nodem[i], argpm[i], mm[i]});
        em[i] = secular.elements.em;
        inclm[i] = secular.elements.inclm;
        nodem[i] = secular.elements.nodem;
        argpm[i] = secular.elements.argpm;
        mm[i] = secular.elements.mm;
        nm[i] = secular.nm;
        c_atime[i] = record.atime;
        c_xli[i] = record.xli;
        c_xni[i] = record.xni;
    }

    // 5. Mean motion and eccentricity after drag; a check that fails leaves its code and the
    // member runs on (the short-period step skips it).
    #pragma GCC ivdep
    for (std::size_t i = 0; i < n; ++i) {
        if (nm[i] <= 0.0) error[i] = 2;
        am[i] = std::pow(c_xke[i] / nm[i], kTwoThirds) * tempa[i] * tempa[i];
        sqrt_am[i] = std::sqrt(am[i]);
        nm[i] = c_xke[i] / (am[i] * sqrt_am[i]);
        em[i] = em[i] - tempe[i];
        if (!(em[i] >= -0.001 && em[i] < 1.0)) error[i] = 1;
        if (em[i] < 1.0e-6) em[i] = 1.0e-6;
    }

    // 6. Mean longitude, angles reduced into [0, 2π).
    #pragma GCC ivdep
    for (std::size_t i = 0; i < n; ++i) {
        mm[i] = mm[i] + c_no_unkozai[i] * templ[i];
        const double xlm = batch_math::reduce_angle(mm[i] + argpm[i] + nodem[i]);
        nodem[i] = batch_math::reduce_angle(nodem[i]);
        argpm[i] = batch_math::reduce_angle(argpm[i]);
        mm[i] = batch_math::reduce_angle(xlm - argpm[i] - nodem[i]);
    }

    // 7-9. Lunar-solar periodics, the eccentricity check, a negative inclination flipped, and
    // the short-period constants of the perturbed inclination.
    double* __restrict sinip = s.sinip.data();
    double* __restrict cosip = s.cosip.data();
    #pragma GCC ivdep
    for (std::size_t i = 0; i < n; ++i) {
        Satrec& record = deep.records[i];
        record.t = ts[i];
        const deep_space::PerturbedElements p =
            deep_space::dpper(record, 'n', {em[i], inclm[i], nodem[i], argpm[i], mm[i]});
        em[i] = p.elements.em;
        inclm[i] = p.elements.inclm;
        nodem[i] = p.elements.nodem;
        argpm[i] = p.elements.argpm;
        mm[i] = p.elements.mm;
        if (!(em[i] >= 0.0 && em[i] <= 1.0)) error[i] = 3;
        double si = p.sinip;
        double ci = p.cosip;
        if (inclm[i] < 0.0) {
            inclm[i] = -inclm[i];
            nodem[i] = nodem[i] + kPi;
            argpm[i] = argpm[i] - kPi;
            si = std::sin(inclm[i]);
            ci = std::cos(inclm[i]);
        }
        sinip[i] = si;
        cosip[i] = ci;
    }
    #pragma GCC ivdep
    for (std::size_t i = 0; i < n; ++i) {
        const double si = sinip[i];
        const double ci = cosip[i];
        c_aycof[i] = -0.5 * c_j3oj2[i] * si;
        const double onepcos = std::fabs(ci + 1.0) > kSmallDivisor ? 1.0 + ci : kSmallDivisor;
        c_xlcof[i] = -0.25 * c_j3oj2[i] * si * (3.0 + 5.0 * ci) / onepcos;
        const double cosisq = ci * ci;
        c_con41[i] = 3.0 * cosisq - 1.0;
        c_x1mth2[i] = 1.0 - cosisq;
        c_x7thm1[i] = 7.0 * cosisq - 1.0;
    }
}

}  // namespace velunor::propagation
