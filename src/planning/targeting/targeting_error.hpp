// The failures of maneuver targeting: relative dynamics, burn schedules, plan assembly, chief
// arcs and plan correction. The first thirteen kinds say the caller's input cannot be targeted
// (ValueError in Python), the last four that a computation failed on valid input (RuntimeError).
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/debug_text.hpp"
#include "core/error_family.hpp"
#include "planning/targeting/targeting_kinds.hpp"

namespace velunor::propagation::targeting {

struct InvalidMeanMotion {
    static constexpr std::string_view kind_name = "InvalidMeanMotion";
    double value = 0.0;  // rad/s
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(value); }
    bool operator==(const InvalidMeanMotion&) const = default;
};
struct MissingVelocity {
    static constexpr std::string_view kind_name = "MissingVelocity";
    void append_display(std::string& out) const;
    bool operator==(const MissingVelocity&) const = default;
};
struct StateNotRic {
    static constexpr std::string_view kind_name = "StateNotRic";
    std::string frame;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(frame); }
    bool operator==(const StateNotRic&) const = default;
};
struct UnknownThruster {
    static constexpr std::string_view kind_name = "UnknownThruster";
    std::string thruster;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(thruster); }
    bool operator==(const UnknownThruster&) const = default;
};
struct EmptyBurnSchedule {
    static constexpr std::string_view kind_name = "EmptyBurnSchedule";
    void append_display(std::string& out) const;
    bool operator==(const EmptyBurnSchedule&) const = default;
};
struct ArrivalNotAfterInitial {
    static constexpr std::string_view kind_name = "ArrivalNotAfterInitial";
    double span = 0.0;  // s
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(span); }
    bool operator==(const ArrivalNotAfterInitial&) const = default;
};
struct BurnOutsideSpan {
    static constexpr std::string_view kind_name = "BurnOutsideSpan";
    std::uint64_t burn = 0;
    double distance = 0.0;  // s beyond the span
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const {
        fields.field("burn", burn);
        fields.field("distance", distance);
    }
    bool operator==(const BurnOutsideSpan&) const = default;
};
struct BurnsOutOfOrder {
    static constexpr std::string_view kind_name = "BurnsOutOfOrder";
    std::uint64_t burn = 0;
    double shortfall = 0.0;  // s
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const {
        fields.field("burn", burn);
        fields.field("shortfall", shortfall);
    }
    bool operator==(const BurnsOutOfOrder&) const = default;
};
struct Overdetermined {
    static constexpr std::string_view kind_name = "Overdetermined";
    std::uint64_t constraints = 0;
    std::uint64_t unknowns = 0;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const {
        fields.field("constraints", constraints);
        fields.field("unknowns", unknowns);
    }
    bool operator==(const Overdetermined&) const = default;
};
struct NoRelativeEvent {
    static constexpr std::string_view kind_name = "NoRelativeEvent";
    RelativeEvent event = RelativeEvent::Tangent;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(std::string(name(event))); }
    bool operator==(const NoRelativeEvent&) const = default;
};
struct UnreachableDirections {
    static constexpr std::string_view kind_name = "UnreachableDirections";
    std::vector<TargetDirection> directions;  // ascending; empty when no single axis is to blame
    void append_display(std::string& out) const;
    void append_debug(std::string& out, const core::DebugOptions& options) const;
    bool operator==(const UnreachableDirections&) const = default;
};
// A NaN or infinite component of the relative state or the target the closed-form solve reads.
struct NonFiniteValue {
    static constexpr std::string_view kind_name = "NonFiniteValue";
    std::string quantity;  // "initial radial position", "target in-track velocity", ...
    double value = 0.0;
    std::string unit;  // "km" or "km/s"
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const {
        fields.field("quantity", quantity);
        fields.field("value", value);
        fields.field("unit", unit);
    }
    bool operator==(const NonFiniteValue& other) const {
        // The same failure: NaN payloads compare equal to each other here.
        const bool same_value = value == other.value || (std::isnan(value) && std::isnan(other.value));
        return quantity == other.quantity && unit == other.unit && same_value;
    }
};
// A solved impulse that is not finite or not below the speed of light: finite inputs whose target
// no burn can reach (a target 1e300 km away asks 1e296 km/s of its burn).
struct ImpulseOutOfReach {
    static constexpr std::string_view kind_name = "ImpulseOutOfReach";
    std::uint64_t burn = 0;
    double magnitude = 0.0;  // km/s
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const {
        fields.field("burn", burn);
        fields.field("magnitude", magnitude);
    }
    bool operator==(const ImpulseOutOfReach& other) const {
        const bool same = magnitude == other.magnitude || (std::isnan(magnitude) && std::isnan(other.magnitude));
        return burn == other.burn && same;
    }
};
struct ChiefPropagationFailed {
    static constexpr std::string_view kind_name = "ChiefPropagationFailed";
    std::string message;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(message); }
    bool operator==(const ChiefPropagationFailed&) const = default;
};
struct TrialPropagationFailed {
    static constexpr std::string_view kind_name = "TrialPropagationFailed";
    std::string message;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(message); }
    bool operator==(const TrialPropagationFailed&) const = default;
};
struct CorrectorStalled {
    static constexpr std::string_view kind_name = "CorrectorStalled";
    std::uint64_t iterations = 0;
    double ratio = 0.0;
    double previous_ratio = 0.0;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const {
        fields.field("iterations", iterations);
        fields.field("ratio", ratio);
        fields.field("previous_ratio", previous_ratio);
    }
    bool operator==(const CorrectorStalled&) const = default;
};
struct IterationLimitReached {
    static constexpr std::string_view kind_name = "IterationLimitReached";
    std::uint64_t limit = 0;
    double ratio = 0.0;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const {
        fields.field("limit", limit);
        fields.field("ratio", ratio);
    }
    bool operator==(const IterationLimitReached&) const = default;
};

