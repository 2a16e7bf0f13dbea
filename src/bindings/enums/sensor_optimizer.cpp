// The Python class `SensorOptimizer` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/sensor_optimizer.hpp"

namespace velunor::bindings {

template <>
struct EnumInfo<events::sensor_schedule::SensorOptimizer> {
    using E = events::sensor_schedule::SensorOptimizer;
    static constexpr const char* name = "SensorOptimizer";
    static constexpr const char* doc =
        R"doc(Which optimizer builds the soft band of a sensor schedule. Greedy is the default; all keep the
hard-band guarantee.

Variants:
    Greedy: greedy priority insertion refined by the bounded local search.
    EffectWeighted: deterministic simulated annealing over the soft-band insertion order; never
        below Greedy.
    ConstraintProgramming: branch-and-bound over the soft-band insertion order, budgeted at
        250,000 search nodes: exact when the search ends within the budget, otherwise the best
        order found when the budget ran out (SensorSchedule.search_truncated is then True);
        never below Greedy.)doc";
    static constexpr std::array<EnumAttribute<E>, 3> attributes{{
        {"Greedy", E::Greedy}, {"EffectWeighted", E::EffectWeighted},
        {"ConstraintProgramming", E::ConstraintProgramming},
    }};
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<events::sensor_schedule::SensorOptimizer>::spec() {
    return enum_spec<events::sensor_schedule::SensorOptimizer>();
}

}  // namespace velunor::bindings
