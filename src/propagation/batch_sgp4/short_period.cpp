// The last stage of every batch SGP4 epoch: the published sgp4 routine from the long-period
// periodics to the TEME state, over all members of a column set, a vector of members at a time:
// the long-period periodics and the Kepler argument; Kepler's equation by Newton steps (at most
// ten, each clamped to ±0.95 rad), a lane stopping once its correction is below 1e-12 while the
// others go on, a vector left alone once every lane has stopped; the short-period periodics, the
// orientation vectors and the outputs. Members with a code on entry and members that fail here are
// masked lane by lane, never branched on.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "propagation/batch_sgp4/short_period.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <cstddef>
#include <cstdint>
#include <limits>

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
using batch_math::HWY_NAMESPACE::Turn;
using batch_math::HWY_NAMESPACE::Turned;
using batch_math::HWY_NAMESPACE::kSmallAngle;

// ---- long-period periodics and the Kepler argument u in [0, 2π) ----
template <class D>
HWY_INLINE void LongPeriodLanes(D d, std::size_t i, const SGP4ColumnSet& c, const MeanElementArrays& m,
                                SGP4Scratch& s) {
    using V = hn::Vec<D>;
    const auto load = [&](const double* column) { return hn::LoadU(d, column + i); };
    const V one = hn::Set(d, 1.0);
    const V ep = load(m.ep);
    const V argpp = load(m.argpp);
    const V nodep = load(m.nodep);
    V sin_argp, cos_argp;
    SinCos(d, argpp, sin_argp, cos_argp);
    const V axnl = hn::Mul(ep, cos_argp);
    const V temp0 = hn::Div(one, hn::Mul(load(m.am), hn::Sub(one, hn::Mul(ep, ep))));
    const V aynl = hn::Add(hn::Mul(ep, sin_argp), hn::Mul(temp0, load(c.aycof.data())));
    const V xl = hn::Add(hn::Add(hn::Add(load(m.mp), argpp), nodep),
                         hn::Mul(hn::Mul(temp0, load(c.xlcof.data())), axnl));
    const V u = ReduceAngle(d, hn::Sub(xl, nodep));
    hn::StoreU(axnl, d, s.axnl.data() + i);
    hn::StoreU(aynl, d, s.aynl.data() + i);
    hn::StoreU(u, d, s.u.data() + i);
    hn::StoreU(u, d, s.eo1.data() + i);
    V sin_u, cos_u;
    SinCos(d, u, sin_u, cos_u);
    hn::StoreU(sin_u, d, s.sin_eo1.data() + i);
    hn::StoreU(cos_u, d, s.cos_eo1.data() + i);
    // A member that enters with a code takes no part in the convergence test.
    const auto entered = hn::Ne(LoadCodes(d, c.error.data() + i), hn::Zero(d));
    hn::StoreU(hn::IfThenElseZero(entered, one), d, s.done.data() + i);
}

