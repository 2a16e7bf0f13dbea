// FieldOfViewCandidate and FieldOfViewReport: the satellites inside a sensor's cone at one epoch.
// Neither has setters; every getter hands out new objects holding copies, and the report's columns
// are gathered from its candidates on each read.
#include <limits>
#include <string>
#include <vector>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/elements/observation_elements_class.hpp"
#include "bindings/enums/reference_frame.hpp"
#include "bindings/events/events_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace events_field_of_view_local {

using elements::CartesianVector;
using elements::TopocentricElements;
using events::FieldOfViewCandidate;
using events::FieldOfViewReport;
using time::ModifiedJulianDate;

// Builds the Python side of a field-of-view scan from plain functions and two item tables. The
// constructors fill a candidate or a report from their arguments, the column functions walk
// report.candidates to produce ids and angles, and the tables bind these functions to Python
// names. The two spec() functions at the end join each table with its docstring. A report made by
// the constructor here starts without candidates, so its columns are empty and its length is 0.
FieldOfViewCandidate make_candidate(std::string satellite_id, TopocentricElements direction) {
    // The braces take the direction first, the reverse of the Python argument order. The id
    // arrives by value and is moved on, which saves a second copy of the string.
    return FieldOfViewCandidate{direction, std::move(satellite_id)};
}

// The half-angle of a cone about the boresight is an angle between two directions.
Result<FieldOfViewReport, std::string> make_report(ModifiedJulianDate epoch, CartesianVector sensor_position,
                                                   TopocentricElements sensor_direction, double fov_angle,
                                                   core::ReferenceFrame reference_frame) {
    // The check comes before the report is built, so a refused angle yields an error string and no
    // report. For example 1.57 passes, while 3.2, just past pi, and NaN are refused.
    if (auto ok = check_value<ValueRule::Pi>("fov_angle", fov_angle); !ok) return Err{std::move(ok).error()};
    FieldOfViewReport report;
    report.epoch = epoch;
    report.sensor_position = sensor_position;
    report.sensor_direction = sensor_direction;
    report.fov_angle = fov_angle;
    report.reference_frame = reference_frame;
    return report;
}

// Copies the ids in stored order with duplicates kept, so entry i belongs to candidates[i]. A
// report without candidates gives an empty list.
std::vector<std::string> satellite_ids(const FieldOfViewReport& report) {
    std::vector<std::string> out;
    out.reserve(report.candidates.size());
    for (const FieldOfViewCandidate& c : report.candidates) out.push_back(c.satellite_id);
    return out;
}

// One angle per candidate, a quiet NaN where the direction carries none, so that the column stays
// index-aligned with the candidates.
template <auto Angle>
std::vector<double> angles(const FieldOfViewReport& report) {
    std::vector<double> out;
    // One reservation is enough, because the loop pushes exactly one value per candidate, absent
    // angles included.
    out.reserve(report.candidates.size());
    for (const FieldOfViewCandidate& c : report.candidates) {
        // Angle is a pointer to member fixed at compile time, so this one line reads
        // right_ascension or declination, whichever the table names. With declinations 0.1, absent
        // and 0.3 the column is 0.1, NaN, 0.3. Skipping the absent one would move 0.3 to index 1,
        // beside the wrong satellite.
        out.push_back((c.direction.*Angle).value_or(std::numeric_limits<double>::quiet_NaN()));
    }
    return out;
}

using C = Bind<FieldOfViewCandidate>;
// make_candidate returns a plain value and not a Result, so it has no way to refuse an argument;
// an empty id is stored like any other.
const ClassItem kCandidateItems[] = {
    C::constructor<&make_candidate, "(satellite_id, direction)">(),
};

using R = Bind<FieldOfViewReport>;
// The names in the constructor string must follow the parameter order of make_report. Plain fields
// are read by small lambdas, columns by the functions above, and len counts the candidates, so
// len(report) equals the length of each column.
const ClassItem kReportItems[] = {
    R::constructor<&make_report, "(epoch, sensor_position, sensor_direction, fov_angle, reference_frame)">(),
    R::attribute<[](const FieldOfViewReport& r) { return r.epoch; }>("epoch", "Epoch of the scan."),
    R::attribute<[](const FieldOfViewReport& r) { return r.sensor_position; }>(
        "sensor_position", "Sensor position in reference_frame [km]."),
    R::attribute<[](const FieldOfViewReport& r) { return r.sensor_direction; }>(
        "sensor_direction", "Sensor pointing direction (topocentric)."),
    R::attribute<[](const FieldOfViewReport& r) { return r.fov_angle; }>(
        "fov_angle", "Field-of-view half-angle [rad; 0..π]."),
    R::attribute<[](const FieldOfViewReport& r) { return r.candidates; }>(
        "candidates", "The satellites inside the cone, in stored order."),
    R::attribute<[](const FieldOfViewReport& r) { return r.reference_frame; }>(
        "reference_frame", "Frame of sensor_position and of the angles."),
    R::attribute<&satellite_ids>("satellite_ids", "satellite_id of each candidate, in order."),
    R::attribute<&angles<&TopocentricElements::right_ascension>>(
        "right_ascensions", "Right ascension of each candidate's direction [rad], NaN where absent."),
    R::attribute<&angles<&TopocentricElements::declination>>(
        "declinations", "Declination of each candidate's direction [rad], NaN where absent."),
    R::len<[](const FieldOfViewReport& r) { return r.candidates.size(); }>(),
};

}  // namespace events_field_of_view_local
}  // namespace

// The specification is a function-local static: the first call builds it, and C++ makes concurrent
// first calls wait for that one build. Later calls return a reference to the same object.
const ClassTypeSpec& ClassInfo<events_field_of_view_local::FieldOfViewCandidate>::spec() {
    static const ClassTypeSpec spec = Bind<events_field_of_view_local::FieldOfViewCandidate>::spec(
        R"doc(One satellite inside a sensor's field of view, with its topocentric direction from the sensor.

A candidate built from Python stands alone; no operation adds it to a report.

Args:
    satellite_id (str): identifier of the candidate satellite.
    direction (TopocentricElements): direction from the sensor to the satellite (copied).)doc",
        events_field_of_view_local::kCandidateItems);
    return spec;
}

// The alignment promised in this docstring rests on satellite_ids and angles pushing one entry per
// candidate. A filter added to one of those loops would break it.
const ClassTypeSpec& ClassInfo<events_field_of_view_local::FieldOfViewReport>::spec() {
    static const ClassTypeSpec spec = Bind<events_field_of_view_local::FieldOfViewReport>::spec(
        R"doc(The satellites inside a sensor's conical field of view at one epoch.

The columns satellite_ids, right_ascensions and declinations are index-aligned with candidates (NaN where a direction carries no angle). A report built from Python holds what it is given and no candidates; reports with candidates come from the field-of-view search.

Args:
    epoch (ModifiedJulianDate): epoch of the scan.
    sensor_position (CartesianVector): sensor position in reference_frame [km].
    sensor_direction (TopocentricElements): sensor pointing direction.
    fov_angle (float): field-of-view half-angle [rad], within [0, pi].
    reference_frame (ReferenceFrame): frame of the position and the angles.

Raises:
    ValueError: if fov_angle is not finite or outside [0, pi], naming it.)doc",
        events_field_of_view_local::kReportItems);
    return spec;
}

}  // namespace velunor::bindings
