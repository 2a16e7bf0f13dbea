// The Python class `UCTObservability` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/uct_observability.hpp"

namespace velunor::bindings {

// Describes the three observability states to Python, with integer codes, and leaves the building
// of the class to enum_spec. All that is particular to it sits in the traits; spec passes no
// additional methods.
template <>
struct EnumInfo<estimation::uct::UCTObservability> {
    using E = estimation::uct::UCTObservability;
    static constexpr const char* name = "UCTObservability";
    static constexpr const char* doc =
        R"doc(Observability status of an uncorrelated track (UCT) against a sensor pass.

Variants (get_value gives the code):
    Confirmed (0): geometrically confirmed within the sensor's field of view.
    Possible (1): may be observable depending on attitude, obscuration or sensitivity.
    Unavailable (2): not observable (geometry, Earth shadow, or out of range).)doc";
    // The rows run from the strongest finding to the weakest, in step with the published codes:
    // Confirmed is 0, Possible 1 and Unavailable 2.
    static constexpr std::array<EnumAttribute<E>, 3> attributes{{
        {"Confirmed", E::Confirmed}, {"Possible", E::Possible}, {"Unavailable", E::Unavailable},
    }};
    static constexpr EnumCode code = EnumCode::Index;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    // Values are not offered as dictionary keys; TrackletOrphanReason, which does promise that,
    // selects EnumHash::Index.
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<estimation::uct::UCTObservability>::spec() {
    return enum_spec<estimation::uct::UCTObservability>();
}

}  // namespace velunor::bindings
