// The deep-space mean-element stage of batch SGP4 over a column set: the published dspace and
// dpper per epoch. The secular terms, the lunar-solar periodics and the checks run a vector of
// members at a time; the resonance integrator, which steps each resonant member from its own
// state, runs member by member through the single-set routine (deep_space::dspace), on one record
// per member that carries the coefficients it reads.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "propagation/batch_sgp4/deep_space_stage.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <cmath>
#include <cstddef>

#include <hwy/highway.h>

#include "propagation/batch_sgp4/cpu_job.hpp"
#include "propagation/batch_sgp4/vector_math.hpp"
#include "propagation/sgp4/deep_space.hpp"
#include "propagation/sgp4/sgp4_constants.hpp"

HWY_BEFORE_NAMESPACE();
namespace velunor::propagation::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
using batch_math::HWY_NAMESPACE::ForEachLanes;
using batch_math::HWY_NAMESPACE::SinCos;
using batch_math::HWY_NAMESPACE::LoadCodes;
using batch_math::HWY_NAMESPACE::ReduceAngle;
using batch_math::HWY_NAMESPACE::StoreCodes;

// The published theory's solar and lunar mean motions (rad/min) and orbit eccentricities.
constexpr double kZns = 1.19459e-5;
constexpr double kZes = 0.01675;
constexpr double kZnl = 1.5835218e-4;
constexpr double kZel = 0.05490;

// 1-4 (the lanes' part). Secular gravity and drag (every deep-space set uses the simplified drag
// terms); the lunar-solar secular rates of the non-resonant members. Resonant members keep the
// secular values for the integrator.
template <class D>
HWY_INLINE void SecularLanes(D d, std::size_t i, SGP4ColumnSet& c, SGP4Scratch& s) {
    using V = hn::Vec<D>;
    const auto load = [&](const std::vector<double>& column) { return hn::LoadU(d, column.data() + i); };
    const auto store = [&](V v, std::vector<double>& column) { hn::StoreU(v, d, column.data() + i); };
    const V t = load(s.tsince);
    const V t2 = hn::Mul(t, t);
    const V xmdf = hn::Add(load(c.mo), hn::Mul(load(c.mdot), t));
    const V argpm = hn::Add(load(c.argpo), hn::Mul(load(c.argpdot), t));
    const V nodem = hn::Add(hn::Add(load(c.nodeo), hn::Mul(load(c.nodedot), t)), hn::Mul(load(c.nodecf), t2));
    store(xmdf, s.xmdf);
    store(hn::Sub(hn::Set(d, 1.0), hn::Mul(load(c.cc1), t)), s.tempa);
    store(hn::Mul(hn::Mul(load(c.bstar), load(c.cc4)), t), s.tempe);
    store(hn::Mul(load(c.t2cof), t2), s.templ);
    store(load(c.no_unkozai), s.nm);
    const auto plain = hn::Eq(LoadCodes(d, c.irez.data() + i), hn::Zero(d));
    const auto rate = [&](V value, const std::vector<double>& column) {
        return hn::IfThenElse(plain, hn::Add(value, hn::Mul(load(column), t)), value);
    };
    store(rate(load(c.ecco), c.dedt), s.em);
    store(rate(load(c.inclo), c.didt), s.inclm);
    store(rate(argpm, c.domdt), s.argpm);
    store(rate(nodem, c.dnodt), s.nodem);
    store(rate(xmdf, c.dmdt), s.mm);
}

