// The Python class `InterceptEndgame` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/intercept_endgame.hpp"

namespace velunor::bindings {

// Publishes the two intercept endings as a Python class with a smaller surface than the usual
// pattern: values can be compared and printed, but offer neither a name method nor a code.
template <>
struct EnumInfo<events::launch::InterceptEndgame> {
    using E = events::launch::InterceptEndgame;
    static constexpr const char* name = "InterceptEndgame";
    static constexpr const char* doc =
        R"doc(Terminal behaviour of a generated intercept.

Variants:
    KineticHit: a kinetic hit.
    Rendezvous: a rendezvous.)doc";
    static constexpr std::array<EnumAttribute<E>, 2> attributes{{
        {"KineticHit", E::KineticHit}, {"Rendezvous", E::Rendezvous},
    }};
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
    // enum_items finds this flag by its exact name; under a misspelt name the default of true
    // would apply and get_name would appear.
    static constexpr bool has_get_name = false;
    // Without its own string form, str() falls back on the repr, giving
    // InterceptEndgame('KineticHit') and not the bare name.
    static constexpr bool has_str = false;
};

const ClassTypeSpec& ClassInfo<events::launch::InterceptEndgame>::spec() {
    return enum_spec<events::launch::InterceptEndgame>();
}

}  // namespace velunor::bindings
