// ManeuverEvent and ManeuverReport: one maneuver inferred from a velocity discontinuity, with its
// JSON form, and the report of one maneuver search. Neither has setters; every getter hands out
// new objects holding copies.
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/events/events_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace events_maneuver_local {

using events::ManeuverEvent;
using events::ManeuverReport;
using time::ModifiedJulianDate;

// Passes the parser's JsonError through unchanged, so the place where reading stopped is still
// known when the binding turns the error into a ValueError.
Result<ManeuverEvent, core::JsonError> event_from_json(std::string_view payload) {
    return events::maneuver_event_from_json_text(payload);
}

// The writer puts its text into a string it is given, so it starts from an empty one here. The
// text can be read back by event_from_json, which accepts this object form.
std::string event_to_json(const ManeuverEvent& event) {
    std::string out;
    events::write_json(out, event);
    return out;
}

// Constructor behind ManeuverReport(...) in Python. Only the two thresholds are checked; start and
// end are stored as given.
Result<ManeuverReport, std::string> make_report(ModifiedJulianDate start, ModifiedJulianDate end,
                                                double distance_threshold, double velocity_threshold) {
    // The distance gate is checked first, so it decides the message when both thresholds are bad:
    // -1.0 with an infinite velocity threshold gives an error naming distance_threshold. Zero
    // passes, while NaN and infinity do not.
    if (auto ok = check_value<ValueRule::NonNegative>("distance_threshold", distance_threshold); !ok) return Err{std::move(ok).error()};
    // A negative or NaN threshold admits every candidate, as the searches apply it; an infinite
    // one has no meaning.
    if (auto ok = check_value<ValueRule::FiniteOrNaN>("velocity_threshold", velocity_threshold); !ok) return Err{std::move(ok).error()};
    // `maneuvers` is left at its default, an empty vector, so a report made this way has length 0
    // and empty columns.
    ManeuverReport report;
    report.start = start;
    report.end = end;
    report.distance_threshold = distance_threshold;
    report.velocity_threshold = velocity_threshold;
    return report;
}

// One field of every event, in stored order.
template <auto Field>
auto column(const ManeuverReport& report) {
    using V = std::remove_cvref_t<decltype(std::declval<const ManeuverEvent&>().*Field)>;
    // Member access through a const event has the type of a const reference, which a vector cannot
    // store. Stripping the reference and the const gives the plain field type, so the column holds
    // copies.
    std::vector<V> out;
    out.reserve(report.maneuvers.size());
    for (const ManeuverEvent& event : report.maneuvers) out.push_back(event.*Field);
    return out;
}

// x, y, z of every event's delta_v, row-major.
std::vector<double> delta_vs(const ManeuverReport& report) {
    // The flat layout puts component k of event i at index 3 * i + k. Two events with delta_v (1,
    // 2, 3) and (4, 5, 6) give 1, 2, 3, 4, 5, 6, so the second event's y is at 3 * 1 + 1 = 4.
    std::vector<double> out;
    out.reserve(3 * report.maneuvers.size());
    for (const ManeuverEvent& event : report.maneuvers) {
        out.insert(out.end(), event.delta_v.inner.begin(), event.delta_v.inner.end());
    }
    return out;
}

using E = Bind<ManeuverEvent>;
// from_json is a static method, called on the class because no event exists yet, while to_json
// needs an instance. There is no constructor item, so Python code that wants to build an event by
// hand goes through from_json.
const ClassItem kEventItems[] = {
    E::method<&event_to_json, "to_json($self)">(R"doc(Returns the event as compact JSON text.

The object holds the keys "satellite_id", "epoch" and "delta_v", in that order.)doc"),
    E::static_method<&event_from_json, "from_json(payload)">(R"doc(Reads an event from its JSON text.

The object form (keys in any order, other keys skipped) and the three-element array form [satellite_id, epoch, delta_v] are accepted, with surrounding whitespace.

Args:
    payload (str): the JSON text.

Raises:
    ValueError: if the text is not a valid event, with the line and column where reading stopped.)doc"),
};

using R = Bind<ManeuverReport>;
// The three column attributes are computed from `maneuvers` on each read, so code that loops over
// one should read it once and keep it. All of them walk the same vector in the same order, which
// keeps them aligned: with 4 events, satellite_ids and epochs have 4 entries and delta_vs has 12.
const ClassItem kReportItems[] = {
    R::constructor<&make_report, "(start, end, distance_threshold, velocity_threshold)">(),
    R::attribute<&ManeuverReport::start>("start", "Start of the search range."),
    R::attribute<&ManeuverReport::end>("end", "End of the search range."),
    R::attribute<&ManeuverReport::distance_threshold>("distance_threshold", "Candidate-seeding gate [km]."),
    R::attribute<&ManeuverReport::velocity_threshold>("velocity_threshold",
                                                      "Admission threshold on the delta-v magnitude [m/s]; a negative value or NaN admits every candidate."),
    R::attribute<&ManeuverReport::maneuvers>(
        "maneuvers", "The maneuvers found, in the order the search gave them (Constellation.get_maneuver_events: ascending member key, not epoch)."),
    R::attribute<&column<&ManeuverEvent::satellite_id>>("satellite_ids", "satellite_id of each event, in order."),
    R::attribute<&column<&ManeuverEvent::epoch>>("epochs", "epoch of each event, in order."),
    R::attribute<&delta_vs>("delta_vs",
                            "Every delta_v flattened row-major: x, y, z of the first event, then the next [m/s]."),
    R::len<[](const ManeuverReport& r) { return r.maneuvers.size(); }>(),
};

}  // namespace events_maneuver_local
}  // namespace

// The spec is a local static, created on the first call and shared by later ones.
const ClassTypeSpec& ClassInfo<events_maneuver_local::ManeuverEvent>::spec() {
    static const ClassTypeSpec spec = Bind<events_maneuver_local::ManeuverEvent>::spec(
        R"doc(One instantaneous maneuver inferred from a velocity discontinuity.

delta_v is the post-maneuver minus the pre-maneuver velocity at epoch, in the inertial frame of the underlying ephemeris [m/s]. Instances come from the maneuver searches, from ManeuverReport.maneuvers and from from_json.)doc",
        events_maneuver_local::kEventItems);
    return spec;
}

// The item table carries the constructor, so the arguments and errors described in this text must
// stay in step with make_report and its two checks.
const ClassTypeSpec& ClassInfo<events_maneuver_local::ManeuverReport>::spec() {
    static const ClassTypeSpec spec = Bind<events_maneuver_local::ManeuverReport>::spec(
        R"doc(The maneuvers one search found, with its range and its two detection thresholds.

Candidates are seeded by proximity within distance_threshold, and a candidate is admitted when the magnitude of its velocity discontinuity meets or exceeds velocity_threshold. The events are kept in the order the search appended them: Constellation.get_maneuver_events gives at most one event per pair of members under one key, in ascending byte order of the key, so two events need not be in epoch order (sort by the epochs column for a time line). The columns satellite_ids, epochs and delta_vs (three values per event) are index-aligned with maneuvers. A report built from Python holds no events; reports with events come from the searches.

Args:
    start (ModifiedJulianDate): start of the search range.
    end (ModifiedJulianDate): end of the search range.
    distance_threshold (float): candidate-seeding gate [km].
    velocity_threshold (float): admission threshold on the delta-v magnitude [m/s]; a negative value or NaN admits every candidate.

Raises:
    ValueError: if distance_threshold is not finite or below zero, or velocity_threshold is infinite, naming it.)doc",
        events_maneuver_local::kReportItems);
    return spec;
}

}  // namespace velunor::bindings
