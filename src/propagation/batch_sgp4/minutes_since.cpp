// The minutes since each member's element-set epoch at one grid epoch, a vector of members at a
// time: the nanoseconds between the two (a difference of whole integers, exact) converted to a
// double and divided by 1e9 and then by 60, the operations and the order of the single-set
// propagator's count, so every lane gets its bits. The caller takes this path only where every
// difference lies within 2^53 ns, where the conversion is exact.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "propagation/batch_sgp4/minutes_since.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <cstddef>
#include <cstdint>

#include <hwy/highway.h>

#include "propagation/batch_sgp4/cpu_job.hpp"
#include "propagation/batch_sgp4/vector_math.hpp"

HWY_BEFORE_NAMESPACE();
namespace velunor::propagation::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
using batch_math::HWY_NAMESPACE::ForEachLanes;

template <class D>
HWY_INLINE void MinutesLanes(D d, std::int64_t at, const std::int64_t* since, double* out, double* copy) {
    const hn::RebindToSigned<D> di;
    const auto nanoseconds = hn::Sub(hn::Set(di, at), hn::LoadU(di, since));
    const auto minutes = hn::Div(hn::Div(hn::ConvertTo(d, nanoseconds), hn::Set(d, 1e9)), hn::Set(d, 60.0));
    hn::StoreU(minutes, d, out);
    hn::StoreU(minutes, d, copy);
}

void MinutesSince(std::int64_t at, const std::int64_t* since, std::size_t n, double* out, double* copy) {
    ForEachLanes(n, [&](auto d, std::size_t i) { MinutesLanes(d, at, since + i, out + i, copy + i); });
}

}  // namespace velunor::propagation::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace velunor::propagation {

HWY_EXPORT(MinutesSince);

void minutes_since(std::int64_t at, std::span<const std::int64_t> since, double* out, double* copy) {
    HWY_DYNAMIC_DISPATCH(MinutesSince)(at, since.data(), since.size(), out, copy);
}

}  // namespace velunor::propagation
#endif  // HWY_ONCE
