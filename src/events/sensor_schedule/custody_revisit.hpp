// How often a tracked object must be looked at to keep custody: its position uncertainty sampled
// at eight instants of the horizon, a linear growth bound fitted to those samples, and the revisit
// interval that keeps both the modelled error and a bounded-delta-v escape inside the goal.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <unordered_map>

#include "objects/satellite/satellite.hpp"
#include "core/result.hpp"
#include "events/sensor_schedule/scheduling_results.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::events::sensor_schedule {

inline constexpr std::size_t kCustodyProbeCount = 8;
inline constexpr double kCustodyGrowthSafety = 0.8;
inline constexpr double kMaxEscapeEccentricity = 0.99;
inline constexpr double kCustodyRevisitFloorSeconds = 60.0;

// Position one-sigma [km] at horizon start + k/7 of the horizon, k = 0..7; absent where the
// covariance could not be carried there.
using CustodyProbes = std::array<std::optional<double>, kCustodyProbeCount>;

// Custody probes of every custody target, by target id.
using CustodyProbeTable = TextMap<CustodyProbes>;

// sigma(t) = sigma0 + rate * (t - horizon start): sigma0 [km], rate [km/s] >= 0.
struct CustodyGrowth {
    double sigma0 = 0.0;
    double rate = 0.0;
};

// The probes of a target over [start, end]. A target without covariance or Cartesian state has
// every probe absent. Fails only when the horizon's epochs cannot be related (different time
// systems without the conversion tables).
[[nodiscard]] Result<CustodyProbes, EpochSpanFailure> compute_custody_probes(const bodies::Satellite& target,
                                                                            const time::ModifiedJulianDate& start,
                                                                            const time::ModifiedJulianDate& end);

// The growth bound of probes over a horizon of `horizon` seconds: none when the horizon has no
// length or the first probe is absent; the rate is the steepest average growth from the start to
// any present probe, so the line bounds every probe.
[[nodiscard]] std::optional<CustodyGrowth> fit_custody_growth(const CustodyProbes& probes, double horizon) noexcept;

// compute_custody_probes, then the fit.
[[nodiscard]] Result<std::optional<CustodyGrowth>, EpochSpanFailure> custody_growth_model(
    const bodies::Satellite& target, const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end);

// The revisit interval of a custody goal: the tighter of the growth limit (80% of the time the
// modelled error takes to reach `max_position_error`) and the escape limit (the time an object
// spending `maneuver_delta_v_bound` needs to drift out of the 3-sigma box), never below 60 s.
// None when neither limit applies.
[[nodiscard]] Result<std::optional<time::TimeSpan>, EpochSpanFailure> custody_revisit_interval(
    const bodies::Satellite& target, const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end,
    double max_position_error, double maneuver_delta_v_bound, const CustodyProbes& probes);

}  // namespace velunor::events::sensor_schedule
