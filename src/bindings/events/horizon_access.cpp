// HorizonAccess and HorizonAccessReport: the windows of a horizon-access search and its report.
// Neither has setters; every getter hands out new objects holding copies, and the report's columns
// are gathered from its windows on each read.
#include <optional>
#include <string>
#include <vector>

#include "bindings/elements/observation_states_class.hpp"
#include "bindings/events/events_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace events_horizon_access_local {

using elements::HorizonState;
using events::HorizonAccess;
using events::HorizonAccessReport;
using time::ModifiedJulianDate;
using time::TimeSpan;

// Turns the outcome of a horizon-access search into two Python classes, a single window and the
// report that collects windows. The two make functions build them from Python arguments, and of
// these make_report is the one that can refuse a value. The report's columns all pass through the
// column template, which applies a small reader to each stored window, so ids, epochs and angles
// share one loop. The spec() functions join the item tables with their docstrings. Nothing here
// sorts windows or compares a start with an end.
HorizonAccess make_access(std::string target_id, std::string observer_id, HorizonState start, HorizonState end,
                          std::optional<std::string> target_name, std::optional<std::string> observer_name) {
    // The braces follow a different order from the parameters: each id is followed by its name,
    // then come the two snapshots. Several arguments share a type, so exchanging the ids or the
    // snapshots would still compile and would silently swap target with observer or ingress with
    // egress.
    return HorizonAccess{std::move(target_id), std::move(target_name), std::move(observer_id),
                         std::move(observer_name), std::move(start), std::move(end)};
}

Result<HorizonAccessReport, std::string> make_report(ModifiedJulianDate start, ModifiedJulianDate end,
                                                     double min_elevation, TimeSpan min_duration) {
    // The gate may be negative: -0.1 rad, slightly below the horizontal, passes, while 1.6 is
    // refused because it exceeds pi/2, about 1.5708. A refused value returns before any report
    // exists.
    if (auto ok = check_value<ValueRule::HalfPi>("min_elevation", min_elevation); !ok) return Err{std::move(ok).error()};
    HorizonAccessReport report;
    // Both epochs and the duration are stored as given. A search range whose end precedes its
    // start is kept and read back unchanged.
    report.start = start;
    report.end = end;
    report.elevation_threshold = min_elevation;
    report.duration_threshold = min_duration;
    return report;
}

// One value per window, in stored order, read without building a HorizonAccess per window.
template <auto Read>
auto column(const HorizonAccessReport& report) {
    using V = std::remove_cvref_t<decltype(Read(std::declval<const HorizonAccess&>()))>;
    // V is the reader's return type without const or reference, worked out at compile time without
    // calling Read. The same template therefore gives strings for target_ids and epochs for
    // start_epochs, and a reader that returned a reference would still yield a vector of values.
    std::vector<V> out;
    out.reserve(report.accesses.size());
    // One push per window and no filter, so entry i of every column describes accesses[i]. Two
    // windows of the same target give its id twice, and a report without windows gives an empty
    // vector.
    for (const HorizonAccess& access : report.accesses) out.push_back(Read(access));
    return out;
}

using A = Bind<HorizonAccess>;
// The optional names come last in the signature, so a call with four positional values leaves both
// unset. None arrives as an empty std::optional, which differs from an empty string.
const ClassItem kAccessItems[] = {
    A::constructor<&make_access, "(target_id, observer_id, start, end, target_name=None, observer_name=None)">(),
};

