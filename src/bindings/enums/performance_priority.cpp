// The Python class `PerformancePriority` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/performance_priority.hpp"

namespace velunor::bindings {

template <>
struct EnumInfo<frames::PerformancePriority> {
    using E = frames::PerformancePriority;
    static constexpr const char* name = "PerformancePriority";
    static constexpr const char* doc =
        R"doc(Accuracy against speed of the frame transforms and force models.

Variants:
    Precision: the full IAU 2000A nutation and precession series; highest accuracy and cost.
    Balanced: IAU 2000B nutation with moderate-fidelity frame transforms.
    Speed: IAU 2000B nutation with IAU 2006 precession adjustments; fastest, lowest accuracy.)doc";
    static constexpr std::array<EnumAttribute<E>, 3> attributes{{
        {"Precision", E::Precision}, {"Balanced", E::Balanced}, {"Speed", E::Speed},
    }};
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<frames::PerformancePriority>::spec() { return enum_spec<frames::PerformancePriority>(); }

}  // namespace velunor::bindings
