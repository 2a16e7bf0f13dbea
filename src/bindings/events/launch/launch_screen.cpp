// LaunchIntercept, LaunchInterceptReport, CoOrbitalScreenConfig, LaunchScreenConfig and
// screen_launch_intercepts of `velunor.events`. The records and configurations are plain values
// whose getters and builders copy; the screen runs with the interpreter lock released.
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings/bodies/constellation/constellation_class.hpp"
#include "bindings/bodies/launch/launch_classes.hpp"
#include "bindings/elements/ascent_classes.hpp"
#include "bindings/elements/elements_classes.hpp"
#include "bindings/enums/launch_intercept_mode.hpp"
#include "bindings/enums/performance_priority.hpp"
#include "bindings/events/launch/checked_builders.hpp"
#include "bindings/events/launch/launch_screen_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace events_launch_launch_screen_local {

using events::launch::CoOrbitalScreenConfig;
using events::launch::LaunchIntercept;
using events::launch::LaunchInterceptMode;
using events::launch::LaunchInterceptReport;
using events::launch::LaunchScreenConfig;

// ---- LaunchIntercept ---------------------------------------------------------------------------

// A delta-v, a time from liftoff and the budget left over are each finite and >= 0: the screen
// flags a target only when the budget covers its delta-v.
Result<LaunchIntercept, std::string> make_intercept(std::string target_id, LaunchInterceptMode mode,
                                                    double min_delta_v, double time_to_intercept,
                                                    time::ModifiedJulianDate intercept_epoch, double delta_v_slack) {
    // Each value is paired with its Python argument name because the error text has to name the
    // argument. The order of the pairs decides which one is reported when several are bad: with
    // min_delta_v = -1 and delta_v_slack = NaN, the message is about min_delta_v.
    const std::pair<const char*, double> values[] = {
        {"min_delta_v", min_delta_v}, {"time_to_intercept", time_to_intercept}, {"delta_v_slack", delta_v_slack}};
    for (const auto& [name, value] : values) {
        // The first failure ends the function, so no half-checked record is ever built. Zero
        // passes: a slack of 0 means the budget covers the delta-v exactly.
        if (auto ok = check_value<ValueRule::NonNegative>(name, value); !ok) return Err{std::move(ok).error()};
    }
    // intercept_velocity and pc are not arguments and are left at their defaults, which Python
    // reads as None. The velocity is added afterwards with with_intercept_velocity, the
    // probability by the Pc refinement.
    LaunchIntercept intercept;
    intercept.target_id = std::move(target_id);
    intercept.mode = mode;
    intercept.min_delta_v = min_delta_v;
    intercept.time_to_intercept = time_to_intercept;
    intercept.intercept_epoch = intercept_epoch;
    // The slack is stored as given. The mode's budget is not an argument here, so the relation
    // slack = budget - min_delta_v is not checked and stays the caller's responsibility.
    intercept.delta_v_slack = delta_v_slack;
    return intercept;
}

// Works on a copy, so a record that other Python code still holds does not change. A pc already on
// the record is carried over as it is and not recomputed for the new velocity. The velocity
// matters to the Pc refinement, which copies entries without one unchanged.
LaunchIntercept with_intercept_velocity(const LaunchIntercept& intercept, elements::CartesianVector velocity) {
    LaunchIntercept copy = intercept;
    copy.intercept_velocity = velocity;
    return copy;
}

// The name repr is called in this file for both the intercept and the report. This wrapper gives
// the binding table one function with one signature, whose address can be a template argument.
std::string intercept_repr(const LaunchIntercept& intercept) { return events::launch::repr(intercept); }

