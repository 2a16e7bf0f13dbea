// The Python class `LaunchScenarioKind` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/launch_scenario_kind.hpp"

namespace velunor::bindings {

// Describes the families of simulated launch-intercept scenarios to Python, from constants that
// spec() passes on by naming the enum type in enum_spec.
template <>
struct EnumInfo<events::launch::LaunchScenarioKind> {
    using E = events::launch::LaunchScenarioKind;
    static constexpr const char* name = "LaunchScenarioKind";
    static constexpr const char* doc =
        R"doc(Family of a simulated launch-intercept truth-arc scenario.

Variants:
    CoOrbital: inject, then close over N revolutions by a Lambert chase (low closing speed).
    HighVelocity: one boosted arc from the pad to a target crossing (high closing speed).
    NewLaunch: guided ascent and insertion onto the full suspected element set.)doc";
    // Each string is the Python-side name and each E:: value its C++ partner. Nothing checks that
    // the two agree: a swapped pair would still compile and give scripts the wrong family, so edit
    // both halves of a pair together.
    static constexpr std::array<EnumAttribute<E>, 3> attributes{{
        {"CoOrbital", E::CoOrbital}, {"HighVelocity", E::HighVelocity}, {"NewLaunch", E::NewLaunch},
    }};
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<events::launch::LaunchScenarioKind>::spec() {
    return enum_spec<events::launch::LaunchScenarioKind>();
}

}  // namespace velunor::bindings
