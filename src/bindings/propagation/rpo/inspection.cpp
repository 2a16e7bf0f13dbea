// InspectionWaypoint, WaypointVisit and VisitPlan, and the visit and tour functions, in
// `velunor.propagation`.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/propagation/rpo/inspection_functions.hpp"
#include "bindings/time/time_classes.hpp"
#include "core/value_checks.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::bindings {
namespace {
namespace propagation_rpo_inspection_local {

using propagation::rpo::InspectionWaypoint;
using propagation::rpo::VisitPlan;
using propagation::rpo::WaypointVisit;

// The default dwell (300 s) and a tolerance of a tenth of the range.
Result<InspectionWaypoint, std::string> make_waypoint(const elements::CartesianVector& viewpoint) {
    // Squaring narrows the accepted range at both ends. Components near 1e-170 underflow to a sum
    // of 0, and components near 1e200 overflow to infinity, so both are refused although each
    // component is finite and non-zero.
    const double s = viewpoint.x() * viewpoint.x() + viewpoint.y() * viewpoint.y() + viewpoint.z() * viewpoint.z();
    const double range = std::sqrt(s);
    // A NaN component passes the comparison with zero, because NaN equals nothing, and is caught
    // by the finiteness test instead.
    if (s == 0.0 || !std::isfinite(range)) {
        return Err{std::string("a viewpoint must have a finite, non-zero range from the target")};
    }
    // The dwell is not assigned here and keeps the type's own default. The tolerance scales with
    // distance: a viewpoint at (0, 3, 4) km has s = 25 and a range of 5 km, so its sphere has a
    // radius of 0.5 km. The check above makes the range positive, so the sphere is never empty.
    InspectionWaypoint waypoint;
    waypoint.viewpoint = viewpoint;
    waypoint.tolerance = range * rpo_module::kDefaultToleranceFraction;
    return waypoint;
}

// Returned by value, as in the other getters here, so changing the returned vector leaves the
// waypoint as it was.
elements::CartesianVector viewpoint(const InspectionWaypoint& w) { return w.viewpoint; }
double tolerance(const InspectionWaypoint& w) { return w.tolerance; }
time::TimeSpan dwell(const InspectionWaypoint& w) { return w.dwell; }
double range(const InspectionWaypoint& w) { return w.range(); }
double margin(const InspectionWaypoint& w, const elements::CartesianVector& relative_position) {
    return w.margin(relative_position);
}
// Fallible where margin is not: margin can pass a NaN on to the caller as a number, while a bool
// has no value for it.
Result<bool, std::string> contains(const InspectionWaypoint& w, const elements::CartesianVector& relative_position) {
    // A NaN position is neither inside nor outside; a yes/no answer cannot carry it.
    for (double component : relative_position.inner) {
        if (auto ok = core::check_finite("relative_position", component); !ok) return Err{std::move(ok).error()};
    }
    // The comparison includes the surface. With a tolerance of 0.5 km, a position exactly 0.5 km
    // from the viewpoint has margin 0 and counts as inside.
    return w.margin(relative_position) >= 0.0;
}

// An unusable value (a sphere no trajectory can enter, a dwell that is no dwell) is ignored.
InspectionWaypoint with_tolerance(const InspectionWaypoint& w, double value) {
    // Works on a copy, so the original keeps its tolerance and the calls can be chained with
    // with_dwell.
    InspectionWaypoint copy = w;
    // Infinity is refused along with NaN, zero and negatives. No error is raised in that case and
    // the result equals the original, so a caller who needs to know must read the tolerance back.
    if (std::isfinite(value) && value > 0.0) copy.tolerance = value;
    return copy;
}
// The sign is tested on the span in seconds. With a stored dwell of 300 s, a span of 600 s
// replaces it, while 0 s or -5 s returns an unchanged copy.
InspectionWaypoint with_dwell(const InspectionWaypoint& w, const time::TimeSpan& value) {
    InspectionWaypoint copy = w;
    if (rpo_text::span_seconds(value) > 0.0) copy.dwell = value;
    return copy;
}

// Shows the range and not the viewpoint itself, so two waypoints at the same distance in different
// directions can print alike yet compare unequal.
std::string waypoint_repr(const InspectionWaypoint& w) {
    std::string out = "InspectionWaypoint(range=";
    core::append_float_display(out, w.range());
    out += ", tolerance=";
    core::append_float_display(out, w.tolerance);
    out += ", dwell=";
    core::append_float_display(out, rpo_text::span_seconds(w.dwell));
    out += " s)";
    return out;
}

bool waypoint_equal(const InspectionWaypoint& a, const InspectionWaypoint& b) { return a == b; }

InspectionWaypoint visit_waypoint(const WaypointVisit& v) { return v.waypoint; }
time::ModifiedJulianDate visit_start(const WaypointVisit& v) { return v.start_epoch; }
time::ModifiedJulianDate visit_end(const WaypointVisit& v) { return v.end_epoch; }
// This is the time actually spent, taken from the visit's epochs. It is not the waypoint's dwell,
// which is the minimum asked for and is read through the waypoint getter. The end goes first, as
// the minuend.
Result<time::TimeSpan, std::string> visit_dwell(const WaypointVisit& v) {
    return rpo_text::epoch_span(v.end_epoch, v.start_epoch);
}
// Takes the span from visit_dwell so that the text and the getter agree, and passes on its error
// when the epochs cannot be subtracted.
Result<std::string, std::string> visit_repr(const WaypointVisit& v) {
    auto span = visit_dwell(v);
    if (!span) return Err{std::move(span).error()};
    std::string out = "WaypointVisit(dwell=";
    core::append_float_display(out, rpo_text::span_seconds(*span));
    out += " s)";
    return out;
}
bool visit_equal(const WaypointVisit& a, const WaypointVisit& b) { return a == b; }

// Copies the indices into a fixed 64-bit type, so the list handed to Python does not depend on the
// width of the plan's own index type. Each access builds a new list, and editing it does not alter
// the plan.
std::vector<std::uint64_t> plan_order(const VisitPlan& p) { return {p.order.begin(), p.order.end()}; }
std::vector<double> plan_hop_costs(const VisitPlan& p) { return p.hop_costs; }
double plan_total(const VisitPlan& p) { return p.total_delta_v; }
// Lists the order and the total but not the hop costs. An order of 2, 0, 1 prints as [2, 0, 1],
// and an empty plan as [].
std::string plan_repr(const VisitPlan& p) {
    std::string out = "VisitPlan(order=[";
    for (std::size_t i = 0; i < p.order.size(); ++i) {
        // The separator goes before each entry but the first, so no trailing comma is left and an
        // empty order needs no special case.
        if (i > 0) out += ", ";
        out += std::to_string(p.order[i]);
    }
    out += "], total_delta_v=";
    core::append_float_display(out, p.total_delta_v);
    out += ")";
    return out;
}
bool plan_equal(const VisitPlan& a, const VisitPlan& b) { return a == b; }

using W = Bind<InspectionWaypoint>;
// There are no setters: a waypoint is adjusted by with_tolerance and with_dwell, which return new
// objects. A waypoint already held by a visit or a list is therefore not changed through these
// calls.
const ClassItem kWaypointItems[] = {
    W::constructor<&make_waypoint, "(viewpoint)">(),
    W::getter<&viewpoint>("viewpoint", "The position to occupy, in the chief's RIC axes [km]."),
    W::getter<&tolerance>("tolerance", "Radius of the sphere about the viewpoint that counts as occupying it [km]."),
    W::getter<&dwell>("dwell", "How long the chaser must stay inside the sphere, on a coast."),
    W::getter<&range>("range", "The viewpoint's distance from the target [km]."),
    W::method<&margin, "margin($self, relative_position)">(
        R"doc(tolerance - |relative_position - viewpoint| [km]: positive inside the sphere. A NaN component gives NaN.

Args:
    relative_position (CartesianVector): [km, RIC].)doc"),
    W::method<&contains, "contains($self, relative_position)">(
        R"doc(Whether the position lies inside the sphere, its surface included.

Args:
    relative_position (CartesianVector): [km, RIC].

Raises:
    ValueError: a component of relative_position is not finite.)doc"),
    W::method<&with_tolerance, "with_tolerance($self, tolerance)">(
        R"doc(A copy with the tolerance replaced; a value that is not finite and positive is ignored.

Args:
    tolerance (float): [km].)doc"),
    W::method<&with_dwell, "with_dwell($self, dwell)">(
        R"doc(A copy with the dwell replaced; a span that is not positive is ignored.

Args:
    dwell (TimeSpan): the time to spend inside the sphere.)doc"),
    W::repr<&waypoint_repr>(),
    W::richcompare<&waypoint_equal>(),
};

using V = Bind<WaypointVisit>;
// Getters only and no constructor, so a visit is a result to read and not something to assemble
// from Python. The dwell entry is computed from the two epochs and may raise, unlike the stored
// values beside it.
const ClassItem kVisitItems[] = {
    V::getter<&visit_waypoint>("waypoint", "The waypoint visited."),
    V::getter<&visit_start>("start_epoch", "The start of the qualifying dwell."),
    V::getter<&visit_end>("end_epoch", "The end of the qualifying dwell."),
    V::getter<&visit_dwell>("dwell", "end_epoch - start_epoch as a TimeSpan."),
    V::repr<&visit_repr>(),
    V::richcompare<&visit_equal>(),
};

using P = Bind<VisitPlan>;
// The order and the hop costs are parallel lists and must be read by the same position, not by
// waypoint index. For an order of [2, 0], hop_costs[0] belongs to waypoint 2 and hop_costs[1] to
// waypoint 0.
const ClassItem kPlanItems[] = {
    P::getter<&plan_order>("order", "Indices into the waypoint list, in visit order."),
    P::getter<&plan_hop_costs>("hop_costs", "The delta-v of each hop [km/s], aligned with order."),
    P::getter<&plan_total>("total_delta_v", "The tour's total delta-v [km/s]."),
    P::repr<&plan_repr>(),
    P::richcompare<&plan_equal>(),
};

}  // namespace propagation_rpo_inspection_local
}  // namespace