using I = Bind<LaunchIntercept>;
// This table is what Python sees of the class; spec() hands it to the class specification. The
// signature text of the constructor must list the names in the parameter order of make_intercept,
// and the same names appear in its error messages, so a rename has to be made in all three places.
// The table has getters and no setters: a changed record comes from a builder that copies.
const ClassItem kInterceptItems[] = {
    I::constructor<&make_intercept,
                   "(target_id, mode, min_delta_v, time_to_intercept, intercept_epoch, delta_v_slack)">(),
    I::getter<&LaunchIntercept::target_id>("target_id", "Identifier of the target in the constellation."),
    I::getter<&LaunchIntercept::mode>("mode", "The intercept geometry that flagged the target."),
    I::getter<&LaunchIntercept::min_delta_v>("min_delta_v",
                                             "Minimum delta-v to intercept over the swept crossing times [km/s]."),
    I::getter<&LaunchIntercept::time_to_intercept>("time_to_intercept",
                                                   "Time from liftoff to the minimising crossing [s]."),
    I::getter<&LaunchIntercept::intercept_epoch>("intercept_epoch",
                                                 "Epoch of the minimising crossing, in its own time system."),
    I::getter<&LaunchIntercept::delta_v_slack>(
        "delta_v_slack",
        "The mode's budget minus min_delta_v [km/s]: the vehicle's ideal total for DirectAscent, the post-injection "
        "remaining delta-v for CoOrbital."),
    I::getter<&LaunchIntercept::intercept_velocity>(
        "intercept_velocity", "Interceptor velocity at the crossing [km/s, TEME], or None on a record built by hand."),
    I::getter<&LaunchIntercept::pc>("pc", "Intercept probability from the opt-in refinement, or None."),
    I::method<&with_intercept_velocity, "with_intercept_velocity($self, intercept_velocity)">(
        R"doc(Returns a copy with the intercept velocity set; everything else, pc included, is copied.

Args:
    intercept_velocity (CartesianVector): interceptor velocity at the crossing [km/s, TEME].)doc"),
    I::repr<&intercept_repr>(),
};

// ---- LaunchInterceptReport ---------------------------------------------------------------------

// A horizon is a duration, a budget a delta-v and a tolerance a distance: each finite and >= 0.
Result<LaunchInterceptReport, std::string> make_report(time::ModifiedJulianDate launch_epoch,
                                                       double max_time_of_flight, double budget,
                                                       double reach_tolerance) {
    // Zero is accepted for all three. That makes a report's reach tolerance looser than the one in
    // LaunchScreenConfig, whose builder demands a value above zero.
    const std::pair<const char*, double> values[] = {
        {"max_time_of_flight", max_time_of_flight}, {"budget", budget}, {"reach_tolerance", reach_tolerance}};
    for (const auto& [name, value] : values) {
        // The loop stops at the first bad value in the order listed above and returns its message,
        // which the constructor passes on to Python as an error.
        if (auto ok = check_value<ValueRule::NonNegative>(name, value); !ok) return Err{std::move(ok).error()};
    }
    // The constructor has no argument for records, so the new report keeps the default intercepts.
    // A report assembled by hand gets its records through with_intercepts, which is also where
    // they are put in order.
    LaunchInterceptReport report;
    report.launch_epoch = launch_epoch;
    report.max_time_of_flight = max_time_of_flight;
    report.budget = budget;
    report.reach_tolerance = reach_tolerance;
    return report;
}

// Fills a fresh report field by field instead of copying the whole one, so the old records are not
// duplicated only to be thrown away. The price is that a scalar field added to
// LaunchInterceptReport must be added here too, or the returned report would silently carry that
// field's default.
LaunchInterceptReport with_intercepts(const LaunchInterceptReport& report, std::vector<LaunchIntercept> intercepts) {
    LaunchInterceptReport copy;
    copy.launch_epoch = report.launch_epoch;
    copy.max_time_of_flight = report.max_time_of_flight;
    copy.budget = report.budget;
    copy.reach_tolerance = report.reach_tolerance;
    // The records go in through replace_intercepts and not by assignment to the member, because
    // nothing else here sorts them and the order is promised to Python. For example, records with
    // (delta-v, time) of (0.5, 300), (0.2, 900) and (0.5, 100) come out as (0.2, 900), (0.5, 100),
    // (0.5, 300).
    copy.replace_intercepts(std::move(intercepts));
    return copy;
}

