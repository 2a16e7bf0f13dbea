// The Python class `SensorOptimizer` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/sensor_optimizer.hpp"

namespace velunor::bindings {

template <>
struct EnumInfo<events::sensor_schedule::SensorOptimizer> {
    using E = events::sensor_schedule::SensorOptimizer;
    static constexpr const char* name = "SensorOptimizer";
    static constexpr const char* doc =
        "Which optimizer builds the soft band of a sensor schedule. Greedy is the default; all keep the\n"
        "hard-band guarantee.\n"
        "\n"
        "Variants:\n"
        "    Greedy: greedy priority insertion refined by the bounded local search.\n"
        "    EffectWeighted: deterministic simulated annealing over the soft-band insertion order; never\n"
        "        below Greedy.\n"
        "    ConstraintProgramming: exact branch-and-bound with constraint propagation; never below\n"
        "        Greedy.";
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
