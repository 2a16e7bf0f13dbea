/*
 * Does the epoch arithmetic of the bracket search, with midpoint built on seconds_between.
 */
#include "math/root_refinement.hpp"


#include "eop/epoch_numbers.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::math {

double seconds_between(const time::ModifiedJulianDate& later,
                       const time::ModifiedJulianDate& earlier) {
    return time::in_seconds(later - earlier);
}

time::ModifiedJulianDate midpoint(const time::ModifiedJulianDate& a,
                                  const time::ModifiedJulianDate& b) {
    // The arguments swap roles here: for b 10 s after a, the span added is +5 s.
    return time::add_span(a, time::TimeSpan::from_seconds(seconds_between(b, a) * 0.5));
}

}  // namespace velunor::math