// ---- one Newton step of Kepler's equation E − axnl·sin E + aynl·cos E = u ----
// The lanes still open take the step (clamped to ±0.95 rad unless it is below 1e-12, which ends
// the lane's iteration); a vector whose lanes have all stopped is left as it is. True when a lane
// remains open. The pair (sin E, cos E) is carried along as the single-set propagator carries it:
// on convergence turned to first order by the last correction, after a step turned by the step
// taken (evaluated afresh where the step exceeds kSmallAngle or the slope is 0.5 or less, near the
// perigee of an eccentric orbit, where the solution would amplify the turn's rounding). After the
// last pass a lane still open keeps a stale pair; the short-period step evaluates it afresh.
template <class D>
HWY_INLINE bool KeplerStepLanes(D d, std::size_t i, SGP4Scratch& s, bool last) {
    using V = hn::Vec<D>;
    const V one = hn::Set(d, 1.0);
    auto done = hn::Ne(hn::LoadU(d, s.done.data() + i), hn::Zero(d));
    if (hn::AllTrue(d, done)) return false;
    const V axnl = hn::LoadU(d, s.axnl.data() + i);
    const V aynl = hn::LoadU(d, s.aynl.data() + i);
    const V u = hn::LoadU(d, s.u.data() + i);
    const V eo1 = hn::LoadU(d, s.eo1.data() + i);
    const V sin_e = hn::LoadU(d, s.sin_eo1.data() + i);
    const V cos_e = hn::LoadU(d, s.cos_eo1.data() + i);
    const V limit = hn::Set(d, 0.95);
    const V slope = hn::Sub(hn::Sub(one, hn::Mul(axnl, cos_e)), hn::Mul(aynl, sin_e));
    const V delta = hn::Div(hn::Sub(hn::Add(hn::Sub(u, hn::Mul(aynl, cos_e)), hn::Mul(axnl, sin_e)), eo1), slope);
    const auto converged = hn::Lt(hn::Abs(delta), hn::Set(d, 1.0e-12));
    // Converged lanes: E + delta and the pair turned to first order.
    const V eo1_converged = hn::Add(eo1, delta);
    const V sin_converged = hn::Add(sin_e, hn::Mul(cos_e, delta));
    const V cos_converged = hn::Sub(cos_e, hn::Mul(sin_e, delta));
    // Stepping lanes: the clamped step and the pair of the new iterate.
    const V clamped = hn::IfThenElse(hn::Gt(delta, limit), limit,
                                     hn::IfThenElse(hn::Lt(delta, hn::Neg(limit)), hn::Neg(limit), delta));
    const V next = hn::Add(eo1, clamped);
    V sin_next = sin_e, cos_next = cos_e;
    if (!last) {
        const auto stepping = hn::Not(hn::Or(done, converged));
        const auto steep = hn::And(stepping, hn::Not(hn::Gt(slope, hn::Set(d, 0.5))));
        Turned(d, sin_e, cos_e, hn::Sub(next, eo1), next, steep, sin_next, cos_next);
    }
    const auto keep = done;
    done = hn::Or(done, converged);
    hn::StoreU(hn::IfThenElse(keep, eo1, hn::IfThenElse(converged, eo1_converged, next)), d, s.eo1.data() + i);
    hn::StoreU(hn::IfThenElse(keep, sin_e, hn::IfThenElse(converged, sin_converged, sin_next)), d,
               s.sin_eo1.data() + i);
    hn::StoreU(hn::IfThenElse(keep, cos_e, hn::IfThenElse(converged, cos_converged, cos_next)), d,
               s.cos_eo1.data() + i);
    hn::StoreU(hn::IfThenElseZero(done, one), d, s.done.data() + i);
    return !hn::AllTrue(d, done);
}

