// SensorSchedulingOptions: the knobs of a scheduling run. Values are checked for type, and the
// backfill spacing for being positive; each stage decides how it reads them, and the run refuses
// combinations over its work bounds.
#include <optional>

#include "bindings/enums/sensor_downtime_strategy.hpp"
#include "bindings/enums/sensor_optimizer.hpp"
#include "bindings/enums/sensor_slot_selection_heuristic.hpp"
#include "bindings/events/sensor_schedule/scheduling_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"
#include "events/sensor_schedule/scheduling_bounds.hpp"

namespace velunor::bindings {
namespace {
namespace events_sensor_schedule_scheduling_options_local {

using events::sensor_schedule::SensorDowntimeStrategy;
using events::sensor_schedule::SensorOptimizer;
using events::sensor_schedule::SensorSchedulingOptions;
using events::sensor_schedule::SensorSlotSelectionHeuristic;
using time::TimeSpan;

// Integers take their default only when omitted (None is refused); the object-valued knobs take
// theirs for None as well.
Result<SensorSchedulingOptions, std::string> make_options(Omittable<std::uint32_t> hard_band_cutoff,
                                     Omittable<std::uint32_t> local_search_pass_cap,
                                     std::optional<SensorSlotSelectionHeuristic> slot_selection_heuristic,
                                     std::optional<SensorOptimizer> optimizer,
                                     std::optional<SensorDowntimeStrategy> downtime_strategy,
                                     std::optional<TimeSpan> minimum_revisit_gap,
                                     Omittable<std::uint32_t> effect_weighted_chains) {
    // Starts from a default record and overwrites only what the caller gave, so the effective
    // defaults are the record's own member values.
    SensorSchedulingOptions options;
    if (hard_band_cutoff.value) options.hard_band_cutoff = *hard_band_cutoff.value;
    // The test asks whether a value was given, not whether it is nonzero. An explicit 0 is
    // therefore stored as 0, which disables the search, and doesn't fall back to the default of 2.
    if (local_search_pass_cap.value) options.local_search_pass_cap = *local_search_pass_cap.value;
    // An omitted argument and an explicit None both arrive as an empty optional, so both leave the
    // record's default rule in place.
    if (slot_selection_heuristic) options.slot_selection_heuristic = *slot_selection_heuristic;
    if (optimizer) options.optimizer = *optimizer;
    // Assigned without a test, unlike its neighbours, because an empty value has a meaning of its
    // own here: it turns backfill off. The member is itself optional and takes the argument as it
    // is.
    options.downtime_strategy = downtime_strategy;
    if (minimum_revisit_gap) {
        // The gap is checked before it is stored, and a refusal ends the constructor with the
        // check's message, so no options object results. The setter calls the same function, which
        // keeps the two ways of setting the gap in agreement on what they refuse.
        if (auto valid = events::sensor_schedule::check_minimum_revisit_gap(*minimum_revisit_gap); !valid) {
            return Err{std::move(valid).error()};
        }
        options.minimum_revisit_gap = *minimum_revisit_gap;
    }
    if (effect_weighted_chains.value) options.effect_weighted_chains = *effect_weighted_chains.value;
    return options;
}

// The gap has a setter function of its own because it is the one knob here whose value is checked;
// the other setters are bound straight to their members. The check comes first, so a refused value
// changes nothing: with a gap of one hour, assigning zero reports an error and the gap is still
// one hour.
Status<std::string> set_minimum_revisit_gap(SensorSchedulingOptions& options, TimeSpan value) {
    if (auto valid = events::sensor_schedule::check_minimum_revisit_gap(value); !valid) return valid;
    options.minimum_revisit_gap = value;
    return Unit{};
}

using O = SensorSchedulingOptions;
using B = Bind<O>;
// Each knob has two entries, a read and a write, tied together by the same name string, so
// renaming one means renaming both. The numbers in the constructor text (1, 2 and 1) aren't what
// make_options applies when an argument is omitted: it leaves the record's member value alone. A
// changed default therefore has to be changed in the record, in this text and in the help strings
// together.
const ClassItem kItems[] = {
    B::constructor<&make_options,
                   "(hard_band_cutoff=1, local_search_pass_cap=2, slot_selection_heuristic=None, optimizer=None, "
                   "downtime_strategy=None, minimum_revisit_gap=None, effect_weighted_chains=1)">(),
    B::attribute<[](const O& o) { return o.hard_band_cutoff; }>(
        "hard_band_cutoff", "Tasks with priority <= this value form the hard band, placed first (default 1)."),
    B::setter<&O::hard_band_cutoff>("hard_band_cutoff"),
    B::attribute<[](const O& o) { return o.local_search_pass_cap; }>(
        "local_search_pass_cap",
        "Maximum local-search passes; 0 disables the search (default 2). The search also stops at a work budget "
        "that grows with the number of looks asked for (SensorSchedule.search_truncated then says so)."),
    B::setter<&O::local_search_pass_cap>("local_search_pass_cap"),
    B::attribute<[](const O& o) { return o.slot_selection_heuristic; }>(
        "slot_selection_heuristic", "Which feasible slot a task takes (default EarliestFeasible)."),
    B::setter<&O::slot_selection_heuristic>("slot_selection_heuristic"),
    B::attribute<[](const O& o) { return o.optimizer; }>("optimizer",
                                                         "The soft-band optimizer (default Greedy)."),
    B::setter<&O::optimizer>("optimizer"),
    B::attribute<[](const O& o) { return o.downtime_strategy; }>(
        "downtime_strategy", "Backfill policy for idle sensor time; None disables backfill (default)."),
    B::setter<&O::downtime_strategy>("downtime_strategy"),
    B::attribute<[](const O& o) { return o.minimum_revisit_gap; }>(
        "minimum_revisit_gap",
        "Minimum spacing between backfill looks on one target (default one hour); zero or below raises ValueError."),
    B::setter<&set_minimum_revisit_gap>("minimum_revisit_gap"),
    B::attribute<[](const O& o) { return o.effect_weighted_chains; }>(
        "effect_weighted_chains",
        "Number of chains of the effect-weighted optimizer (default 1); they run in parallel, each within its own "
        "work budget (SensorSchedule.search_truncated says when one spent it)."),
    B::setter<&O::effect_weighted_chains>("effect_weighted_chains"),
};

}  // namespace events_sensor_schedule_scheduling_options_local
}  // namespace

// The bounds at the end of the help text concern a whole run, not this object. They depend on the
// requests, the sensors and the horizon, none of which is known when options are made, so options
// that were accepted here can still be refused by a run. With a gap of one hour, a horizon of 24
// hours and 10 sensors, the backfill formula gives 4800 looks for 20 targets and 5040 for 21,
// which is above the 5000 it names.
const ClassTypeSpec& ClassInfo<events_sensor_schedule_scheduling_options_local::SensorSchedulingOptions>::spec() {
    // Built on the first call only; later calls return the same object.
    static const ClassTypeSpec spec =
        Bind<events_sensor_schedule_scheduling_options_local::SensorSchedulingOptions>::spec(
            R"doc(The knobs of a sensor scheduling run.

Args:
    hard_band_cutoff (int): tasks with priority <= this value are placed first (default 1); the
        repeats of a revisit interval take priority max(priority, hard_band_cutoff + 1), outside the band.
    local_search_pass_cap (int): maximum local-search passes, 0 disables (default 2); the search also
        stops at a work budget that grows with the number of looks (SensorSchedule.search_truncated).
    slot_selection_heuristic (velunor.enums.SensorSlotSelectionHeuristic | None): slot rule
        (None: EarliestFeasible).
    optimizer (velunor.enums.SensorOptimizer | None): soft-band optimizer (None: Greedy).
    downtime_strategy (velunor.enums.SensorDowntimeStrategy | None): backfill policy; None
        disables backfill.
    minimum_revisit_gap (velunor.time.TimeSpan | None): backfill spacing (None: one hour).
    effect_weighted_chains (int): chains of the effect-weighted optimizer (default 1).

Raises:
    TypeError: a value of the wrong type.
    ValueError: a minimum_revisit_gap of zero or below.

A scheduling run refuses, with ValueError naming the bound, more than 100000 look-sensor pairs
(every look its requests expand into, cadence occurrences included, times the network's
sensors), more than 100000 such pairs over all effect-weighted chains, and a backfill whose
minimum_revisit_gap leaves room for more than 5000 looks (targets x sensors x horizon / gap).)doc",
            events_sensor_schedule_scheduling_options_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
