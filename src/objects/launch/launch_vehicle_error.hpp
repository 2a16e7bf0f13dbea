// The error of building a launch vehicle or one of its stages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/debug_text.hpp"
#include "core/error_family.hpp"

namespace velunor::events::launch {

// A stage dry mass that was zero, negative, NaN or infinite.
struct StageDryMass {
    static constexpr std::string_view kind_name = "StageDryMass";
    double mass_kg = 0.0;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const { fields.field("mass_kg", mass_kg); }
    bool operator==(const StageDryMass&) const = default;
};
// The first tank mass, in tank order, that was negative or not finite. Zero is accepted, and the
// tank's index is not kept.
struct TankPropellantMass {
    static constexpr std::string_view kind_name = "TankPropellantMass";
    double mass_kg = 0.0;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const { fields.field("mass_kg", mass_kg); }
    bool operator==(const TankPropellantMass&) const = default;
};
// Reported only after the dry mass and every tank have passed.
struct ThrusterSpecificImpulse {
    static constexpr std::string_view kind_name = "ThrusterSpecificImpulse";
    double specific_impulse_s = 0.0;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const { fields.field("specific_impulse_s", specific_impulse_s); }
    bool operator==(const ThrusterSpecificImpulse&) const = default;
};
// The last stage check, so a stage whose isp and thrust are both bad reports the isp alone.
struct ThrusterThrust {
    static constexpr std::string_view kind_name = "ThrusterThrust";
    double thrust_n = 0.0;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const { fields.field("thrust_n", thrust_n); }
    bool operator==(const ThrusterThrust&) const = default;
};
// Has no value and hence no debug fields; an empty stack is reported before the payload is looked
// at.
struct NoStages {
    static constexpr std::string_view kind_name = "NoStages";
    void append_display(std::string& out) const;
    bool operator==(const NoStages&) const = default;
};
// A negative or non-finite payload; zero is valid, so a vehicle may fly without one.
struct PayloadMass {
    static constexpr std::string_view kind_name = "PayloadMass";
    double mass_kg = 0.0;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const { fields.field("mass_kg", mass_kg); }
    bool operator==(const PayloadMass&) const = default;
};

// The values match the record positions in the base's template list, from 0 to 5. A new kind also
// needs a case in `record_of`, or it would come out as NoStages.
enum class LaunchVehicleErrorKind : std::uint8_t {
    StageDryMass = 0,
    TankPropellantMass = 1,
    ThrusterSpecificImpulse = 2,
    ThrusterThrust = 3,
    NoStages = 4,
    PayloadMass = 5,
};

// Can be built from a kind and a number, so callers need not name the record type: kind
// PayloadMass with -2 holds PayloadMass{-2}.
class LaunchVehicleError
    : public core::ErrorFamily<LaunchVehicleErrorKind, StageDryMass, TankPropellantMass, ThrusterSpecificImpulse,
                               ThrusterThrust, NoStages, PayloadMass> {
public:
    using ErrorFamily::ErrorFamily;
    // The kind and the offending value, which NoStages ignores: `LaunchVehicleError{kind, value}`.
    LaunchVehicleError(LaunchVehicleErrorKind kind, double value = 0.0);
};

}  // namespace velunor::events::launch
