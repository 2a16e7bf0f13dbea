// BurnSchedule and BurnScheduleTemplate: when a transfer fires and arrives, and the closed-form
// shapes that build such schedules, in `velunor.propagation`.
#include <vector>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/propagation/targeting_classes.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace propagation_burn_schedule_local {

using propagation::targeting::BurnSchedule;
using propagation::targeting::BurnScheduleTemplate;
using propagation::targeting::BurnScheduleTemplateKind;
using propagation::targeting::ClohessyWiltshireModel;
using time::ModifiedJulianDate;

// Plain functions adapt the core schedule and its templates to the shapes the binding layer wants,
// and two item tables publish them under Python names. A schedule is made by storing given epochs,
// by even spacing, or by a template's build from a model, a state and an arrival, and all three
// routes yield the same BurnSchedule type. The routes that can fail run inside run_targeting and
// return a Result, while plain construction moves the list in and returns the value directly. The
// spec functions at the end join each table to its class description.
BurnSchedule make_schedule(std::vector<ModifiedJulianDate> burn_epochs, const ModifiedJulianDate& arrival_epoch) {
    return BurnSchedule{std::move(burn_epochs), arrival_epoch};
}
// With 4 burns over a 100-minute transfer, the step is 25 minutes: burns fall at 0, 25, 50 and 75
// minutes, and the arrival stays at 100.
Result<BurnSchedule, TargetingFailure> evenly_spaced(const ModifiedJulianDate& initial,
                                                     const ModifiedJulianDate& arrival, std::uint64_t count) {
    // The lambda borrows the arguments by reference. That holds because the Result is complete
    // before this function returns, so the lambda must not be kept for later use.
    return run_targeting([&] { return BurnSchedule::evenly_spaced(initial, arrival, count); });
}
// Returned by value, so editing the list in Python does not change the schedule it came from.
std::vector<ModifiedJulianDate> burn_epochs(const BurnSchedule& s) { return s.burn_epochs; }
ModifiedJulianDate arrival_epoch(const BurnSchedule& s) { return s.arrival_epoch; }
// The schedule_ and template_ prefixes keep the two sets of adapters apart in one namespace: an
// overloaded name would leave the `&name` template arguments in the tables ambiguous.
std::uint64_t schedule_burn_count(const BurnSchedule& s) { return s.burn_count(); }
// Equality and schedule_hash are published together, and Python needs equal objects to hash alike,
// so a change to what one compares must be carried to the other.
bool schedule_equal(const BurnSchedule& a, const BurnSchedule& b) { return a == b; }
std::int64_t schedule_hash(const BurnSchedule& s) { return propagation::targeting::hash(s); }
std::string schedule_repr(const BurnSchedule& s) { return propagation::targeting::repr(s); }

// Only the kind is supplied for the two phasing shapes. No caller-chosen offset exists for them,
// which is why offset() below looks at the kind first.
BurnScheduleTemplate phase_recircularize_match() { return {BurnScheduleTemplateKind::PhaseRecircularizeMatch}; }
BurnScheduleTemplate phase_recircularize_ingress_match() {
    return {BurnScheduleTemplateKind::PhaseRecircularizeIngressMatch};
}
std::string kind(const BurnScheduleTemplate& t) { return std::string(t.kind_text()); }
std::optional<time::TimeSpan> offset(const BurnScheduleTemplate& t) {
    // The kind decides whether the stored offset means anything. A node-to-node template made with
    // -60 s gives back -60 s, and one made with zero gives back zero, not None; the phasing shapes
    // give None.
    if (t.kind != BurnScheduleTemplateKind::NodeToNode) return std::nullopt;
    return t.offset;
}
std::uint64_t template_burn_count(const BurnScheduleTemplate& t) { return t.burn_count(); }
// Turns a shape into concrete epochs. Take a relative period of 6000 s, the next tangent at 500 s
// and an arrival at 15000 s: the three-burn shape fires at 500, 3500 and 15000 s, and the ingress
// shape adds a burn at 12000 s, half a period before the arrival.
Result<BurnSchedule, TargetingFailure> build(const BurnScheduleTemplate& t, const ClohessyWiltshireModel& model,
                                             const elements::CartesianState& initial_state,
                                             const ModifiedJulianDate& arrival_epoch) {
    // The same wrapper as in evenly_spaced, so a failure of either route leaves as a
    // TargetingFailure.
    return run_targeting([&] { return t.build(model, initial_state, arrival_epoch); });
}
bool template_equal(const BurnScheduleTemplate& a, const BurnScheduleTemplate& b) { return a == b; }
std::int64_t template_hash(const BurnScheduleTemplate& t) { return propagation::targeting::hash(t); }
std::string template_repr(const BurnScheduleTemplate& t) { return propagation::targeting::repr(t); }

