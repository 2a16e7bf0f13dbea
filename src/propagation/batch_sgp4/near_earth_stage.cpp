// The near-Earth mean-element stage of batch SGP4, a vector of members at a time: secular gravity
// and drag, the full drag terms selected lane by lane where a set has them, the checks (codes 1
// and 2, which leave the member running) and the reductions into [0, 2π).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "propagation/batch_sgp4/near_earth_stage.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <cstddef>

#include <hwy/highway.h>

#include "propagation/batch_sgp4/cpu_job.hpp"
#include "propagation/batch_sgp4/vector_math.hpp"

HWY_BEFORE_NAMESPACE();
namespace velunor::propagation::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
using batch_math::HWY_NAMESPACE::ForEachLanes;
using batch_math::HWY_NAMESPACE::LoadCodes;
using batch_math::HWY_NAMESPACE::ReduceAngle;
using batch_math::HWY_NAMESPACE::SinCos;
using batch_math::HWY_NAMESPACE::StoreCodes;
using batch_math::HWY_NAMESPACE::Turned;

template <class D>
HWY_INLINE void NearEarthLanes(D d, std::size_t i, SGP4ColumnSet& c, SGP4Scratch& s) {
    using V = hn::Vec<D>;
    const auto load = [&](const std::vector<double>& column) { return hn::LoadU(d, column.data() + i); };
    const V one = hn::Set(d, 1.0);

    // Secular gravity and the drag terms every set has.
    const V t = load(s.tsince);
    const V t2 = hn::Mul(t, t);
    const V xmdf = hn::Add(load(c.mo), hn::Mul(load(c.mdot), t));
    const V argpdf = hn::Add(load(c.argpo), hn::Mul(load(c.argpdot), t));
    V nodem = hn::Add(hn::Add(load(c.nodeo), hn::Mul(load(c.nodedot), t)), hn::Mul(load(c.nodecf), t2));
    V tempa = hn::Sub(one, hn::Mul(load(c.cc1), t));
    const V bstar = load(c.bstar);
    V tempe = hn::Mul(hn::Mul(bstar, load(c.cc4)), t);
    V templ = hn::Mul(load(c.t2cof), t2);

    // The full drag terms of the sets whose perigee is high enough for them, computed in every
    // lane and taken where isimp is not 1.
    const auto full = hn::Ne(load(s.full_drag), hn::Zero(d));
    V sin_xmdf, cos_xmdf;
    SinCos(d, xmdf, sin_xmdf, cos_xmdf);
    const V delmtemp = hn::Add(one, hn::Mul(load(c.eta), cos_xmdf));
    const V delm = hn::Mul(load(c.xmcof), hn::Sub(hn::Mul(hn::Mul(delmtemp, delmtemp), delmtemp), load(c.delmo)));
    const V temp = hn::Add(hn::Mul(load(c.omgcof), t), delm);
    const V mm_full = hn::Add(xmdf, temp);
    // The pair of the mean anomaly with drag: the pair of xmdf turned by the drag term, which
    // stays small over the spans SGP4 serves (evaluated afresh where it does not).
    V sin_mm, cos_mm;
    Turned(d, sin_xmdf, cos_xmdf, temp, mm_full, hn::FirstN(d, 0), sin_mm, cos_mm);
    const V t3 = hn::Mul(t2, t);
    const V t4 = hn::Mul(t3, t);
    V mm = hn::IfThenElse(full, mm_full, xmdf);
    V argpm = hn::IfThenElse(full, hn::Sub(argpdf, temp), argpdf);
    tempa = hn::IfThenElse(
        full, hn::Sub(hn::Sub(hn::Sub(tempa, hn::Mul(load(c.d2), t2)), hn::Mul(load(c.d3), t3)), hn::Mul(load(c.d4), t4)),
        tempa);
    tempe = hn::IfThenElse(
        full, hn::Add(tempe, hn::Mul(hn::Mul(bstar, load(c.cc5)), hn::Sub(sin_mm, load(c.sinmao)))), tempe);
    templ = hn::IfThenElse(full,
                           hn::Add(hn::Add(templ, hn::Mul(load(c.t3cof), t3)),
                                   hn::Mul(t4, hn::Add(load(c.t4cof), hn::Mul(t, load(c.t5cof))))),
                           templ);

    // Mean motion and eccentricity after drag. Near Earth the mean motion is the epoch's, so
    // (xke / n)^(2/3) is the hoisted `ao`. A failed check leaves its code; the member runs on.
    const V am = hn::Mul(hn::Mul(load(s.ao), tempa), tempa);
    const V sqrt_am = hn::Sqrt(am);
    const V nm = hn::Div(load(c.xke), hn::Mul(am, sqrt_am));
    V em = hn::Sub(load(c.ecco), tempe);
    const V no_unkozai = load(c.no_unkozai);
    const auto bad_motion = hn::Or(hn::Not(hn::Gt(no_unkozai, hn::Zero(d))), hn::Not(hn::Gt(nm, hn::Zero(d))));
    const auto bad_eccentricity =
        hn::Not(hn::And(hn::Ge(em, hn::Set(d, -0.001)), hn::Lt(em, one)));
    std::int32_t* error = c.error.data() + i;
    StoreCodes(d,
               hn::IfThenElse(bad_motion, hn::Set(d, 2.0),
                              hn::IfThenElse(bad_eccentricity, one, LoadCodes(d, error))),
               error);
    const V em_floor = hn::Set(d, 1.0e-6);
    em = hn::IfThenElse(hn::Lt(em, em_floor), em_floor, em);

    // Mean longitude, angles reduced into [0, 2π).
    mm = hn::Add(mm, hn::Mul(no_unkozai, templ));
    const V xlm = ReduceAngle(d, hn::Add(hn::Add(mm, argpm), nodem));
    nodem = ReduceAngle(d, nodem);
    argpm = ReduceAngle(d, argpm);
    mm = ReduceAngle(d, hn::Sub(hn::Sub(xlm, argpm), nodem));

    hn::StoreU(am, d, s.am.data() + i);
    hn::StoreU(sqrt_am, d, s.sqrt_am.data() + i);
    hn::StoreU(nm, d, s.nm.data() + i);
    hn::StoreU(em, d, s.em.data() + i);
    hn::StoreU(argpm, d, s.argpm.data() + i);
    hn::StoreU(nodem, d, s.nodem.data() + i);
    hn::StoreU(mm, d, s.mm.data() + i);
}

void NearEarthStage(SGP4ColumnSet& c, SGP4Scratch& s) {
    ForEachLanes(c.count, [&](auto d, std::size_t i) { NearEarthLanes(d, i, c, s); });
}

}  // namespace velunor::propagation::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace velunor::propagation {

HWY_EXPORT(NearEarthStage);

void near_earth_stage(SGP4ColumnSet& columns, SGP4Scratch& scratch) {
    HWY_DYNAMIC_DISPATCH(NearEarthStage)(columns, scratch);
}

}  // namespace velunor::propagation
#endif  // HWY_ONCE
