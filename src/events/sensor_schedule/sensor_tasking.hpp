// What an operator asks the sensor scheduler to do on one target: a mission effect with the goal
// that defines its achievement, and the collection mechanics the scheduler lowers it into. Both
// store whatever they are given; the scheduler judges the goals and durations.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include "core/result.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::events::sensor_schedule {

struct SDAMissionEffect {
    // Confirm which catalogued object a track is; no goal.
    struct Identification {
        friend bool operator==(const Identification&, const Identification&) = default;
    };
    // Keep the position error under `max_position_error` [km], also against an object able to
    // spend `maneuver_delta_v_bound` [km/s] along-track (0 gives the covariance-growth cadence).
    struct Custody {
        double max_position_error;
        double maneuver_delta_v_bound;
        friend bool operator==(const Custody&, const Custody&) = default;
    };
    // Dwells summing to `required_arc`.
    struct Characterization {
        time::TimeSpan required_arc;
        friend bool operator==(const Characterization&, const Characterization&) = default;
    };
    // A sustained dwell plus confirmation looks every `revisit_interval`.
    struct ThreatAssessment {
        time::TimeSpan revisit_interval;
        time::TimeSpan dwell_duration;
        friend bool operator==(const ThreatAssessment&, const ThreatAssessment&) = default;
    };
    // A search of +- `window` around the predicted pass, then a dwell of `duration`.
    struct OutcomeAssessment {
        time::TimeSpan window;
        time::TimeSpan duration;
        friend bool operator==(const OutcomeAssessment&, const OutcomeAssessment&) = default;
    };
    // Resolve two close objects `minimum_separation` [km] apart.
    struct Discrimination {
        double minimum_separation;
        friend bool operator==(const Discrimination&, const Discrimination&) = default;
    };
    // Repeated looks every `revisit_interval`.
    struct ChangeDetection {
        time::TimeSpan revisit_interval;
        friend bool operator==(const ChangeDetection&, const ChangeDetection&) = default;
    };

    std::variant<Identification, Custody, Characterization, ThreatAssessment, OutcomeAssessment, Discrimination,
                 ChangeDetection>
        effect;

    [[nodiscard]] constexpr std::size_t index() const noexcept { return effect.index(); }

    // The goal fields, each present only in the variants that carry it.
    [[nodiscard]] std::optional<double> max_position_error() const;
    [[nodiscard]] std::optional<double> maneuver_delta_v_bound() const;
    [[nodiscard]] std::optional<time::TimeSpan> required_arc() const;
    [[nodiscard]] std::optional<time::TimeSpan> revisit_interval() const;  // ThreatAssessment, ChangeDetection
    [[nodiscard]] std::optional<time::TimeSpan> dwell_duration() const;
    [[nodiscard]] std::optional<time::TimeSpan> window() const;
    [[nodiscard]] std::optional<time::TimeSpan> duration() const;
    [[nodiscard]] std::optional<double> minimum_separation() const;

    friend constexpr bool operator==(const SDAMissionEffect&, const SDAMissionEffect&) = default;
};

// The variant's name, without the goal: "Identification" ... "ChangeDetection".
[[nodiscard]] std::string variant_name(const SDAMissionEffect& effect);

struct SensorTaskType {
    // A short tracklet; with a revisit interval, repeated at that cadence over the horizon.
    struct Sample {
        std::optional<time::TimeSpan> revisit_interval;
        friend bool operator==(const Sample&, const Sample&) = default;
    };
    // A sustained look of `duration`, optionally repeated.
    struct Dwell {
        time::TimeSpan duration;
        std::optional<time::TimeSpan> revisit_interval;
        friend bool operator==(const Dwell&, const Dwell&) = default;
    };
    // An along-track search of +- `window` around the predicted pass.
    struct TimeSearch {
        time::TimeSpan window;
        friend bool operator==(const TimeSearch&, const TimeSearch&) = default;
    };
    // An angular raster over the position covariance, sized at schedule time.
    struct GridSearch {
        friend bool operator==(const GridSearch&, const GridSearch&) = default;
    };
    // A short dwell that must split two objects `minimum_separation` [km] apart.
    struct Resolve {
        double minimum_separation;
        friend bool operator==(const Resolve&, const Resolve&) = default;
    };

    std::variant<Sample, Dwell, TimeSearch, GridSearch, Resolve> task;

    [[nodiscard]] constexpr std::size_t index() const noexcept { return task.index(); }

    [[nodiscard]] std::optional<time::TimeSpan> duration() const;
    [[nodiscard]] std::optional<time::TimeSpan> window() const;
    [[nodiscard]] std::optional<time::TimeSpan> revisit_interval() const;  // as stored, also when not positive
    [[nodiscard]] std::optional<double> minimum_separation() const;

    friend constexpr bool operator==(const SensorTaskType&, const SensorTaskType&) = default;
};

// The look a Sample takes on any sensor [s]; a revisit interval shorter than the look it repeats
// would ask for overlapping looks of one target and expand into a cadence no sensor can serve.
inline constexpr double kSampleLookSeconds = 10.0;
// The shortest revisit interval of any look [s], also of a Dwell shorter than this.
inline constexpr double kMinimumRevisitSeconds = 1.0;

// A positive revisit interval on a Sample or Dwell that is shorter than the look it repeats (the
// 10 s Sample look, the Dwell's duration) or than 1 s: "Sample revisit_interval must be at least
// the 10 s look it repeats, got 0.000000001 s". Absent, zero and negative intervals (one single
// collection) pass, as do the task types without a revisit interval.
[[nodiscard]] Status<std::string> check_revisit_interval(const SensorTaskType& task);

// A Dwell of `duration`, refused when its revisit interval fails `check_revisit_interval`.
[[nodiscard]] Result<SensorTaskType, std::string> make_dwell(time::TimeSpan duration,
                                                             std::optional<time::TimeSpan> revisit_interval);

// Only the single-look mechanics repeat.
struct RevisitIntervalNotApplicable {
    [[nodiscard]] std::string display() const { return "revisit_interval applies only to Sample and Dwell task types"; }
};

// The same Sample or Dwell with the revisit interval replaced (absent for nullopt); another task
// type, or an interval `check_revisit_interval` refuses, is an error.
[[nodiscard]] Result<SensorTaskType, std::string> with_revisit_interval(
    const SensorTaskType& task, std::optional<time::TimeSpan> revisit_interval);

// "Sample", "Dwell", "TimeSearch", "GridSearch", "Resolve".
[[nodiscard]] std::string variant_name(const SensorTaskType& task);

}  // namespace velunor::events::sensor_schedule
