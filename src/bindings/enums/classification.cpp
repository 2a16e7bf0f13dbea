// The Python class `Classification` of velunor.enums.
#include "bindings/enums/classification.hpp"
#include "bindings/enums/enum_class.hpp"

namespace velunor::bindings {

// Describes the data classification levels to Python as three fixed values with an integer code
// that rises with sensitivity.
template <>
struct EnumInfo<core::Classification> {
    using E = core::Classification;
    static constexpr const char* name = "Classification";
    static constexpr const char* doc =
        R"doc(Data classification level for observation and orbit products. The code grows with sensitivity.

Variants (get_value gives the code):
    Unclassified (0): publicly releasable.
    Confidential (1): restricted to authorised personnel.
    Secret (2): strict access control.)doc";
    static constexpr std::array<EnumAttribute<E>, 3> attributes{{
        {"Unclassified", E::Unclassified}, {"Confidential", E::Confidential}, {"Secret", E::Secret},
    }};
    // The code is an index, with Unclassified 0, Confidential 1 and Secret 2, so the order of the
    // levels is part of the interface. A level inserted before Secret would move it from 2 to 3,
    // and integers saved earlier would then mean something else.
    static constexpr EnumCode code = EnumCode::Index;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<core::Classification>::spec() { return enum_spec<core::Classification>(); }

}  // namespace velunor::bindings
