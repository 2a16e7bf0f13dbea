// The Python class `CorrectorForm` of velunor.enums.
#include "bindings/enums/corrector_form.hpp"
#include "bindings/enums/enum_class.hpp"

namespace velunor::bindings {

// Describes the two Gauss-Jackson corrector forms to Python as fixed values with an integer code,
// without methods of their own.
template <>
struct EnumInfo<propagation::CorrectorForm> {
    using E = propagation::CorrectorForm;
    static constexpr const char* name = "CorrectorForm";
    static constexpr const char* doc =
        R"doc(Corrector form of the Gauss-Jackson integrator: which acceleration enters the history after a
correction.

Variants (get_value gives the code):
    Pec (0): reuse the predicted-state acceleration; one force evaluation per step (the
        default).
    Pece (1): evaluate again at the corrected state; two evaluations per step, the textbook
        form.)doc";
    static constexpr std::array<EnumAttribute<E>, 2> attributes{{{"Pec", E::Pec}, {"Pece", E::Pece}}};
    // The index makes Pec 0 and Pece 1, as the class doc promises. Swapping the two would turn a
    // stored 0 from one force evaluation per step into two, so a new form belongs after Pece.
    static constexpr EnumCode code = EnumCode::Index;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<propagation::CorrectorForm>::spec() { return enum_spec<propagation::CorrectorForm>(); }

}  // namespace velunor::bindings
