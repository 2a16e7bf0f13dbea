// Lane-wide forms of the functions the batch SGP4 stages need inside their member loops, written
// with Highway so that each stage is compiled once per vector unit (AVX-512, AVX2, SSE4, SSSE3 and
// a scalar or emulated one) and the widest one the processor has is picked at run time: the
// reduction of an angle into [0, 2π), the sine-cosine pair, and the pair of an angle turned by a
// small one from a known pair (as the single-set propagator turns them). Each is written once
// for a vector of the target and for a twin of two such vectors (Twin below), through the lane
// operations of `lane`.
//
// The stages use only correctly rounded lane operations (add, subtract, multiply, divide, square
// root, rounding to whole numbers, selects) and no fused multiply-add, so every target gives the
// same bits, and a lane's result does not depend on its neighbours or on the vector width.
//
// SinCos reduces by a multiple of π/2 in three parts (Cody and Waite; the split constants of
// fdlibm) and evaluates fdlibm's minimax polynomials of sine and cosine on [−π/4, π/4]: within an
// ulp or two of the correctly rounded values for |x| below 2^30 rad, far beyond the angles of any
// propagation, and one reduction serves both functions. A non-finite argument gives NaN for both.
//
// Included by the stage sources once per target (hwy/foreach_target.h), hence the toggle guard in
// place of #pragma once.
#if defined(VELUNOR_BATCH_SGP4_VECTOR_MATH_HPP_) == defined(HWY_TARGET_TOGGLE)
#ifdef VELUNOR_BATCH_SGP4_VECTOR_MATH_HPP_
#undef VELUNOR_BATCH_SGP4_VECTOR_MATH_HPP_
#else
#define VELUNOR_BATCH_SGP4_VECTOR_MATH_HPP_
#endif

#include <cstddef>
#include <cstdint>

#include <hwy/highway.h>

#include "propagation/sgp4/sgp4_constants.hpp"

HWY_BEFORE_NAMESPACE();
namespace velunor::propagation::batch_math::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// Twin<D>: the lanes of two vectors of D as one. Every operation on a twin does its two halves,
// one after the other, so a stage written once for D and for Twin<D> gives the processor two
// independent chains of dependent operations side by side in its instruction stream, where a
// single vector's chain (a stage is a few hundred operations, the reorder window not much more)
// would leave the units waiting on each operation's latency. Lane by lane the operations are the
// same, so are the bits.
template <class D>
struct Twin {
    D half;
};
template <class V>
struct TwinVec {
    V lo, hi;
};
template <class M>
struct TwinMask {
    M lo, hi;
};

