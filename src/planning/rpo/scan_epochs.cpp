#include "planning/rpo/scan_epochs.hpp"

#include <cmath>
#include <limits>

#include "eop/time_conversions.hpp"
#include "eop/epoch_numbers.hpp"

namespace velunor::propagation::rpo::windows {

namespace {

using Int128 = __int128;

// j step as whole nanoseconds, the offset every sample is built from.
Int128 offset_nanoseconds(std::uint64_t j, double step) noexcept {
    const time::TimeSpan offset = time::TimeSpan::from_seconds(static_cast<double>(j) * step);
    return static_cast<Int128>(offset.days) * time::kNanosPerDay + offset.nanoseconds;
}

}  // namespace

EpochScan::EpochScan(const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end, double step_seconds)
    : start_(start), end_(end), step_(step_seconds) {
    const time::TimeSpan difference = time::canonical_pair(end, start) ? time::canonical_difference(end, start)
                                                                        : time::subtract(end, start);
    const double span = time::in_seconds(difference);
    if (!(span > 0.0)) return;
    const double quotient = std::ceil(span / step_seconds);
    constexpr double kCountLimit = 18446744073709551616.0;  // 2^64
    std::uint64_t count = 0;
    if (quotient >= kCountLimit) {
        count = std::numeric_limits<std::uint64_t>::max();
    } else if (quotient > 0.0) {
        count = static_cast<std::uint64_t>(quotient);
    }
    // The quotient of rounded seconds can land one off the exact count (120 s is
    // 120.00000000000001 once its nanoseconds are scaled): settle the count on the samples
    // themselves, so that the last regular one falls strictly before the end and less than a
    // step before it, and the list stays strictly ascending.
    if (count > 0 && count < (std::uint64_t{1} << 52)) {
        const Int128 span_ns = static_cast<Int128>(difference.days) * time::kNanosPerDay + difference.nanoseconds;
        // A few settling moves cover the rounding; steps far below a nanosecond, whose samples
        // share nanoseconds anyway, must not turn this into a long walk.
        for (int move = 0; move < 4 && count > 1 && offset_nanoseconds(count - 1, step_seconds) >= span_ns; ++move) {
            --count;
        }
        for (int move = 0; move < 4 && offset_nanoseconds(count, step_seconds) < span_ns; ++move) ++count;
    }
    const std::uint64_t regular = count == 0 ? 0 : count - 1;
    size_ = regular == std::numeric_limits<std::uint64_t>::max() ? regular : regular + 1;
}

time::ModifiedJulianDate EpochScan::operator[](std::uint64_t j) const noexcept {
    if (j + 1 >= size_) return end_;
    const double offset = static_cast<double>(j + 1) * step_;
    return time::add_span(start_, time::TimeSpan::from_seconds(offset));
}

double step_seconds(const time::TimeSpan& step) noexcept { return time::in_seconds(step); }

}  // namespace velunor::propagation::rpo::windows
