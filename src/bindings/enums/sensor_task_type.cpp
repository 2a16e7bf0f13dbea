// The Python class `SensorTaskType` of velunor.enums.
#include "bindings/enums/enums.hpp"

namespace velunor::bindings {

using events::sensor_schedule::SensorTaskType;

template <>
struct EnumInfo<SensorTaskType> {
    using E = SensorTaskType;
    static constexpr const char* name = "SensorTaskType";
    static constexpr const char* doc =
        "The collection mechanic a tasking request asks for.\n\n"
        "Variants (get_value gives the code; settings are stored as given, the scheduler checks them):\n"
        "    Sample (0): a short tracklet; SensorTaskType.Sample has no revisit interval.\n"
        "    Dwell (1): Dwell(duration, revisit_interval=None), a sustained look of duration.\n"
        "    TimeSearch (2): TimeSearch(window), an along-track search of +- window around a predicted pass.\n"
        "    GridSearch (3): an angular raster of the target's projected position covariance.\n"
        "    Resolve (4): Resolve(minimum_separation), a short dwell splitting two objects\n"
        "        minimum_separation [km] apart.\n\n"
        "A revisit interval (Sample and Dwell only) repeats the collection at that cadence over the\n"
        "scheduling horizon; absent means one single collection.";
    static constexpr std::array<EnumAttribute<E>, 2> attributes{
        {{"Sample", E{E::Sample{}}}, {"GridSearch", E{E::GridSearch{}}}}};
    static constexpr EnumCode code = EnumCode::Index;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

namespace {

using T = SensorTaskType;

T resolve(double minimum_separation) { return {T::Resolve{minimum_separation}}; }

}  // namespace

const ClassTypeSpec& ClassInfo<SensorTaskType>::spec() {
    using B = Bind<T>;
    return enum_spec<T>({
        B::static_method<&resolve, "Resolve(minimum_separation)">(
            "A short dwell asking the sensor to separate two objects minimum_separation [km, > 0] apart;\n"
            "feasible only where the sensor's angular resolution splits the pair at the slant range."),
        B::method<&member_method<&T::minimum_separation>, "get_minimum_separation($self)">(
            "Returns minimum_separation [km] of a Resolve task, else None."),
    });
}

}  // namespace velunor::bindings
