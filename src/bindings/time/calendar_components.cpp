// CalendarComponents: a Gregorian date and time of day in integer fields.
#include <cstdio>
#include <optional>
#include <string>

#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace time_calendar_components_local {

using time::CalendarComponents;

// Only the three date fields are required. No field is checked or normalised here, so month 13 is
// stored as 13.
CalendarComponents make(std::int64_t year, std::int32_t month, std::int32_t day, std::optional<std::int64_t> hour,
                        std::optional<std::int64_t> minute, std::optional<std::int64_t> second,
                        std::optional<std::int64_t> nanosecond) {
    // An optional without a value becomes 0, so (2024, 1, 2) gives midnight with nanosecond 0. The
    // values are listed by position and must stay in the field order of CalendarComponents.
    return CalendarComponents{year, month, day, hour.value_or(0), minute.value_or(0), second.value_or(0),
                              nanosecond.value_or(0)};
}

std::string repr(const CalendarComponents& c) {
    // With every number at its widest (20 characters for 64 bits, 11 for 32) the text takes 149
    // bytes with its terminator, so it fits. A longer format needs a new count.
    char text[160];
    // The widths are minimums that pad with zeros: (2024, 1, 2) prints as
    // 2024-01-02T00:00:00.000000000, and a five-digit year prints in full.
    std::snprintf(text, sizeof text, "CalendarComponents(%04lld-%02d-%02dT%02lld:%02lld:%02lld.%09lld)",
                  static_cast<long long>(c.year), c.month, c.day, static_cast<long long>(c.hour),
                  static_cast<long long>(c.minute),
                  static_cast<long long>(c.second), static_cast<long long>(c.nanosecond));
    return text;
}

// The fields' getters come from the record's field list.
using B = Bind<CalendarComponents>;
const ClassItem kItems[] = {
    B::constructor<&make, "(year, month, day, hour=0, minute=0, second=0, nanosecond=0)">(),
    B::repr<&repr>(),
};

}  // namespace time_calendar_components_local
}  // namespace

const ClassTypeSpec& ClassInfo<time::CalendarComponents>::spec() {
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid.
    static const ClassTypeSpec spec = Bind<time::CalendarComponents>::spec(
        R"doc(A Gregorian date and time of day in integer components, the argument of ModifiedJulianDate.from_calendar_components and the result of ModifiedJulianDate.to_calendar_components. Integer fields keep nanosecond precision; the values are stored as given, without range checks.)doc",
        time_calendar_components_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
