// SensorAccess and SensorAccessReport: the windows of a sensor-access search and its report.
// Neither has setters; every getter hands out new objects holding copies.
#include <string>
#include <vector>

#include "bindings/bodies/sensor_constraints_class.hpp"
#include "bindings/events/events_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace events_sensor_access_local {

using events::SensorAccess;
using events::SensorAccessReport;
using time::ModifiedJulianDate;

// Exposes a single access window and a search report to Python as two record classes. make_access
// and make_report are the constructors behind them, and both store their arguments without
// comparing or checking them. column turns a report's windows into one list per field, so the same
// data can be read by window or by field. The item tables gather these functions, and the two spec
// functions at the end hand each table, with its help text, to the binding layer.
SensorAccess make_access(std::string observer_id, std::string target_id, ModifiedJulianDate start_epoch,
                         ModifiedJulianDate end_epoch) {
    // Brace initialisation goes by position, so this order must match the members of SensorAccess.
    // The two ids share a type, as do the two epochs, so a swapped pair would still compile. A
    // start later than its end is stored as given.
    return SensorAccess{std::move(observer_id), std::move(target_id), start_epoch, end_epoch};
}

SensorAccessReport make_report(ModifiedJulianDate start, ModifiedJulianDate end,
                               bodies::SensorConstraints constraints) {
    // accesses is left untouched below, so a report made here has no windows and its four columns
    // come out as empty lists.
    SensorAccessReport report;
    report.start = start;
    report.end = end;
    report.constraints = constraints;
    return report;
}

// One field of every window, in stored order.
template <auto Field>
auto column(const SensorAccessReport& report) {
    using V = std::remove_cvref_t<decltype(std::declval<const SensorAccess&>().*Field)>;
    // V is the member's own type without const or reference, so one template serves both the text
    // ids and the epochs.
    std::vector<V> out;
    out.reserve(report.accesses.size());
    // No window is skipped or merged, which keeps index i of every column on the same window. Two
    // windows of observer A followed by one of B give A, A, B.
    for (const SensorAccess& access : report.accesses) out.push_back(access.*Field);
    return out;
}

using A = Bind<SensorAccess>;
const ClassItem kAccessItems[] = {
    A::constructor<&make_access, "(observer_id, target_id, start_epoch, end_epoch)">(),
};

using R = Bind<SensorAccessReport>;
// The column entries are computed on each read, not stored, so a loop over report.start_epochs[i]
// rebuilds the whole list each time; read the column once and keep it.
const ClassItem kReportItems[] = {
    R::constructor<&make_report, "(start, end, constraints)">(),
    R::attribute<[](const SensorAccessReport& r) { return r.start; }>("start", "Start of the requested search range."),
    R::attribute<[](const SensorAccessReport& r) { return r.end; }>("end", "End of the requested search range."),
    R::attribute<[](const SensorAccessReport& r) { return r.constraints; }>(
        "constraints", "A copy of the constraints used in the evaluation."),
    R::attribute<[](const SensorAccessReport& r) { return r.accesses; }>(
        "accesses", "The access windows found, ordered by start_epoch."),
    R::attribute<&column<&SensorAccess::observer_id>>("observer_ids", "observer_id of each window, in order."),
    R::attribute<&column<&SensorAccess::target_id>>("target_ids", "target_id of each window, in order."),
    R::attribute<&column<&SensorAccess::start_epoch>>("start_epochs", "start_epoch of each window, in order."),
    R::attribute<&column<&SensorAccess::end_epoch>>("end_epochs", "end_epoch of each window, in order."),
    R::len<[](const SensorAccessReport& r) { return r.accesses.size(); }>(),
};

}  // namespace events_sensor_access_local
}  // namespace

const ClassTypeSpec& ClassInfo<events_sensor_access_local::SensorAccess>::spec() {
    // A function-local static is built on the first call, and later calls return a reference to
    // that same object.
    static const ClassTypeSpec spec = Bind<events_sensor_access_local::SensorAccess>::spec(
        R"doc(One contiguous interval during which a target passes every gate of a SensorConstraints as seen from a sensor host.

Args:
    observer_id (str): identifier of the sensor host.
    target_id (str): identifier of the body being observed.
    start_epoch (ModifiedJulianDate): ingress epoch of the window.
    end_epoch (ModifiedJulianDate): egress epoch of the window.)doc",
        events_sensor_access_local::kAccessItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<events_sensor_access_local::SensorAccessReport>::spec() {
    static const ClassTypeSpec spec = Bind<events_sensor_access_local::SensorAccessReport>::spec(
        R"doc(The access windows of one sensor-access search, with its range and the constraints applied.

The accesses are ordered by start_epoch (a search over several candidates lists each candidate's windows as one block, in candidate order). The columns observer_ids, target_ids, start_epochs and end_epochs are index-aligned with accesses. A report built from Python holds no windows; reports with windows come from the access searches.

Args:
    start (ModifiedJulianDate): start of the requested search range.
    end (ModifiedJulianDate): end of the requested search range.
    constraints (velunor.bodies.SensorConstraints): the constraints applied (copied).)doc",
        events_sensor_access_local::kReportItems);
    return spec;
}

}  // namespace velunor::bindings
