// The Python class `CreditKind` of velunor.enums.
#include "bindings/enums/credit_kind.hpp"
#include "bindings/enums/enum_class.hpp"

namespace velunor::bindings {

// Publishes the four ways an observation can earn credit as a Python class whose values can be
// compared for equality and hashed, so that results can be grouped by kind in a dictionary.
template <>
struct EnumInfo<events::sensor_schedule::CreditKind> {
    using E = events::sensor_schedule::CreditKind;
    static constexpr const char* name = "CreditKind";
    static constexpr const char* doc =
        R"doc(How a committed observation earned credit toward an effect, from the most to the least direct.
Values can be dictionary keys.

Variants:
    Dedicated: tasked for this effect.
    Contributing: tasked for another effect on the same target, substituting for this one's
        demand.
    Collateral: tasked for another target; this target was caught in the field of view.
    Opportunistic: placed by backfill and happening to serve this effect.)doc";
    static constexpr std::array<EnumAttribute<E>, 4> attributes{{
        {"Dedicated", E::Dedicated}, {"Contributing", E::Contributing}, {"Collateral", E::Collateral},
        {"Opportunistic", E::Opportunistic},
    }};
    static constexpr EnumCode code = EnumCode::None;
    // The doc lists the kinds from most to least direct, but that ranking is not available to
    // operators: Dedicated < Collateral and Collateral < Dedicated both give False without an
    // error.
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    // The hash is the enumerator's own integer value, so equal kinds hash alike, as dictionary
    // lookup requires.
    static constexpr EnumHash hash = EnumHash::Index;
};

const ClassTypeSpec& ClassInfo<events::sensor_schedule::CreditKind>::spec() {
    return enum_spec<events::sensor_schedule::CreditKind>();
}

}  // namespace velunor::bindings