// The lane operations of the stages under one name for D and Twin<D>: Highway's own for a vector,
// the halves' for a twin.
namespace lane {

using hn::Abs;
using hn::Add;
using hn::AllFalse;
using hn::AllTrue;
using hn::And;
using hn::Div;
using hn::Eq;
using hn::FirstN;
using hn::Floor;
using hn::Ge;
using hn::Gt;
using hn::IfThenElse;
using hn::IfThenElseZero;
using hn::Lanes;
using hn::Le;
using hn::LoadU;
using hn::Lt;
using hn::Mul;
using hn::Ne;
using hn::Neg;
using hn::Not;
using hn::Or;
using hn::Round;
using hn::Set;
using hn::Sqrt;
using hn::StoreU;
using hn::Sub;
using hn::Zero;

template <class D>
struct Types {
    using Vec = hn::Vec<D>;
    using Mask = hn::Mask<D>;
};
template <class D>
struct Types<Twin<D>> {
    using Vec = TwinVec<hn::Vec<D>>;
    using Mask = TwinMask<hn::Mask<D>>;
};
template <class D>
using Vec = typename Types<D>::Vec;
template <class D>
using Mask = typename Types<D>::Mask;

template <class D>
HWY_INLINE std::size_t Lanes(Twin<D> d) {
    return 2 * hn::Lanes(d.half);
}
template <class D>
HWY_INLINE Vec<Twin<D>> Set(Twin<D> d, double value) {
    return {hn::Set(d.half, value), hn::Set(d.half, value)};
}
template <class D>
HWY_INLINE Vec<Twin<D>> Zero(Twin<D> d) {
    return {hn::Zero(d.half), hn::Zero(d.half)};
}
template <class D>
HWY_INLINE Mask<Twin<D>> FirstN(Twin<D> d, std::size_t n) {
    const std::size_t lanes = hn::Lanes(d.half);
    return {hn::FirstN(d.half, n), hn::FirstN(d.half, n > lanes ? n - lanes : 0)};
}
template <class D>
HWY_INLINE Vec<Twin<D>> LoadU(Twin<D> d, const double* p) {
    return {hn::LoadU(d.half, p), hn::LoadU(d.half, p + hn::Lanes(d.half))};
}
template <class D>
HWY_INLINE void StoreU(Vec<Twin<D>> v, Twin<D> d, double* p) {
    hn::StoreU(v.lo, d.half, p);
    hn::StoreU(v.hi, d.half, p + hn::Lanes(d.half));
}
template <class D>
HWY_INLINE bool AllTrue(Twin<D> d, Mask<Twin<D>> m) {
    return hn::AllTrue(d.half, m.lo) && hn::AllTrue(d.half, m.hi);
}
template <class D>
HWY_INLINE bool AllFalse(Twin<D> d, Mask<Twin<D>> m) {
    return hn::AllFalse(d.half, m.lo) && hn::AllFalse(d.half, m.hi);
}

#define VELUNOR_TWIN_UNARY(name, In, Out)        \
    template <class V>                           \
    HWY_INLINE Out<V> name(In<V> a) {            \
        return {hn::name(a.lo), hn::name(a.hi)}; \
    }
#define VELUNOR_TWIN_BINARY(name, In, Out)                                                      \
    template <class V>                                                                          \
    HWY_INLINE auto name(In<V> a, In<V> b) {                                                    \
        return Out<decltype(hn::name(a.lo, b.lo))>{hn::name(a.lo, b.lo), hn::name(a.hi, b.hi)}; \
    }
VELUNOR_TWIN_UNARY(Abs, TwinVec, TwinVec)
VELUNOR_TWIN_UNARY(Neg, TwinVec, TwinVec)
VELUNOR_TWIN_UNARY(Sqrt, TwinVec, TwinVec)
VELUNOR_TWIN_UNARY(Floor, TwinVec, TwinVec)
VELUNOR_TWIN_UNARY(Round, TwinVec, TwinVec)
VELUNOR_TWIN_UNARY(Not, TwinMask, TwinMask)
VELUNOR_TWIN_BINARY(Add, TwinVec, TwinVec)
VELUNOR_TWIN_BINARY(Sub, TwinVec, TwinVec)
VELUNOR_TWIN_BINARY(Mul, TwinVec, TwinVec)
VELUNOR_TWIN_BINARY(Div, TwinVec, TwinVec)
VELUNOR_TWIN_BINARY(Eq, TwinVec, TwinMask)
VELUNOR_TWIN_BINARY(Ne, TwinVec, TwinMask)
VELUNOR_TWIN_BINARY(Lt, TwinVec, TwinMask)
VELUNOR_TWIN_BINARY(Le, TwinVec, TwinMask)
VELUNOR_TWIN_BINARY(Gt, TwinVec, TwinMask)
VELUNOR_TWIN_BINARY(Ge, TwinVec, TwinMask)
VELUNOR_TWIN_BINARY(And, TwinMask, TwinMask)
VELUNOR_TWIN_BINARY(Or, TwinMask, TwinMask)
#undef VELUNOR_TWIN_UNARY
#undef VELUNOR_TWIN_BINARY

template <class M, class V>
HWY_INLINE TwinVec<V> IfThenElse(TwinMask<M> m, TwinVec<V> yes, TwinVec<V> no) {
    return {hn::IfThenElse(m.lo, yes.lo, no.lo), hn::IfThenElse(m.hi, yes.hi, no.hi)};
}
template <class M, class V>
HWY_INLINE TwinVec<V> IfThenElseZero(TwinMask<M> m, TwinVec<V> yes) {
    return {hn::IfThenElseZero(m.lo, yes.lo), hn::IfThenElseZero(m.hi, yes.hi)};
}

}  // namespace lane

// body(d, i) over the members [0, n): full vectors of the target's widest double lanes from i = 0
// (twins of them where kTwins), then the remaining members one lane at a time, so that no access
// passes the columns' end. Every lane computes the same IEEE operations whatever the width, so the
// tail gives the bits a full vector would.
template <bool kTwins = false, class Body>
HWY_INLINE void ForEachLanes(std::size_t n, const Body& body) {
    const hn::ScalableTag<double> d;
    const std::size_t lanes = hn::Lanes(d);
    std::size_t i = 0;
    if constexpr (kTwins) {
        for (; i + 2 * lanes <= n; i += 2 * lanes) body(Twin<hn::ScalableTag<double>>{d}, i);
    }
    for (; i + lanes <= n; i += lanes) body(d, i);
    const hn::CappedTag<double, 1> d1;
    for (; i < n; ++i) body(d1, i);
}

