// The Python class `SensorOptimizer` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/sensor_optimizer.hpp"

namespace velunor::bindings {

// Publishes the choice of schedule optimizer as a plain three-value Python enum; the search itself
// runs elsewhere, and this code supplies only the names, the behaviour switches and a long
// docstring on cost and guarantees.
template <>
struct EnumInfo<events::sensor_schedule::SensorOptimizer> {
    using E = events::sensor_schedule::SensorOptimizer;
    static constexpr const char* name = "SensorOptimizer";
    // The budgets and timings are plain text that nothing ties to the scheduler's constants, so a
    // change there must be repeated here by hand. As an example of the stated rule for
    // EffectWeighted, 24 insertions per soft task held between 256 and 2,048 gives 256 for 10
    // tasks (240 raised), 1,200 for 50 tasks and 2,048 for 100 tasks (2,400 cut).
    static constexpr const char* doc =
        R"doc(Which optimizer builds the soft band of a sensor schedule. Greedy is the default; all keep the
hard-band guarantee.

Variants:
    Greedy: greedy priority insertion refined by the bounded local search. Its time grows with
        the looks times the looks already placed in their way on the sensor: 100 targets seen
        every 3 h by five ground sensors over a day (800 looks) took about 1 s, 400 targets
        (3,200 looks) 1.3-3 s on a busy 8-core machine.
    EffectWeighted: deterministic simulated annealing over the soft-band insertion order; never
        below Greedy. It runs after the greedy placement, and each chain inserts the whole soft
        band again 24 times per soft task (256 to 2,048 times), so its time is that many greedy
        insertions: about 9 s for the 800 looks above, 80 s for the 3,200. Each chain stops at a
        budget of 20,000,000 units of work (a slot test of one task on one sensor, or a step of
        its walk past the looks in the way; the 800 looks spend 13.3 million), keeping the best
        schedule found by then (SensorSchedule.search_truncated is then True). Counted, not
        timed, so the schedule is the same on every machine; chains run in parallel.
    ConstraintProgramming: depth-first branch and bound over the soft-band insertion order, on
        one thread, after the greedy placement; exact only within its budget of 250,000 search
        nodes and of 50,000,000 units of work, as counted above: a search that spends either
        budget keeps the best schedule found by then (SensorSchedule.search_truncated is then
        True). A unit took 35-60 ns on schedules of plain Dwells (two to three seconds for the
        whole budget on a desktop core), up to about 1 us where each slot test checks the
        sensor's gates along the line of sight: the 3,200 looks above took 28 s. Counted, not
        timed, so the schedule is the same on every machine. Never below Greedy.

Whatever the optimizer, the hard band is placed first by its own search of at most 100,000
nodes; where that search fails (by proof or by spending its budget), the hard tasks are placed
greedily instead, most urgent first, as far as they fit.)doc";
    // Each Python name is spelled exactly like its enumerator. The names are part of the Python
    // interface, so renaming an enumerator in C++ need not, and should not by accident, change the
    // string beside it.
    static constexpr std::array<EnumAttribute<E>, 3> attributes{{
        {"Greedy", E::Greedy}, {"EffectWeighted", E::EffectWeighted},
        {"ConstraintProgramming", E::ConstraintProgramming},
    }};
    // No numeric code is documented for these variants, so callers should select an optimizer by
    // name and not by position.
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<events::sensor_schedule::SensorOptimizer>::spec() {
    return enum_spec<events::sensor_schedule::SensorOptimizer>();
}

}  // namespace velunor::bindings
