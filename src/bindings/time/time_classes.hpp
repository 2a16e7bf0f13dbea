// The classes of `velunor.time`, for the bindings that take or return them.
#pragma once

#include "bindings/class_info.hpp"
#include "eop/calendar.hpp"
#include "time/modified_julian_date.hpp"

VELUNOR_CLASS_INFO(velunor::time::ModifiedJulianDate, "ModifiedJulianDate");
VELUNOR_CLASS_INFO(velunor::time::TimeSpan, "TimeSpan");
VELUNOR_CLASS_INFO(velunor::time::CalendarComponents, "CalendarComponents");