// 5-6. Mean motion and eccentricity after drag, with (xke / nm)^(2/3) from `ao`; a check that
// fails leaves its code and the member runs on (the short-period step skips it). Then the mean
// longitude, angles reduced into [0, 2π).
template <class D>
HWY_INLINE void MeanMotionLanes(D d, std::size_t i, SGP4ColumnSet& c, SGP4Scratch& s) {
    using V = hn::Vec<D>;
    const auto load = [&](const std::vector<double>& column) { return hn::LoadU(d, column.data() + i); };
    const auto store = [&](V v, std::vector<double>& column) { hn::StoreU(v, d, column.data() + i); };
    const V one = hn::Set(d, 1.0);
    const V tempa = load(s.tempa);
    const auto bad_motion = hn::Le(load(s.nm), hn::Zero(d));
    const V am = hn::Mul(hn::Mul(load(s.ao), tempa), tempa);
    const V sqrt_am = hn::Sqrt(am);
    const V nm = hn::Div(load(c.xke), hn::Mul(am, sqrt_am));
    V em = hn::Sub(load(s.em), load(s.tempe));
    const auto bad_eccentricity = hn::Not(hn::And(hn::Ge(em, hn::Set(d, -0.001)), hn::Lt(em, one)));
    std::int32_t* error = c.error.data() + i;
    StoreCodes(d,
               hn::IfThenElse(bad_eccentricity, one,
                              hn::IfThenElse(bad_motion, hn::Set(d, 2.0), LoadCodes(d, error))),
               error);
    const V em_floor = hn::Set(d, 1.0e-6);
    em = hn::IfThenElse(hn::Lt(em, em_floor), em_floor, em);
    store(am, s.am);
    store(sqrt_am, s.sqrt_am);
    store(nm, s.nm);
    store(em, s.em);

    const V mm = hn::Add(load(s.mm), hn::Mul(load(c.no_unkozai), load(s.templ)));
    const V argpm = load(s.argpm);
    const V nodem = load(s.nodem);
    const V xlm = ReduceAngle(d, hn::Add(hn::Add(mm, argpm), nodem));
    const V nodem_reduced = ReduceAngle(d, nodem);
    const V argpm_reduced = ReduceAngle(d, argpm);
    store(nodem_reduced, s.nodem);
    store(argpm_reduced, s.argpm);
    store(ReduceAngle(d, hn::Sub(hn::Sub(xlm, argpm_reduced), nodem_reduced)), s.mm);
}

// One body's periodic terms at t (the published dpper): the body's mean anomaly zm = zm0 + n·t,
// its true anomaly to first order in the eccentricity e, and the factors of its coefficients.
template <class D, class V = hn::Vec<D>>
HWY_INLINE void BodyFactors(D d, V zm0, double n, double e, V t, V& sinzf, V& f2, V& f3) {
    const V zm = hn::Add(zm0, hn::Mul(hn::Set(d, n), t));
    V sin_zm, cos_zm;
    SinCos(d, zm, sin_zm, cos_zm);
    const V zf = hn::Add(zm, hn::Mul(hn::Set(d, 2.0 * e), sin_zm));
    V coszf;
    SinCos(d, zf, sinzf, coszf);
    f2 = hn::Sub(hn::Mul(hn::Mul(hn::Set(d, 0.5), sinzf), sinzf), hn::Set(d, 0.25));
    f3 = hn::Mul(hn::Mul(hn::Set(d, -0.5), sinzf), coszf);
}

