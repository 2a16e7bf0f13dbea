// The Python class `LaunchInterceptMode` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/launch_intercept_mode.hpp"

namespace velunor::bindings {

// Describes the two intercept geometries of a launch at-risk screen to Python as constants, with
// spec() as the point where the class description is asked for.
template <>
struct EnumInfo<events::launch::LaunchInterceptMode> {
    using E = events::launch::LaunchInterceptMode;
    static constexpr const char* name = "LaunchInterceptMode";
    static constexpr const char* doc =
        R"doc(Intercept geometry that a launch at-risk screen evaluates.

Variants:
    DirectAscent: suborbital arc from the pad, screened on the full ideal delta-v budget.
    CoOrbital: inject and close by a Lambert chase, screened on the post-injection budget.)doc";
    // CoOrbital is also a variant of LaunchScenarioKind, but the two are separate C++ types, so a
    // value of one cannot stand in for the other.
    static constexpr std::array<EnumAttribute<E>, 2> attributes{{
        {"DirectAscent", E::DirectAscent}, {"CoOrbital", E::CoOrbital},
    }};
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

// Returns a reference, so what enum_spec yields has to outlive this call.
const ClassTypeSpec& ClassInfo<events::launch::LaunchInterceptMode>::spec() {
    return enum_spec<events::launch::LaunchInterceptMode>();
}

}  // namespace velunor::bindings
