// The Python class `CDMManeuverable` of velunor.enums.
#include "bindings/enums/cdm_maneuverable.hpp"
#include "bindings/enums/enum_class.hpp"

namespace velunor::bindings {

// Describes the three-way maneuverability flag of a CDM object to Python as fixed values with no
// integer code.
template <>
struct EnumInfo<schemas::CDMManeuverable> {
    using E = schemas::CDMManeuverable;
    static constexpr const char* name = "CDMManeuverable";
    static constexpr const char* doc =
        R"doc(Whether a CDM object is maneuverable (the ``MANEUVERABLE`` keyword).

Variants:
    Yes: "YES".
    No: "NO".
    NotApplicable: "N/A".)doc";
    // NotApplicable stands for the keyword value "N/A", which cannot be a Python identifier. It is
    // a third answer beside Yes and No, so code that tests only for Yes treats it the same as No.
    static constexpr std::array<EnumAttribute<E>, 3> attributes{{
        {"Yes", E::Yes}, {"No", E::No}, {"NotApplicable", E::NotApplicable},
    }};
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<schemas::CDMManeuverable>::spec() { return enum_spec<schemas::CDMManeuverable>(); }

}  // namespace velunor::bindings