template <class D>
HWY_INLINE void ShortPeriodLanes(D d, std::size_t i, SGP4ColumnSet& c, const MeanElementArrays& m,
                                 const SGP4Scratch& s) {
    using V = hn::Vec<D>;
    const auto load = [&](const double* column) { return hn::LoadU(d, column + i); };
    const V one = hn::Set(d, 1.0);
    const V am = load(m.am);
    const V nodep = load(m.nodep);
    const V axnl = load(s.axnl.data());
    const V aynl = load(s.aynl.data());
    const V entering = LoadCodes(d, c.error.data() + i);
    const auto entered = hn::Ne(entering, hn::Zero(d));
    // The pair of E from Kepler's solution; a lane whose Newton steps did not end evaluates it.
    V sineo1 = load(s.sin_eo1.data()), coseo1 = load(s.cos_eo1.data());
    const auto open = hn::Eq(load(s.done.data()), hn::Zero(d));
    if (!hn::AllFalse(d, open)) {
        V sin_fresh, cos_fresh;
        SinCos(d, load(s.eo1.data()), sin_fresh, cos_fresh);
        sineo1 = hn::IfThenElse(open, sin_fresh, sineo1);
        coseo1 = hn::IfThenElse(open, cos_fresh, coseo1);
    }

    // ---- short-period periodics, orientation and the TEME state ----
    const V radius = load(c.radiusearthkm.data());
    const V vkmpersec = load(s.vkmpersec.data());
    const V nm = load(m.nm);
    const V sinip = load(m.sinip);
    const V cosip = load(m.cosip);
    const V ecose = hn::Add(hn::Mul(axnl, coseo1), hn::Mul(aynl, sineo1));
    const V esine = hn::Sub(hn::Mul(axnl, sineo1), hn::Mul(aynl, coseo1));
    const V el2 = hn::Add(hn::Mul(axnl, axnl), hn::Mul(aynl, aynl));
    const V pl = hn::Mul(am, hn::Sub(one, el2));
    const V rl = hn::Mul(am, hn::Sub(one, ecose));
    // One division by rl serves its three quotients (a division costs a dozen multiplications).
    const V inv_rl = hn::Div(one, rl);
    const V rdotl = hn::Mul(hn::Mul(load(m.sqrt_am), esine), inv_rl);
    const V rvdotl = hn::Mul(hn::Sqrt(pl), inv_rl);
    const V betal = hn::Sqrt(hn::Sub(one, el2));
    const V temp = hn::Div(esine, hn::Add(one, betal));
    const V am_over_rl = hn::Mul(am, inv_rl);
    const V sinu = hn::Mul(am_over_rl, hn::Sub(hn::Sub(sineo1, aynl), hn::Mul(axnl, temp)));
    const V cosu = hn::Mul(am_over_rl, hn::Add(hn::Sub(coseo1, axnl), hn::Mul(aynl, temp)));
    const V sin2u = hn::Mul(hn::Add(cosu, cosu), sinu);
    const V cos2u = hn::Sub(one, hn::Mul(hn::Mul(hn::Set(d, 2.0), sinu), sinu));
    const V inv_pl = hn::Div(one, pl);
    const V temp1 = hn::Mul(hn::Mul(hn::Set(d, 0.5), load(c.j2.data())), inv_pl);
    const V temp2 = hn::Mul(temp1, inv_pl);

    const V con41 = load(c.con41.data());
    const V x1mth2 = load(c.x1mth2.data());
    const V one_half = hn::Set(d, 1.5);
    const V mrt = hn::Add(hn::Mul(rl, hn::Sub(one, hn::Mul(hn::Mul(hn::Mul(one_half, temp2), betal), con41))),
                          hn::Mul(hn::Mul(hn::Mul(hn::Set(d, 0.5), temp1), x1mth2), cos2u));
    const V dsu = hn::Mul(hn::Mul(hn::Mul(hn::Set(d, -0.25), temp2), load(c.x7thm1.data())), sin2u);
    const V xnode = hn::Add(nodep, hn::Mul(hn::Mul(hn::Mul(one_half, temp2), cosip), sin2u));
    const V xinc =
        hn::Add(load(m.xincp), hn::Mul(hn::Mul(hn::Mul(hn::Mul(one_half, temp2), cosip), sinip), cos2u));
    const V rate = hn::Mul(hn::Mul(nm, temp1), load(s.inverse_xke.data()));  // nm · temp1 / xke
    const V mvt = hn::Sub(rdotl, hn::Mul(hn::Mul(rate, x1mth2), sin2u));
    const V rvdot = hn::Add(rvdotl, hn::Mul(rate, hn::Add(hn::Mul(x1mth2, cos2u), hn::Mul(one_half, con41))));

    // The argument of latitude before its short-period term is the direction (cosu, sinu):
    // normalised and turned by that term (by its series where it is small, as it is but near
    // decay, else by its evaluated pair). The inclination's pair is the long-period
    // inclination's turned by its short-period term.
    const V inv = hn::Div(one, hn::Sqrt(hn::Add(hn::Mul(sinu, sinu), hn::Mul(cosu, cosu))));
    const V su0_sin = hn::Mul(sinu, inv);
    const V su0_cos = hn::Mul(cosu, inv);
    V sinsu, cossu;
    Turn(d, su0_sin, su0_cos, dsu, sinsu, cossu);
    if (const auto large = hn::Not(hn::Le(hn::Abs(dsu), hn::Set(d, kSmallAngle))); !hn::AllFalse(d, large)) {
        V sin_dsu, cos_dsu;
        SinCos(d, dsu, sin_dsu, cos_dsu);
        sinsu = hn::IfThenElse(large, hn::Add(hn::Mul(su0_sin, cos_dsu), hn::Mul(su0_cos, sin_dsu)), sinsu);
        cossu = hn::IfThenElse(large, hn::Sub(hn::Mul(su0_cos, cos_dsu), hn::Mul(su0_sin, sin_dsu)), cossu);
    }
    V sin_node, cos_node, sin_inc, cos_inc;
    SinCos(d, xnode, sin_node, cos_node);
    const V xincp = load(m.xincp);
    Turned(d, sinip, cosip, hn::Sub(xinc, xincp), xinc, hn::FirstN(d, 0), sin_inc, cos_inc);
    const V xmx = hn::Mul(hn::Neg(sin_node), cos_inc);
    const V xmy = hn::Mul(cos_node, cos_inc);
    const V ux = hn::Add(hn::Mul(xmx, sinsu), hn::Mul(cos_node, cossu));
    const V uy = hn::Add(hn::Mul(xmy, sinsu), hn::Mul(sin_node, cossu));
    const V uz = hn::Mul(sin_inc, sinsu);
    const V vx = hn::Sub(hn::Mul(xmx, cossu), hn::Mul(cos_node, sinsu));
    const V vy = hn::Sub(hn::Mul(xmy, cossu), hn::Mul(sin_node, sinsu));
    const V vz = hn::Mul(sin_inc, cossu);

    const V rx = hn::Mul(hn::Mul(mrt, ux), radius);
    const V ry = hn::Mul(hn::Mul(mrt, uy), radius);
    const V rz = hn::Mul(hn::Mul(mrt, uz), radius);
    const V ox = hn::Mul(hn::Add(hn::Mul(mvt, ux), hn::Mul(rvdot, vx)), vkmpersec);
    const V oy = hn::Mul(hn::Add(hn::Mul(mvt, uy), hn::Mul(rvdot, vy)), vkmpersec);
    const V oz = hn::Mul(hn::Add(hn::Mul(mvt, uz), hn::Mul(rvdot, vz)), vkmpersec);

    // Codes: one set before keeps its NaN outputs; a negative semi-latus rectum is 4; below one
    // Earth radius the state lies under the surface and the epoch fails (6, as the single-set
    // propagator refuses it); any non-finite component, not only x, is 7. The probe is 0 when all
    // six are finite, NaN otherwise (an infinity times 0, or NaN, is NaN).
    const V probe = hn::Mul(hn::Add(hn::Add(hn::Add(hn::Add(hn::Add(rx, ry), rz), ox), oy), oz), hn::Zero(d));
    const auto is4 = hn::Lt(pl, hn::Zero(d));
    const auto is7 = hn::Not(hn::Eq(probe, hn::Zero(d)));
    const auto is6 = hn::Not(hn::Ge(mrt, one));
    const V code = hn::IfThenElse(
        is4, hn::Set(d, 4.0),
        hn::IfThenElse(is7, hn::Set(d, 7.0), hn::IfThenElseZero(is6, hn::Set(d, 6.0))));
    StoreCodes(d, hn::IfThenElse(entered, entering, code), c.error.data() + i);
    // Blank outputs: every one of a member that entered with a code, x also for codes 4 and 7.
    const V nan = hn::Set(d, std::numeric_limits<double>::quiet_NaN());
    const auto blank_x = hn::Or(entered, hn::Or(is4, is7));
    hn::StoreU(hn::IfThenElse(blank_x, nan, rx), d, c.rx.data() + i);
    hn::StoreU(hn::IfThenElse(entered, nan, ry), d, c.ry.data() + i);
    hn::StoreU(hn::IfThenElse(entered, nan, rz), d, c.rz.data() + i);
    hn::StoreU(hn::IfThenElse(entered, nan, ox), d, c.vx.data() + i);
    hn::StoreU(hn::IfThenElse(entered, nan, oy), d, c.vy.data() + i);
    hn::StoreU(hn::IfThenElse(entered, nan, oz), d, c.vz.data() + i);
}

