// The Python class `BLSTerminationReason` of velunor.enums.
#include "bindings/enums/bls_termination_reason.hpp"
#include "bindings/enums/enum_class.hpp"

namespace velunor::bindings {

template <>
struct EnumInfo<estimation::BLSTerminationReason> {
    using E = estimation::BLSTerminationReason;
    static constexpr const char* name = "BLSTerminationReason";
    static constexpr const char* doc =
        "Reason a batch least-squares solve stopped.\n"
        "\n"
        "Variants:\n"
        "    Converged: the fit reached a stationary, statistically credible solution.\n"
        "    DampingExhausted: every damped trial step fell outside the valid model domain.\n"
        "    IterationLimit: the iteration ceiling was reached while the fit was still improving.\n"
        "    Stalled: stopped without a credible stationary point; the best fit seen was restored.";
    static constexpr std::array<EnumAttribute<E>, 4> attributes{{
        {"Converged", E::Converged}, {"DampingExhausted", E::DampingExhausted}, {"IterationLimit", E::IterationLimit},
        {"Stalled", E::Stalled},
    }};
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<estimation::BLSTerminationReason>::spec() {
    return enum_spec<estimation::BLSTerminationReason>();
}

}  // namespace velunor::bindings
