// The Python class `SensorTaskType` of velunor.enums.
#include <optional>

#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/sensor_task_type.hpp"
#include "bindings/time/time_classes.hpp"
#include "core/float_text.hpp"
#include "core/value_checks.hpp"
#include "time/span_seconds.hpp"

namespace velunor::bindings {

using events::sensor_schedule::SensorTaskType;

// Presents the five collection mechanics, some with settings and some without, as one Python
// class. Variants that need no setting are class attributes; Dwell, TimeSearch and Resolve come
// from factories that check their argument first and return either the task or an error text. The
// factories for Dwell and for changing a revisit interval are bound straight from the scheduling
// code, while the other two checks are written here. Accessors are bound from the C++ type and
// yield None for a task that lacks the setting asked for.
template <>
struct EnumInfo<SensorTaskType> {
    using E = SensorTaskType;
    static constexpr const char* name = "SensorTaskType";
    static constexpr const char* doc =
        R"doc(The collection mechanic a tasking request asks for.

Variants (get_value gives the code; a negative Dwell duration or TimeSearch window, a
minimum_separation that is not a finite value above 0 km, and a revisit interval shorter than the
look it repeats are refused here with ValueError naming the setting):
    Sample (0): a short tracklet, a look of 10 s; SensorTaskType.Sample has no revisit interval.
    Dwell (1): Dwell(duration, revisit_interval=None), a sustained look of duration.
    TimeSearch (2): TimeSearch(window), an along-track search of +- window around a predicted pass;
        the look lasts 2 * window.
    GridSearch (3): an angular raster of the target's +-3 sigma position box at the slant range,
        5 s per field of view (twice the sensor's maximum_target_angle); the target needs a covariance.
    Resolve (4): Resolve(minimum_separation), a look of 5 s splitting two objects
        minimum_separation [km] apart.

A revisit interval (Sample and Dwell only) repeats the collection at that cadence over the
scheduling horizon; absent means one single collection. A Sample look lasts 10 s, so a Sample
revisit interval is at least 10 s, and a Dwell's at least its duration and 1 s.)doc";
    // Only the variants usable without arguments are listed, so a position in this list is not the
    // variant's code: GridSearch is second here, but its documented code is 3. The Sample offered
    // here has no revisit interval; a repeating one is made from it with with_revisit_interval.
    static constexpr std::array<EnumAttribute<E>, 2> attributes{
        {{"Sample", E{E::Sample{}}}, {"GridSearch", E{E::GridSearch{}}}}};
    // The documented codes run from 0 to 4 over all five variants, including those that have no
    // class attribute.
    static constexpr EnumCode code = EnumCode::Index;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

namespace {
namespace enums_sensor_task_type_local {

using T = SensorTaskType;
using time::TimeSpan;

Result<T, std::string> time_search(TimeSpan window) {
    // The comparison is strict, so a window of zero is accepted. A window of -5 s is refused,
    // while 30 s passes and, as documented, gives a look of 60 s.
    if (const double seconds = time::span_seconds(window); seconds < 0.0) {
        // The text is built only on the failing path and shows the window in seconds, whatever
        // unit the caller used to make the span.
        std::string text = "TimeSearch window must be non-negative, got ";
        core::append_float_display(text, seconds);
        text += " s";
        return Err{std::move(text)};
    }
    // The original span is stored, not the seconds computed for the check, so the conversion to
    // double cannot alter the value.
    return T{T::TimeSearch{window}};
}

Result<T, std::string> resolve(double minimum_separation) {
    // The setting's name and unit are passed along for the error text, with the unit's leading
    // space included, just as time_search() appends its own. As documented, zero, negative,
    // infinite and NaN separations are refused, so 0.5 passes and 0.0 does not.
    if (auto valid = core::check_positive("minimum_separation", minimum_separation, " km"); !valid) {
        return Err{std::move(valid).error()};
    }
    return T{T::Resolve{minimum_separation}};
}

}  // namespace enums_sensor_task_type_local
}  // namespace

const ClassTypeSpec& ClassInfo<SensorTaskType>::spec() {
    using B = Bind<enums_sensor_task_type_local::T>;
    // Dwell and with_revisit_interval use the scheduling functions themselves, so their rules must
    // be changed there and not here. By the documented rules, a 30 s Dwell refuses a 20 s
    // interval, a 0.5 s Dwell still needs at least 1 s, and an interval of zero means a single
    // collection. The getter returns that zero as stored, so a result other than None does not by
    // itself mean that the task repeats.
    return enum_spec<enums_sensor_task_type_local::T>({
        B::static_method<&events::sensor_schedule::make_dwell, "Dwell(duration, revisit_interval=None)">(
            R"doc(A sustained look of duration (TimeSpan, non-negative) that builds a longer arc in one pass;
revisit_interval (TimeSpan or None) repeats it at that cadence over the scheduling horizon,
None (or a span of zero or below) means one single collection. A positive revisit_interval shorter
than duration or than 1 s raises ValueError.

Args:
    duration (TimeSpan): the length of the look.
    revisit_interval (TimeSpan | None): the cadence of the repeats; None for one collection.)doc"),
        B::static_method<&enums_sensor_task_type_local::time_search, "TimeSearch(window)">(
            R"doc(An along-track search of +- window (TimeSpan, non-negative) around a predicted pass, to
reacquire an object whose timing has drifted; the collect lasts 2 * window.

Args:
    window (TimeSpan): the half-width of the search.)doc"),
        B::static_method<&enums_sensor_task_type_local::resolve, "Resolve(minimum_separation)">(
            R"doc(A short dwell asking the sensor to separate two objects minimum_separation [km, > 0] apart;
feasible only where the sensor's angular resolution splits the pair at the slant range.

Args:
    minimum_separation (float): the separation of the two objects [km].)doc"),
        B::method<&events::sensor_schedule::with_revisit_interval, "with_revisit_interval($self, revisit_interval)">(
            R"doc(Returns the same Sample or Dwell with revisit_interval (TimeSpan or None) in place of its own;
None gives one single collection. Other task types raise ValueError, as does a positive interval
shorter than the look it repeats (10 s for a Sample, the duration of a Dwell) or than 1 s.

Args:
    revisit_interval (TimeSpan | None): the new cadence; None for one collection.)doc"),
        B::method<&enums_sensor_task_type_local::T::duration, "get_duration($self)">(
            "Returns the duration of a Dwell as a new TimeSpan, else None."),
        B::method<&enums_sensor_task_type_local::T::window, "get_window($self)">(
            "Returns the window of a TimeSearch as a new TimeSpan, else None."),
        B::method<&enums_sensor_task_type_local::T::revisit_interval, "get_revisit_interval($self)">(
            R"doc(Returns the revisit interval of a Sample or Dwell that carries one, as stored (also when not
positive), as a new TimeSpan; else None.)doc"),
        B::method<&enums_sensor_task_type_local::T::minimum_separation, "get_minimum_separation($self)">(
            "Returns minimum_separation [km] of a Resolve task, else None."),
    });
}

}  // namespace velunor::bindings
