// The Python methods of `Satellite` for its element-set constructors, plot data and orbital
// events: entry functions and doc strings that the class's item table names, one line each.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bindings/glue/error_conversion.hpp"
#include "bindings/glue/python.hpp"
#include "bodies/satellite/satellite.hpp"
#include "core/core_error.hpp"
#include "core/reference_frame.hpp"
#include "core/result.hpp"
#include "elements/orbit_plot_data.hpp"
#include "elements/tle/tle.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::bindings::satellite_operations {

using bodies::Satellite;
using time::ModifiedJulianDate;

// from_tamro_elset(payload): a dict (or subclass) read into an element-set record, then the satellite.
[[nodiscard]] Result<Satellite, PythonError> from_tamro_elset(PyObject* payload);
// from_tles(satellite_id, tles, start, end, step, reference_frame=None), the lock released.
[[nodiscard]] Result<Satellite, CoreError> from_tles(std::string satellite_id, std::vector<elements::TLE> tles,
                                                     const ModifiedJulianDate& start, const ModifiedJulianDate& end,
                                                     const time::TimeSpan& step,
                                                     std::optional<core::ReferenceFrame> reference_frame);
// get_plot_data(start, end, step), exclusive borrow, the lock released.
[[nodiscard]] Result<elements::OrbitPlotData, std::string> get_plot_data(Satellite& satellite,
                                                                        const ModifiedJulianDate& start,
                                                                        const ModifiedJulianDate& end,
                                                                        const time::TimeSpan& step);
// The six get_next_..._epoch methods, exclusive borrow, the lock released.
[[nodiscard]] Result<ModifiedJulianDate, CoreError> next_apogee(Satellite& satellite);
[[nodiscard]] Result<ModifiedJulianDate, CoreError> next_perigee(Satellite& satellite);
[[nodiscard]] Result<ModifiedJulianDate, CoreError> next_tangent(Satellite& satellite);
[[nodiscard]] Result<ModifiedJulianDate, CoreError> next_ascending_node(Satellite& satellite);
[[nodiscard]] Result<ModifiedJulianDate, CoreError> next_descending_node(Satellite& satellite);
[[nodiscard]] Result<ModifiedJulianDate, CoreError> next_node(Satellite& satellite);
// The orbit-size getters: period (Satellite::period), apoapsis and periapsis of the element set.
[[nodiscard]] std::optional<double> period(const Satellite& satellite);
[[nodiscard]] std::optional<double> apoapsis(const Satellite& satellite);
[[nodiscard]] std::optional<double> periapsis(const Satellite& satellite);

extern const char* const kFromTamroElsetDoc;
extern const char* const kFromTlesDoc;
extern const char* const kGetPlotDataDoc;
extern const char* const kNextApogeeDoc;
extern const char* const kNextPerigeeDoc;
extern const char* const kNextTangentDoc;
extern const char* const kNextAscendingNodeDoc;
extern const char* const kNextDescendingNodeDoc;
extern const char* const kNextNodeDoc;
extern const char* const kPeriodDoc;
extern const char* const kApoapsisDoc;
extern const char* const kPeriapsisDoc;

}  // namespace velunor::bindings::satellite_operations
