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
namespace lane = batch_math::HWY_NAMESPACE::lane;
using batch_math::HWY_NAMESPACE::ForEachLanes;
using batch_math::HWY_NAMESPACE::kSmallAngle;
using batch_math::HWY_NAMESPACE::LoadCodes;
using batch_math::HWY_NAMESPACE::ReduceAngle;
using batch_math::HWY_NAMESPACE::SinCos;
using batch_math::HWY_NAMESPACE::StoreCodes;
using batch_math::HWY_NAMESPACE::Turn;
using batch_math::HWY_NAMESPACE::Turned;

// ---- long-period periodics and the Kepler argument u in [0, 2π) ----
template <class D>
HWY_INLINE void LongPeriodLanes(D d, std::size_t i, const SGP4ColumnSet& c, const MeanElementArrays& m,
                                SGP4Scratch& s) {
    using V = lane::Vec<D>;
    const auto load = [&](const double* column) { return lane::LoadU(d, column + i); };
    const V one = lane::Set(d, 1.0);
    const V ep = load(m.ep);
    const V argpp = load(m.argpp);
    const V nodep = load(m.nodep);
    V sin_argp, cos_argp;
    SinCos(d, argpp, sin_argp, cos_argp);
    const V axnl = lane::Mul(ep, cos_argp);
    const V temp0 = lane::Div(one, lane::Mul(load(m.am), lane::Sub(one, lane::Mul(ep, ep))));
    const V aynl = lane::Add(lane::Mul(ep, sin_argp), lane::Mul(temp0, load(c.aycof.data())));
    const V xl = lane::Add(lane::Add(lane::Add(load(m.mp), argpp), nodep),
                           lane::Mul(lane::Mul(temp0, load(c.xlcof.data())), axnl));
    const V u = ReduceAngle(d, lane::Sub(xl, nodep));
    lane::StoreU(axnl, d, s.axnl.data() + i);
    lane::StoreU(aynl, d, s.aynl.data() + i);
    lane::StoreU(u, d, s.u.data() + i);
    lane::StoreU(u, d, s.eo1.data() + i);
    V sin_u, cos_u;
    SinCos(d, u, sin_u, cos_u);
    lane::StoreU(sin_u, d, s.sin_eo1.data() + i);
    lane::StoreU(cos_u, d, s.cos_eo1.data() + i);
    // A member that enters with a code takes no part in the convergence test.
    const auto entered = lane::Ne(LoadCodes(d, c.error.data() + i), lane::Zero(d));
    lane::StoreU(lane::IfThenElseZero(entered, one), d, s.done.data() + i);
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
    using V = lane::Vec<D>;
    const V one = lane::Set(d, 1.0);
    auto done = lane::Ne(lane::LoadU(d, s.done.data() + i), lane::Zero(d));
    if (lane::AllTrue(d, done)) return false;
    const V axnl = lane::LoadU(d, s.axnl.data() + i);
    const V aynl = lane::LoadU(d, s.aynl.data() + i);
    const V u = lane::LoadU(d, s.u.data() + i);
    const V eo1 = lane::LoadU(d, s.eo1.data() + i);
    const V sin_e = lane::LoadU(d, s.sin_eo1.data() + i);
    const V cos_e = lane::LoadU(d, s.cos_eo1.data() + i);
    const V limit = lane::Set(d, 0.95);
    const V slope = lane::Sub(lane::Sub(one, lane::Mul(axnl, cos_e)), lane::Mul(aynl, sin_e));
    const V delta =
        lane::Div(lane::Sub(lane::Add(lane::Sub(u, lane::Mul(aynl, cos_e)), lane::Mul(axnl, sin_e)), eo1), slope);
    const auto converged = lane::Lt(lane::Abs(delta), lane::Set(d, 1.0e-12));
    // Converged lanes: E + delta and the pair turned to first order.
    const V eo1_converged = lane::Add(eo1, delta);
    const V sin_converged = lane::Add(sin_e, lane::Mul(cos_e, delta));
    const V cos_converged = lane::Sub(cos_e, lane::Mul(sin_e, delta));
    // Stepping lanes: the clamped step and the pair of the new iterate.
    const V clamped = lane::IfThenElse(lane::Gt(delta, limit), limit,
                                       lane::IfThenElse(lane::Lt(delta, lane::Neg(limit)), lane::Neg(limit), delta));
    const V next = lane::Add(eo1, clamped);
    V sin_next = sin_e, cos_next = cos_e;
    if (!last) {
        const auto stepping = lane::Not(lane::Or(done, converged));
        const auto steep = lane::And(stepping, lane::Not(lane::Gt(slope, lane::Set(d, 0.5))));
        Turned(d, sin_e, cos_e, lane::Sub(next, eo1), next, steep, sin_next, cos_next);
    }
    const auto keep = done;
    done = lane::Or(done, converged);
    lane::StoreU(lane::IfThenElse(keep, eo1, lane::IfThenElse(converged, eo1_converged, next)), d, s.eo1.data() + i);
    lane::StoreU(lane::IfThenElse(keep, sin_e, lane::IfThenElse(converged, sin_converged, sin_next)), d,
                 s.sin_eo1.data() + i);
    lane::StoreU(lane::IfThenElse(keep, cos_e, lane::IfThenElse(converged, cos_converged, cos_next)), d,
                 s.cos_eo1.data() + i);
    lane::StoreU(lane::IfThenElseZero(done, one), d, s.done.data() + i);
    return !lane::AllTrue(d, done);
}

