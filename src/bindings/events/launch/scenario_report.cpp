// LaunchScenarioReport: the read-only key-epoch and metric summary of one generated launch
// scenario, with its JSON form, in `velunor.events`.
#include <string>
#include <string_view>

#include "bindings/enums/intercept_endgame.hpp"
#include "bindings/enums/launch_scenario_kind.hpp"
#include "bindings/events/launch/scenario_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace events_launch_scenario_report_local {

using events::launch::LaunchScenarioReport;

// The failure comes back as a core::JsonError value and no Python exception is set here; turning
// it into the ValueError that callers see is left to the binding layer. The payload is a view into
// text the caller owns, so that text has to stay alive until the parser returns.
Result<LaunchScenarioReport, core::JsonError> from_json(std::string_view payload) {
    return events::launch::launch_report_from_json_text(payload);
}

// There is no error path: a report that holds a non-finite number still gives text, with null in
// its place, so a successful call does not mean that from_json will accept the result.
std::string to_json(const LaunchScenarioReport& report) {
    std::string out;
    // The 128 bytes are only a starting capacity that saves early reallocations. The string grows
    // beyond it when the report needs more, so the number does not limit the output.
    out.reserve(128);
    events::launch::write_json(out, report);
    return out;
}

// Shows the kind alone, so two reports of the same family print alike even when their epochs
// differ. The explicit std::string makes both joins ordinary string concatenation; a literal
// cannot be added directly to a string view or to another character pointer.
std::string repr(const LaunchScenarioReport& report) {
    return "LaunchScenarioReport(kind='" + std::string(events::launch::name(report.kind)) + "')";
}

using B = Bind<LaunchScenarioReport>;
// The table has no constructor row, so Python code cannot assemble a report field by field, and no
// row changes one that exists. Each getter names a member directly and applies no unit factor, so
// the units in the texts (km/s, s, kg, rad) have to match what the scenario code stores. A renamed
// key in a signature or getter string changes the Python interface.
const ClassItem kItems[] = {
    B::getter<&LaunchScenarioReport::kind>("kind", "The scenario family."),
    B::getter<&LaunchScenarioReport::launch_epoch>(
        "launch_epoch", "Liftoff or departure epoch; for a new launch the solved launch time."),
    B::getter<&LaunchScenarioReport::injection_epoch>(
        "injection_epoch", "Orbit-injection epoch, or None for a direct-ascent intercept."),
    B::getter<&LaunchScenarioReport::tail_end_epoch>("tail_end_epoch", "End of the emitted truth arcs."),
    B::getter<&LaunchScenarioReport::intercept_epoch>(
        "intercept_epoch", "Intercept or closest-approach epoch, or None for a new launch."),
    B::getter<&LaunchScenarioReport::departure_delta_v>(
        "departure_delta_v", "Departure delta-v the screen reported [km/s], or None for a new launch."),
    B::getter<&LaunchScenarioReport::closing_speed>(
        "closing_speed", "Interceptor-relative speed at intercept [km/s], or None for a new launch."),
    B::getter<&LaunchScenarioReport::transfer_burn_epochs>(
        "transfer_burn_epochs", "Transfer-burn epochs of a new launch's insertion, in order (a new list)."),
    B::getter<&LaunchScenarioReport::settle_epoch>(
        "settle_epoch", "Epoch at which a new launch is settled on its orbit, or None."),
    B::getter<&LaunchScenarioReport::staged>(
        "staged", "True for a staged insertion, False for a direct-inject trim, None for an intercept."),
    B::getter<&LaunchScenarioReport::departure_burn_duration>(
        "departure_burn_duration", "Burn duration of the scenario [s]."),
    B::getter<&LaunchScenarioReport::propellant_consumed>("propellant_consumed",
                                                          "Propellant consumed by the scenario's burns [kg]."),
    B::getter<&LaunchScenarioReport::endgame>("endgame", "The intercept endgame; KineticHit for a new launch."),
    B::getter<&LaunchScenarioReport::plane_wedge>(
        "plane_wedge", "Angle between a new launch's injection plane and the suspected plane [rad], or None."),
    B::getter<&LaunchScenarioReport::plane_change_delta_v>(
        "plane_change_delta_v",
        "Delta-v that turns a new launch's injection velocity through that angle [km/s], or None."),
    B::method<&to_json, "to_json($self)">(R"doc(Returns the report as compact JSON text.

Every key is present, in field order; absent values and non-finite numbers are written as null.)doc"),
    B::static_method<&from_json, "from_json(payload)">(R"doc(Reads a report from its JSON text.

Keys may come in any order and unknown keys are skipped; the 13-element array form is also read. departure_burn_duration and propellant_consumed are amounts and must be numbers, finite and >= 0: null there is refused ("departure_burn_duration must not be null"), as is a negative value ("… must be finite and >= 0 s; got -1"), so the null that to_json writes for a non-finite amount does not read back. The optional numbers (departure_delta_v, closing_speed, plane_wedge, plane_change_delta_v) read null as None and any number as written.

Args:
    payload (str): the JSON text.

Raises:
    ValueError: if the text is not a valid report (malformed JSON, a missing or repeated field, a value of the wrong type, or a refused amount as above), with the line and column where reading stopped.)doc"),
    B::repr<&repr>(),
};

}  // namespace events_launch_scenario_report_local
}  // namespace

// Defined outside the unnamed namespace because it is a member of a ClassInfo specialization that
// the header declares for other source files. The local using-declaration only shortens the name:
// this is the same type as events::launch::LaunchScenarioReport.
const ClassTypeSpec& ClassInfo<events_launch_scenario_report_local::LaunchScenarioReport>::spec() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and later calls give the same object. The language makes this first construction
    // happen once even when threads race to it.
    static const ClassTypeSpec spec = Bind<events_launch_scenario_report_local::LaunchScenarioReport>::spec(
        R"doc(Key epochs and metrics of one generated launch scenario.

One report serves the co-orbital and high-velocity intercepts and the new launch; the fields that do not apply to a family are None (or the list empty). Reports come from the scenario functions and from from_json; they are read-only and every getter returns a new value.)doc",
        events_launch_scenario_report_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