// Shared body of the column functions below: it applies read to the records in their stored order
// and collects the results. Because those functions walk the same vector in the same order, entry
// i of each column belongs to record i, and this is the alignment the docstrings promise. V
// appears only in the return type and cannot be deduced, so callers must spell it out. An empty
// report gives an empty vector.
template <class V, class Read>
std::vector<V> column(const LaunchInterceptReport& report, Read read) {
    std::vector<V> out;
    // The final size is known, so one allocation is enough and push_back never has to move
    // elements already stored.
    out.reserve(report.intercepts.size());
    for (const LaunchIntercept& intercept : report.intercepts) out.push_back(read(intercept));
    return out;
}

// The lambda returns by value, so the strings in the list are copies that stay valid after the
// report is gone. Identifiers are not made unique: a target that has two records appears twice,
// which keeps the indices aligned.
std::vector<std::string> target_ids(const LaunchInterceptReport& report) {
    return column<std::string>(report, [](const LaunchIntercept& r) { return r.target_id; });
}
// One mode for each record and not the set of modes that were screened, so a mode that flagged
// nothing does not show up and one that flagged several targets is repeated.
std::vector<LaunchInterceptMode> modes(const LaunchInterceptReport& report) {
    return column<LaunchInterceptMode>(report, [](const LaunchIntercept& r) { return r.mode; });
}
// For a report whose records were sorted by replace_intercepts this column is ascending, since
// min_delta_v is the first sort key.
std::vector<double> min_delta_vs(const LaunchInterceptReport& report) {
    return column<double>(report, [](const LaunchIntercept& r) { return r.min_delta_v; });
}
// Times are only the second sort key, so this column need not be ascending: records with (delta-v,
// time) of (0.2, 900) and (0.5, 100) give 900 and then 100.
std::vector<double> times_to_intercept(const LaunchInterceptReport& report) {
    return column<double>(report, [](const LaunchIntercept& r) { return r.time_to_intercept; });
}
// The epochs are copied without conversion, so each one stays in the time system its record was
// given.
std::vector<time::ModifiedJulianDate> intercept_epochs(const LaunchInterceptReport& report) {
    return column<time::ModifiedJulianDate>(report, [](const LaunchIntercept& r) { return r.intercept_epoch; });
}
// Reads the stored slack and does not recompute it from the report's budget. That budget is the
// vehicle's ideal total, while a co-orbital record's slack is measured against the delta-v left
// after injection, so subtracting min_delta_v from the report's budget would be wrong for such
// records.
std::vector<double> delta_v_slacks(const LaunchInterceptReport& report) {
    return column<double>(report, [](const LaunchIntercept& r) { return r.delta_v_slack; });
}
// The optional is passed through whole, so a record without a probability gives None in the list.
// The velocity column marks a gap differently, with NaN.
std::vector<std::optional<double>> pcs(const LaunchInterceptReport& report) {
    return column<std::optional<double>>(report, [](const LaunchIntercept& r) { return r.pc; });
}
// Does not use column, because one record yields three numbers here. Component k of record i sits
// at index 3 * i + k. With a first record of (1, 2, 3) and a second without a velocity, the result
// is 1, 2, 3, NaN, NaN, NaN.
std::vector<double> intercept_velocities(const LaunchInterceptReport& report) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> out;
    out.reserve(3 * report.intercepts.size());
    for (const LaunchIntercept& r : report.intercepts) {
        // A missing velocity still fills three places. Skipping it would shift the later records,
        // and index 3 * i would no longer find record i. The optional is tested before it is
        // dereferenced, as reading an empty one is undefined behaviour. Readers have to test with
        // an isnan function, because NaN compares unequal even to itself.
        for (int i = 0; i < 3; ++i) out.push_back(r.intercept_velocity ? r.intercept_velocity->inner[i] : kNaN);
    }
    return out;
}
// Looks at the same vector as report_len, so is_empty() and a length of 0 agree.
bool is_empty(const LaunchInterceptReport& report) { return report.intercepts.empty(); }
std::size_t report_len(const LaunchInterceptReport& report) { return report.intercepts.size(); }
// Picks the report overload of repr, for the same reason as intercept_repr does for a single
// record.
std::string report_repr(const LaunchInterceptReport& report) { return events::launch::repr(report); }

