// The error of an ascent flight and of checking its steering program. Other launch errors carry
// it whole and show its text behind their own prefix.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/debug_text.hpp"
#include "core/error_family.hpp"

namespace velunor::elements {

struct AzimuthOutsideCorridor {
    static constexpr std::string_view kind_name = "AzimuthOutsideCorridor";
    double azimuth = 0.0;  // as given [rad]
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(azimuth); }
    bool operator==(const AzimuthOutsideCorridor&) const = default;
};
struct LiftoffThrustToWeight {
    static constexpr std::string_view kind_name = "LiftoffThrustToWeight";
    double ratio = 0.0;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(ratio); }
    bool operator==(const LiftoffThrustToWeight&) const = default;
};
struct InvalidKickAngle {
    static constexpr std::string_view kind_name = "InvalidKickAngle";
    double kick_angle = 0.0;  // rad
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(kick_angle); }
    bool operator==(const InvalidKickAngle&) const = default;
};
struct InvalidKickThreshold {
    static constexpr std::string_view kind_name = "InvalidKickThreshold";
    double threshold = 0.0;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(threshold); }
    bool operator==(const InvalidKickThreshold&) const = default;
};
struct InvalidCutoff {
    static constexpr std::string_view kind_name = "InvalidCutoff";
    double cutoff = 0.0;  // s after liftoff
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(cutoff); }
    bool operator==(const InvalidCutoff&) const = default;
};
struct InvalidCoastDuration {
    static constexpr std::string_view kind_name = "InvalidCoastDuration";
    double duration = 0.0;  // s
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(duration); }
    bool operator==(const InvalidCoastDuration&) const = default;
};
struct CoastCountMismatch {
    static constexpr std::string_view kind_name = "CoastCountMismatch";
    std::uint64_t expected = 0;
    std::uint64_t given = 0;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(expected).field(given); }
    bool operator==(const CoastCountMismatch&) const = default;
};
struct InvalidPitchTable {
    static constexpr std::string_view kind_name = "InvalidPitchTable";
    std::string message;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(message); }
    bool operator==(const InvalidPitchTable&) const = default;
};
struct LiftoffStateFailure {
    static constexpr std::string_view kind_name = "LiftoffState";
    std::string message;  // the frame conversion's text
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(message); }
    bool operator==(const LiftoffStateFailure&) const = default;
};

// A flight that would take more integration steps than one call may run (a stage of tiny thrust
// burning for ages at a fine step); refused before flying.
struct TooManySteps {
    static constexpr std::string_view kind_name = "TooManySteps";
    double steps = 0.0;  // the steps the flight needs (may be infinite)
    double step = 0.0;   // s
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(steps).field(step); }
    bool operator==(const TooManySteps&) const = default;
};

// A flight whose path comes down to the ground before injection: the first sample found below the
// WGS-84 ellipsoid (or below the pad, for a pad under the ellipsoid) ends it.
struct GroundImpact {
    static constexpr std::string_view kind_name = "GroundImpact";
    double time = 0.0;      // s after liftoff of the first sample below the ground
    double altitude = 0.0;  // km, that sample's height above the ellipsoid
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(time).field(altitude); }
    bool operator==(const GroundImpact&) const = default;
};

enum class AscentErrorKind : std::uint8_t {
    AzimuthOutsideCorridor,
    LiftoffThrustToWeight,
    InvalidKickAngle,
    InvalidKickThreshold,
    InvalidCutoff,
    InvalidCoastDuration,
    CoastCountMismatch,
    InvalidPitchTable,
    LiftoffState,
    TooManySteps,
    GroundImpact,
};

class AscentError
    : public core::ErrorFamily<AscentErrorKind, AzimuthOutsideCorridor, LiftoffThrustToWeight, InvalidKickAngle,
                               InvalidKickThreshold, InvalidCutoff, InvalidCoastDuration, CoastCountMismatch,
                               InvalidPitchTable, LiftoffStateFailure, TooManySteps, GroundImpact> {
public:
    using ErrorFamily::ErrorFamily;
};

}  // namespace velunor::elements
