// The Python class `CDMCovarianceMethod` of velunor.enums.
#include "bindings/enums/cdm_covariance_method.hpp"
#include "bindings/enums/enum_class.hpp"

namespace velunor::bindings {

// Describes to Python how a CDM covariance came about, as two fixed values with no integer code
// and no extra methods.
template <>
struct EnumInfo<schemas::CDMCovarianceMethod> {
    using E = schemas::CDMCovarianceMethod;
    static constexpr const char* name = "CDMCovarianceMethod";
    static constexpr const char* doc =
        R"doc(How a CDM object's covariance was produced (the ``COVARIANCE_METHOD`` keyword).

Variants:
    Calculated: "CALCULATED": computed by the orbit determination.
    Default: "DEFAULT": a default covariance was substituted.)doc";
    // These strings are the Python attribute names, not the keyword values: a message says
    // CALCULATED where Python code writes CDMCovarianceMethod.Calculated. Renaming an entry
    // changes the Python interface, not the message format.
    static constexpr std::array<EnumAttribute<E>, 2> attributes{{
        {"Calculated", E::Calculated}, {"Default", E::Default},
    }};
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<schemas::CDMCovarianceMethod>::spec() {
    return enum_spec<schemas::CDMCovarianceMethod>();
}

}  // namespace velunor::bindings