// 7-8. The lunar-solar periodics (the published dpper after initialisation) on a vector of
// members: both the direct form and Lyddane's (perturbed inclination below 0.2 rad) are formed and
// each lane takes its own; the eccentricity check (code 3) and a negative inclination flipped
// (node and perigee turned by π, the sine negated).
template <class D>
HWY_INLINE void LunarSolarLanes(D d, std::size_t i, SGP4ColumnSet& c, SGP4Scratch& s) {
    using V = hn::Vec<D>;
    const auto load = [&](const std::vector<double>& column) { return hn::LoadU(d, column.data() + i); };
    const auto store = [&](V v, std::vector<double>& column) { hn::StoreU(v, d, column.data() + i); };
    const auto add = [](V a, V b) { return hn::Add(a, b); };
    const auto mul = [](V a, V b) { return hn::Mul(a, b); };
    const V t = load(s.tsince);

    V sinzf, f2, f3;
    BodyFactors(d, load(c.zmos), kZns, kZes, t, sinzf, f2, f3);
    const V ses = add(mul(load(c.se2), f2), mul(load(c.se3), f3));
    const V sis = add(mul(load(c.si2), f2), mul(load(c.si3), f3));
    const V sls = add(add(mul(load(c.sl2), f2), mul(load(c.sl3), f3)), mul(load(c.sl4), sinzf));
    const V sghs = add(add(mul(load(c.sgh2), f2), mul(load(c.sgh3), f3)), mul(load(c.sgh4), sinzf));
    const V shs = add(mul(load(c.sh2), f2), mul(load(c.sh3), f3));
    BodyFactors(d, load(c.zmol), kZnl, kZel, t, sinzf, f2, f3);
    const V sel = add(mul(load(c.ee2), f2), mul(load(c.e3), f3));
    const V sil = add(mul(load(c.xi2), f2), mul(load(c.xi3), f3));
    const V sll = add(add(mul(load(c.xl2), f2), mul(load(c.xl3), f3)), mul(load(c.xl4), sinzf));
    const V sghl = add(add(mul(load(c.xgh2), f2), mul(load(c.xgh3), f3)), mul(load(c.xgh4), sinzf));
    const V shll = add(mul(load(c.xh2), f2), mul(load(c.xh3), f3));

    // The periodics relative to their epoch values.
    const V pe = hn::Sub(add(ses, sel), load(c.peo));
    const V pinc = hn::Sub(add(sis, sil), load(c.pinco));
    const V pl = hn::Sub(add(sls, sll), load(c.plo));
    const V pgh = hn::Sub(add(sghs, sghl), load(c.pgho));
    const V ph = hn::Sub(add(shs, shll), load(c.pho));
    const V inclm = add(load(s.inclm), pinc);
    const V em = add(load(s.em), pe);
    V sinip, cosip;
    SinCos(d, inclm, sinip, cosip);
    const V mm0 = load(s.mm);
    const V argpm0 = load(s.argpm);
    const V nodem0 = load(s.nodem);
    const V mm = add(mm0, pl);

    // The direct form.
    const V ph_direct = hn::Div(ph, sinip);
    V argpm = add(argpm0, hn::Sub(pgh, mul(cosip, ph_direct)));
    V nodem = add(nodem0, ph_direct);

    // Lyddane's: perturb the direction of the node rather than the node, which is ill defined at
    // small inclinations; the node is used in [0, 2π) where no trigonometric function follows.
    const auto lyddane = hn::Not(hn::Ge(inclm, hn::Set(d, 0.2)));
    if (!hn::AllFalse(d, lyddane)) {
        V sinop, cosop;
        SinCos(d, nodem0, sinop, cosop);
        const V pinc_cos = mul(pinc, cosip);
        const V alfdp = add(mul(sinip, sinop), add(mul(ph, cosop), mul(pinc_cos, sinop)));
        const V betdp = add(mul(sinip, cosop), add(mul(hn::Neg(ph), sinop), mul(pinc_cos, cosop)));
        const V xnoh = ReduceAngle(d, nodem0);
        const V xls = add(add(add(mm0, argpm0), mul(cosip, xnoh)),
                          hn::Sub(add(pl, pgh), mul(mul(pinc, xnoh), sinip)));
        // atan2 lane by lane (Highway has none); the direct lanes' values are not used.
        constexpr std::size_t kMaxLanes = HWY_MAX_BYTES / sizeof(double);
        HWY_ALIGN double y[kMaxLanes], x[kMaxLanes];
        hn::Store(alfdp, d, y);
        hn::Store(betdp, d, x);
        for (std::size_t k = 0; k < hn::Lanes(d); ++k) y[k] = std::atan2(y[k], x[k]);
        V nodep = hn::Load(d, y);
        const V two_pi = hn::Set(d, sgp4_constants::kTwoPi);
        nodep = hn::IfThenElse(hn::Lt(nodep, hn::Zero(d)), add(nodep, two_pi), nodep);
        const auto wrapped = hn::Gt(hn::Abs(hn::Sub(xnoh, nodep)), hn::Set(d, sgp4_constants::kPi));
        const V turned = hn::IfThenElse(hn::Lt(nodep, xnoh), add(nodep, two_pi), hn::Sub(nodep, two_pi));
        nodep = hn::IfThenElse(wrapped, turned, nodep);
        nodem = hn::IfThenElse(lyddane, nodep, nodem);
        argpm = hn::IfThenElse(lyddane, hn::Sub(hn::Sub(xls, mm), mul(cosip, nodep)), argpm);
    }

    std::int32_t* error = c.error.data() + i;
    const auto bad_eccentricity = hn::Not(hn::And(hn::Ge(em, hn::Zero(d)), hn::Le(em, hn::Set(d, 1.0))));
    StoreCodes(d, hn::IfThenElse(bad_eccentricity, hn::Set(d, 3.0), LoadCodes(d, error)), error);
    // SinCos is odd in its sine and even in its cosine, so the flipped inclination's pair is the
    // pair with the sine negated.
    const auto negative = hn::Lt(inclm, hn::Zero(d));
    const V pi = hn::Set(d, sgp4_constants::kPi);
    store(em, s.em);
    store(hn::IfThenElse(negative, hn::Neg(inclm), inclm), s.inclm);
    store(hn::IfThenElse(negative, add(nodem, pi), nodem), s.nodem);
    store(hn::IfThenElse(negative, hn::Sub(argpm, pi), argpm), s.argpm);
    store(mm, s.mm);
    store(hn::IfThenElse(negative, hn::Neg(sinip), sinip), s.sinip);
    store(cosip, s.cosip);
}

