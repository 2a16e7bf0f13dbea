// CloseApproach and CloseApproachReport: one time of closest approach and the report of one
// conjunction search. Neither has setters; every getter hands out new objects holding copies.
#include <string>
#include <type_traits>
#include <vector>

#include "bindings/enums/hbr_shape.hpp"
#include "bindings/events/collision_probability_classes.hpp"
#include "bindings/events/events_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace events_close_approach_local {

using events::CloseApproach;
using events::CloseApproachReport;
using time::ModifiedJulianDate;

// The constructor checks the threshold only and stores the window as given. It fills no
// approaches, so a report made from Python has length 0 and empty columns.
Result<CloseApproachReport, std::string> make_report(ModifiedJulianDate start, ModifiedJulianDate end,
                                                     double distance_threshold) {
    // This runs before the report is created, so a bad threshold never reaches a stored report.
    // Zero passes, as it still admits approaches at a distance of exactly 0 km; -0.5 and NaN are
    // refused.
    if (auto ok = check_value<ValueRule::NonNegative>("distance_threshold", distance_threshold); !ok) return Err{std::move(ok).error()};
    CloseApproachReport report;
    report.start = start;
    report.end = end;
    report.distance_threshold = distance_threshold;
    return report;
}

// One field of every approach, in stored order.
template <auto Field>
auto column(const CloseApproachReport& report) {
    using V = std::remove_cvref_t<decltype(std::declval<const CloseApproach&>().*Field)>;
    // V is the field's type without const and reference. Reading a member through a const
    // reference gives a const reference type, which a vector cannot hold as its element.
    std::vector<V> out;
    out.reserve(report.close_approaches.size());
    // Each column walks the same vector in the same order, and that is what lines the columns up
    // by index. Approaches stored with distances 3.2 and 0.8 give [3.2, 0.8]: the order is by
    // epoch, never by the column's own values.
    for (const CloseApproach& approach : report.close_approaches) out.push_back(approach.*Field);
    return out;
}

using R = Bind<CloseApproachReport>;
// Stored fields and computed columns are bound in the same way, so Python cannot tell them apart,
// yet each read of a column builds a whole new list. Code that loops over epochs or distances
// should read the property once beforehand. The collision-probability entries are static methods
// that take all their input as arguments, so they need no report and look at none; their functions
// and help texts live in collision_probability, which is the place to change them.
const ClassItem kReportItems[] = {
    R::constructor<&make_report, "(start, end, distance_threshold)">(),
    R::attribute<&CloseApproachReport::start>("start", "Start of the search window."),
    R::attribute<&CloseApproachReport::end>("end", "End of the search window."),
    R::attribute<&CloseApproachReport::distance_threshold>(
        "distance_threshold", "Largest slant range retained as a close approach [km]."),
    R::attribute<&CloseApproachReport::close_approaches>("close_approaches",
                                                         "The close approaches found, ordered by epoch."),
    R::attribute<&column<&CloseApproach::epoch>>("epochs", "epoch of each close approach, in order."),
    R::attribute<&column<&CloseApproach::distance>>("distances", "distance of each close approach, in order [km]."),
    R::attribute<&column<&CloseApproach::primary_id>>("primary_ids", "primary_id of each close approach, in order."),
    R::attribute<&column<&CloseApproach::secondary_id>>("secondary_ids",
                                                        "secondary_id of each close approach, in order."),
    R::len<[](const CloseApproachReport& r) { return r.close_approaches.size(); }>(),
    R::static_method<&collision_probability::probability,
                     "get_probability_of_collision(state_a, state_b, cov_a, cov_b, hbr_a, hbr_b)">(
        collision_probability::kPcDoc),
    R::static_method<&collision_probability::pc_report,
                     "get_probability_of_collision_report(state_a, state_b, cov_a, cov_b, hbr_a, hbr_b)">(
        collision_probability::kPcReportDoc),
    R::static_method<&collision_probability::pc_with_shape,
                     "get_probability_of_collision_with_shape(state_a, state_b, cov_a, cov_b, hbr_a, hbr_b, shape)">(
        collision_probability::kPcWithShapeDoc),
    R::static_method<&collision_probability::monte_carlo_pc,
                     "get_monte_carlo_probability_of_collision(state_a, state_b, cov_a, cov_b, hbr_a, hbr_b, "
                     "settings)">(
        collision_probability::kMonteCarloPcDoc),
    R::static_method<&collision_probability::pc_sensitivity,
                     "get_probability_of_collision_sensitivity(state_a, state_b, cov_a, cov_b, hbr_a, hbr_b, "
                     "settings)">(
        collision_probability::kPcSensitivityDoc),
};

}  // namespace events_close_approach_local
}  // namespace

const ClassTypeSpec& ClassInfo<events_close_approach_local::CloseApproach>::spec() {
    // The spec is a static because callers keep a reference to it. It is built on the first call
    // and shared by all later ones.
    static const ClassTypeSpec spec = Bind<events_close_approach_local::CloseApproach>::spec(
        R"doc(One time of closest approach between two bodies: who, when, and how close.

The distance is the slant range at epoch in the inertial frame shared by the two ephemerides compared. Instances come from the close-approach searches.)doc",
        {});
    return spec;
}

const ClassTypeSpec& ClassInfo<events_close_approach_local::CloseApproachReport>::spec() {
    // Unlike the approach's spec, this one takes the table above, which is a constant array in
    // this file, so an entry added there reaches Python with no change here. The window and
    // threshold rules in the text must be kept in step with the check in make_report and with the
    // searches that fill the records, because nothing in this function enforces them.
    static const ClassTypeSpec spec = Bind<events_close_approach_local::CloseApproachReport>::spec(
        R"doc(The close approaches one search found over a time window under a range threshold.

The window is [start, end] with both ends included; only approaches whose distance is less than or equal to distance_threshold are retained, and the records are "ordered by epoch" (approaches at the same epoch by primary_id, then secondary_id). The columns epochs, distances, primary_ids and secondary_ids are index-aligned with close_approaches. A report built from Python holds no approaches; reports with approaches come from the searches.

The searches keep one record per pair per window, its closest approach: a pair that comes within the threshold two or three times in the window (10 to 24 % of the approaches under 10 km in a day of a LEO catalog are such second or third encounters) is listed once, not once per encounter. To list every encounter, screen consecutive windows shorter than the time between encounters (about half an orbit).

Args:
    start (ModifiedJulianDate): start of the search window.
    end (ModifiedJulianDate): end of the search window.
    distance_threshold (float): largest slant range retained as a close approach [km], finite and >= 0.

Raises:
    ValueError: if distance_threshold is not finite or below zero.)doc",
        events_close_approach_local::kReportItems);
    return spec;
}

}  // namespace velunor::bindings
