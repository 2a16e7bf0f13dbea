// The single-revolution Lambert problem: the two-body transfer between two positions in a given
// time of flight, by the universal-variable formulation (a fixed scan of z brackets the root, a
// search below the scan brackets it for fast hyperbolic transfers, a safeguarded Newton iteration
// with bisection fallback settles it). The core is pure, allocates nothing on its way to a
// solution and runs on any thread; the UCT candidate grouping, launch analysis and
// proximity-operations planning call it directly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error_family.hpp"
#include "core/record_fields.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"

namespace velunor::estimation {

// The velocities at the departure and the arrival position [km/s], in the frame of state_1.
struct LambertSolution {
    elements::CartesianVector v1;
    elements::CartesianVector v2;

    bool operator==(const LambertSolution&) const = default;
};

// The problem. Only the epochs and positions of the two states are read; the arrival is brought
// into the departure's frame, and the velocities of the solution are in that frame.
struct LambertIOD {
    elements::CartesianState state_1;  // departure
    elements::CartesianState state_2;  // arrival
    double mu = 0.0;                   // km³/s²
    bool prograde = true;              // true: the branch that runs counter-clockwise about +Z
    std::uint64_t max_iterations = 100;  // cap on the Newton passes; 0 acts as 1

    // The solution, or the failure's message.
    [[nodiscard]] Result<LambertSolution, std::string> solve() const;
};

namespace lambert {

// The failures of the core, in the order its checks run. Their display texts are the messages
// `LambertIOD::solve` gives.
struct EpochDifference {
    static constexpr std::string_view kind_name = "EpochDifference";
    std::string message;  // the epoch subtraction's text
    void append_display(std::string& out) const { out += message; }
    void debug_fields(core::DebugTuple& fields) const { fields.field(message); }
    bool operator==(const EpochDifference&) const = default;
};
struct NonPositiveTimeOfFlight {
    static constexpr std::string_view kind_name = "NonPositiveTimeOfFlight";
    void append_display(std::string& out) const { out += "time of flight must be positive"; }
    bool operator==(const NonPositiveTimeOfFlight&) const = default;
};
struct NonPositiveMu {
    static constexpr std::string_view kind_name = "NonPositiveMu";
    void append_display(std::string& out) const { out += "gravitational parameter must be positive"; }
    bool operator==(const NonPositiveMu&) const = default;
};
struct FrameConversion {
    static constexpr std::string_view kind_name = "FrameConversion";
    std::string message;  // the conversion's text
    void append_display(std::string& out) const { out += message; }
    void debug_fields(core::DebugTuple& fields) const { fields.field(message); }
    bool operator==(const FrameConversion&) const = default;
};
struct ZeroPosition {
    static constexpr std::string_view kind_name = "ZeroPosition";
    void append_display(std::string& out) const { out += "position vectors must be non-zero"; }
    bool operator==(const ZeroPosition&) const = default;
};
struct DegenerateTransferAngle {
    static constexpr std::string_view kind_name = "DegenerateTransferAngle";
    void append_display(std::string& out) const { out += "transfer angle is 0 or 180 degrees"; }
    bool operator==(const DegenerateTransferAngle&) const = default;
};
struct NoSingleRevolutionSolution {
    static constexpr std::string_view kind_name = "NoSingleRevolutionSolution";
    void append_display(std::string& out) const {
        out += "Lambert solver: no single-revolution solution for this geometry and time of flight";
    }
    bool operator==(const NoSingleRevolutionSolution&) const = default;
};
// No usable z gives a flight as short as asked: the time at the fastest transfer the search could
// still time (past it the two terms of the time of flight cancel, or z reaches the usable edge).
struct TimeOfFlightTooShort {
    static constexpr std::string_view kind_name = "TimeOfFlightTooShort";
    double time_of_flight = 0.0;  // s, as asked
    double shortest = 0.0;        // s
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const {
        fields.field(time_of_flight);
        fields.field(shortest);
    }
    bool operator==(const TimeOfFlightTooShort&) const = default;
};
struct NotConverged {
    static constexpr std::string_view kind_name = "NotConverged";
    std::uint64_t iterations = 0;  // the passes used up
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(iterations); }
    bool operator==(const NotConverged&) const = default;
};
struct NegativeY {
    static constexpr std::string_view kind_name = "NegativeY";
    void append_display(std::string& out) const { out += "Lambert solver failed: negative y at solution"; }
    bool operator==(const NegativeY&) const = default;
};
struct DegenerateG {
    static constexpr std::string_view kind_name = "DegenerateG";
    void append_display(std::string& out) const { out += "Lambert solver: degenerate g coefficient"; }
    bool operator==(const DegenerateG&) const = default;
};

// The solution, flown two-body from the departure over the time of flight, ends farther from the
// arrival position than the tolerance: it is no transfer between the two positions.
struct ArrivalMissed {
    static constexpr std::string_view kind_name = "ArrivalMissed";
    double miss = 0.0;       // km
    double tolerance = 0.0;  // km
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const {
        fields.field(miss);
        fields.field(tolerance);
    }
    bool operator==(const ArrivalMissed&) const = default;
};
// The two-body flight that checks the solution failed (its text).
struct FlightFailed {
    static constexpr std::string_view kind_name = "FlightFailed";
    std::string message;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(message); }
    bool operator==(const FlightFailed&) const = default;
};

}  // namespace lambert