// Built on the first call and kept for the rest of the program. The class text names the default
// constants instead of repeating their values, so it stays right if they change.
const ClassTypeSpec& ClassInfo<propagation_rpo_inspection_local::InspectionWaypoint>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_rpo_inspection_local::InspectionWaypoint>::spec(
        R"doc(A viewpoint about the target that the chaser must occupy, within a tolerance sphere, for a dwell on a coast.

The dwell starts at DEFAULT_VISIT_DWELL_SECONDS and the tolerance at DEFAULT_TOLERANCE_FRACTION of the range.

Args:
    viewpoint (CartesianVector): [km, the chief's RIC axes].

Raises:
    ValueError: the viewpoint's range is zero, infinite or NaN.)doc",
        propagation_rpo_inspection_local::kWaypointItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<propagation_rpo_inspection_local::WaypointVisit>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_rpo_inspection_local::WaypointVisit>::spec(
        R"doc(One qualifying stay inside a waypoint's tolerance sphere: under the gate set, with no impulse inside, for at least the waypoint's dwell.)doc",
        propagation_rpo_inspection_local::kVisitItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<propagation_rpo_inspection_local::VisitPlan>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_rpo_inspection_local::VisitPlan>::spec(
        R"doc(A hop tour of inspection waypoints: the visit order, the delta-v of each hop and the total.)doc",
        propagation_rpo_inspection_local::kPlanItems);
    return spec;
}

}  // namespace velunor::bindings