using R = Bind<LaunchInterceptReport>;
// The scalar fields and the intercepts list are bound straight to members, while the columns are
// computed by functions on each read. Code that loops over a column should therefore read it once
// into a variable: indexing report.min_delta_vs[i] inside a loop over n records builds n lists of
// n values.
const ClassItem kReportItems[] = {
    R::constructor<&make_report, "(launch_epoch, max_time_of_flight, budget, reach_tolerance)">(),
    R::method<&with_intercepts, "with_intercepts($self, intercepts)">(
        R"doc(Returns a report with these scalar fields and copies of the given records, most-threatened first.

The records replace any the report had (they are not merged) and are sorted stably by ascending min_delta_v, then time_to_intercept, then target_id as unsigned bytes.

Args:
    intercepts (Sequence[LaunchIntercept]): the records, in any order.)doc"),
    R::getter<&LaunchInterceptReport::intercepts>(
        "intercepts", "A new list of copies of the records, most-threatened first (rebuilt on every read)."),
    R::getter<&LaunchInterceptReport::launch_epoch>("launch_epoch",
                                                    "The liftoff epoch every crossing time is measured from."),
    R::getter<&LaunchInterceptReport::max_time_of_flight>("max_time_of_flight", "The horizon the screen swept [s]."),
    R::getter<&LaunchInterceptReport::budget>("budget", "The interceptor vehicle's ideal delta-v budget [km/s]."),
    R::getter<&LaunchInterceptReport::reach_tolerance>("reach_tolerance",
                                                       "The lethal miss-distance tolerance [km]."),
    R::attribute<&target_ids>("target_ids", "The target identifiers, index-aligned with intercepts."),
    R::attribute<&modes>("modes", "The intercept modes, index-aligned with intercepts."),
    R::attribute<&min_delta_vs>("min_delta_vs", "The minimum delta-v values [km/s], index-aligned with intercepts."),
    R::attribute<&times_to_intercept>("times_to_intercept",
                                      "The times from liftoff [s], index-aligned with intercepts."),
    R::attribute<&intercept_epochs>("intercept_epochs", "The intercept epochs, index-aligned with intercepts."),
    R::attribute<&delta_v_slacks>("delta_v_slacks", "The delta-v slacks [km/s], index-aligned with intercepts."),
    R::attribute<&pcs>("pcs", "The intercept probabilities, None where a record has none."),
    R::attribute<&intercept_velocities>(
        "intercept_velocities",
        "The intercept velocities as a flat list vx0, vy0, vz0, vx1, ... [km/s, TEME]; a record without one gives "
        "three NaNs."),
    R::method<&is_empty, "is_empty($self)">("True when the report has no intercepts."),
    R::len<&report_len>(),
    R::repr<&report_repr>(),
};

// ---- CoOrbitalScreenConfig ---------------------------------------------------------------------