enum class LambertFailureKind : std::uint8_t {
    EpochDifference,
    NonPositiveTimeOfFlight,
    NonPositiveMu,
    FrameConversion,
    ZeroPosition,
    DegenerateTransferAngle,
    NoSingleRevolutionSolution,
    TimeOfFlightTooShort,
    NotConverged,
    NegativeY,
    DegenerateG,
    ArrivalMissed,
    FlightFailed,
};

class LambertFailure
    : public core::ErrorFamily<LambertFailureKind, lambert::EpochDifference, lambert::NonPositiveTimeOfFlight,
                               lambert::NonPositiveMu, lambert::FrameConversion, lambert::ZeroPosition,
                               lambert::DegenerateTransferAngle, lambert::NoSingleRevolutionSolution,
                               lambert::TimeOfFlightTooShort, lambert::NotConverged, lambert::NegativeY,
                               lambert::DegenerateG, lambert::ArrivalMissed, lambert::FlightFailed> {
public:
    using ErrorFamily::ErrorFamily;
};

namespace iod {

// The single-revolution transfer of `problem`, or the first failing check: the time of flight
// (state_2's epoch minus state_1's; an epoch difference that cannot be formed fails with the
// subtraction's text), μ, the frame of state_2 (converted into state_1's at Balanced priority when
// they differ), the positions, the transfer angle, the bracket scan, the iteration and the
// solution's y and g. NaN fails the positivity tests. Allocates nothing on the way to a solution
// when both states share a frame.
[[nodiscard]] Result<LambertSolution, LambertFailure> lambert_universal_variable(const LambertIOD& problem);

}  // namespace iod
}  // namespace velunor::estimation

template <>
struct velunor::core::RecordFields<velunor::estimation::LambertIOD> {
    using R = velunor::estimation::LambertIOD;
    static constexpr std::string_view name = "LambertIOD";
    static constexpr std::tuple fields{
        field("state_1", &R::state_1, "Departure state; only its epoch and position are read."),
        field("state_2", &R::state_2, "Arrival state; only its epoch and position are read."),
        field("mu", &R::mu, "Gravitational parameter of the central body [km³/s²]."),
        field("prograde", &R::prograde,
              "Direction of motion: True selects the branch that runs counter-clockwise about +Z."),
        field("max_iterations", &R::max_iterations, "Cap on the Newton iteration; 0 acts as 1."),
    };
};

template <>
struct velunor::core::RecordFields<velunor::estimation::LambertSolution> {
    using R = velunor::estimation::LambertSolution;
    static constexpr std::string_view name = "LambertSolution";
    static constexpr std::tuple fields{
        field("v1", &R::v1, "Velocity at the departure position [km/s]."),
        field("v2", &R::v2, "Velocity at the arrival position [km/s]."),
    };
};
