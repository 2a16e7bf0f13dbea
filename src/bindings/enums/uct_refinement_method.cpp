// The Python class `UCTRefinementMethod` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/uct_refinement_method.hpp"

namespace velunor::bindings {

// Describes the choice of refinement estimator to Python as three named values with a default. The
// traits carry the table and the policies, and spec passes them to enum_spec with no methods
// added. Selecting a value runs nothing here; it only tells the pipeline which estimator to apply
// after IOD.
template <>
struct EnumInfo<estimation::uct::UCTRefinementMethod> {
    using E = estimation::uct::UCTRefinementMethod;
    static constexpr const char* name = "UCTRefinementMethod";
    static constexpr const char* doc =
        R"doc(Estimator used to refine each candidate after IOD.

Variants:
    BLS: iterated Gauss-Newton batch least squares; for archived processing; the default.
    UKF: unscented Kalman filter; strongly nonlinear models or real-time processing.
    EKF: extended Kalman filter; cheapest, adequate when post-IOD residuals are small.)doc";
    static constexpr std::array<EnumAttribute<E>, 3> attributes{{{"BLS", E::BLS}, {"UKF", E::UKF}, {"EKF", E::EKF}}};
    static constexpr EnumCode code = EnumCode::None;
    // The estimators are alternatives without a rank, so only equality is offered; cost and
    // accuracy are described in the docstring instead.
    static constexpr EnumComparison comparison = EnumComparison::EqualityOnly;
    static constexpr EnumHash hash = EnumHash::None;
    static constexpr EnumRepr repr = EnumRepr::Dotted;
    // Compares as the record itself declares, in the record-level item list.
    static constexpr bool record_comparison = true;
    // The docstring and default_doc both name BLS as the default, so all three places have to
    // change together.
    static constexpr E default_value() { return E::BLS; }
    static constexpr const char* default_doc = "Returns UCTRefinementMethod.BLS, the default estimator.";
};

const ClassTypeSpec& ClassInfo<estimation::uct::UCTRefinementMethod>::spec() {
    return enum_spec<estimation::uct::UCTRefinementMethod>();
}

}  // namespace velunor::bindings