// Three passes over the members, so that the vectors' Newton steps, each a chain of dependent
// operations, overlap in the processor instead of running one vector after the other: the
// long-period periodics; Newton steps on every vector with a lane still open, at most ten passes;
// the short-period periodics and the outputs.
void ShortPeriodStep(SGP4ColumnSet& c, const MeanElementArrays& m, SGP4Scratch& s) {
    const std::size_t n = c.count;
    ForEachLanes(n, [&](auto d, std::size_t i) { LongPeriodLanes(d, i, c, m, s); });
    for (int k = 0; k < 10; ++k) {
        bool open = false;
        ForEachLanes(n, [&](auto d, std::size_t i) { open = KeplerStepLanes(d, i, s, k == 9) || open; });
        if (!open) break;
    }
    ForEachLanes(n, [&](auto d, std::size_t i) { ShortPeriodLanes(d, i, c, m, s); });
}

}  // namespace velunor::propagation::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace velunor::propagation {

HWY_EXPORT(ShortPeriodStep);

MeanElementArrays near_earth_hand_over(const SGP4ColumnSet& c, const SGP4Scratch& s) {
    return {s.em.data(),    c.inclo.data(), c.sinio.data(), c.cosio.data(), s.argpm.data(),
            s.nodem.data(), s.mm.data(),    s.nm.data(),    s.am.data(),    s.sqrt_am.data()};
}

MeanElementArrays deep_space_hand_over(const SGP4Scratch& s) {
    return {s.em.data(),    s.inclm.data(), s.sinip.data(), s.cosip.data(), s.argpm.data(),
            s.nodem.data(), s.mm.data(),    s.nm.data(),    s.am.data(),    s.sqrt_am.data()};
}

void short_period_step(SGP4ColumnSet& c, const MeanElementArrays& m, SGP4Scratch& scratch) {
    HWY_DYNAMIC_DISPATCH(ShortPeriodStep)(c, m, scratch);
}

}  // namespace velunor::propagation
#endif  // HWY_ONCE
