// The Python class `EstimationFilterMode` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/estimation_filter_mode.hpp"

namespace velunor::bindings {

// Publishes the operating modes of the sequential estimator as a Python class, so that a caller
// can read a mode and compare it. The transitions between modes are not decided here.
template <>
struct EnumInfo<estimation::EstimationFilterMode> {
    using E = estimation::EstimationFilterMode;
    static constexpr const char* name = "EstimationFilterMode";
    static constexpr const char* doc =
        R"doc(Operating mode of a self-relaxing sequential estimator.

Variants:
    Nominal: accepting observations and tracking normally.
    Recovering: sustained rejection triggered recovery; candidate orbits are scored over the
        rejected span.
    Failing: no single candidate explains the rejected span; several hypotheses are carried.)doc";
    static constexpr std::array<EnumAttribute<E>, 3> attributes{{
        {"Nominal", E::Nominal}, {"Recovering", E::Recovering}, {"Failing", E::Failing},
    }};
    // The modes have no integer form in Python: get_value does not exist on this class.
    static constexpr EnumCode code = EnumCode::None;
    // Although the modes read like rising severity, a test such as mode >= Recovering is False for
    // each of them, even Recovering itself; use equality.
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<estimation::EstimationFilterMode>::spec() {
    return enum_spec<estimation::EstimationFilterMode>();
}

}  // namespace velunor::bindings