using R = Bind<HorizonAccessReport>;
// The attributes start and end are the limits of the search, whereas start_epochs and end_epochs
// belong to the single windows. In the readers a.start is the ingress and a.end the egress
// snapshot. Each column instantiates the template with its own lambda, so a further column needs
// just one reader and one entry here.
const ClassItem kReportItems[] = {
    R::constructor<&make_report, "(start, end, min_elevation, min_duration)">(),
    R::attribute<[](const HorizonAccessReport& r) { return r.accesses; }>(
        "accesses", "The windows found, ordered by ingress epoch."),
    R::attribute<[](const HorizonAccessReport& r) { return r.elevation_threshold; }>(
        "elevation_threshold", "Elevation gate above the local horizon [rad; -π/2..π/2]."),
    R::attribute<[](const HorizonAccessReport& r) { return r.start; }>("start", "Start of the search range."),
    R::attribute<[](const HorizonAccessReport& r) { return r.end; }>("end", "End of the search range."),
    R::attribute<[](const HorizonAccessReport& r) { return r.duration_threshold; }>(
        "duration_threshold", "Shortest admitted window."),
    R::attribute<&column<[](const HorizonAccess& a) { return a.target_id; }>>(
        "target_ids", "target_id of each window, in order."),
    R::attribute<&column<[](const HorizonAccess& a) { return a.observer_id; }>>(
        "observer_ids", "observer_id of each window, in order."),
    R::attribute<&column<[](const HorizonAccess& a) { return a.start.epoch; }>>(
        "start_epochs", "Epoch of each window's ingress snapshot, in order."),
    R::attribute<&column<[](const HorizonAccess& a) { return a.end.epoch; }>>(
        "end_epochs", "Epoch of each window's egress snapshot, in order."),
    R::attribute<&column<[](const HorizonAccess& a) { return a.start.elements.azimuth; }>>(
        "start_azimuths", "Azimuth of each ingress snapshot [rad], in order."),
    R::attribute<&column<[](const HorizonAccess& a) { return a.start.elements.elevation; }>>(
        "start_elevations", "Elevation of each ingress snapshot [rad], in order."),
    R::attribute<&column<[](const HorizonAccess& a) { return a.end.elements.azimuth; }>>(
        "end_azimuths", "Azimuth of each egress snapshot [rad], in order."),
    R::attribute<&column<[](const HorizonAccess& a) { return a.end.elements.elevation; }>>(
        "end_elevations", "Elevation of each egress snapshot [rad], in order."),
    R::len<[](const HorizonAccessReport& r) { return r.accesses.size(); }>(),
};

}  // namespace events_horizon_access_local
}  // namespace

// Built on the first call and kept in a static, so every call returns a reference to the same
// specification.
const ClassTypeSpec& ClassInfo<events_horizon_access_local::HorizonAccess>::spec() {
    static const ClassTypeSpec spec = Bind<events_horizon_access_local::HorizonAccess>::spec(
        R"doc(One contiguous interval during which a target stays at or above an elevation threshold over an observer.

The window is bracketed by its ingress and egress horizon snapshots (epoch, azimuth, elevation, range and the observer's state in ITRF). Nothing is checked: a window built from Python holds what it is given.

Args:
    target_id (str): identifier of the observed target.
    observer_id (str): identifier of the observing site.
    start (HorizonState): ingress snapshot (copied).
    end (HorizonState): egress snapshot (copied).
    target_name (str | None): name of the target.
    observer_name (str | None): name of the observing site.)doc",
        events_horizon_access_local::kAccessItems);
    return spec;
}

// The docstring describes order and admission as properties of a search result. The code here
// neither sorts nor filters, so both must already hold in the accesses of the report that is
// handed to Python.
const ClassTypeSpec& ClassInfo<events_horizon_access_local::HorizonAccessReport>::spec() {
    static const ClassTypeSpec spec = Bind<events_horizon_access_local::HorizonAccessReport>::spec(
        R"doc(The windows of one horizon-access search, with its range and admission thresholds.

A window is admitted only if the target stays at or above elevation_threshold for at least duration_threshold; the windows are ordered by ingress epoch. The columns (target_ids, observer_ids, start_epochs, end_epochs, start_azimuths, start_elevations, end_azimuths, end_elevations) are index-aligned with accesses. A report built from Python holds no windows; reports with windows come from the access searches.

Args:
    start (ModifiedJulianDate): start of the search range.
    end (ModifiedJulianDate): end of the search range.
    min_elevation (float): elevation gate [rad], within [-pi/2, pi/2], read back as elevation_threshold.
    min_duration (TimeSpan): shortest admitted window, read back as duration_threshold.

Raises:
    ValueError: if min_elevation is not finite or outside [-pi/2, pi/2].)doc",
        events_horizon_access_local::kReportItems);
    return spec;
}

}  // namespace velunor::bindings