enum class TargetingErrorKind : std::uint8_t {
    InvalidMeanMotion,
    MissingVelocity,
    StateNotRic,
    UnknownThruster,
    EmptyBurnSchedule,
    ArrivalNotAfterInitial,
    BurnOutsideSpan,
    BurnsOutOfOrder,
    Overdetermined,
    NoRelativeEvent,
    UnreachableDirections,
    NonFiniteValue,
    ImpulseOutOfReach,
    ChiefPropagationFailed,
    TrialPropagationFailed,
    CorrectorStalled,
    IterationLimitReached,
};

class TargetingError
    : public core::ErrorFamily<TargetingErrorKind, InvalidMeanMotion, MissingVelocity, StateNotRic, UnknownThruster,
                               EmptyBurnSchedule, ArrivalNotAfterInitial, BurnOutsideSpan, BurnsOutOfOrder,
                               Overdetermined, NoRelativeEvent, UnreachableDirections, NonFiniteValue,
                               ImpulseOutOfReach, ChiefPropagationFailed,
                               TrialPropagationFailed, CorrectorStalled, IterationLimitReached> {
public:
    using ErrorFamily::ErrorFamily;

    // Kinds from InvalidMeanMotion to ImpulseOutOfReach reject the caller's input; the rest report
    // a computation that failed on valid input.
    [[nodiscard]] bool is_input_error() const noexcept { return kind() <= TargetingErrorKind::ImpulseOutOfReach; }
};

// Scientific notation with six digits after the point and a bare exponent: 0.001 is
// "1.000000e-3", -3600 "-3.600000e3", 0 "0.000000e0"; NaN, inf and -inf as tokens.
void append_scientific6(std::string& out, double value);
// Fixed point with three digits after the point; NaN, inf and -inf as tokens.
void append_fixed3(std::string& out, double value);

}  // namespace velunor::propagation::targeting
