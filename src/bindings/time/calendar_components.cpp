// CalendarComponents: a Gregorian date and time of day in integer fields.
#include <cstdio>
#include <optional>
#include <string>

#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {

using time::CalendarComponents;

CalendarComponents make(std::int32_t year, std::int32_t month, std::int32_t day, std::optional<std::int64_t> hour,
                        std::optional<std::int64_t> minute, std::optional<std::int64_t> second,
                        std::optional<std::int64_t> nanosecond) {
    return CalendarComponents{year, month, day, hour.value_or(0), minute.value_or(0), second.value_or(0),
                              nanosecond.value_or(0)};
}

std::string repr(const CalendarComponents& c) {
    char text[160];
    std::snprintf(text, sizeof text, "CalendarComponents(%04d-%02d-%02dT%02lld:%02lld:%02lld.%09lld)", c.year, c.month,
                  c.day, static_cast<long long>(c.hour), static_cast<long long>(c.minute),
                  static_cast<long long>(c.second), static_cast<long long>(c.nanosecond));
    return text;
}

using B = Bind<CalendarComponents>;
const ClassItem kItems[] = {
    B::constructor<&make, "(year, month, day, hour=0, minute=0, second=0, nanosecond=0)">(),
    B::getter<&CalendarComponents::year>("year", "Gregorian calendar year."),
    B::getter<&CalendarComponents::month>("month", "Month of the year [1..=12]."),
    B::getter<&CalendarComponents::day>("day", "Day of the month [1..=31]."),
    B::getter<&CalendarComponents::hour>("hour", "Hour of the day [0..=23]."),
    B::getter<&CalendarComponents::minute>("minute", "Minute of the hour [0..=59]."),
    B::getter<&CalendarComponents::second>("second",
                                           "Second of the minute [0..=60]; 60 during a positive leap second."),
    B::getter<&CalendarComponents::nanosecond>("nanosecond",
                                               "Nanosecond offset within the second [ns; 0..=999_999_999]."),
    B::repr<&repr>(),
};

}  // namespace

const ClassTypeSpec& ClassInfo<time::CalendarComponents>::spec() {
    static const ClassTypeSpec spec = Bind<time::CalendarComponents>::spec(
        "A Gregorian date and time of day in integer components, the argument of "
        "ModifiedJulianDate.from_calendar_components and the result of "
        "ModifiedJulianDate.to_calendar_components. Integer fields keep nanosecond precision; the values are "
        "stored as given, without range checks.\n\n"
        "Attributes:\n"
        "    year (int): Gregorian calendar year.\n"
        "    month (int): month of the year [1..=12].\n"
        "    day (int): day of the month [1..=31].\n"
        "    hour (int): hour of the day [0..=23].\n"
        "    minute (int): minute of the hour [0..=59].\n"
        "    second (int): second of the minute [0..=60].\n"
        "    nanosecond (int): nanosecond offset within the second [ns; 0..=999_999_999].",
        kItems);
    return spec;
}

}  // namespace velunor::bindings