template <class D>
HWY_INLINE void ShortPeriodLanes(D d, std::size_t i, SGP4ColumnSet& c, const MeanElementArrays& m,
                                 const SGP4Scratch& s) {
    using V = lane::Vec<D>;
    const auto load = [&](const double* column) { return lane::LoadU(d, column + i); };
    const V one = lane::Set(d, 1.0);
    const V am = load(m.am);
    const V nodep = load(m.nodep);
    const V axnl = load(s.axnl.data());
    const V aynl = load(s.aynl.data());
    const V entering = LoadCodes(d, c.error.data() + i);
    const auto entered = lane::Ne(entering, lane::Zero(d));
    // The pair of E from Kepler's solution; a lane whose Newton steps did not end evaluates it.
    V sineo1 = load(s.sin_eo1.data()), coseo1 = load(s.cos_eo1.data());
    const auto open = lane::Eq(load(s.done.data()), lane::Zero(d));
    if (!lane::AllFalse(d, open)) {
        V sin_fresh, cos_fresh;
        SinCos(d, load(s.eo1.data()), sin_fresh, cos_fresh);
        sineo1 = lane::IfThenElse(open, sin_fresh, sineo1);
        coseo1 = lane::IfThenElse(open, cos_fresh, coseo1);
    }

    // ---- short-period periodics, orientation and the TEME state ----
    const V radius = load(c.radiusearthkm.data());
    const V vkmpersec = load(s.vkmpersec.data());
    const V nm = load(m.nm);
    const V sinip = load(m.sinip);
    const V cosip = load(m.cosip);
    const V ecose = lane::Add(lane::Mul(axnl, coseo1), lane::Mul(aynl, sineo1));
    const V esine = lane::Sub(lane::Mul(axnl, sineo1), lane::Mul(aynl, coseo1));
    const V el2 = lane::Add(lane::Mul(axnl, axnl), lane::Mul(aynl, aynl));
    const V pl = lane::Mul(am, lane::Sub(one, el2));
    const V rl = lane::Mul(am, lane::Sub(one, ecose));
    // One division by rl serves its three quotients (a division costs a dozen multiplications).
    const V inv_rl = lane::Div(one, rl);
    const V rdotl = lane::Mul(lane::Mul(load(m.sqrt_am), esine), inv_rl);
    const V rvdotl = lane::Mul(lane::Sqrt(pl), inv_rl);
    const V betal = lane::Sqrt(lane::Sub(one, el2));
    const V temp = lane::Div(esine, lane::Add(one, betal));
    const V am_over_rl = lane::Mul(am, inv_rl);
    const V sinu = lane::Mul(am_over_rl, lane::Sub(lane::Sub(sineo1, aynl), lane::Mul(axnl, temp)));
    const V cosu = lane::Mul(am_over_rl, lane::Add(lane::Sub(coseo1, axnl), lane::Mul(aynl, temp)));
    const V sin2u = lane::Mul(lane::Add(cosu, cosu), sinu);
    const V cos2u = lane::Sub(one, lane::Mul(lane::Mul(lane::Set(d, 2.0), sinu), sinu));
    const V inv_pl = lane::Div(one, pl);
    const V temp1 = lane::Mul(lane::Mul(lane::Set(d, 0.5), load(c.j2.data())), inv_pl);
    const V temp2 = lane::Mul(temp1, inv_pl);

    const V con41 = load(c.con41.data());
    const V x1mth2 = load(c.x1mth2.data());
    const V one_half = lane::Set(d, 1.5);
    const V mrt =
        lane::Add(lane::Mul(rl, lane::Sub(one, lane::Mul(lane::Mul(lane::Mul(one_half, temp2), betal), con41))),
                  lane::Mul(lane::Mul(lane::Mul(lane::Set(d, 0.5), temp1), x1mth2), cos2u));
    const V dsu = lane::Mul(lane::Mul(lane::Mul(lane::Set(d, -0.25), temp2), load(c.x7thm1.data())), sin2u);
    const V xnode = lane::Add(nodep, lane::Mul(lane::Mul(lane::Mul(one_half, temp2), cosip), sin2u));
    const V xinc =
        lane::Add(load(m.xincp), lane::Mul(lane::Mul(lane::Mul(lane::Mul(one_half, temp2), cosip), sinip), cos2u));
    const V rate = lane::Mul(lane::Mul(nm, temp1), load(s.inverse_xke.data()));  // nm · temp1 / xke
    const V mvt = lane::Sub(rdotl, lane::Mul(lane::Mul(rate, x1mth2), sin2u));
    const V rvdot = lane::Add(rvdotl, lane::Mul(rate, lane::Add(lane::Mul(x1mth2, cos2u), lane::Mul(one_half, con41))));

    // The argument of latitude before its short-period term is the direction (cosu, sinu):
    // normalised and turned by that term (by its series where it is small, as it is but near
    // decay, else by its evaluated pair). The inclination's pair is the long-period
    // inclination's turned by its short-period term.
    const V inv = lane::Div(one, lane::Sqrt(lane::Add(lane::Mul(sinu, sinu), lane::Mul(cosu, cosu))));
    const V su0_sin = lane::Mul(sinu, inv);
    const V su0_cos = lane::Mul(cosu, inv);
    V sinsu, cossu;
    Turn(d, su0_sin, su0_cos, dsu, sinsu, cossu);
    if (const auto large = lane::Not(lane::Le(lane::Abs(dsu), lane::Set(d, kSmallAngle))); !lane::AllFalse(d, large)) {
        V sin_dsu, cos_dsu;
        SinCos(d, dsu, sin_dsu, cos_dsu);
        sinsu = lane::IfThenElse(large, lane::Add(lane::Mul(su0_sin, cos_dsu), lane::Mul(su0_cos, sin_dsu)), sinsu);
        cossu = lane::IfThenElse(large, lane::Sub(lane::Mul(su0_cos, cos_dsu), lane::Mul(su0_sin, sin_dsu)), cossu);
    }
    V sin_node, cos_node, sin_inc, cos_inc;
    SinCos(d, xnode, sin_node, cos_node);
    const V xincp = load(m.xincp);
    Turned(d, sinip, cosip, lane::Sub(xinc, xincp), xinc, lane::FirstN(d, 0), sin_inc, cos_inc);
    const V xmx = lane::Mul(lane::Neg(sin_node), cos_inc);
    const V xmy = lane::Mul(cos_node, cos_inc);
    const V ux = lane::Add(lane::Mul(xmx, sinsu), lane::Mul(cos_node, cossu));
    const V uy = lane::Add(lane::Mul(xmy, sinsu), lane::Mul(sin_node, cossu));
    const V uz = lane::Mul(sin_inc, sinsu);
    const V vx = lane::Sub(lane::Mul(xmx, cossu), lane::Mul(cos_node, sinsu));
    const V vy = lane::Sub(lane::Mul(xmy, cossu), lane::Mul(sin_node, sinsu));
    const V vz = lane::Mul(sin_inc, cossu);

    const V rx = lane::Mul(lane::Mul(mrt, ux), radius);
    const V ry = lane::Mul(lane::Mul(mrt, uy), radius);
    const V rz = lane::Mul(lane::Mul(mrt, uz), radius);
    const V ox = lane::Mul(lane::Add(lane::Mul(mvt, ux), lane::Mul(rvdot, vx)), vkmpersec);
    const V oy = lane::Mul(lane::Add(lane::Mul(mvt, uy), lane::Mul(rvdot, vy)), vkmpersec);
    const V oz = lane::Mul(lane::Add(lane::Mul(mvt, uz), lane::Mul(rvdot, vz)), vkmpersec);

    // Codes: one set before keeps its NaN outputs; a negative semi-latus rectum is 4; below one
    // Earth radius the state lies under the surface and the epoch fails (6, as the single-set
    // propagator refuses it); any non-finite component, not only x, is 7. The probe is 0 when all
    // six are finite, NaN otherwise (an infinity times 0, or NaN, is NaN).
    const V probe =
        lane::Mul(lane::Add(lane::Add(lane::Add(lane::Add(lane::Add(rx, ry), rz), ox), oy), oz), lane::Zero(d));
    const auto is4 = lane::Lt(pl, lane::Zero(d));
    const auto is7 = lane::Not(lane::Eq(probe, lane::Zero(d)));
    const auto is6 = lane::Not(lane::Ge(mrt, one));
    const V code = lane::IfThenElse(
        is4, lane::Set(d, 4.0), lane::IfThenElse(is7, lane::Set(d, 7.0), lane::IfThenElseZero(is6, lane::Set(d, 6.0))));
    StoreCodes(d, lane::IfThenElse(entered, entering, code), c.error.data() + i);
    // Blank outputs: every one of a member that entered with a code, x also for codes 4 and 7.
    const V nan = lane::Set(d, std::numeric_limits<double>::quiet_NaN());
    const auto blank_x = lane::Or(entered, lane::Or(is4, is7));
    lane::StoreU(lane::IfThenElse(blank_x, nan, rx), d, c.rx.data() + i);
    lane::StoreU(lane::IfThenElse(entered, nan, ry), d, c.ry.data() + i);
    lane::StoreU(lane::IfThenElse(entered, nan, rz), d, c.rz.data() + i);
    lane::StoreU(lane::IfThenElse(entered, nan, ox), d, c.vx.data() + i);
    lane::StoreU(lane::IfThenElse(entered, nan, oy), d, c.vy.data() + i);
    lane::StoreU(lane::IfThenElse(entered, nan, oz), d, c.vz.data() + i);
}

// Three passes over the members, so that the vectors' Newton steps, each a chain of dependent
// operations, overlap in the processor instead of running one vector after the other: the
// long-period periodics; Newton steps on every vector with a lane still open, at most ten passes;
// the short-period periodics and the outputs. The first and the last pass go by twins of vectors
// (vector_math.hpp); the Newton passes already overlap their vectors, and a twin would step until
// both of its halves had stopped (measured no faster).
void ShortPeriodStep(SGP4ColumnSet& c, const MeanElementArrays& m, SGP4Scratch& s) {
    const std::size_t n = c.count;
    ForEachLanes<true>(n, [&](auto d, std::size_t i) { LongPeriodLanes(d, i, c, m, s); });
    for (int k = 0; k < 10; ++k) {
        bool open = false;
        ForEachLanes(n, [&](auto d, std::size_t i) { open = KeplerStepLanes(d, i, s, k == 9) || open; });
        if (!open) break;
    }
    ForEachLanes<true>(n, [&](auto d, std::size_t i) { ShortPeriodLanes(d, i, c, m, s); });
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