// 9. The short-period constants of the perturbed inclination.
template <class D>
HWY_INLINE void InclinationConstantsLanes(D d, std::size_t i, SGP4ColumnSet& c, const SGP4Scratch& s) {
    using V = hn::Vec<D>;
    const auto load = [&](const std::vector<double>& column) { return hn::LoadU(d, column.data() + i); };
    const auto store = [&](V v, std::vector<double>& column) { hn::StoreU(v, d, column.data() + i); };
    const V si = load(s.sinip);
    const V ci = load(s.cosip);
    const V j3oj2 = load(c.j3oj2);
    store(hn::Mul(hn::Mul(hn::Set(d, -0.5), j3oj2), si), c.aycof);
    const V one_plus_cos = hn::Add(ci, hn::Set(d, 1.0));
    const V small = hn::Set(d, sgp4_constants::kSmallDivisor);
    const V onepcos = hn::IfThenElse(hn::Gt(hn::Abs(one_plus_cos), small), hn::Add(hn::Set(d, 1.0), ci), small);
    store(hn::Div(hn::Mul(hn::Mul(hn::Mul(hn::Set(d, -0.25), j3oj2), si),
                          hn::Add(hn::Set(d, 3.0), hn::Mul(hn::Set(d, 5.0), ci))),
                  onepcos),
          c.xlcof);
    const V cosisq = hn::Mul(ci, ci);
    store(hn::Sub(hn::Mul(hn::Set(d, 3.0), cosisq), hn::Set(d, 1.0)), c.con41);
    store(hn::Sub(hn::Set(d, 1.0), cosisq), c.x1mth2);
    store(hn::Sub(hn::Mul(hn::Set(d, 7.0), cosisq), hn::Set(d, 1.0)), c.x7thm1);
}

void DeepSpaceSecular(SGP4ColumnSet& c, SGP4Scratch& s) {
    ForEachLanes(c.count, [&](auto d, std::size_t i) { SecularLanes(d, i, c, s); });
}
void DeepSpaceMeanMotion(SGP4ColumnSet& c, SGP4Scratch& s) {
    ForEachLanes(c.count, [&](auto d, std::size_t i) { MeanMotionLanes(d, i, c, s); });
}
void DeepSpacePeriodics(SGP4ColumnSet& c, SGP4Scratch& s) {
    ForEachLanes(c.count, [&](auto d, std::size_t i) {
        LunarSolarLanes(d, i, c, s);
        InclinationConstantsLanes(d, i, c, s);
    });
}

}  // namespace velunor::propagation::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace velunor::propagation {

HWY_EXPORT(DeepSpaceSecular);
HWY_EXPORT(DeepSpaceMeanMotion);
HWY_EXPORT(DeepSpacePeriodics);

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

void deep_space_stage(SGP4ColumnSet& c, SGP4Scratch& s, DeepSpaceRecords& deep) {
    const std::size_t n = c.count;
    HWY_DYNAMIC_DISPATCH(DeepSpaceSecular)(c, s);

    // 4. Resonant members integrate their resonance terms, continuing from the integrator state
    // of the previous epoch, kept in the columns.
    for (std::size_t i = 0; i < n; ++i) {
        if (c.irez[i] == 0) continue;
        Satrec& record = deep.records[i];
        const deep_space::SecularState secular =
            deep_space::dspace(record, s.tsince[i], {s.em[i], s.inclm[i], s.nodem[i], s.argpm[i], s.mm[i]});
        s.em[i] = secular.elements.em;
        s.inclm[i] = secular.elements.inclm;
        s.nodem[i] = secular.elements.nodem;
        s.argpm[i] = secular.elements.argpm;
        s.mm[i] = secular.elements.mm;
        s.nm[i] = secular.nm;
        // The mean axis before drag from the mean motion after resonance; the other members keep
        // the one of their epoch mean motion, formed once per job.
        s.ao[i] = std::pow(c.xke[i] / secular.nm, kTwoThirds);
        c.atime[i] = record.atime;
        c.xli[i] = record.xli;
        c.xni[i] = record.xni;
    }

    // 5-6.
    HWY_DYNAMIC_DISPATCH(DeepSpaceMeanMotion)(c, s);

    // 7-9. Lunar-solar periodics, the eccentricity check, a negative inclination flipped, and
    // the short-period constants of the perturbed inclination.
    HWY_DYNAMIC_DISPATCH(DeepSpacePeriodics)(c, s);
}

}  // namespace velunor::propagation
#endif  // HWY_ONCE
