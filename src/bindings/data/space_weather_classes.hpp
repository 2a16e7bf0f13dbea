// The space-weather classes of `velunor.data`.
#pragma once

#include "bindings/class_info.hpp"
#include "bindings/data/data_classes.hpp"
#include "eop/space_weather.hpp"

// Ties the space-weather record and its handle to their Python names, SpaceWeatherTable appearing
// as plain SpaceWeather.
VELUNOR_CLASS_INFO(velunor::eop::SpaceWeatherFields, "SpaceWeatherFields");
VELUNOR_CLASS_INFO(velunor::bindings::data_handles::SpaceWeatherTable, "SpaceWeather");
