/*
 * Checks mission-effect requests and lowers each one to a sensor task request whose task types are
 * looks the scheduler can place. Validation and lowering are separate entry points: lowering does
 * not repeat the checks. Both branch on the effect variant, so a new effect kind has to be
 * considered in each. Custody is the only kind that needs the horizon: its revisit cadence is
 * derived from probes of the satellite between start and end, and a failure there comes back as an
 * epoch span error instead of a request.
 */
#include "events/sensor_schedule/sda_effect_request.hpp"

#include <algorithm>
#include <cmath>

#include "core/float_text.hpp"
#include "events/sensor_schedule/feasibility.hpp"

namespace velunor::events::sensor_schedule {

namespace {

using E = SDAMissionEffect;
using T = SensorTaskType;

std::string with_value(std::string text, double value) {
    core::append_float_display(text, value);
    return text;
}

// A goal duration must be longer than zero seconds (NaN is not).
Status<std::string> positive_duration(const char* name, const time::TimeSpan& span) {
    const double seconds = seconds_of(span);
    if (seconds > 0.0) return Unit{};
    std::string text = std::string(name) + " must be a strictly positive duration, got ";
    core::append_float_display(text, seconds);
    text += " s";
    return Err{std::move(text)};
}

// A goal revisit that lowers to a cadenced Sample must not be shorter than the Sample look.
Status<std::string> sample_revisit(const char* name, const time::TimeSpan& span) {
    // Runs first so that a zero or negative interval is reported as not positive, and only a
    // positive but too short one gets the message about the Sample look. An interval exactly as
    // long as the look passes.
    if (auto s = positive_duration(name, span); !s) return s;
    const double seconds = seconds_of(span);
    if (seconds >= kSampleLookSeconds) return Unit{};
    std::string text = std::string(name) + " must be at least ";
    core::append_float_display(text, kSampleLookSeconds);
    text += " s, the Sample look it repeats, got ";
    core::append_float_display(text, seconds);
    text += " s";
    return Err{std::move(text)};
}

// An arc cut into more 300 s dwells than one request may carry (an arc of zero or below asks for
// none).
Status<std::string> characterization_arc(const time::TimeSpan& arc) {
    const double seconds = seconds_of(arc);
    // The count stays a double for the comparison, so a huge arc cannot overflow an integer. With
    // 300 s dwells, an arc of 300 s needs 1 and one of 301 s needs 2. A NaN count would fail the
    // comparison and be refused.
    const double dwells = std::ceil(seconds / kCharacterizationChunkSeconds);
    if (dwells <= static_cast<double>(kMaximumCharacterizationChunks)) return Unit{};
    std::string text = "Characterization required_arc of ";
    core::append_float_display(text, seconds);
    text += " s needs ";
    core::append_float_display(text, dwells);
    text += " dwells of ";
    core::append_float_display(text, kCharacterizationChunkSeconds);
    text += " s, more than the limit of " + std::to_string(kMaximumCharacterizationChunks);
    return Err{std::move(text)};
}

// Cuts the arc into full-length dwells followed by one for the remainder: 700 s gives 300, 300 and
// 100 s. An arc of zero or below gives an empty list.
std::vector<SensorTaskType> characterization_dwells(const time::TimeSpan& required_arc) {
    std::vector<SensorTaskType> dwells;
    double left = seconds_of(required_arc);
    if (!(left > 0.0)) return dwells;
    // Clamped before the cast below, because converting a double outside the range of the integer
    // type is undefined behaviour. The upper bound also limits the list for an arc that did not go
    // through validation.
    const double chunks = std::clamp(std::ceil(left / kCharacterizationChunkSeconds), 1.0,
                                     static_cast<double>(kMaximumCharacterizationChunks));
    const auto count = static_cast<std::uint32_t>(chunks);
    dwells.reserve(count);
    // The second condition ends the loop once nothing is left, so no dwell of zero length is ever
    // added.
    for (std::uint32_t i = 0; i < count && left > 0.0; ++i) {
        const double chunk = std::min(left, kCharacterizationChunkSeconds);
        dwells.push_back(T{T::Dwell{time::TimeSpan::from_seconds(chunk), std::nullopt}});
        left -= chunk;
    }
    return dwells;
}

// The mission value becomes the effect weight, and the effect itself travels with the request.
// Fields not assigned here keep their defaults.
SensorTaskRequest lowered_request(const SDAEffectRequest& request, std::vector<SensorTaskType> task_types) {
    SensorTaskRequest lowered;
    lowered.satellite = request.satellite;
    lowered.priority = request.priority;
    lowered.task_types = std::move(task_types);
    lowered.effect_weight = request.mission_value;
    lowered.mission_effect = request.effect;
    return lowered;
}

// The probes are dereferenced only for a Custody effect, so the pointer may be null for the other
// kinds but must be set for that one. For those other kinds the cadence stays empty and the call
// cannot fail.
Result<SensorTaskRequest, EpochSpanFailure> lower_with_probes(const SDAEffectRequest& request,
                                                              const time::ModifiedJulianDate& start,
                                                              const time::ModifiedJulianDate& end,
                                                              const CustodyProbes* probes) {
    std::optional<time::TimeSpan> cadence;
    if (const auto* custody = std::get_if<E::Custody>(&request.effect.effect)) {
        auto interval = custody_revisit_interval(*request.satellite, start, end, custody->max_position_error,
                                                 custody->maneuver_delta_v_bound, *probes);
        if (!interval.ok()) return Err(interval.error());
        cadence = *interval;
    }
    return lowered_request(request, effect_task_types(request.effect, cadence));
}

}  // namespace

// Covers the goals given as distances or speeds; effects without such goals pass. The finiteness
// test is needed beside the comparison because positive infinity would satisfy the latter.
Status<std::string> check_distance_goals(const SDAMissionEffect& effect) {
    if (const auto* custody = std::get_if<E::Custody>(&effect.effect)) {
        if (!(std::isfinite(custody->max_position_error) && custody->max_position_error > 0.0)) {
            return Err{with_value("Custody max_position_error must be a finite value greater than 0 km, got ",
                                  custody->max_position_error)};
        }
        // Zero is allowed here, unlike for the position error: it stands for a target taken not to
        // manoeuvre.
        if (!(std::isfinite(custody->maneuver_delta_v_bound) && custody->maneuver_delta_v_bound >= 0.0)) {
            return Err{with_value("Custody maneuver_delta_v_bound must be a finite value of at least 0 km/s, got ",
                                  custody->maneuver_delta_v_bound)};
        }
    } else if (const auto* discrimination = std::get_if<E::Discrimination>(&effect.effect)) {
        if (!(std::isfinite(discrimination->minimum_separation) && discrimination->minimum_separation > 0.0)) {
            return Err{with_value("Discrimination minimum_separation must be a finite value greater than 0 km, got ",
                                  discrimination->minimum_separation)};
        }
    }
    return Unit{};
}

// Returns the first failure only, in the order mission value, priority, distance goals, durations.
Status<std::string> validate_effect_request(const SDAEffectRequest& request) {
    if (auto value = checked_mission_value(request.mission_value); !value) return Err{value.error().display()};
    if (request.priority == 0) return Err{std::string("priority must be at least 1 (1 = highest), got 0")};
    if (auto goals = check_distance_goals(request.effect); !goals) return goals;
    return std::visit(
        [](const auto& goal) -> Status<std::string> {
            using G = std::decay_t<decltype(goal)>;
            // Kinds without a branch pass at this point; Custody and Discrimination had their
            // goals checked above. An arc of zero or below also passes for Characterization and
            // later lowers to no dwells.
            if constexpr (std::is_same_v<G, E::ThreatAssessment>) {
                if (auto s = sample_revisit("ThreatAssessment revisit_interval", goal.revisit_interval); !s) return s;
                if (auto s = positive_duration("ThreatAssessment dwell_duration", goal.dwell_duration); !s) return s;
            } else if constexpr (std::is_same_v<G, E::OutcomeAssessment>) {
                if (auto s = positive_duration("OutcomeAssessment window", goal.window); !s) return s;
                if (auto s = positive_duration("OutcomeAssessment duration", goal.duration); !s) return s;
            } else if constexpr (std::is_same_v<G, E::ChangeDetection>) {
                if (auto s = sample_revisit("ChangeDetection revisit_interval", goal.revisit_interval); !s) return s;
            } else if constexpr (std::is_same_v<G, E::Characterization>) {
                if (auto s = characterization_arc(goal.required_arc); !s) return s;
            }
            return Unit{};
        },
        request.effect.effect);
}

std::string InvalidMissionValue::display() const {
    return with_value("mission_value must be a finite value of at least 0, got ", value);
}

Result<double, InvalidMissionValue> checked_mission_value(double value) {
    // NaN compares false with zero, so the finiteness test is what refuses it. Zero itself is a
    // valid value.
    if (!std::isfinite(value) || value < 0.0) return Err(InvalidMissionValue{value});
    return value;
}

std::vector<SensorTaskType> effect_task_types(const SDAMissionEffect& effect,
                                              std::optional<time::TimeSpan> custody_cadence) {
    return std::visit(
        [&](const auto& goal) -> std::vector<SensorTaskType> {
            using G = std::decay_t<decltype(goal)>;
            if constexpr (std::is_same_v<G, E::Identification>) {
                return {T{T::Sample{std::nullopt}}};
            } else if constexpr (std::is_same_v<G, E::Custody>) {
                // An empty cadence yields a Sample without a revisit interval, the same task type
                // that Identification gets.
                return {T{T::Sample{custody_cadence}}};
            } else if constexpr (std::is_same_v<G, E::Characterization>) {
                return characterization_dwells(goal.required_arc);
            } else if constexpr (std::is_same_v<G, E::ThreatAssessment>) {
                return {T{T::Dwell{goal.dwell_duration, std::nullopt}}, T{T::Sample{goal.revisit_interval}}};
            } else if constexpr (std::is_same_v<G, E::OutcomeAssessment>) {
                return {T{T::TimeSearch{goal.window}}, T{T::Dwell{goal.duration, std::nullopt}}};
            } else if constexpr (std::is_same_v<G, E::Discrimination>) {
                return {T{T::Resolve{goal.minimum_separation}}};
            } else {
                // Takes every kind not named above, ChangeDetection among them. A new kind with a
                // `revisit_interval` would land here silently, while one without it would not
                // compile.
                return {T{T::Sample{goal.revisit_interval}}};
            }
        },
        effect.effect);
}

// Lowers a single request. Probes are computed for Custody alone; for other kinds the default ones
// are passed on and never read.
Result<SensorTaskRequest, EpochSpanFailure> deconstruct(const SDAEffectRequest& request,
                                                       const time::ModifiedJulianDate& start,
                                                       const time::ModifiedJulianDate& end) {
    CustodyProbes probes{};
    if (std::holds_alternative<E::Custody>(request.effect.effect)) {
        auto computed = compute_custody_probes(*request.satellite, start, end);
        if (!computed.ok()) return Err(computed.error());
        probes = *computed;
    }
    return lower_with_probes(request, start, end, &probes);
}

Result<LoweredEffects, EpochSpanFailure> lower_effect_requests(std::span<const SDAEffectRequest> requests,
                                                               const time::ModifiedJulianDate& start,
                                                               const time::ModifiedJulianDate& end) {
    LoweredEffects lowered;
    // First pass: computes probes once per satellite id, so several Custody requests on one
    // satellite share them. The first failure abandons the whole batch.
    for (const SDAEffectRequest& request : requests) {
        if (!std::holds_alternative<E::Custody>(request.effect.effect)) continue;
        if (lowered.custody_probes.contains(request.satellite->id)) continue;
        auto probes = compute_custody_probes(*request.satellite, start, end);
        if (!probes.ok()) return Err(probes.error());
        lowered.custody_probes.emplace(request.satellite->id, *probes);
    }
    lowered.requests.reserve(requests.size());
    for (const SDAEffectRequest& request : requests) {
        const CustodyProbes* probes = nullptr;
        if (std::holds_alternative<E::Custody>(request.effect.effect)) {
            // The lookup cannot miss, since the first pass stored an entry for each Custody
            // satellite. The map is not changed during this pass, so the pointer stays valid
            // through the call below.
            probes = &lowered.custody_probes.find(request.satellite->id)->second;
        }
        auto one = lower_with_probes(request, start, end, probes);
        if (!one.ok()) return Err(one.error());
        // Requests are appended in input order, one for each effect request, so positions in the
        // two lists match.
        lowered.requests.push_back(std::move(*one));
    }
    return lowered;
}

}  // namespace velunor::events::sensor_schedule
