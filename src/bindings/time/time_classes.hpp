// The classes of `velunor.time`, for the bindings that take or return them.
#pragma once

#include "bindings/glue/wrapper.hpp"
#include "time/calendar.hpp"
#include "time/modified_julian_date.hpp"

template <>
struct velunor::bindings::ClassInfo<velunor::time::ModifiedJulianDate> {
    static constexpr bool bound = true;
    static constexpr const char* name = "ModifiedJulianDate";
    static constexpr const char* module_text = "velunor.time";
    static constexpr bool is_mutable = true;
    static const ClassTypeSpec& spec();
};

template <>
struct velunor::bindings::ClassInfo<velunor::time::TimeSpan> {
    static constexpr bool bound = true;
    static constexpr const char* name = "TimeSpan";
    static constexpr const char* module_text = "velunor.time";
    static constexpr bool is_mutable = false;
    static const ClassTypeSpec& spec();
};

template <>
struct velunor::bindings::ClassInfo<velunor::time::CalendarComponents> {
    static constexpr bool bound = true;
    static constexpr const char* name = "CalendarComponents";
    static constexpr const char* module_text = "velunor.time";
    static constexpr bool is_mutable = false;
    static const ClassTypeSpec& spec();
};
