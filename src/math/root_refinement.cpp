#include "math/root_refinement.hpp"

#include <cstdint>
#include <limits>

#include "time/time_conversions.hpp"

namespace velunor::math {

double seconds_between(const time::ModifiedJulianDate& later,
                       const time::ModifiedJulianDate& earlier) {
    const time::TimeSpan span = later - earlier;
    // The difference of the two saturation epochs is about 2M days, whose seconds overflow
    // 64 bits; saturate instead of wrapping.
    std::int64_t day_seconds = 0;
    if (__builtin_mul_overflow(span.days, std::int64_t{86400}, &day_seconds)) {
        day_seconds = span.days < 0 ? std::numeric_limits<std::int64_t>::min()
                                    : std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<double>(span.nanoseconds) * 1e-9 + static_cast<double>(day_seconds);
}

time::ModifiedJulianDate midpoint(const time::ModifiedJulianDate& a,
                                  const time::ModifiedJulianDate& b) {
    return time::add_span(a, time::TimeSpan::from_seconds(seconds_between(b, a) * 0.5));
}

}  // namespace velunor::math
