// The failures of the far field: the drift orbit, the hand-off and the Lambert sweep onto the drift
// orbit. Targeting failures travel inside unchanged; the far field's own refusals say what went
// wrong in the far field's terms. As with targeting, an input error becomes ValueError in Python
// and a computation that found nothing RuntimeError.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/debug_text.hpp"
#include "core/error_family.hpp"
#include "planning/targeting/targeting_error.hpp"

namespace velunor::propagation::rpo {

namespace far_field {

struct Targeting {
    static constexpr std::string_view kind_name = "Targeting";
    targeting::TargetingError error;
    void append_display(std::string& out) const { out += error.display(); }
    void append_debug(std::string& out, const core::DebugOptions& options) const;
    bool operator==(const Targeting&) const = default;
};
// The chaser's state relative to the target could not be formed; the text says why.
struct RelativeStateUnavailable {
    static constexpr std::string_view kind_name = "RelativeStateUnavailable";
    std::string message;
    void append_display(std::string& out) const { out += message; }
    void debug_fields(core::DebugTuple& fields) const { fields.field(message); }
    bool operator==(const RelativeStateUnavailable&) const = default;
};
struct DriftRadiusNotPositive {
    static constexpr std::string_view kind_name = "DriftRadiusNotPositive";
    double radius = 0.0;  // km
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(radius); }
    bool operator==(const DriftRadiusNotPositive&) const = default;
};
// The offset drifts the chaser away from the gap it arrives with.
struct DriftRecedes {
    static constexpr std::string_view kind_name = "DriftRecedes";
    double offset = 0.0;  // km
    double gap = 0.0;     // km
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const {
        fields.field("offset", offset);
        fields.field("gap", gap);
    }
    bool operator==(const DriftRecedes&) const = default;
};
struct SweepGridTooLarge {
    static constexpr std::string_view kind_name = "SweepGridTooLarge";
    std::uint64_t candidates = 0;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(candidates); }
    bool operator==(const SweepGridTooLarge&) const = default;
};
// Two epochs of different time systems without the tables that relate them; the subtraction's text.
struct EpochDifference {
    static constexpr std::string_view kind_name = "EpochDifference";
    std::string message;
    void append_display(std::string& out) const { out += message; }
    void debug_fields(core::DebugTuple& fields) const { fields.field(message); }
    bool operator==(const EpochDifference&) const = default;
};
struct CoastBeyondDeadline {
    static constexpr std::string_view kind_name = "CoastBeyondDeadline";
    double coast = 0.0;    // s
    double horizon = 0.0;  // s
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const {
        fields.field("coast", coast);
        fields.field("horizon", horizon);
    }
    bool operator==(const CoastBeyondDeadline&) const = default;
};
struct NoLegFits {
    static constexpr std::string_view kind_name = "NoLegFits";
    std::uint64_t reached = 0;
    std::uint64_t examined = 0;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const {
        fields.field("reached", reached);
        fields.field("examined", examined);
    }
    bool operator==(const NoLegFits&) const = default;
};

}  // namespace far_field

enum class FarFieldErrorKind : std::uint8_t {
    Targeting,
    RelativeStateUnavailable,
    DriftRadiusNotPositive,
    DriftRecedes,
    SweepGridTooLarge,
    EpochDifference,
    CoastBeyondDeadline,
    NoLegFits,
};

class FarFieldError
    : public core::ErrorFamily<FarFieldErrorKind, far_field::Targeting, far_field::RelativeStateUnavailable,
                               far_field::DriftRadiusNotPositive, far_field::DriftRecedes, far_field::SweepGridTooLarge,
                               far_field::EpochDifference, far_field::CoastBeyondDeadline, far_field::NoLegFits> {
public:
    using ErrorFamily::ErrorFamily;
    FarFieldError(targeting::TargetingError error) : ErrorFamily(far_field::Targeting{std::move(error)}) {}

    // Whether the caller's input is at fault (ValueError) rather than a search that found nothing
    // (RuntimeError); a wrapped targeting failure answers for itself.
    [[nodiscard]] bool is_input_error() const noexcept;
};

}  // namespace velunor::propagation::rpo
