// The two intercept solvers of the launch screen. Each answers, for one launch and one catalog
// target, what the cheapest impulsive departure Δv is that puts an interceptor on the target's
// position within the horizon, and when it arrives. Direct ascent treats the powered flight as an
// impulse at the pad; the co-orbital chase departs from an injection state already in orbit. Both
// scan a grid of arrival times with two-body Lambert arcs (μ = 398600.4418 km³/s², zero
// revolutions, both directions) and reject at once a target whose perigee the budget cannot reach.
// Neither returns an error: failures of a target state or of a Lambert solve only remove that
// arrival time, and an unreachable target gives no solution.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/core_error.hpp"
#include "core/debug_text.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "objects/satellite/satellite.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::events::launch {

// The cheapest intercept of one target.
struct InterceptSolution {
    double min_delta_v = 0.0;                       // km/s, |Lambert departure velocity − departure velocity|
    double time_to_intercept = 0.0;                 // s from liftoff to the arrival
    elements::CartesianVector intercept_velocity;   // km/s, TEME, the Lambert arrival velocity
    time::ModifiedJulianDate intercept_epoch;       // the arrival epoch

    bool operator==(const InterceptSolution&) const = default;
};

namespace screen {

inline constexpr double kInterceptMu = 398600.4418;             // km³/s²
inline constexpr std::uint64_t kLambertIterations = 100;
inline constexpr double kPerigeeMargin = 50.0;                   // km below the target's perigee
inline constexpr double kPositionDegeneracy = 1e-10;             // km
inline constexpr double kMomentumDegeneracy = 1e-20;             // km⁴/s², on |h|²
inline constexpr double kBoundEnergy = -1e-12;                   // km²/s²
// Arrival times one solver call may scan for one target. Each costs a target state and two
// Lambert solves, so a horizon of years at a fine step would otherwise run for hours; a grid past
// this limit is refused before any target is solved.
inline constexpr std::uint64_t kMaxArrivals = 1'000'000;

// An arrival grid of `count` times per target, more than the `limit` allowed.
struct ArrivalGridTooLarge {
    static constexpr std::string_view kind_name = "ArrivalGridTooLarge";
    std::uint64_t count = 0;
    std::uint64_t limit = kMaxArrivals;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const {
        fields.field("count", count);
        fields.field("limit", limit);
    }
    bool operator==(const ArrivalGridTooLarge&) const = default;
};

// The direct-ascent grid size: floor(max_time_of_flight / crossing_step), 0 for a negative or NaN
// quotient, saturated at the largest count.
[[nodiscard]] std::uint64_t direct_ascent_arrivals(double max_time_of_flight, double crossing_step) noexcept;
// The co-orbital grid bound: max_revs × transfers_per_revolution, saturated. The horizon may end
// the chase sooner; the bound is what the configuration lets it try.
[[nodiscard]] std::uint64_t co_orbital_arrivals(std::uint64_t max_revs, std::uint64_t transfers_per_revolution) noexcept;

// The private, lazily made copy of a target that one solver call propagates. Empty until the
// first state the target's own cached ephemeris cannot answer.
using TargetSlot = std::optional<bodies::Satellite>;

// The target's TEME state at `epoch`: read from the target itself when its cached ephemeris
// brackets the epoch (raw day, nanosecond, time-system comparison), else from the slot's copy
// (made with clone_without_caches on first need, then reused).
[[nodiscard]] Result<elements::CartesianState, CoreError> target_state_at(TargetSlot& slot,
                                                                          const bodies::Satellite& target,
                                                                          const time::ModifiedJulianDate& epoch);

// The speed that must be added at departure radius r0 [km], already moving at s0 [km/s], to coast
// straight up to 50 km below the perigee of the target's two-body orbit through (r, v); −∞ when
// the departure already lies at or above that floor; none when the state is degenerate (|r| or
// |h|² below its threshold), in which case no bound applies.
[[nodiscard]] std::optional<double> perigee_reach_bound(const elements::CartesianVector& r,
                                                        const elements::CartesianVector& v, double r0,
                                                        double s0) noexcept;

// Direct ascent: departure from the pad's TEME position and Earth-rotation velocity at liftoff,
// arrivals every crossing_step seconds up to the horizon. A grid of more than kMaxArrivals times
// gives no solution (callers refuse it first with ArrivalGridTooLarge). With `clear_of_ground`
// only transfers whose two-body arc stays above the Earth's ellipsoid are taken (the ones a flown
// arc can follow); the screen takes every transfer.
[[nodiscard]] std::optional<InterceptSolution> solve_direct_ascent(const elements::CartesianVector& site_position,
                                                                   const elements::CartesianVector& site_velocity,
                                                                   const time::ModifiedJulianDate& launch_epoch,
                                                                   const bodies::Satellite& target,
                                                                   double max_time_of_flight, double crossing_step,
                                                                   double budget, bool clear_of_ground = false);

// Co-orbital chase from a TEME injection state: transfers_per_revolution arrivals per target
// revolution for up to max_revs revolutions, within the horizon counted from liftoff. The reported
// time includes the ascent time from liftoff to injection. A grid bound of more than kMaxArrivals
// gives no solution (callers refuse it first with ArrivalGridTooLarge). `clear_of_ground` as for
// the direct ascent.
[[nodiscard]] std::optional<InterceptSolution> solve_co_orbital(const elements::CartesianState& injection_state,
                                                                const time::ModifiedJulianDate& launch_epoch,
                                                                const bodies::Satellite& target,
                                                                double max_time_of_flight, std::uint64_t max_revs,
                                                                std::uint64_t transfers_per_revolution,
                                                                double budget, bool clear_of_ground = false);

}  // namespace screen
}  // namespace velunor::events::launch
