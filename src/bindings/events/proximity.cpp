// ProximityEvent and ProximityReport: one span during which two bodies stay within a distance
// threshold, and the report of one proximity scan. Neither has setters; every getter hands out new
// objects holding copies.
#include <string>
#include <type_traits>
#include <vector>

#include "bindings/events/events_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace events_proximity_local {

using events::ProximityEvent;
using events::ProximityReport;
using time::ModifiedJulianDate;

// Constructor behind ProximityReport(...) in Python. The returned string is the error text, which
// names the argument that failed; start and end are stored without a check.
Result<ProximityReport, std::string> make_report(ModifiedJulianDate start, ModifiedJulianDate end,
                                                 double distance_threshold) {
    // The gate must be finite and not negative. Zero is accepted, while -0.5, NaN and infinity
    // return here before a report is made.
    if (auto ok = check_value<ValueRule::NonNegative>("distance_threshold", distance_threshold); !ok) return Err{std::move(ok).error()};
    // `events` keeps its default empty vector, so len() of a report built from Python is 0 and
    // every column is empty.
    ProximityReport report;
    report.start = start;
    report.end = end;
    report.distance_threshold = distance_threshold;
    return report;
}

// One field of every event, in stored order.
template <auto Field>
auto column(const ProximityReport& report) {
    using V = std::remove_cvref_t<decltype(std::declval<const ProximityEvent&>().*Field)>;
    // V is the field type without const or reference, so the vector owns copies and stays valid
    // after the report is gone. The size is known in advance, so reserving it avoids regrowing the
    // vector during the loop.
    std::vector<V> out;
    out.reserve(report.events.size());
    for (const ProximityEvent& event : report.events) out.push_back(event.*Field);
    return out;
}

using R = Bind<ProximityReport>;
// All six columns come from the one column template, instantiated per field, and each read makes a
// new pass over `events`. Index i therefore means the same event in every column: for the third
// event, start_epochs[2], minimum_distances[2] and primary_ids[2] belong together. len() counts
// events, so it also gives the length of each column.
const ClassItem kReportItems[] = {
    R::constructor<&make_report, "(start, end, distance_threshold)">(),
    R::attribute<&ProximityReport::start>("start", "Start of the search range."),
    R::attribute<&ProximityReport::end>("end", "End of the search range."),
    R::attribute<&ProximityReport::distance_threshold>(
        "distance_threshold", "The slant-range gate: a span counts while the range is at or below it [km]."),
    R::attribute<&ProximityReport::events>("events", "The proximity intervals found, ordered by start_epoch."),
    R::attribute<&column<&ProximityEvent::start_epoch>>("start_epochs", "start_epoch of each event, in order."),
    R::attribute<&column<&ProximityEvent::end_epoch>>("end_epochs", "end_epoch of each event, in order."),
    R::attribute<&column<&ProximityEvent::minimum_distance>>("minimum_distances",
                                                             "minimum_distance of each event, in order [km]."),
    R::attribute<&column<&ProximityEvent::maximum_distance>>("maximum_distances",
                                                             "maximum_distance of each event, in order [km]."),
    R::attribute<&column<&ProximityEvent::primary_id>>("primary_ids", "primary_id of each event, in order."),
    R::attribute<&column<&ProximityEvent::secondary_id>>("secondary_ids", "secondary_id of each event, in order."),
    R::len<[](const ProximityReport& r) { return r.events.size(); }>(),
};

}  // namespace events_proximity_local
}  // namespace

// The item list passed here is empty: the event adds no constructor, method or computed attribute
// of its own.
const ClassTypeSpec& ClassInfo<events_proximity_local::ProximityEvent>::spec() {
    static const ClassTypeSpec spec = Bind<events_proximity_local::ProximityEvent>::spec(
        R"doc(A single contiguous interval during which two bodies are within a distance threshold of each other.

The interval runs from start_epoch (ingress) to end_epoch (egress); minimum_distance and maximum_distance are the smallest and largest slant range within it. Instances come from the proximity scans.)doc",
        {});
    return spec;
}

// The spec is created on the first call and reused afterwards. It points Python at make_report
// through the constructor item, so the range stated for distance_threshold in this text has to
// agree with the check made there.
const ClassTypeSpec& ClassInfo<events_proximity_local::ProximityReport>::spec() {
    static const ClassTypeSpec spec = Bind<events_proximity_local::ProximityReport>::spec(
        R"doc(The proximity events one scan found over a search range under one distance threshold.

An event is a contiguous span over which the relative slant range stays at or below the threshold; the events are "ordered by ``start_epoch``". The columns start_epochs, end_epochs, minimum_distances, maximum_distances, primary_ids and secondary_ids are index-aligned with events. A report built from Python holds no events; reports with events come from the scans.

Args:
    start (ModifiedJulianDate): start of the search range.
    end (ModifiedJulianDate): end of the search range.
    distance_threshold (float): the slant-range gate [km], finite and >= 0.

Raises:
    ValueError: if distance_threshold is not finite or below zero.)doc",
        events_proximity_local::kReportItems);
    return spec;
}

}  // namespace velunor::bindings
