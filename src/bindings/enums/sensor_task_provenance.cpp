// The Python class `SensorTaskProvenance` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/sensor_task_provenance.hpp"

namespace velunor::bindings {

// Lets Python tell demand-driven tasks from those added by the backfill pass, through a plain
// two-value enum built by enum_spec from the traits struct.
template <>
struct EnumInfo<events::sensor_schedule::SensorTaskProvenance> {
    using E = events::sensor_schedule::SensorTaskProvenance;
    static constexpr const char* name = "SensorTaskProvenance";
    static constexpr const char* doc =
        R"doc(Why a scheduled task sits on the timeline.

Variants:
    Goal: placed to serve expanded demand.
    Backfill: placed by the backfill post-pass in otherwise idle time.)doc";
    // A further provenance needs both a new pair and a higher count, since more pairs than the
    // count fail to compile.
    static constexpr std::array<EnumAttribute<E>, 2> attributes{{{"Goal", E::Goal}, {"Backfill", E::Backfill}}};
    // The docstring promises no numeric codes, only names.
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<events::sensor_schedule::SensorTaskProvenance>::spec() {
    return enum_spec<events::sensor_schedule::SensorTaskProvenance>();
}

}  // namespace velunor::bindings
