// The Python class `SensorDowntimeStrategy` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/sensor_downtime_strategy.hpp"

namespace velunor::bindings {

// Makes the three ways of filling idle sensor time available to Python: the traits struct pairs
// each Python name with its C++ enumerator, and spec() has enum_spec build the class from the type
// alone, with no extra methods.
template <>
struct EnumInfo<events::sensor_schedule::SensorDowntimeStrategy> {
    using E = events::sensor_schedule::SensorDowntimeStrategy;
    static constexpr const char* name = "SensorDowntimeStrategy";
    static constexpr const char* doc =
        R"doc(How sensor time left idle after demand is placed is used; backfill never displaces demand.

Variants:
    RedundantCollection: more looks at committed targets, round-robin.
    UntaskedObjectCoverage: one look at each demand target left without one, neediest first.
    Hybrid: one round of RedundantCollection, then UntaskedObjectCoverage.)doc";
    // The element count is written by hand and must grow with the list; a fourth entry under a
    // count of 3 does not compile. The doubled braces are for std::array and the array inside it.
    static constexpr std::array<EnumAttribute<E>, 3> attributes{{
        {"RedundantCollection", E::RedundantCollection}, {"UntaskedObjectCoverage", E::UntaskedObjectCoverage},
        {"Hybrid", E::Hybrid},
    }};
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<events::sensor_schedule::SensorDowntimeStrategy>::spec() {
    return enum_spec<events::sensor_schedule::SensorDowntimeStrategy>();
}

}  // namespace velunor::bindings
