// The Python class `BLSTerminationReason` of velunor.enums.
#include "bindings/enums/bls_termination_reason.hpp"
#include "bindings/enums/enum_class.hpp"

namespace velunor::bindings {

// Describes to Python why a batch least-squares solve ended, as four fixed values without payload.
// Everything specific to the enumeration sits in EnumInfo, and spec() hands the type to enum_spec
// with no extra methods.
template <>
struct EnumInfo<estimation::BLSTerminationReason> {
    using E = estimation::BLSTerminationReason;
    static constexpr const char* name = "BLSTerminationReason";
    static constexpr const char* doc =
        R"doc(Reason a batch least-squares solve stopped.

Variants:
    Converged: the fit reached a stationary, statistically credible solution.
    DampingExhausted: every damped trial step fell outside the valid model domain.
    IterationLimit: the iteration ceiling was reached while the fit was still improving.
    Stalled: stopped without a credible stationary point; the best fit seen was restored.)doc";
    // The array length is explicit: a fifth pair does not compile until the 4 is raised, and
    // raising it without adding a pair leaves a value-initialised entry at the end. A new reason
    // also needs its line in the class doc.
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
