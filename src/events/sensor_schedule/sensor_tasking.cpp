/*
 * Reads single fields out of effect and task values that hold one of several alternatives, and
 * builds repeating tasks whose interval has been checked. An accessor returns nothing when another
 * alternative is held, so callers can ask without testing the kind first. make_dwell and
 * with_revisit_interval first assemble the new task, then hand it to check_revisit_interval, and
 * return it when that check passes.
 */
#include "events/sensor_schedule/sensor_tasking.hpp"

#include <string_view>

#include "core/float_text.hpp"
#include "time/span_seconds.hpp"

namespace velunor::events::sensor_schedule {
namespace {

// The field `Field` of the variant alternative `V`, when the value holds that alternative.
template <class V, auto Field, class Variant>
auto field_of(const Variant& value)
    -> std::optional<std::remove_cvref_t<decltype(std::declval<const V&>().*Field)>> {
    // A mismatch gives null here, not an exception. The field is copied out, so the result does
    // not depend on the variant's lifetime.
    if (const auto* alternative = std::get_if<V>(&value)) return alternative->*Field;
    return std::nullopt;
}

}  // namespace

using E = SDAMissionEffect;

std::optional<double> E::max_position_error() const { return field_of<Custody, &Custody::max_position_error>(effect); }
std::optional<double> E::maneuver_delta_v_bound() const {
    return field_of<Custody, &Custody::maneuver_delta_v_bound>(effect);
}
std::optional<time::TimeSpan> E::required_arc() const {
    return field_of<Characterization, &Characterization::required_arc>(effect);
}
std::optional<time::TimeSpan> E::revisit_interval() const {
    // At most one of the two alternatives can be held, so the order of the tests does not matter.
    if (auto threat = field_of<ThreatAssessment, &ThreatAssessment::revisit_interval>(effect)) return threat;
    return field_of<ChangeDetection, &ChangeDetection::revisit_interval>(effect);
}
std::optional<time::TimeSpan> E::dwell_duration() const {
    return field_of<ThreatAssessment, &ThreatAssessment::dwell_duration>(effect);
}
std::optional<time::TimeSpan> E::window() const {
    return field_of<OutcomeAssessment, &OutcomeAssessment::window>(effect);
}
std::optional<time::TimeSpan> E::duration() const {
    return field_of<OutcomeAssessment, &OutcomeAssessment::duration>(effect);
}
std::optional<double> E::minimum_separation() const {
    return field_of<Discrimination, &Discrimination::minimum_separation>(effect);
}

std::string variant_name(const SDAMissionEffect& effect) {
    // Picked by index, so the order must follow the variant's alternatives; one added without a
    // name here would read past the array.
    constexpr std::string_view kNames[] = {"Identification",    "Custody",        "Characterization",
                                           "ThreatAssessment",  "OutcomeAssessment", "Discrimination",
                                           "ChangeDetection"};
    return std::string(kNames[effect.index()]);
}

using T = SensorTaskType;

std::optional<time::TimeSpan> T::duration() const { return field_of<Dwell, &Dwell::duration>(task); }
std::optional<time::TimeSpan> T::window() const { return field_of<TimeSearch, &TimeSearch::window>(task); }
// Not done with field_of, because these fields are themselves optional and would come back as an
// optional inside an optional.
std::optional<time::TimeSpan> T::revisit_interval() const {
    if (const auto* sample = std::get_if<Sample>(&task)) return sample->revisit_interval;
    if (const auto* dwell = std::get_if<Dwell>(&task)) return dwell->revisit_interval;
    return std::nullopt;
}
std::optional<double> T::minimum_separation() const { return field_of<Resolve, &Resolve::minimum_separation>(task); }

Status<std::string> check_revisit_interval(const SensorTaskType& task) {
    const auto interval = task.revisit_interval();
    if (!interval) return Unit{};
    const double revisit = time::span_seconds(*interval);
    // A zero, negative or NaN interval passes, just like a missing one; the limits below apply to
    // positive intervals.
    if (!(revisit > 0.0)) return Unit{};
    const auto* dwell = std::get_if<T::Dwell>(&task.task);
    // A null dwell means a Sample here, because the other types have no interval and have already
    // returned.
    const double look = dwell == nullptr ? kSampleLookSeconds : time::span_seconds(dwell->duration);
    // A 300 s dwell may repeat every 300 s but not every 200 s, as the next look would start
    // inside the current one. The second test matters for very short dwells.
    if (revisit >= look && revisit >= kMinimumRevisitSeconds) return Unit{};
    std::string text = variant_name(task) + " revisit_interval must be at least ";
    if (dwell == nullptr) {
        core::append_float_display(text, kSampleLookSeconds);
        text += " s, the look it repeats, got ";
    } else {
        // The 1 s is plain text, so a change to kMinimumRevisitSeconds has to be made here as
        // well.
        text += "1 s and at least the ";
        core::append_float_display(text, look);
        text += " s look it repeats, got ";
    }
    core::append_float_display(text, revisit);
    text += " s";
    return Err{std::move(text)};
}

Result<SensorTaskType, std::string> make_dwell(time::TimeSpan duration,
                                               std::optional<time::TimeSpan> revisit_interval) {
    if (const double seconds = time::span_seconds(duration); seconds < 0.0) {
        std::string text = "Dwell duration must be non-negative, got ";
        core::append_float_display(text, seconds);
        text += " s";
        return Err{std::move(text)};
    }
    SensorTaskType dwell{T::Dwell{duration, revisit_interval}};
    if (auto valid = check_revisit_interval(dwell); !valid) return Err{std::move(valid).error()};
    return dwell;
}

Result<SensorTaskType, std::string> with_revisit_interval(const SensorTaskType& task,
                                                          std::optional<time::TimeSpan> revisit_interval) {
    SensorTaskType replaced;
    if (std::holds_alternative<T::Sample>(task.task)) {
        replaced = SensorTaskType{T::Sample{revisit_interval}};
    } else if (const auto* dwell = std::get_if<T::Dwell>(&task.task)) {
        // The duration is carried over and the given task stays unchanged; an empty interval turns
        // the repeat off.
        replaced = SensorTaskType{T::Dwell{dwell->duration, revisit_interval}};
    } else {
        return Err{RevisitIntervalNotApplicable{}.display()};
    }
    if (auto valid = check_revisit_interval(replaced); !valid) return Err{std::move(valid).error()};
    return replaced;
}

std::string variant_name(const SensorTaskType& task) {
    constexpr std::string_view kNames[] = {"Sample", "Dwell", "TimeSearch", "GridSearch", "Resolve"};
    return std::string(kNames[task.index()]);
}

}  // namespace velunor::events::sensor_schedule