// The SGP4 error codes of lanes [i, i + lanes) as doubles, and back.
template <class D>
HWY_INLINE hn::Vec<D> LoadCodes(D d, const std::int32_t* codes) {
    return hn::PromoteTo(d, hn::LoadU(hn::Rebind<std::int32_t, D>(), codes));
}
template <class D>
HWY_INLINE void StoreCodes(D /*d*/, hn::Vec<D> codes, std::int32_t* out) {
    const hn::Rebind<std::int32_t, D> di;
    hn::StoreU(hn::DemoteTo(di, codes), di, out);
}
template <class D>
HWY_INLINE lane::Vec<Twin<D>> LoadCodes(Twin<D> d, const std::int32_t* codes) {
    return {LoadCodes(d.half, codes), LoadCodes(d.half, codes + hn::Lanes(d.half))};
}
template <class D>
HWY_INLINE void StoreCodes(Twin<D> d, lane::Vec<Twin<D>> codes, std::int32_t* out) {
    StoreCodes(d.half, codes.lo, out);
    StoreCodes(d.half, codes.hi, out + hn::Lanes(d.half));
}

// x − 2π·floor(x / 2π), in [0, 2π) up to the rounding of the last subtraction.
template <class D, class V = lane::Vec<D>>
HWY_INLINE V ReduceAngle(D d, V x) {
    const V turns = lane::Floor(lane::Mul(x, lane::Set(d, 1.0 / sgp4_constants::kTwoPi)));
    return lane::Sub(x, lane::Mul(lane::Set(d, sgp4_constants::kTwoPi), turns));
}

template <class D, class V = lane::Vec<D>>
HWY_INLINE void SinCos(D d, V x, V& sin_out, V& cos_out) {
    constexpr double kTwoOverPi = 6.36619772367581382433e-01;
    // π/2 = kPio2a + kPio2b + kPio2c, the first two with 33 significant bits so that their
    // products with a quadrant count below 2^20 are exact.
    constexpr double kPio2a = 1.57079632673412561417e+00;
    constexpr double kPio2b = 6.07710050630396597660e-11;
    constexpr double kPio2c = 2.02226624879595063154e-21;
    const V n = lane::Round(lane::Mul(x, lane::Set(d, kTwoOverPi)));  // nearest, ties to even
    const V r =
        lane::Sub(lane::Sub(lane::Sub(x, lane::Mul(n, lane::Set(d, kPio2a))), lane::Mul(n, lane::Set(d, kPio2b))),
                  lane::Mul(n, lane::Set(d, kPio2c)));
    const V z = lane::Mul(r, r);
    // Horner steps c + z·p, innermost first, as plain multiply and add.
    const auto step = [&](double c, V p) { return lane::Add(lane::Set(d, c), lane::Mul(z, p)); };
    const V sin_poly =
        step(-1.66666666666666324348e-01,
             step(8.33333333332248946124e-03,
                  step(-1.98412698298579493134e-04,
                       step(2.75573137070700676789e-06,
                            step(-2.50507602534068634195e-08, lane::Set(d, 1.58969099521155010221e-10))))));
    const V s = lane::Add(r, lane::Mul(lane::Mul(r, z), sin_poly));
    const V cos_poly =
        step(4.16666666666666019037e-02,
             step(-1.38888888888741095749e-03,
                  step(2.48015872894767294178e-05,
                       step(-2.75573143513906633035e-07,
                            step(2.08757232129817482790e-09, lane::Set(d, -1.13596475577881948265e-11))))));
    const V c =
        lane::Add(lane::Sub(lane::Set(d, 1.0), lane::Mul(lane::Set(d, 0.5), z)), lane::Mul(lane::Mul(z, z), cos_poly));
    // The quadrant n mod 4, as a double (n is a whole number): the odd quadrants swap the two
    // polynomials, quadrants 2 and 3 negate the sine, 1 and 2 the cosine.
    const V q = lane::Sub(n, lane::Mul(lane::Set(d, 4.0), lane::Floor(lane::Mul(n, lane::Set(d, 0.25)))));
    const V q_less_2 = lane::Sub(q, lane::Set(d, 2.0));
    const auto odd = lane::Eq(lane::Mul(q_less_2, q_less_2), lane::Set(d, 1.0));
    const auto sin_negative = lane::Ge(q, lane::Set(d, 2.0));
    const auto cos_negative = lane::Lt(lane::Abs(lane::Sub(q, lane::Set(d, 1.5))), lane::Set(d, 1.0));
    const V sin_abs = lane::IfThenElse(odd, c, s);
    const V cos_abs = lane::IfThenElse(odd, s, c);
    sin_out = lane::IfThenElse(sin_negative, lane::Neg(sin_abs), sin_abs);
    cos_out = lane::IfThenElse(cos_negative, lane::Neg(cos_abs), cos_abs);
}