// An azimuth wraps, so any finite one is a heading; the chase spans at least one revolution.
Result<CoOrbitalScreenConfig, std::string> make_co_orbital(double launch_azimuth,
                                                           elements::GravityTurnSteering steering,
                                                           std::uint64_t max_revs) {
    // Only NaN and the infinities are refused. The angle is stored as given and not reduced to one
    // turn: 7.0 stays 7.0 in the getter, although as a heading it equals about 0.717 rad, and a
    // negative angle is kept too.
    if (auto ok = check_value<ValueRule::Finite>("launch_azimuth", launch_azimuth); !ok) {
        return Err{std::move(ok).error()};
    }
    // The count is unsigned, so 0 is the one value below the minimum of 1 that can arrive here. It
    // is checked after the azimuth, so if both are bad the message is about the azimuth.
    if (auto ok = check_max_revs(max_revs); !ok) return Err{std::move(ok).error()};
    // The braces fill the members by position, so the order here has to follow the order in which
    // CoOrbitalScreenConfig declares them. The steering was taken by value and is moved in, which
    // spares a second copy.
    return CoOrbitalScreenConfig{launch_azimuth, std::move(steering), max_revs};
}

using C = Bind<CoOrbitalScreenConfig>;
// The class has getters but no builders, so a different azimuth or revolution limit means
// constructing a new object, which sends the values through both checks again.
const ClassItem kCoOrbitalItems[] = {
    C::constructor<&make_co_orbital, "(launch_azimuth, steering, max_revs)">(),
    C::getter<&CoOrbitalScreenConfig::launch_azimuth>(
        "launch_azimuth", "Commanded launch azimuth, clockwise from north, documented range 0 to 2π [rad]."),
    C::getter<&CoOrbitalScreenConfig::steering>("steering", "The gravity-turn program flown to injection (a copy)."),
    C::getter<&CoOrbitalScreenConfig::max_revs>(
        "max_revs", "Maximum number of target revolutions the chase may span, documented as >= 1."),
};

// ---- LaunchScreenConfig ------------------------------------------------------------------------

LaunchScreenConfig make_screen_config() { return LaunchScreenConfig{}; }

// Builder for a field that needs no range check. The member pointer is a template argument, so
// each instantiation is a function of its own with its own address, and that is what the binding
// table needs. Value cannot be deduced when the address is taken, so the table names it. A field
// with a range belongs with checked_with instead, which tests the value before it is stored.
template <auto Field, class Value>
LaunchScreenConfig with_field(const LaunchScreenConfig& config, Value value) {
    // The change is made on a copy, so builders can be chained and a configuration shared between
    // several screens keeps its values.
    LaunchScreenConfig copy = config;
    copy.*Field = std::move(value);
    return copy;
}

// A co-orbital part is required here: no builder removes it again.
LaunchScreenConfig with_co_orbital(const LaunchScreenConfig& config, CoOrbitalScreenConfig co_orbital) {
    // The parameter is the plain type and not an optional, so the assignment below leaves the
    // member holding a value. Setting it twice keeps the later part. To go back to direct ascent
    // only, start from a new LaunchScreenConfig.
    LaunchScreenConfig copy = config;
    copy.co_orbital = std::move(co_orbital);
    return copy;
}

using S = Bind<LaunchScreenConfig>;
// The priority goes in through the unchecked builder, the tolerance through checked_with. The
// string given to checked_with is the name used in the error message, so it has to stay the same
// as the argument name in the signature text beside it.
const ClassItem kScreenConfigItems[] = {
    S::constructor<&make_screen_config, "()">(),
    S::method<&with_field<&LaunchScreenConfig::priority, frames::PerformancePriority>,
              "with_priority($self, priority)">(R"doc(Returns a copy with the priority set.

Args:
    priority (PerformancePriority): selects the direct-ascent crossing step (10, 30, 60 s), the co-orbital transfers per revolution (32, 16, 8) and the nominal-ascent step (0.02, 0.1, 0.5 s).)doc"),
    S::method<&checked_with<LaunchScreenConfig, &LaunchScreenConfig::reach_tolerance, "reach_tolerance",
                            ValueRule::Positive>,
              "with_reach_tolerance($self, reach_tolerance)">(R"doc(Returns a copy with the reach tolerance set.

Args:
    reach_tolerance (float): lethal miss radius [km], finite and > 0.

Raises:
    ValueError: if reach_tolerance is not finite or not above zero, naming it.)doc"),
    S::method<&with_co_orbital, "with_co_orbital($self, co_orbital)">(R"doc(Returns a copy with the co-orbital part set (copied in).

Args:
    co_orbital (CoOrbitalScreenConfig): co-orbital injection and chase parameters.)doc"),
    S::getter<&LaunchScreenConfig::priority>("priority", "Selects the grid densities and the nominal-ascent step."),
    S::getter<&LaunchScreenConfig::reach_tolerance>("reach_tolerance",
                                                    "Lethal miss radius [km], documented as > 0."),
    S::getter<&LaunchScreenConfig::co_orbital>(
        "co_orbital", "The co-orbital part (a copy), or None for direct-ascent-only screening."),
};

}  // namespace events_launch_launch_screen_local
}  // namespace

