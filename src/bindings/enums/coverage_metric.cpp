// The Python class `CoverageMetric` of velunor.enums.
#include "bindings/enums/coverage_metric.hpp"
#include "bindings/enums/enum_class.hpp"

namespace velunor::bindings {

// Publishes events::CoverageMetric as a Python class with one class attribute per metric. No
// scoring happens here: the class carries the choice, and the doc text tells Python users what
// each choice counts.
template <>
struct EnumInfo<events::CoverageMetric> {
    using E = events::CoverageMetric;
    static constexpr const char* name = "CoverageMetric";
    // Naming a default in this text does not change the class: EnumInfo declares no
    // default_value(), so enum_items adds no `default` class method.
    static constexpr const char* doc =
        R"doc(Scalar scored at each candidate location when mapping sensor coverage. UniqueSatellitesCovered
is the default.

Variants:
    UniqueSatellitesCovered: distinct satellites with at least the required number of access
        windows.
    PassCount: access windows over all satellites.
    TotalAccessTime: summed access-window duration [s].
    MultiSensorCoverage: co-detection score: a satellite seen by k sensors adds k + bonus * C(k,
        2).
    UniqueThenAccessTime: distinct covered satellites, ties broken by their summed access time.
    TotalVisibilitiesThenAccessTime: as the previous, summing each sensor's covered count.)doc";
    // Keep the array size equal to the number of entries. A seventh entry would not compile, but a
    // size of 7 with six entries would leave a null name that add_attributes still passes on.
    static constexpr std::array<EnumAttribute<E>, 6> attributes{{
        {"UniqueSatellitesCovered", E::UniqueSatellitesCovered}, {"PassCount", E::PassCount},
        {"TotalAccessTime", E::TotalAccessTime}, {"MultiSensorCoverage", E::MultiSensorCoverage},
        {"UniqueThenAccessTime", E::UniqueThenAccessTime},
        {"TotalVisibilitiesThenAccessTime", E::TotalVisibilitiesThenAccessTime},
    }};
    // Without a code the class has no get_value, so Python tells metrics apart by equality or by
    // get_name.
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<events::CoverageMetric>::spec() { return enum_spec<events::CoverageMetric>(); }

}  // namespace velunor::bindings