// Angles up to this size are turned by their Taylor series instead of evaluated afresh.
inline constexpr double kSmallAngle = 0.125;

// sin x and cos x − 1 for |x| ≤ kSmallAngle by their Taylor series, through x¹¹ and x¹² (the next
// terms stay below 1e-21 up to 1/8 rad); cos x − 1 directly, so that adding it to a known pair
// keeps that pair's digits.
template <class D, class V = lane::Vec<D>>
HWY_INLINE void SmallAngle(D d, V x, V& sin_out, V& cos_minus_one_out) {
    // The polynomials in x² by Estrin's scheme (pairs of terms, then pairs of pairs), so that the
    // chain of dependent steps is half as long as Horner's: Kepler's steps are such chains.
    const V x2 = lane::Mul(x, x);
    const V x4 = lane::Mul(x2, x2);
    const V x8 = lane::Mul(x4, x4);
    const auto c = [&](double value) { return lane::Set(d, value); };
    const auto pair = [&](double a, double b) { return lane::Add(c(a), lane::Mul(x2, c(b))); };
    // -1/3! + x²/5! - x⁴/7! + x⁶/9! - x⁸/11!
    const V sin_poly =
        lane::Add(lane::Add(pair(-1.0 / 6.0, 1.0 / 120.0), lane::Mul(x4, pair(-1.0 / 5040.0, 1.0 / 362880.0))),
                  lane::Mul(x8, c(-1.0 / 39916800.0)));
    sin_out = lane::Add(x, lane::Mul(lane::Mul(x, x2), sin_poly));
    // -1/2! + x²/4! - x⁴/6! + x⁶/8! - x⁸/10! + x¹⁰/12!
    const V cos_poly = lane::Add(lane::Add(pair(-0.5, 1.0 / 24.0), lane::Mul(x4, pair(-1.0 / 720.0, 1.0 / 40320.0))),
                                 lane::Mul(x8, pair(-1.0 / 3628800.0, 1.0 / 479001600.0)));
    cos_minus_one_out = lane::Mul(x2, cos_poly);
}

// The pair (sin, cos) of base + x from the pair of base, for |x| ≤ kSmallAngle: a rotation by x,
// with no reduction and a third of the work of an evaluation.
template <class D, class V = lane::Vec<D>>
HWY_INLINE void Turn(D d, V sin_base, V cos_base, V x, V& sin_out, V& cos_out) {
    V s, cm1;
    SmallAngle(d, x, s, cm1);
    sin_out = lane::Add(sin_base, lane::Add(lane::Mul(sin_base, cm1), lane::Mul(cos_base, s)));
    cos_out = lane::Add(cos_base, lane::Sub(lane::Mul(cos_base, cm1), lane::Mul(sin_base, s)));
}

// The pair of `angle` = base + x: turned where |x| ≤ kSmallAngle and `fresh` is false, evaluated
// afresh in the other lanes (also where x is not a number); the evaluation runs only when a lane
// needs it. Lane by lane the result does not depend on the neighbours.
template <class D, class V = lane::Vec<D>, class M = lane::Mask<D>>
HWY_INLINE void Turned(D d, V sin_base, V cos_base, V x, V angle, M fresh, V& sin_out, V& cos_out) {
    Turn(d, sin_base, cos_base, x, sin_out, cos_out);
    const M evaluate = lane::Or(fresh, lane::Not(lane::Le(lane::Abs(x), lane::Set(d, kSmallAngle))));
    if (lane::AllFalse(d, evaluate)) return;
    V sin_fresh, cos_fresh;
    SinCos(d, angle, sin_fresh, cos_fresh);
    sin_out = lane::IfThenElse(evaluate, sin_fresh, sin_out);
    cos_out = lane::IfThenElse(evaluate, cos_fresh, cos_out);
}

}  // namespace velunor::propagation::batch_math::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // VELUNOR_BATCH_SGP4_VECTOR_MATH_HPP_ toggle
