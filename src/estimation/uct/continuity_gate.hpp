// The arc continuity gate: a cheap, conservative test of whether two tracklets could be arcs of one
// object at all. Its short-gap stage compares the sky separation of the two fits with the angle the
// faster of the two could sweep in their epoch separation (epochs folded by whole sidereal days, so
// a pass seen again one or more nights later still qualifies), plus a parallax allowance for the
// observers' baseline; its optional long-gap stage asks whether the orbit-plane normals each arc's
// admissible region allows (an orbit-pole cap) come within a nodal-drift allowance of each other.
// A pair is admitted when either stage admits it. Pair blocking, span assembly and the incremental
// grouper all ask it; it allocates nothing on the same-time-system path.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/result.hpp"
#include "estimation/tracklet_fit.hpp"
#include "estimation/uct/grouping_config.hpp"
#include "estimation/uct/hypothesis.hpp"
#include "estimation/uct/pair_blocking.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::estimation::uct {

// Apparent-rate bands: a rate belongs to the first band whose upper bound it does not exceed; a
// larger rate, or one that is not a number, is band 4, which has no bound. The gate takes a band's
// upper bound as the envelope rate of everything in it. 40, 400, 4000 and 8000 arcsec/s in rad/s.
inline constexpr std::array<double, 4> kRateBandUpperBounds{0.00019392547244381436, 0.0019392547244381437,
                                                            0.019392547244381435, 0.03878509448876287};
inline constexpr std::uint64_t kUnboundedRateBand = 4;

// The band of a tracklet's largest apparent rate [rad/s].
[[nodiscard]] std::uint64_t rate_band(double max_apparent_rate) noexcept;

// The orbit-plane normals one hypothesis cloud admits, as a spherical cap: `normal` is the unit
// mean of the normals (along r × v) and `radius` the largest angle from it to any of them [rad].
struct OrbitPoleCap {
    std::array<double, 3> normal{};
    double radius = 0.0;

    bool operator==(const OrbitPoleCap&) const = default;
};

// One tracklet as the gate sees it.
struct BlockingKey {
    std::optional<OrbitPoleCap> orbit_pole;     // absent without a pole stage or a cap
    time::ModifiedJulianDate epoch{};           // fit epoch
    std::uint64_t index = 0;                    // input index (read only by the pair-blocking index)
    double time_offset = 0.0;                   // fit epoch − the builder's reference epoch [s]
    double right_ascension = 0.0;               // [0, 2π)
    double declination = 0.0;                   // [−π/2, π/2]
    std::array<double, 3> observer_position{};  // km; zero when unknown or not finite
    std::uint64_t rate_band = kUnboundedRateBand;
    bool has_sky = false;  // time offset, angles and largest rate finite, rate ≥ 0

    bool operator==(const BlockingKey&) const = default;
};

// The key of one fitted tracklet as every builder forms it: right ascension reduced into [0, 2π)
// (0 when not finite, and a reduction landing on 2π becomes 0), declination clamped to
// [−π/2, π/2] (0 when not finite), the fit's observer position (the zero vector when a component
// is not finite), the band of `max_apparent_rate`, and `has_sky` when `time_offset`, the fit's
// angles and the rate are finite and the rate is not negative.
[[nodiscard]] BlockingKey blocking_key(const TrackletFit& fit, double max_apparent_rate,
                                       const std::optional<OrbitPoleCap>& orbit_pole, std::uint64_t index = 0,
                                       double time_offset = 0.0) noexcept;

// The long-gap stage of a two-stage scope.
struct PoleStage {
    double long_gap = 0.0;         // s, largest unfolded epoch separation
    double pole_slack = 0.0;       // rad
    double pole_drift_rate = 0.0;  // rad/s

    bool operator==(const PoleStage&) const = default;
};

// The gate's parameters, spans in seconds.
struct ContinuityGate {
    double max_gap = 0.0;                // largest direct epoch separation of the short-gap stage
    double cross_night_tolerance = 0.0;  // largest residual after folding; ≤ 0 disables folding
    double reach_factor = 1.0;           // multiple of the envelope-rate reach admitted as sky window
    double angular_slack = 0.0;          // rad, added to the sky window
    double min_range = 1.0;              // km, smallest target range the parallax allowance is sized for
    std::optional<PoleStage> pole;       // SkyRateTimeOrOrbitPole only

    bool operator==(const ContinuityGate&) const = default;
};

// The gate of a sky scope (SkyRateTime, or SkyRateTimeOrOrbitPole with its pole stage); none for
// the scopes without a gate (None, SameSensor).
[[nodiscard]] std::optional<ContinuityGate> continuity_gate(const UCTPairBlocking& blocking) noexcept;

// Whether the pair (a, b) is eligible; symmetric in a and b. Fails only when the two epochs are of
// different time systems and the tables to convert them are missing.
[[nodiscard]] Result<bool, GroupingFailure> continuity_gate_admits(const ContinuityGate& gate, const BlockingKey& a,
                                                                   const BlockingKey& b);

// The orbit-pole cap of one cloud's hypotheses; none when no hypothesis gives a usable normal, the
// normals cancel, or the radius is not finite.
[[nodiscard]] std::optional<OrbitPoleCap> orbit_pole_cap(std::span<const Hypothesis> hypotheses) noexcept;

}  // namespace velunor::estimation::uct
