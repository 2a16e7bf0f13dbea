// AchievedEffect: how far one request's effect was achieved, and which looks credit it. No
// setters; the builder returns a new report.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "bindings/enums/credit_kind.hpp"
#include "bindings/events/sensor_schedule/class_values.hpp"
#include "bindings/events/sensor_schedule/scheduling_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"

namespace velunor::bindings {
namespace {
namespace events_sensor_schedule_achieved_effect_local {

using events::sensor_schedule::AchievedEffect;
using events::sensor_schedule::CreditKind;
using events::sensor_schedule::ScheduledSensorTask;
using events::sensor_schedule::SensorTaskRequest;

// Every contributing look of a report built by hand is a dedicated one. The quality is a fraction,
// as the scheduler computes it; nothing else is validated.
Result<AchievedEffect, std::string> make_effect(const SensorTaskRequest& request, bool satisfied,
                                                double achieved_quality,
                                                ClassValues<ScheduledSensorTask> contributing_tasks) {
    // The check runs before anything is built, so a quality of 1.2 or NaN yields only the error
    // text, which names the argument, and no half-filled report.
    if (auto ok = check_value<ValueRule::Fraction>("achieved_quality", achieved_quality); !ok) {
        return Err{std::move(ok).error()};
    }
    AchievedEffect effect;
    effect.request = request;
    // Sets up the rule that credit_kinds has one entry per contributing task: three tasks give
    // three Dedicated entries. The size has to be read here, because the next line moves the tasks
    // out of the argument and its size can't be relied on afterwards.
    effect.credit_kinds.assign(contributing_tasks.values.size(), CreditKind::Dedicated);
    effect.contributing_tasks = std::move(contributing_tasks.values);
    effect.achieved_quality = achieved_quality;
    // The flag is taken as given and isn't derived from the quality, so satisfied=True with a
    // quality of 0.2 is accepted.
    effect.satisfied = satisfied;
    return effect;
}

// Failure value of with_credit_kinds. It keeps the two counts as numbers, and display() turns them
// into the message: two kinds for three tasks end in "got 2 for 3 observations".
struct CreditCountMismatch {
    std::size_t kinds;
    std::size_t tasks;
    [[nodiscard]] std::string display() const {
        return "credit_kinds must carry one kind per contributing observation: got " + std::to_string(kinds) +
               " for " + std::to_string(tasks) + " observations";
    }
};

// Works on a copy, so the report it is called on stays as it was. Only the kinds are replaced; the
// satisfied flag and the achieved quality are carried over and not worked out again from the new
// credits.
Result<AchievedEffect, CreditCountMismatch> with_credit_kinds(const AchievedEffect& effect,
                                                              std::vector<CreditKind> credit_kinds) {
    // credits() walks both vectors with one index, so their lengths must agree. An empty list is
    // accepted only for a report without contributing tasks. Testing before the copy also means a
    // refused call copies no tasks.
    if (credit_kinds.size() != effect.contributing_tasks.size()) {
        return Err(CreditCountMismatch{credit_kinds.size(), effect.contributing_tasks.size()});
    }
    AchievedEffect copy = effect;
    copy.credit_kinds = std::move(credit_kinds);
    return copy;
}

// Counts over credit_kinds alone and never looks at the tasks. A kind that doesn't occur gives 0,
// and an empty report gives 0 for every kind.
std::size_t count_credits(const AchievedEffect& effect, CreditKind kind) {
    std::size_t count = 0;
    // The comparison binds tighter than the conditional, and the assignment comes last, so each
    // entry adds 1 on a match and 0 otherwise.
    for (CreditKind credit : effect.credit_kinds) count += credit == kind ? 1 : 0;
    return count;
}

// Joins the two parallel vectors into pairs in the same order. Each pair holds a full copy of its
// task, so changing the result can't reach the report.
std::vector<std::pair<ScheduledSensorTask, CreditKind>> credits(const AchievedEffect& effect) {
    std::vector<std::pair<ScheduledSensorTask, CreditKind>> pairs;
    pairs.reserve(effect.contributing_tasks.size());
    for (std::size_t i = 0; i < effect.contributing_tasks.size(); ++i) {
        // Indexing credit_kinds by a task's position is valid because make_effect and
        // with_credit_kinds both keep the lengths equal. A new builder that changes
        // contributing_tasks would have to change the kinds with it.
        pairs.emplace_back(effect.contributing_tasks[i], effect.credit_kinds[i]);
    }
    return pairs;
}

using A = AchievedEffect;
using B = Bind<A>;
// The two effect weights call methods of the record when read, so they have no stored value here
// that a builder would need to refresh. The credits entry likewise runs its function on the
// current vectors.
const ClassItem kItems[] = {
    B::constructor<&make_effect, "(request, satisfied, achieved_quality, contributing_tasks)">(),
    B::attribute<[](const A& a) { return a.request; }>(
        "request", "A copy of the request reported on: its target, priority, task types and per-look weight."),
    B::attribute<[](const A& a) { return a.satisfied; }>("satisfied", "Whether the effect was satisfied."),
    B::attribute<[](const A& a) { return a.achieved_quality; }>("achieved_quality",
                                                                "Achieved quality, within [0, 1]."),
    B::attribute<[](const A& a) { return a.contributing_tasks; }>(
        "contributing_tasks", "Copies of the observations that credit the effect, in schedule order."),
    B::attribute<[](const A& a) { return a.credit_kinds; }>("credit_kinds",
                                                            "The credit kind of each contributing observation."),
    B::attribute<&credits>("credits", "(observation, credit kind) pairs, in order."),
    B::attribute<[](const A& a) { return a.requested_effect_weight(); }>(
        "requested_effect_weight", "Mission value asked for: requested looks x the request's effect_weight."),
    B::attribute<[](const A& a) { return a.achieved_effect_weight(); }>(
        "achieved_effect_weight", "achieved_quality x requested_effect_weight."),
    B::method<&count_credits, "count_credits($self, kind)">(R"doc(Returns how many contributing observations credit as kind.

Args:
    kind (CreditKind): the credit counted.)doc"),
    B::method<&with_credit_kinds, "with_credit_kinds($self, credit_kinds)">(
        R"doc(Returns a new report with credit_kinds (one CreditKind per contributing observation, in
the order of contributing_tasks) in place of its own; a list of another length raises ValueError.

Args:
    credit_kinds (list[CreditKind]): one credit per contributing observation.)doc"),
};

}  // namespace events_sensor_schedule_achieved_effect_local
}  // namespace

const ClassTypeSpec& ClassInfo<events_sensor_schedule_achieved_effect_local::AchievedEffect>::spec() {
    // The spec is built once, on the first call, and the same object is returned from then on.
    static const ClassTypeSpec spec = Bind<events_sensor_schedule_achieved_effect_local::AchievedEffect>::spec(
        R"doc(How far one request's mission effect was achieved.

Args:
    request (SensorTaskRequest): the request reported on (copied).
    satisfied (bool): whether the effect was satisfied.
    achieved_quality (float): the achieved quality, within [0, 1].
    contributing_tasks (Sequence[ScheduledSensorTask]): the observations that credit the effect
        (copied), each credited as Dedicated.

Credit is a relation, not a partition: one observation may credit several effects. credit_kinds
runs parallel to contributing_tasks. The effect objective of a schedule is the sum over its
effects of mission value x achieved quality (achieved_effect_weight).

Raises:
    ValueError: if achieved_quality is not finite or outside [0, 1], naming it.)doc",
        events_sensor_schedule_achieved_effect_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
