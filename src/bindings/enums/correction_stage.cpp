// The Python class `CorrectionStage` of velunor.enums.
#include "bindings/enums/correction_stage.hpp"
#include "bindings/enums/enum_class.hpp"

namespace velunor::bindings {

// Describes to Python which correction stage produced a plan, as two fixed values that can be
// tested for equality and hashed.
template <>
struct EnumInfo<propagation::targeting::CorrectionStage> {
    using E = propagation::targeting::CorrectionStage;
    static constexpr const char* name = "CorrectionStage";
    static constexpr const char* doc =
        R"doc(Which correction stage produced a plan.

Variants:
    IMPULSIVE: "impulsive": impulses corrected against truth (no thruster named).
    FINITE: "finite-burn": converted to finite burns on a named thruster and corrected again.)doc";
    // The Python names are upper case while the enumerators are not, so the strings here, not the
    // C++ spelling, decide what callers write: CorrectionStage.FINITE yields E::Finite.
    static constexpr std::array<EnumAttribute<E>, 2> attributes{{{"IMPULSIVE", E::Impulsive}, {"FINITE", E::Finite}}};
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::EqualityOnly;
    // Hashing by index agrees with equality, since equal stages share an index. Python needs that
    // agreement for dictionary keys and set members.
    static constexpr EnumHash hash = EnumHash::Index;
    static constexpr bool has_get_name = false;
};

const ClassTypeSpec& ClassInfo<propagation::targeting::CorrectionStage>::spec() {
    return enum_spec<propagation::targeting::CorrectionStage>();
}

}  // namespace velunor::bindings
