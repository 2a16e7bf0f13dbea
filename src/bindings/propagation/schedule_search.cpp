// BurnScheduleSearch and its results: the search over evenly spaced burn schedules, in
// `velunor.propagation`.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "bindings/bodies/propulsion/propulsion_classes.hpp"
#include "bindings/elements/elements_classes.hpp"
#include "bindings/elements/waypoint_classes.hpp"
#include "bindings/enums/maneuver_objective.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/propagation/burn_schedule_search_error.hpp"
#include "bindings/propagation/targeting_classes.hpp"
#include "bindings/propagation/targeting_session_classes.hpp"
#include "bindings/time/time_classes.hpp"
#include "core/sip_hash.hpp"
#include "core/value_checks.hpp"

namespace velunor::bindings {
namespace {
namespace propagation_schedule_search_local {

using propagation::targeting::BurnScheduleRejection;
using propagation::targeting::BurnScheduleRejectionReason;
using propagation::targeting::BurnScheduleSearch;
using propagation::targeting::BurnScheduleSearchResult;
using propagation::targeting::ManeuverObjective;

// ---- reasons ----
std::string reason_kind(const BurnScheduleRejectionReason& r) { return std::string(r.kind_text()); }
// The reason holds a variant. The error and feasibility getters each probe it for one alternative
// and give None for the other, so a caller can read both without checking the kind first.
std::optional<std::string> reason_error(const BurnScheduleRejectionReason& r) {
    if (const auto* error = std::get_if<propagation::targeting::TargetingError>(&r.value)) return error->display();
    return std::nullopt;
}
std::optional<propagation::targeting::ManeuverPlanFeasibility> reason_feasibility(const BurnScheduleRejectionReason& r) {
    if (const auto* verdict = std::get_if<propagation::targeting::ManeuverPlanFeasibility>(&r.value)) return *verdict;
    return std::nullopt;
}
std::string reason_str(const BurnScheduleRejectionReason& r) { return r.display(); }
// Shows the kind alone, while str() gives the full display text with the details.
std::string reason_repr(const BurnScheduleRejectionReason& r) {
    return "BurnScheduleRejectionReason('" + std::string(r.kind_text()) + "')";
}
bool reason_equal(const BurnScheduleRejectionReason& a, const BurnScheduleRejectionReason& b) {
    return propagation::targeting::record_eq(a, b);
}
// Hashes the kind and nothing of the error or verdict behind it. Two Unreachable reasons with
// different errors therefore share a hash, which costs a collision in a set or dict but no wrong
// match, since equality still decides.
std::int64_t reason_hash(const BurnScheduleRejectionReason& r) {
    core::SipHasher13 hasher;
    hasher.write_u64(static_cast<std::uint64_t>(r.kind()));
    return hasher.finish_signed();
}

// ---- rejections ----
std::uint64_t rejection_count(const BurnScheduleRejection& r) { return r.burn_count; }
time::ModifiedJulianDate rejection_arrival(const BurnScheduleRejection& r) { return r.arrival_epoch; }
BurnScheduleRejectionReason rejection_reason(const BurnScheduleRejection& r) { return r.reason; }
std::string rejection_str(const BurnScheduleRejection& r) { return r.display(); }
// The reason appears here by its display text, not by the shorter kind that the reason's own repr
// uses.
std::string rejection_repr(const BurnScheduleRejection& r) {
    return "BurnScheduleRejection(burn_count=" + std::to_string(r.burn_count) + ", reason='" + r.reason.display() +
           "')";
}
bool rejection_equal(const BurnScheduleRejection& a, const BurnScheduleRejection& b) {
    return propagation::targeting::record_eq(a, b);
}
// Python needs equal objects to hash equal, so a field may be added here only if record_eq
// compares it too. The reason enters by its kind alone, in line with reason_hash; the count and
// the arrival keep most candidates of one search apart.
std::int64_t rejection_hash(const BurnScheduleRejection& r) {
    core::SipHasher13 hasher;
    hasher.write_u64(r.burn_count);
    hasher.write_i64(r.arrival_epoch.days);
    hasher.write_i64(r.arrival_epoch.nanoseconds);
    hasher.write_u64(static_cast<std::uint64_t>(r.reason.kind()));
    return hasher.finish_signed();
}

// ---- results ----
propagation::targeting::ManeuverPlan result_plan(const BurnScheduleSearchResult& r) { return r.plan; }
time::ModifiedJulianDate result_arrival(const BurnScheduleSearchResult& r) { return r.arrival_epoch; }
ManeuverObjective result_objective(const BurnScheduleSearchResult& r) { return r.objective; }
// Returned by value, so the caller gets a copy and changing it leaves the stored result as it was.
std::vector<BurnScheduleRejection> result_rejections(const BurnScheduleSearchResult& r) { return r.rejections; }
std::optional<time::ModifiedJulianDate> result_latest_infeasible(const BurnScheduleSearchResult& r) {
    return r.latest_infeasible_arrival;
}
std::string result_repr(const BurnScheduleSearchResult& r) {
    return "BurnScheduleSearchResult(objective='" + std::string(name(r.objective)) +
           "', burn_count=" + std::to_string(r.plan.burn_count()) +
           ", rejections=" + std::to_string(r.rejections.size()) + ")";
}
bool result_equal(const BurnScheduleSearchResult& a, const BurnScheduleSearchResult& b) {
    return propagation::targeting::record_eq(a, b);
}
// A cheap summary: the arrival, the objective and the number of rejections. The plan and the
// contents of the rejections are left out, so results that differ only there collide and are told
// apart by result_equal.
std::int64_t result_hash(const BurnScheduleSearchResult& r) {
    core::SipHasher13 hasher;
    hasher.write_i64(r.arrival_epoch.days);
    hasher.write_i64(r.arrival_epoch.nanoseconds);
    hasher.write_u64(static_cast<std::uint64_t>(r.objective));
    hasher.write_u64(r.rejections.size());
    return hasher.finish_signed();
}

// ---- the search ----
BurnScheduleSearch make(const propagation::targeting::ClohessyWiltshireModel& model,
                        const elements::CartesianState& initial_state, const elements::RelativeWaypointTarget& target,
                        ManeuverObjective objective, const time::ModifiedJulianDate& latest_arrival) {
    // Fields not assigned below, namely the limits, the propulsion, the burn budget and the
    // arrival tolerance, keep the defaults of BurnScheduleSearch until a with_ method replaces
    // them.
    BurnScheduleSearch search;
    search.initial_state = initial_state;
    search.target = target;
    search.latest_arrival = latest_arrival;
    // The arrival window starts out as wide as it can be, from the epoch of the initial state to
    // latest_arrival. with_earliest_arrival narrows it from below.
    search.earliest_arrival = initial_state.epoch;
    // The mean motion is the only part of the model that is kept; the `model` getter wraps it
    // again.
    search.mean_motion = model.mean_motion;
    search.objective = objective;
    return search;
}

// Pattern of all the with_ methods: copy the search, change the copy, return it. The receiver is
// const and stays as it was, so calls can be chained and one base search can serve several
// variants.
BurnScheduleSearch with_limits(const BurnScheduleSearch& s, const bodies::ManeuverLimits& limits) {
    BurnScheduleSearch copy = s;
    copy.limits = limits;
    return copy;
}
// The thruster and the mass are set together because a finite burn is judged from both. The
// per-burn limits are separate and carry over from the search being copied.
BurnScheduleSearch with_propulsion(const BurnScheduleSearch& s, const bodies::Thruster& thruster, double vehicle_mass) {
    BurnScheduleSearch copy = s;
    copy.thruster = thruster;
    copy.vehicle_mass = vehicle_mass;
    return copy;
}
// A budget reaching above the bound is refused here, before any search could try it count by count.
Result<BurnScheduleSearch, std::string> with_burn_count_range(const BurnScheduleSearch& s, std::uint64_t minimum,
                                                              std::uint64_t maximum) {
    // The bound itself is allowed: with a bound of 1000, a maximum of 1000 passes and 1001 is
    // refused. Only the maximum is tested, as a minimum above it is a legal, empty budget; a
    // minimum of 5 with a maximum of 3 is stored as given.
    if (maximum > propagation::targeting::kMaximumSearchBurnCount) {
        return Err{propagation::targeting::burn_count_limit_text(maximum)};
    }
    BurnScheduleSearch copy = s;
    copy.minimum_burn_count = minimum;
    copy.maximum_burn_count = maximum;
    return copy;
}
// Stores the epoch without comparing it with latest_arrival, so an inverted window is not reported
// at this point.
BurnScheduleSearch with_earliest_arrival(const BurnScheduleSearch& s, const time::ModifiedJulianDate& earliest) {
    BurnScheduleSearch copy = s;
    copy.earliest_arrival = earliest;
    return copy;
}
// A NaN tolerance never ends the bisection early: every probe would be spent without saying so.
Result<BurnScheduleSearch, std::string> with_arrival_tolerance(const BurnScheduleSearch& s, double arrival_tolerance) {
    // Zero and infinity both pass. An infinite tolerance is met by any gap between the feasible
    // and infeasible arrivals, so the bisection has nothing left to narrow.
    if (auto ok = core::check_non_negative_or_infinite("arrival_tolerance", arrival_tolerance); !ok) {
        return Err{std::move(ok).error()};
    }
    BurnScheduleSearch copy = s;
    copy.arrival_tolerance = arrival_tolerance;
    return copy;
}
propagation::targeting::ClohessyWiltshireModel model(const BurnScheduleSearch& s) {
    return propagation::targeting::ClohessyWiltshireModel{s.mean_motion};
}
ManeuverObjective objective(const BurnScheduleSearch& s) { return s.objective; }
bodies::ManeuverLimits limits(const BurnScheduleSearch& s) { return s.limits; }
// Gives the two numbers as they were set, with no reordering, so an empty budget reads back with
// its minimum above its maximum.
std::tuple<std::uint64_t, std::uint64_t> burn_count_range(const BurnScheduleSearch& s) {
    return {s.minimum_burn_count, s.maximum_burn_count};
}
std::tuple<time::ModifiedJulianDate, time::ModifiedJulianDate> arrival_window(const BurnScheduleSearch& s) {
    return {s.earliest_arrival, s.latest_arrival};
}
std::string search_repr(const BurnScheduleSearch& s) { return propagation::targeting::repr(s); }

// BurnScheduleSearchError with the failure text, then its `rejections` attribute.
void raise_search_error(std::vector<BurnScheduleRejection> rejections) {
    // From here on, each step that fails returns early. A CPython call that fails has already set
    // its own exception, and that one then reaches the caller in place of the search error.
    PyObject* type = burn_schedule_search_error_type();
    if (type == nullptr) return;
    // The text is made from the rejections, so it has to be built before they are moved into the
    // Python list further down.
    const std::string text = propagation::targeting::search_failure_text(rejections);
    // The call returns a new reference, which PyRef takes over and releases on every path out of
    // the function. The length is passed explicitly, so the text need not end at a null byte.
    PyRef message = PyRef::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
    if (!message) return;
    // The exception object is created by hand instead of from a type and a message, because the
    // `rejections` attribute has to be on it before it is raised.
    PyRef exception = PyRef::steal(PyObject_CallFunctionObjArgs(type, message.get(), nullptr));
    if (!exception) return;
    PyRef list = PyRef::steal(IntoPython<std::vector<BurnScheduleRejection>>::convert(std::move(rejections)));
    if (!list) return;
    // Setting an attribute does not take over the caller's reference, so `list` still releases its
    // own at the end.
    if (PyObject_SetAttrString(exception.get(), "rejections", list.get()) != 0) return;
    // Raising comes last, once the object is complete. PyErr_SetObject takes its own references to
    // the type and the exception, so the local ones can be dropped afterwards.
    PyErr_SetObject(type, exception.get());
}

// Runs the search without the interpreter lock, then turns its outcome into a result or a pending
// Python exception. An Err(PythonError{}) carries no text: it only says that the exception has
// already been set.
Result<BurnScheduleSearchResult, PythonError> solve(const BurnScheduleSearch& search) {
    // Both variables are declared outside the block so that they outlive it: the search fills one
    // of them while the lock is released, and they are read once it is held again.
    std::optional<Result<BurnScheduleSearchResult, std::vector<BurnScheduleRejection>>> outcome;
    std::optional<std::string> mixed_systems;
    {
        // No Python API may be called while this object lives, so nothing in the block raises;
        // failures are only recorded. Its destructor takes the lock back at the closing brace,
        // before the first call to `raise`.
        AllowThreads allow;
        try {
            outcome.emplace(search.solve());
        } catch (const time::EpochSubtractionError& error) {
            // The text is copied into a string because the pointer from what() is not valid once
            // the exception object is gone.
            mixed_systems = error.what();
        }
    }
    // Has to be tested before `outcome`: when the search threw, `outcome` was never filled, and
    // reading it would be undefined behaviour.
    if (mixed_systems) {
        raise(PyExc_ValueError, *mixed_systems);
        return Err(PythonError{});
    }
    // The search ran to its end but found no plan. Its error is the list of rejected candidates,
    // moved out here since nothing reads it afterwards.
    if (!outcome->ok()) {
        raise_search_error(std::move(*outcome).error());
        // Holds also when raise_search_error stopped early, because the error of the step that
        // failed is then the pending one.
        return Err(PythonError{});
    }
    // The first star opens the optional and the second the Result; the two tests above make both
    // valid.
    return std::move(**outcome);
}

using BR = Bind<BurnScheduleRejectionReason>;
// Equality and hash are listed together on purpose for the value types: a Python type that defines
// comparison without a hash cannot go into a set or serve as a dict key.
const ClassItem kReasonItems[] = {
    BR::getter<&reason_kind>("kind", "\"Unreachable\" (a schedule problem) or \"Infeasible\" (a propulsion problem)."),
    BR::getter<&reason_error>("error", "The targeting error's text of an Unreachable reason, else None."),
    BR::getter<&reason_feasibility>("feasibility", "The verdict of an Infeasible reason, else None."),
    BR::str<&reason_str>(),
    BR::repr<&reason_repr>(),
    BR::richcompare<&reason_equal>(),
    BR::hash<&reason_hash>(),
};

using BJ = Bind<BurnScheduleRejection>;
// No constructor entry, as with the reasons and the results: Python code receives these objects
// from a search, either in a result or on the raised error.
const ClassItem kRejectionItems[] = {
    BJ::getter<&rejection_count>("burn_count", "The burns of the candidate."),
    BJ::getter<&rejection_arrival>("arrival_epoch", "The arrival the candidate was solved against."),
    BJ::getter<&rejection_reason>("reason", "Why the candidate was turned down."),
    BJ::str<&rejection_str>(),
    BJ::repr<&rejection_repr>(),
    BJ::richcompare<&rejection_equal>(),
    BJ::hash<&rejection_hash>(),
};

using BS = Bind<BurnScheduleSearchResult>;
// There is no str entry here, so str() falls back to the repr, which gives counts and not the plan
// itself.
const ClassItem kResultItems[] = {
    BS::getter<&result_plan>("plan", "The winning plan, with its feasibility verdict."),
    BS::getter<&result_arrival>("arrival_epoch", "The arrival the plan was solved against."),
    BS::getter<&result_objective>("objective", "The objective that selected the plan."),
    BS::getter<&result_rejections>("rejections", "The candidates turned down, in the order tried."),
    BS::getter<&result_latest_infeasible>("latest_infeasible_arrival",
                                          "The latest arrival a minimum-time search proved infeasible, or None."),
    BS::repr<&result_repr>(),
    BS::richcompare<&result_equal>(),
    BS::hash<&result_hash>(),
};

using B = Bind<BurnScheduleSearch>;
// The only one of the four tables with a constructor. The getters read back what the constructor
// and the with_ methods stored; none of them runs a search, which happens in `solve` alone.
const ClassItem kSearchItems[] = {
    B::constructor<&make, "(model, initial_state, target, objective, latest_arrival)">(),
    B::method<&with_limits, "with_limits($self, limits)">(R"doc(Returns a copy judged against other per-burn limits.

Args:
    limits (ManeuverLimits): the per-burn limits.)doc"),
    B::method<&with_propulsion, "with_propulsion($self, thruster, vehicle_mass)">(
        R"doc(Returns a copy that judges finite burns of `thruster` from `vehicle_mass` [kg] at the first burn.

Args:
    thruster (Thruster): the thruster that flies the burns.
    vehicle_mass (float): the vehicle mass at the first burn [kg].)doc"),
    B::method<&with_burn_count_range, "with_burn_count_range($self, minimum, maximum)">(
        R"doc(Returns a copy with another burn budget, both ends inclusive; a maximum below the minimum is an empty budget.

Args:
    minimum (int): the fewest burns tried.
    maximum (int): the most burns tried.

Raises:
    ValueError: a maximum above 1000 burns.)doc"),
    B::method<&with_earliest_arrival, "with_earliest_arrival($self, earliest_arrival)">(
        R"doc(Returns a copy with another lower end of the arrival window (read by MINIMUM_TIME only).

Args:
    earliest_arrival (ModifiedJulianDate): the earliest arrival.)doc"),
    B::method<&with_arrival_tolerance, "with_arrival_tolerance($self, arrival_tolerance)">(
        R"doc(Returns a copy with another minimum-time bisection tolerance [s].

Args:
    arrival_tolerance (float): the bisection tolerance [s]; float('inf') stops at the latest feasible arrival.

Raises:
    ValueError: arrival_tolerance is NaN or negative.)doc"),
    B::getter<&model>("model", "The relative-dynamics model."),
    B::getter<&objective>("objective", "What the search makes small."),
    B::getter<&limits>("limits", "The per-burn limits every candidate is judged against."),
    B::getter<&burn_count_range>("burn_count_range", "The burn budget (minimum, maximum), as stored."),
    B::getter<&arrival_window>("arrival_window", "The arrival window (earliest, latest), as stored."),
    B::method<&solve, "solve($self)">(
        R"doc(Searches evenly spaced schedules for the best plan under the objective.

MINIMUM_BURN_COUNT takes the fewest burns that work at the latest arrival; MINIMUM_DELTA_V and MAXIMUM_SUCCESS the smallest total delta-v over the budget (ties keep fewer burns); MINIMUM_TIME bisects the arrival between the earliest and the latest until the feasible and infeasible arrivals are within the tolerance.

Returns:
    BurnScheduleSearchResult: the plan, its arrival and the candidates turned down.

Raises:
    BurnScheduleSearchError: nothing in the budget is both reachable and feasible; its ``rejections`` list every candidate tried.)doc"),
    B::repr<&search_repr>(),
};

}  // namespace propagation_schedule_search_local
}  // namespace

// The four spec functions share one shape: a function-local static, initialised once and
// thread-safely on first use, then returned by reference, so the same object is handed out on each
// call.
const ClassTypeSpec& ClassInfo<propagation_schedule_search_local::BurnScheduleRejectionReason>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_schedule_search_local::BurnScheduleRejectionReason>::spec(
        R"doc(Why a burn-schedule candidate was turned down: unreachable (a schedule problem) or infeasible (a propulsion problem).)doc",
        propagation_schedule_search_local::kReasonItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<propagation_schedule_search_local::BurnScheduleRejection>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_schedule_search_local::BurnScheduleRejection>::spec(
        R"doc(A burn-schedule candidate the search turned down: its burn count, its arrival and the reason.)doc",
        propagation_schedule_search_local::kRejectionItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<propagation_schedule_search_local::BurnScheduleSearchResult>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_schedule_search_local::BurnScheduleSearchResult>::spec(
        R"doc(The plan a burn-schedule search selected, with the candidates it turned down.)doc",
        propagation_schedule_search_local::kResultItems);
    return spec;
}

// The Args list documents the constructor and follows the parameter order of `make`, so a change
// to one has to be carried to the other and to the signature text in the table.
const ClassTypeSpec& ClassInfo<propagation_schedule_search_local::BurnScheduleSearch>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_schedule_search_local::BurnScheduleSearch>::spec(
        R"doc(Searches evenly spaced burn schedules for the plan that best serves an objective.

Every candidate is solved in closed form and judged against the propulsion limits; nothing is propagated. The search holds no hidden state.

Args:
    model (ClohessyWiltshireModel): the chief's relative dynamics.
    initial_state (CartesianState): the chaser relative to the chief (RIC, static convention).
    target (RelativeWaypointTarget): the waypoint.
    objective (ManeuverObjective): what to make small.
    latest_arrival (ModifiedJulianDate): the latest acceptable arrival.)doc",
        propagation_schedule_search_local::kSearchItems);
    return spec;
}

}  // namespace velunor::bindings