using BS = Bind<BurnSchedule>;
// Each signature text lists its arguments in the order the bound function takes them, so
// reordering one side means reordering the other.
const ClassItem kScheduleItems[] = {
    BS::constructor<&make_schedule, "(burn_epochs, arrival_epoch)">(),
    BS::static_method<&evenly_spaced, "evenly_spaced(initial_epoch, arrival_epoch, burn_count)">(
        R"doc(Spreads `burn_count` burns evenly from the initial epoch: burn i at initial + i * span / burn_count.

The first burn is at the initial epoch and the last one step before the arrival (a burn at the arrival could steer only the velocity).

Args:
    initial_epoch (ModifiedJulianDate): the start of the transfer.
    arrival_epoch (ModifiedJulianDate): the arrival, kept as given.
    burn_count (int): the number of burns, at least 1.

Raises:
    ValueError: the arrival is not after the initial epoch, or the count is zero.)doc"),
    BS::getter<&burn_epochs>("burn_epochs", "The burn epochs in stored order."),
    BS::getter<&arrival_epoch>("arrival_epoch", "The epoch at which the target must be met."),
    BS::getter<&schedule_burn_count>("burn_count", "The number of burn epochs."),
    BS::repr<&schedule_repr>(),
    BS::richcompare<&schedule_equal>(),
    BS::hash<&schedule_hash>(),
};

using BT = Bind<BurnScheduleTemplate>;
// There is no constructor entry here: Python gets a template from the two class attributes or from
// node_to_node. That last one is bound straight to the core function, since it needs no adapting.
const ClassItem kTemplateItems[] = {
    BT::fresh_class_attribute<&phase_recircularize_match>("PHASE_RECIRCULARIZE_MATCH"),
    BT::fresh_class_attribute<&phase_recircularize_ingress_match>("PHASE_RECIRCULARIZE_INGRESS_MATCH"),
    BT::class_method<&BurnScheduleTemplate::node_to_node, "node_to_node($cls, offset)">(
        R"doc(The one-burn shape fired `offset` after the next relative node, arriving on a later node.

Args:
    offset (TimeSpan): the burn's offset from the node, any sign; a zero offset is refused by `build`.)doc"),
    BT::getter<&kind>("kind", "The shape: \"PhaseRecircularizeMatch\", \"PhaseRecircularizeIngressMatch\" or \"NodeToNode\"."),
    BT::getter<&offset>("offset", "The burn's offset from the node for \"NodeToNode\", otherwise None."),
    BT::getter<&template_burn_count>("burn_count", "The number of burns of the shape: 3, 4 or 1."),
    BT::method<&build, "build($self, model, initial_state, arrival_epoch)">(
        R"doc(Builds the schedule of this shape for a chaser aiming at an arrival.

The phasing shapes fire at the next relative tangent, half a relative period later, (ingress shape) half a period before the arrival, and at the arrival, which is kept. The node-to-node shape fires `offset` after the next relative node and moves the arrival to the first node at or after the one requested (never the burn's own node).

Args:
    model (ClohessyWiltshireModel): the chief's relative dynamics.
    initial_state (CartesianState): the chaser relative to the chief, tagged RIC, with velocity.
    arrival_epoch (ModifiedJulianDate): the requested arrival.

Raises:
    ValueError: the arrival is not after the state's epoch, the state is not RIC or lacks velocity, the anchoring event does not exist, a burn falls outside the span or out of order, or the schedule has no cross-track authority.)doc"),
    BT::repr<&template_repr>(),
    BT::richcompare<&template_equal>(),
    BT::hash<&template_hash>(),
};

}  // namespace propagation_burn_schedule_local
}  // namespace

// The function-local static is built on the first call, and later calls return the same object.
// The item table has static storage too, so the spec may refer to it for the life of the program.
const ClassTypeSpec& ClassInfo<propagation_burn_schedule_local::BurnSchedule>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_burn_schedule_local::BurnSchedule>::spec(
        R"doc(The burn epochs of a transfer and its arrival epoch.

The constructor stores the epochs as given, without checks; the assembler checks what it is handed.

Args:
    burn_epochs (list[ModifiedJulianDate]): the burn epochs.
    arrival_epoch (ModifiedJulianDate): the epoch at which the target must be met.)doc",
        propagation_burn_schedule_local::kScheduleItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<propagation_burn_schedule_local::BurnScheduleTemplate>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_burn_schedule_local::BurnScheduleTemplate>::spec(
        R"doc(An operational burn-schedule shape anchored on a relative event of Clohessy-Wiltshire motion.

Templates come from `PHASE_RECIRCULARIZE_MATCH`, `PHASE_RECIRCULARIZE_INGRESS_MATCH` and `node_to_node`; `build` turns one into a schedule in closed form.)doc",
        propagation_burn_schedule_local::kTemplateItems);
    return spec;
}

}  // namespace velunor::bindings
