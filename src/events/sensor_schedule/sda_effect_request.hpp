// Effect-based demand: a mission effect with its goal on one target, checked against the goal's
// domain and lowered into the tasking request whose looks serve it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "events/sensor_schedule/custody_revisit.hpp"
#include "events/sensor_schedule/scheduling_records.hpp"
#include "events/sensor_schedule/scheduling_state.hpp"

namespace velunor::events::sensor_schedule {

inline constexpr double kCharacterizationChunkSeconds = 300.0;
inline constexpr std::uint32_t kMaximumCharacterizationChunks = 100'000;

struct SDAEffectRequest {
    SDAMissionEffect effect;
    SatelliteHandle satellite;
    double mission_value = 1.0;
    std::uint32_t priority = 1;
};

// The distance and delta-v goals of Custody and Discrimination, each finite and in its domain
// ("Custody max_position_error must be a finite value greater than 0 km, got NaN"); other effects
// pass. What the effect's factories refuse, and the goal part of the request's validation.
[[nodiscard]] Status<std::string> check_distance_goals(const SDAMissionEffect& effect);

// The first check the request fails, in a fixed order: mission value, priority, then the goal.
[[nodiscard]] Status<std::string> validate_effect_request(const SDAEffectRequest& request);

// A mission value outside its meaning (infinite, NaN or negative), refused alike by the
// constructor, the setter and the validation every scheduling method repeats.
struct InvalidMissionValue {
    double value;
    [[nodiscard]] std::string display() const;
};
// The value when it is finite and not negative (either signed zero passes), else the refusal.
[[nodiscard]] Result<double, InvalidMissionValue> checked_mission_value(double value);

// The effect's looks: a one-shot Sample, a custody Sample on its revisit cadence, 300 s dwells
// chunking a characterization arc, and so on. `custody_cadence` is the custody revisit interval.
[[nodiscard]] std::vector<SensorTaskType> effect_task_types(const SDAMissionEffect& effect,
                                                            std::optional<time::TimeSpan> custody_cadence);

// One request lowered over [start, end]; a custody goal derives its cadence from the target's own
// probes. Validates nothing; fails only where the horizon's epochs cannot be related.
[[nodiscard]] Result<SensorTaskRequest, EpochSpanFailure> deconstruct(const SDAEffectRequest& request,
                                                                     const time::ModifiedJulianDate& start,
                                                                     const time::ModifiedJulianDate& end);

// Every request lowered in input order, custody probes computed once per target id (the first
// request seen for an id decides them) and handed back with the lowered list.
struct LoweredEffects {
    std::vector<SensorTaskRequest> requests;
    CustodyProbeTable custody_probes;
};
[[nodiscard]] Result<LoweredEffects, EpochSpanFailure> lower_effect_requests(
    std::span<const SDAEffectRequest> requests, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end);

}  // namespace velunor::events::sensor_schedule
