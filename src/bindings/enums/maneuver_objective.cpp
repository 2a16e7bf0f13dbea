// The Python class `ManeuverObjective` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/maneuver_objective.hpp"

namespace velunor::bindings {

// Offers the goals of a burn-schedule search to Python under upper-case names. The options differ
// from those of the plain enums here: equality only, an index hash and no get_name. spec() builds
// the class description from them.
template <>
struct EnumInfo<propagation::targeting::ManeuverObjective> {
    using E = propagation::targeting::ManeuverObjective;
    static constexpr const char* name = "ManeuverObjective";
    static constexpr const char* doc =
        R"doc(Quantity a burn-schedule search minimises; every objective is evaluated over closed-form solves.

Variants:
    MINIMUM_BURN_COUNT: "minimum burn count": the first feasible burn count.
    MINIMUM_DELTA_V: "minimum Δv": the least total delta-v (an L2 surrogate for fuel).
    MINIMUM_TIME: "minimum time": the earliest arrival that works.
    MAXIMUM_SUCCESS: "maximum success": the highest probability the effect survives dispersion.)doc";
    // Python and C++ spellings differ, so the pairs are the only link between them:
    // MINIMUM_DELTA_V stands for E::MinimumDeltaV.
    static constexpr std::array<EnumAttribute<E>, 4> attributes{{
        {"MINIMUM_BURN_COUNT", E::MinimumBurnCount}, {"MINIMUM_DELTA_V", E::MinimumDeltaV},
        {"MINIMUM_TIME", E::MinimumTime}, {"MAXIMUM_SUCCESS", E::MaximumSuccess},
    }};
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::EqualityOnly;
    // Change this together with the comparison above, since Python needs equal objects to have
    // equal hashes in dictionaries and sets.
    static constexpr EnumHash hash = EnumHash::Index;
    static constexpr bool has_get_name = false;
};

const ClassTypeSpec& ClassInfo<propagation::targeting::ManeuverObjective>::spec() {
    return enum_spec<propagation::targeting::ManeuverObjective>();
}

}  // namespace velunor::bindings
