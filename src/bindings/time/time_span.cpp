// TimeSpan: a signed duration of days and nanoseconds.
#include <cmath>
#include <string>
#include <string_view>

#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"
#include "eop/epoch_numbers.hpp"
#include "time/finite_input.hpp"

namespace velunor::bindings {
namespace {
namespace time_time_span_local {

using time::TimeSpan;

// The constructor keeps the pair as given; spans made from a duration are canonical.
TimeSpan make(std::int64_t days, std::int64_t nanoseconds) { return TimeSpan{days, nanoseconds}; }

// Prints the two stored fields under the constructor's own argument names, so evaluating the text
// rebuilds the same pair. Nothing is carried between the parts: a span made as (1, -500) prints as
// TimeSpan(days=1, nanoseconds=-500).
std::string repr(const TimeSpan& s) {
    return "TimeSpan(days=" + std::to_string(s.days) + ", nanoseconds=" + std::to_string(s.nanoseconds) + ")";
}
// Each part carries its own sign and is not normalised, so the text reads as a sum: (-1, 500)
// gives "-1d 500ns", a span 500 ns short of one full day backwards.
std::string str(const TimeSpan& s) { return std::to_string(s.days) + "d " + std::to_string(s.nanoseconds) + "ns"; }

// A duration in a unit: the argument is checked before the unit factor, so a NaN or an infinity is
// refused naming the argument while a finite value whose product overflows still saturates.
Result<TimeSpan, std::string> from_unit(std::string_view name, double value, double seconds_per_unit) {
    // `name` serves only this error text, so each caller must pass the argument name that its
    // Python signature shows.
    if (!std::isfinite(value)) return Err{time::not_finite_text(name, value)};
    // The factor turns the value into seconds: 1.5 hours becomes 1.5 * 3600 = 5400 s. A finite
    // 1e304 days times 86400 exceeds the largest double and is passed on as infinity.
    return TimeSpan::from_seconds(value * seconds_per_unit);
}

using B = Bind<TimeSpan>;
// The class-method lambdas fix the unit name and the seconds per unit for from_unit. The argument
// name stands in the lambda, the signature and the doc text of an entry, and these must change
// together.
const ClassItem kItems[] = {
    B::constructor<&make, "(days, nanoseconds)">(),
    B::class_method<[](double days) { return from_unit("days", days, 86400.0); }, "from_days($cls, days)">(
        R"doc(Creates a TimeSpan from a duration in days.

Args:
    days (float): the duration [days].

Raises:
    ValueError: for a NaN or infinite days.)doc"),
    B::class_method<[](double hours) { return from_unit("hours", hours, 3600.0); }, "from_hours($cls, hours)">(
        R"doc(Creates a TimeSpan from a duration in hours.

Args:
    hours (float): the duration [h].

Raises:
    ValueError: for a NaN or infinite hours.)doc"),
    B::class_method<[](double minutes) { return from_unit("minutes", minutes, 60.0); },
                    "from_minutes($cls, minutes)">(
        R"doc(Creates a TimeSpan from a duration in minutes.

Args:
    minutes (float): the duration [min].

Raises:
    ValueError: for a NaN or infinite minutes.)doc"),
    B::class_method<[](double seconds) { return from_unit("seconds", seconds, 1.0); }, "from_seconds($cls, seconds)">(
        R"doc(Creates a TimeSpan from a duration in seconds.

The seconds are rounded to the nearest nanosecond, halves away from zero; finite values beyond the span range saturate at its ends.

Args:
    seconds (float): the duration [s].

Raises:
    ValueError: for a NaN or infinite seconds ("seconds must be finite, got NaN").)doc"),
    B::method<&time::in_days, "in_days($self)">("Returns the total duration as days."),
    B::method<&time::in_hours, "in_hours($self)">("Returns the total duration as hours."),
    B::method<&time::in_minutes, "in_minutes($self)">("Returns the total duration as minutes."),
    B::method<&time::in_seconds, "in_seconds($self)">("Returns the total duration as seconds."),
    B::method<&time::in_centuries, "in_centuries($self)">(
        "Returns the total duration in Julian centuries (36 525 days each)."),
    B::repr<&repr>(),
    B::str<&str>(),
};

}  // namespace time_time_span_local
}  // namespace

const ClassTypeSpec& ClassInfo<time::TimeSpan>::spec() {
    // The local static is built on the first call, once even when several threads arrive together.
    // Later calls return the same object, so callers may keep the reference while the program
    // runs.
    static const ClassTypeSpec spec = Bind<time::TimeSpan>::spec(
        R"doc(A signed duration with nanosecond precision.

The value is stored as a days and nanoseconds pair, so that sub-second arithmetic keeps its precision over any length of time.

Args:
    days (int): the whole days, kept as given.
    nanoseconds (int): the nanoseconds, kept as given (not normalised into days).)doc",
        time_time_span_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
