// The seven ways the proximity-operations planner refuses to answer, with the texts an operator
// reads. The first four reject the request (ValueError), the next two report a search that found
// nothing or a propagation that failed (RuntimeError), and the last carries a targeting failure,
// which converts as targeting failures do.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/core_error.hpp"
#include "core/error_family.hpp"
#include "planning/rpo/relative_orbit_family.hpp"
#include "planning/targeting/targeting_error.hpp"

namespace velunor::propagation::rpo {

struct MissingCartesianState {
    static constexpr std::string_view kind_name = "MissingCartesianState";
    std::string satellite;  // "the chaser" or "the target"
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(satellite); }
    bool operator==(const MissingCartesianState&) const = default;
};

struct NoHorizon {
    static constexpr std::string_view kind_name = "NoHorizon";
    double seconds = 0.0;  // deadline - earliest start: zero, negative or NaN
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(seconds); }
    bool operator==(const NoHorizon&) const = default;
};

struct NoReachableFamily {
    static constexpr std::string_view kind_name = "NoReachableFamily";
    void append_display(std::string& out) const;
    bool operator==(const NoReachableFamily&) const = default;
};

struct PhasingUnsatisfied {
    static constexpr std::string_view kind_name = "PhasingUnsatisfied";
    void append_display(std::string& out) const;
    bool operator==(const PhasingUnsatisfied&) const = default;
};

// Every reachable family that produced nothing, with its reason, in the search's order.
struct NoFeasiblePlan {
    static constexpr std::string_view kind_name = "NoFeasiblePlan";
    std::vector<std::pair<RelativeOrbitFamily, std::string>> rejections;
    void append_display(std::string& out) const;
    void append_debug(std::string& out, const core::DebugOptions& options) const;
    bool operator==(const NoFeasiblePlan&) const = default;
};

struct PropagationFailed {
    static constexpr std::string_view kind_name = "PropagationFailed";
    std::string text;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(text); }
    bool operator==(const PropagationFailed&) const = default;
};

// A targeting failure, shown with its own text.
struct Targeting {
    static constexpr std::string_view kind_name = "Targeting";
    targeting::TargetingError error;
    void append_display(std::string& out) const { error.append_display(out); }
    void debug_fields(core::DebugTuple& fields) const { fields.field(error); }
    bool operator==(const Targeting&) const = default;
};

enum class RPOPlanErrorKind : std::uint8_t {
    MissingCartesianState,
    NoHorizon,
    NoReachableFamily,
    PhasingUnsatisfied,
    NoFeasiblePlan,
    PropagationFailed,
    Targeting,
};

class RPOPlanError
    : public core::ErrorFamily<RPOPlanErrorKind, MissingCartesianState, NoHorizon, NoReachableFamily,
                               PhasingUnsatisfied, NoFeasiblePlan, PropagationFailed, Targeting> {
public:
    using ErrorFamily::ErrorFamily;

    // A library-wide failure (the chaser's state at the earliest start could not be produced)
    // as a failed propagation carrying its text.
    [[nodiscard]] static RPOPlanError from_core_error(const core::CoreError& error);

    // The request itself is refused (ValueError): the first four kinds.
    [[nodiscard]] bool is_input_error() const noexcept { return kind() <= RPOPlanErrorKind::PhasingUnsatisfied; }
};

}  // namespace velunor::propagation::rpo
