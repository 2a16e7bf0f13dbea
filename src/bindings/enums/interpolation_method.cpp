// The Python class `InterpolationMethod` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/interpolation_method.hpp"

namespace velunor::bindings {

// Describes the interpolation method enum to Python as compile-time constants, which spec() hands
// on through enum_spec. The EnumInfo specialization has to stand above spec(), because C++ wants a
// specialization declared before the first use that would instantiate it.
template <>
struct EnumInfo<schemas::InterpolationMethod> {
    using E = schemas::InterpolationMethod;
    static constexpr const char* name = "InterpolationMethod";
    static constexpr const char* doc =
        R"doc(Ephemeris interpolation method recorded in a CCSDS OEM segment. Names are the INTERPOLATION
tokens.

Variants:
    Linear: LINEAR.
    Lagrange: LAGRANGE.
    Hermite: HERMITE.)doc";
    // The extent must follow the list: a 4 here would compile and leave a value-initialised fourth
    // entry, while a 2 would not compile.
    static constexpr std::array<EnumAttribute<E>, 3> attributes{{
        {"Linear", E::Linear}, {"Lagrange", E::Lagrange}, {"Hermite", E::Hermite},
    }};
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

// There is no template<> because ClassInfo for this type is already an explicit specialization,
// set up by the macro in the header.
const ClassTypeSpec& ClassInfo<schemas::InterpolationMethod>::spec() {
    return enum_spec<schemas::InterpolationMethod>();
}

}  // namespace velunor::bindings
