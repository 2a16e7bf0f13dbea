/*
 * Measures the seconds between epochs, passing on a failure when their time systems cannot be
 * related, and totals the effect weight achieved.
 */
#include "events/sensor_schedule/scheduling_results.hpp"

#include <limits>

#include "eop/time_conversions.hpp"

namespace velunor::events::sensor_schedule {

std::string EpochSpanFailure::display() const {
    return "ModifiedJulianDate subtraction across time systems requires the EOP / leap-second tables to be loaded "
           "and to cover the epoch; use `difference` to recover from the missing-EOP case, or load the tables "
           "before subtracting mixed-system epochs";
}

Result<double, EpochSpanFailure> span_seconds(const time::ModifiedJulianDate& a, const time::ModifiedJulianDate& b,
                                              const time::ConversionTables& tables) {
    auto span = time::difference(b, a, tables);
    if (!span.ok()) return Err(EpochSpanFailure{});
    std::int64_t day_seconds = 0;
    // On overflow the sign of the days picks the limit to saturate at, as the factor is positive.
    // Otherwise 2 days and 500,000,000 ns give 172,800.5 s.
    if (__builtin_mul_overflow(span->days, std::int64_t{86'400}, &day_seconds)) {
        day_seconds = span->days < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<double>(day_seconds) + static_cast<double>(span->nanoseconds) / 1e9;
}

Result<double, EpochSpanFailure> horizon_seconds(const time::ModifiedJulianDate& start,
                                                 const time::ModifiedJulianDate& end,
                                                 const time::ConversionTables& tables) {
    auto length = span_seconds(start, end, tables);
    if (!length.ok()) return length;
    // NaN fails the comparison and becomes 0, which Utilization tests for before it divides.
    return *length > 0.0 ? *length : 0.0;
}

double achieved_effect_objective(const std::vector<AchievedEffect>& effects) noexcept {
    // Negative zero leaves every addend unchanged, including another -0.0, which a start of 0.0
    // would turn positive. An empty list returns -0.0, which compares equal to 0.0.
    double total = -0.0;
    for (const AchievedEffect& effect : effects) total += effect.achieved_effect_weight();
    return total;
}

}  // namespace velunor::events::sensor_schedule
