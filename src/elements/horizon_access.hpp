// The horizon-access sweep of one target over one ground site: the intervals during which the
// target stands at or above an elevation threshold, found on the site's 60-second sample grid,
// each change between two samples refined by bisection in time, and a window admitted only when it
// lasts at least the report's minimum duration.
//
// The sweep reads the target through a source of TEME states, so that one core serves a satellite
// with a precomputed state table, a satellite's private copy, or any other propagator:
//
//     auto report = horizon_access::sweep(site, target_id, target_name, grid,
//                                         [&](const ModifiedJulianDate& t) { return teme_state_at(t); },
//                                         std::move(empty_report));
//
// Up/down decisions are taken in ITRF against the site's fixed Earth-fixed position, with the
// Earth-orientation values read through one stencil cache per sweep; the ingress and egress
// snapshots are full horizon states built from the target's TEME state and the site's TEME state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/function_ref.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/geodetic.hpp"
#include "elements/horizon_access_records.hpp"
#include "elements/horizon_state/horizon_state.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::elements {

// At most this many halvings refine one crossing: under 60 µs on a 60-second grid.
inline constexpr int kHorizonCrossingHalvings = 20;

// The key of an epoch in a precomputed state table: whole days + nanoseconds / 8.64e13 as a
// double, compared by its bit pattern. The time system is not part of the key.
[[nodiscard]] double epoch_key(const time::ModifiedJulianDate& epoch) noexcept;

// A target's TEME states at the grid epochs, computed once before a sweep and then only read, so
// one table may serve sweeps of several sites at once. The entries are kept in ascending key order
// in two flat arrays: states inserted in time order are appended, and a lookup is one binary
// search without allocation.
class PrecomputedStates {
public:
    void reserve(std::size_t count) {
        keys_.reserve(count);
        states_.reserve(count);
    }
    // Stores the state under its epoch's key; a state of the same key is replaced.
    void insert(const time::ModifiedJulianDate& epoch, const CartesianState& state);
    // The state stored under the epoch's key, or null.
    [[nodiscard]] const CartesianState* find(const time::ModifiedJulianDate& epoch) const noexcept;
    [[nodiscard]] std::size_t size() const noexcept { return keys_.size(); }

private:
    std::vector<double> keys_;  // ascending; equal keys have equal bit patterns
    std::vector<CartesianState> states_;
};

// The target's TEME state at an epoch, or the failure's text.
using TemeStateSource = core::FunctionRef<Result<CartesianState, std::string>(const time::ModifiedJulianDate&)>;

namespace horizon_state {

// The look of a TEME target from a TEME observer: Δ = target − observer, right ascension
// atan2(Δy, Δx), declination atan2(Δz, √(Δx² + Δy²)), range |Δ|, no rates, as a TEME topocentric
// state at `epoch` with the observer as origin, then carried into the observer's horizon frame.
// Texts: "topocentric epoch must match origin_state epoch" when `epoch` is not the observer's; the
// conversions' messages.
[[nodiscard]] Result<HorizonState, std::string> from_teme_states(const CartesianState& target,
                                                                 const CartesianState& observer,
                                                                 const time::ModifiedJulianDate& epoch);

}  // namespace horizon_state

namespace geodetic {

// The look of a TEME target from the site at `epoch`: the site's ITRF position with zero velocity
// carried into TEME, then horizon_state::from_teme_states.
[[nodiscard]] Result<HorizonState, std::string> horizon_state_of_target(const GeodeticPosition& site,
                                                                        const CartesianState& target,
                                                                        const time::ModifiedJulianDate& epoch);

}  // namespace geodetic

namespace horizon_access {

// The thresholds of a horizon-access request as a user gives them: `min_elevation` finite and
// within [-pi/2, pi/2] rad, `min_duration` >= 0 s ("min_duration must be >= 0 s; got -60 s"). A NaN
// elevation would report no pass at all and a negative duration admit nothing new, so both are
// refused where a request enters, before any site is lifted or state computed.
[[nodiscard]] Status<std::string> check_thresholds(double min_elevation, const time::TimeSpan& min_duration);

// Appends to `report` the admitted windows of the target over the site, in ingress order, at the
// epochs of `grid` (the site's TEME states at its sample epochs, in time order). A sample is up when
// its elevation is at least the report's elevation_threshold (NaN is not up); a window open at the
// first sample starts there, one open at the last sample ends there, and every other edge is the
// midpoint of a bracket halved at most kHorizonCrossingHalvings times. A window is admitted when
// egress − ingress is at least the report's duration_threshold. Any failure of the source, a frame
// conversion or an epoch difference ends the sweep with its text and discards the windows found.
[[nodiscard]] Result<events::HorizonAccessReport, std::string> sweep(
    const GeodeticPosition& site, const std::string& target_id, const std::optional<std::string>& target_name,
    std::span<const CartesianState> grid, TemeStateSource target, events::HorizonAccessReport report);

}  // namespace horizon_access
}  // namespace velunor::elements