// Has external linkage because the module's item table reaches it through the header. A failure
// comes back as a LaunchScreenError value and no Python exception is raised here, which matters
// because the interpreter lock is not held while the screen runs. The modes are a view, so the
// caller's storage has to outlive the call.
Result<events_launch_launch_screen_local::LaunchInterceptReport, events::launch::LaunchScreenError>
screen_launch_intercepts_entry(const bodies::LaunchVehicle& vehicle, const bodies::LaunchSite& site,
                               const time::ModifiedJulianDate& launch_epoch, double max_time_of_flight,
                               std::span<const events_launch_launch_screen_local::LaunchInterceptMode> modes,
                               const events_launch_launch_screen_local::LaunchScreenConfig& config,
                               const bodies::Constellation& constellation) {
    // Must stand before the call it covers. Its scope is the whole function, so the result is
    // built before the lock is taken back. Nothing in between may touch a Python object.
    AllowThreads released;
    return events::launch::screen::screen_launch_intercepts(vehicle, site, launch_epoch, max_time_of_flight, modes,
                                                            config, constellation);
}

// A const array at namespace scope has internal linkage by default; extern makes the symbol
// visible to the module's item table. The figures in the text describe the screen's behaviour and
// must be kept in step with it. They also show the cost: with the 30 s crossing step and a 6000 s
// horizon, direct ascent looks at 200 arrivals per target, and solving both directions makes that
// 400 Lambert arcs.
extern const char kScreenLaunchInterceptsDoc[] = R"doc(Screens a catalog for the targets a launch could intercept.

Direct ascent treats the ascent as an impulse at the pad: for every target, arrivals every crossing step up to the horizon are solved with two-body Lambert arcs (both directions, μ = 398600.4418 km³/s²) from the pad's TEME position and Earth-rotation velocity, and the cheapest is flagged when the vehicle's ideal total delta-v covers it. Co-orbital flies one nominal ascent to injection and chases each target from the injected state, sampling up to max_revs target revolutions, against the delta-v left in the active stage. A target whose perigee the budget cannot reach is rejected before any Lambert solve. The interpreter lock is released for the computation and the targets are solved in parallel; the result does not depend on the number of threads.

Args:
    vehicle (LaunchVehicle): the interceptor's vehicle.
    site (LaunchSite): the launch site.
    launch_epoch (ModifiedJulianDate): the liftoff epoch.
    max_time_of_flight (float): the intercept horizon from liftoff [s].
    modes (Sequence[LaunchInterceptMode]): the modes to screen, treated as a set.
    config (LaunchScreenConfig): priority, reach tolerance and the optional co-orbital part.
    constellation (Constellation): the catalog.

Returns:
    LaunchInterceptReport: the flagged intercepts, most-threatened first.

Raises:
    ValueError: an invalid configuration, horizon or mode list, a co-orbital screen without a co-orbital part, a failed nominal ascent or a launch site that cannot be placed in TEME.
    RuntimeError: "Already mutably borrowed" when another thread is changing a Constellation passed here at that moment (this call reads it); give each thread its own Constellation, or guard a shared one with a lock.)doc";

