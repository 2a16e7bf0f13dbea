// The divert view of a launch's reachable set: where an ascending vehicle could be at a query
// epoch if, at a moment of its flight, it spent the propellant left in its active stage in one
// impulse in any direction (or within a steering cone about its velocity). The impulse has the
// ideal rocket equation's magnitude, every particle and the undiverted nominal coast two-body to
// the query epoch, and the directions come from a seeded stream drawn before the parallel step,
// so the cloud is the same for every pool size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "objects/launch/launch_vehicle.hpp"
#include "core/debug_text.hpp"
#include "core/error_family.hpp"
#include "core/result.hpp"
#include "objects/ascent_profile/ascent_profile.hpp"
#include "elements/cartesian.hpp"
#include "frames/model_fidelity.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::elements {

inline constexpr std::uint64_t kDefaultDivertSeed = 7323590847172059;

struct DivertConfig {
    std::optional<double> max_divert_angle;  // rad, steering-cone half-angle; none is the full sphere
    time::ModifiedJulianDate query_epoch{};  // every particle is propagated to it
    std::uint64_t seed = kDefaultDivertSeed;
    frames::PerformancePriority priority = frames::PerformancePriority::Balanced;
};

// The direction attempts of a priority: 1024, 256 or 64 for Precision, Balanced, Speed.
[[nodiscard]] std::size_t divert_direction_count(frames::PerformancePriority priority) noexcept;

struct DivertSample {
    CartesianState state;    // at the query epoch, TEME, with velocity
    CartesianVector delta_v;  // km/s, TEME: the impulse applied at the divert time
};

struct DivertBeforeLiftoff {
    static constexpr std::string_view kind_name = "BeforeLiftoff";
    double seconds = 0.0;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(seconds); }
    bool operator==(const DivertBeforeLiftoff&) const = default;
};
struct DivertAfterInjection {
    static constexpr std::string_view kind_name = "AfterInjection";
    double seconds = 0.0;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(seconds); }
    bool operator==(const DivertAfterInjection&) const = default;
};
struct DivertInvalidConfig {
    static constexpr std::string_view kind_name = "InvalidConfig";
    std::string message;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(message); }
    bool operator==(const DivertInvalidConfig&) const = default;
};
struct DivertSpeedTooSmall {
    static constexpr std::string_view kind_name = "SpeedTooSmall";
    double speed = 0.0;  // km/s
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(speed); }
    bool operator==(const DivertSpeedTooSmall&) const = default;
};
struct DivertPropagationFailed {
    static constexpr std::string_view kind_name = "PropagationFailed";
    std::string message;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(message); }
    bool operator==(const DivertPropagationFailed&) const = default;
};
// An epoch difference across time systems that the conversion tables could not form; shows the
// conversion's own text.
struct DivertEpochDifference {
    static constexpr std::string_view kind_name = "EpochDifference";
    std::string message;
    void append_display(std::string& out) const { out += message; }
    void debug_fields(core::DebugTuple& fields) const { fields.field(message); }
    bool operator==(const DivertEpochDifference&) const = default;
};
// The profile separated more stages by the divert time than the vehicle has: no stage is active.
struct DivertTooManySeparations {
    static constexpr std::string_view kind_name = "TooManySeparations";
    std::size_t separations = 0;
    std::size_t stages = 0;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const {
        fields.field("separations", separations);
        fields.field("stages", stages);
    }
    bool operator==(const DivertTooManySeparations&) const = default;
};

enum class DivertErrorKind : std::uint8_t {
    BeforeLiftoff,
    AfterInjection,
    InvalidConfig,
    SpeedTooSmall,
    PropagationFailed,
    EpochDifference,
    TooManySeparations,
};

class DivertError
    : public core::ErrorFamily<DivertErrorKind, DivertBeforeLiftoff, DivertAfterInjection, DivertInvalidConfig,
                               DivertSpeedTooSmall, DivertPropagationFailed, DivertEpochDifference,
                               DivertTooManySeparations> {
public:
    using ErrorFamily::ErrorFamily;
};

struct LaunchReachableSet {
    CartesianState nominal;             // the undiverted state at the query epoch, TEME
    std::vector<DivertSample> samples;  // in sampling order; the first is the cone axis
    time::ModifiedJulianDate epoch{};   // the query epoch
    double budget = 0.0;                // km/s, the impulse every particle spent

    [[nodiscard]] std::size_t size() const noexcept { return samples.size(); }
    // The largest distance [km] of a sample from the nominal position, from 0, NaN skipped.
    [[nodiscard]] double extent() const noexcept;

    // The cloud of `profile` (flown by `vehicle`) diverted at `t`. Checks, before anything is
    // propagated: the cone half-angle (finite, within [0, π]); t within [liftoff, injection]; an
    // active stage; a speed that defines the cone axis when there is a cone.
    [[nodiscard]] static Result<LaunchReachableSet, DivertError> divert(const AscentProfile& profile,
                                                                        const bodies::LaunchVehicle& vehicle,
                                                                        const time::ModifiedJulianDate& t,
                                                                        const DivertConfig& config);
};

}  // namespace velunor::elements
