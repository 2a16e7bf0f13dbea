// The Python class `MeanElementTheory` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/mean_element_theory.hpp"

namespace velunor::bindings {

// Makes the mean-element theory tag of an orbit message available to Python, as constants in
// EnumInfo that spec() turns into a class description.
template <>
struct EnumInfo<schemas::MeanElementTheory> {
    using E = schemas::MeanElementTheory;
    static constexpr const char* name = "MeanElementTheory";
    static constexpr const char* doc =
        R"doc(Mean-element theory tag for a CCSDS Orbit Mean-Elements Message (OMM).

Variants:
    SGP4: "SGP4": classical SGP4, element-set ephemeris types 0 and 2 (BSTAR).
    SGP4XP: "SGP4-XP": extended SGP4-XP theory, ephemeris type 4 (BTERM, AGOM).)doc";
    // The attribute is SGP4XP although the doc text quotes the tag as "SGP4-XP", because a hyphen
    // cannot be part of a Python identifier: `MeanElementTheory.SGP4-XP` would parse as a
    // subtraction.
    static constexpr std::array<EnumAttribute<E>, 2> attributes{{{"SGP4", E::SGP4}, {"SGP4XP", E::SGP4XP}}};
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<schemas::MeanElementTheory>::spec() { return enum_spec<schemas::MeanElementTheory>(); }

}  // namespace velunor::bindings