// The specification is a function-local static: it is built on the first call, C++ guarantees that
// this happens once even with several threads, and the returned reference stays valid until the
// program ends. The item table it is given also has static storage, so it does not go away while
// the specification is in use.
const ClassTypeSpec& ClassInfo<events_launch_launch_screen_local::LaunchIntercept>::spec() {
    static const ClassTypeSpec spec =
        events_launch_launch_screen_local::I::spec(R"doc(One flagged target of an at-risk launch screen.

The constructor stores its values unchanged; intercept_velocity and pc start as None.

Args:
    target_id (str): identifier of the target in the constellation.
    mode (LaunchInterceptMode): the intercept geometry that flagged the target.
    min_delta_v (float): minimum delta-v to intercept over the swept crossing times [km/s].
    time_to_intercept (float): time from liftoff to the minimising crossing [s].
    intercept_epoch (ModifiedJulianDate): epoch of the minimising crossing.
    delta_v_slack (float): the mode's budget minus min_delta_v [km/s]; a flagged target's budget covers its delta-v.

Raises:
    ValueError: if min_delta_v, time_to_intercept or delta_v_slack is not finite or below zero, naming it.)doc",
                                                   events_launch_launch_screen_local::kInterceptItems);
    return spec;
}

// Follows the same build-once pattern. The Raises section lists exactly the three values
// make_report checks; launch_epoch is stored without a check there.
const ClassTypeSpec& ClassInfo<events_launch_launch_screen_local::LaunchInterceptReport>::spec() {
    static const ClassTypeSpec spec =
        events_launch_launch_screen_local::R::spec(R"doc(The result of one at-risk launch screen.

The scalar fields scope the screen; the intercepts are kept most-threatened first. Every field of the records is also readable as one index-aligned list (the columns).

Args:
    launch_epoch (ModifiedJulianDate): the liftoff epoch every crossing time is measured from.
    max_time_of_flight (float): the horizon the screen swept [s].
    budget (float): the interceptor vehicle's ideal delta-v budget [km/s].
    reach_tolerance (float): the lethal miss-distance tolerance [km].

Raises:
    ValueError: if max_time_of_flight, budget or reach_tolerance is not finite or below zero, naming it.)doc",
                                                   events_launch_launch_screen_local::kReportItems);
    return spec;
}

// The text allows any finite azimuth while the getter documents 0 to 2π. Both hold: the first is
// what the constructor accepts, the second the usual range for callers.
const ClassTypeSpec& ClassInfo<events_launch_launch_screen_local::CoOrbitalScreenConfig>::spec() {
    static const ClassTypeSpec spec = events_launch_launch_screen_local::C::spec(
        R"doc(How a co-orbital interceptor reaches orbit and how long its chase may last.

The values are stored unchanged.

Args:
    launch_azimuth (float): commanded launch azimuth, clockwise from north [rad], any finite value.
    steering (GravityTurnSteering): the gravity-turn program flown to injection.
    max_revs (int): revolutions the chase may last, at least 1.

Raises:
    ValueError: if launch_azimuth is not finite or max_revs is 0, naming it.)doc",
        events_launch_launch_screen_local::kCoOrbitalItems);
    return spec;
}

// The defaults quoted in the text come from the member initialisers of LaunchScreenConfig, since
// make_screen_config only value-initialises it. Changing a default there means changing this text
// as well.
const ClassTypeSpec& ClassInfo<events_launch_launch_screen_local::LaunchScreenConfig>::spec() {
    static const ClassTypeSpec spec =
        events_launch_launch_screen_local::S::spec(R"doc(Settings of the at-risk launch screen.

Defaults: priority Balanced, a 1 km reach tolerance and no co-orbital part. The builders return modified copies; with_reach_tolerance refuses a tolerance that is not finite and > 0.)doc",
                                                   events_launch_launch_screen_local::kScreenConfigItems);
    return spec;
}

}  // namespace velunor::bindings
