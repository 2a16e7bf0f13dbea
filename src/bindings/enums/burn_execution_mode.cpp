// The Python class `BurnExecutionMode` of velunor.enums.
#include "bindings/enums/burn_execution_mode.hpp"
#include "bindings/enums/enum_class.hpp"

namespace velunor::bindings {

// Describes the choice between finite and impulsive burns to Python as two fixed values, with the
// optional name and string features switched off.
template <>
struct EnumInfo<events::launch::BurnExecutionMode> {
    using E = events::launch::BurnExecutionMode;
    static constexpr const char* name = "BurnExecutionMode";
    static constexpr const char* doc =
        R"doc(Physical model that executes a scenario maneuver.

Variants:
    Finite: a finite burn.
    Impulsive: an impulsive burn.)doc";
    // The outer braces are the std::array and its inner storage, and the innermost ones are the
    // name and enumerator pairs.
    static constexpr std::array<EnumAttribute<E>, 2> attributes{{{"Finite", E::Finite}, {"Impulsive", E::Impulsive}}};
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
    // This flag and has_str are separate switches, so enabling the name accessor does not enable
    // the string form as well.
    static constexpr bool has_get_name = false;
    static constexpr bool has_str = false;
};

const ClassTypeSpec& ClassInfo<events::launch::BurnExecutionMode>::spec() {
    return enum_spec<events::launch::BurnExecutionMode>();
}

}  // namespace velunor::bindings
