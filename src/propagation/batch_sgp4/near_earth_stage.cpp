// The near-Earth mean-element stage of batch SGP4, two vectors of members at a time (a twin,
// vector_math.hpp): secular gravity and drag, the full drag terms selected lane by lane where a set
// has them, the checks (codes 1 and 2, which leave the member running) and the reductions into
// [0, 2π).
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
namespace lane = batch_math::HWY_NAMESPACE::lane;
using batch_math::HWY_NAMESPACE::ForEachLanes;
using batch_math::HWY_NAMESPACE::LoadCodes;
using batch_math::HWY_NAMESPACE::ReduceAngle;
using batch_math::HWY_NAMESPACE::SinCos;
using batch_math::HWY_NAMESPACE::StoreCodes;
using batch_math::HWY_NAMESPACE::Turned;

template <class D>
HWY_INLINE void NearEarthLanes(D d, std::size_t i, SGP4ColumnSet& c, SGP4Scratch& s) {
    using V = lane::Vec<D>;
    const auto load = [&](const std::vector<double>& column) { return lane::LoadU(d, column.data() + i); };
    const V one = lane::Set(d, 1.0);

    // Secular gravity and the drag terms every set has.
    const V t = load(s.tsince);
    const V t2 = lane::Mul(t, t);
    const V xmdf = lane::Add(load(c.mo), lane::Mul(load(c.mdot), t));
    const V argpdf = lane::Add(load(c.argpo), lane::Mul(load(c.argpdot), t));
    V nodem = lane::Add(lane::Add(load(c.nodeo), lane::Mul(load(c.nodedot), t)), lane::Mul(load(c.nodecf), t2));
    V tempa = lane::Sub(one, lane::Mul(load(c.cc1), t));
    const V bstar = load(c.bstar);
    V tempe = lane::Mul(lane::Mul(bstar, load(c.cc4)), t);
    V templ = lane::Mul(load(c.t2cof), t2);

    // The full drag terms of the sets whose perigee is high enough for them, computed in every
    // lane and taken where isimp is not 1.
    const auto full = lane::Ne(load(s.full_drag), lane::Zero(d));
    V sin_xmdf, cos_xmdf;
    SinCos(d, xmdf, sin_xmdf, cos_xmdf);
    const V delmtemp = lane::Add(one, lane::Mul(load(c.eta), cos_xmdf));
    const V delm =
        lane::Mul(load(c.xmcof), lane::Sub(lane::Mul(lane::Mul(delmtemp, delmtemp), delmtemp), load(c.delmo)));
    const V temp = lane::Add(lane::Mul(load(c.omgcof), t), delm);
    const V mm_full = lane::Add(xmdf, temp);
    // The pair of the mean anomaly with drag: the pair of xmdf turned by the drag term, which
    // stays small over the spans SGP4 serves (evaluated afresh where it does not).
    V sin_mm, cos_mm;
    Turned(d, sin_xmdf, cos_xmdf, temp, mm_full, lane::FirstN(d, 0), sin_mm, cos_mm);
    const V t3 = lane::Mul(t2, t);
    const V t4 = lane::Mul(t3, t);
    V mm = lane::IfThenElse(full, mm_full, xmdf);
    V argpm = lane::IfThenElse(full, lane::Sub(argpdf, temp), argpdf);
    tempa =
        lane::IfThenElse(full,
                         lane::Sub(lane::Sub(lane::Sub(tempa, lane::Mul(load(c.d2), t2)), lane::Mul(load(c.d3), t3)),
                                   lane::Mul(load(c.d4), t4)),
                         tempa);
    tempe = lane::IfThenElse(
        full, lane::Add(tempe, lane::Mul(lane::Mul(bstar, load(c.cc5)), lane::Sub(sin_mm, load(c.sinmao)))), tempe);
    templ = lane::IfThenElse(full,
                             lane::Add(lane::Add(templ, lane::Mul(load(c.t3cof), t3)),
                                       lane::Mul(t4, lane::Add(load(c.t4cof), lane::Mul(t, load(c.t5cof))))),
                             templ);

    // Mean motion and eccentricity after drag. Near Earth the mean motion is the epoch's, so
    // (xke / n)^(2/3) is the hoisted `ao`. A failed check leaves its code; the member runs on.
    const V am = lane::Mul(lane::Mul(load(s.ao), tempa), tempa);
    const V sqrt_am = lane::Sqrt(am);
    const V nm = lane::Div(load(c.xke), lane::Mul(am, sqrt_am));
    V em = lane::Sub(load(c.ecco), tempe);
    const V no_unkozai = load(c.no_unkozai);
    const auto bad_motion =
        lane::Or(lane::Not(lane::Gt(no_unkozai, lane::Zero(d))), lane::Not(lane::Gt(nm, lane::Zero(d))));
    const auto bad_eccentricity = lane::Not(lane::And(lane::Ge(em, lane::Set(d, -0.001)), lane::Lt(em, one)));
    std::int32_t* error = c.error.data() + i;
    StoreCodes(
        d,
        lane::IfThenElse(bad_motion, lane::Set(d, 2.0), lane::IfThenElse(bad_eccentricity, one, LoadCodes(d, error))),
        error);
    const V em_floor = lane::Set(d, 1.0e-6);
    em = lane::IfThenElse(lane::Lt(em, em_floor), em_floor, em);

    // Mean longitude, angles reduced into [0, 2π).
    mm = lane::Add(mm, lane::Mul(no_unkozai, templ));
    const V xlm = ReduceAngle(d, lane::Add(lane::Add(mm, argpm), nodem));
    nodem = ReduceAngle(d, nodem);
    argpm = ReduceAngle(d, argpm);
    mm = ReduceAngle(d, lane::Sub(lane::Sub(xlm, argpm), nodem));

    lane::StoreU(am, d, s.am.data() + i);
    lane::StoreU(sqrt_am, d, s.sqrt_am.data() + i);
    lane::StoreU(nm, d, s.nm.data() + i);
    lane::StoreU(em, d, s.em.data() + i);
    lane::StoreU(argpm, d, s.argpm.data() + i);
    lane::StoreU(nodem, d, s.nodem.data() + i);
    lane::StoreU(mm, d, s.mm.data() + i);
}

void NearEarthStage(SGP4ColumnSet& c, SGP4Scratch& s) {
    ForEachLanes<true>(c.count, [&](auto d, std::size_t i) { NearEarthLanes(d, i, c, s); });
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
