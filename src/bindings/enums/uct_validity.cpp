// The Python class `UCTValidity` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/uct_validity.hpp"

namespace velunor::bindings {

// Maps the four validity verdicts of a track to a Python enum class through a trait that enum_spec
// reads. Every variant is a plain constant, so the trait alone describes the class and no
// factories are added.
template <>
struct EnumInfo<estimation::uct::UCTValidity> {
    using E = estimation::uct::UCTValidity;
    static constexpr const char* name = "UCTValidity";
    static constexpr const char* doc =
        R"doc(Classifier for the physical validity of an uncorrelated track (UCT).

Variants (get_value gives the code):
    LikelyReal (0): track residuals consistent with a real, stable object.
    PossibleCrossTag (1): the track may come from a cross-tag between two objects.
    PossibleManeuver (2): dynamics consistent with a maneuver or unusual perturbation.
    Inconclusive (3): validity cannot be determined from the available data.)doc";
    static constexpr std::array<EnumAttribute<E>, 4> attributes{{
        {"LikelyReal", E::LikelyReal}, {"PossibleCrossTag", E::PossibleCrossTag},
        {"PossibleManeuver", E::PossibleManeuver}, {"Inconclusive", E::Inconclusive},
    }};
    // The codes 0 to 3 promised in the docstring run in the same order as the attribute list, from
    // LikelyReal to Inconclusive. A variant that is added or moved has to keep the enum, the list
    // and the documented codes in step.
    static constexpr EnumCode code = EnumCode::Index;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<estimation::uct::UCTValidity>::spec() {
    return enum_spec<estimation::uct::UCTValidity>();
}

}  // namespace velunor::bindings
