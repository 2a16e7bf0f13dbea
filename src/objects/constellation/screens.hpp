// The catalog screens: close approaches, proximity events and maneuver events over lists of
// members. Each pair is answered exactly as the two-satellite searches of bodies/satellite answer
// it (pair_search.hpp): the grid screening of two cached TEME windows read from arrays taken once
// per member, every other pair through Satellite-level search itself. The screens narrow the pairs
// with radius bounds first, run one task per primary (or per pair) on the worker pool and collect
// in input order, so their reports do not depend on the number of threads or on insertion order.
// A pair that fails is skipped, logged at DEBUG and counted; it never fails the screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "objects/satellite/satellite.hpp"
#include "core/core_error.hpp"
#include "core/result.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "objects/close_approach.hpp"
#include "objects/maneuver_event.hpp"
#include "objects/proximity_event.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::bodies::constellation {

inline constexpr std::string_view kScreenLogTarget = "velunor::bodies::constellation";

// One member of a screen: the key it is stored under and its satellite (read only).
struct ScreenMember {
    std::string_view key;
    const Satellite* satellite = nullptr;
};

// Sorts members by key in ascending byte order (a proper prefix first); screens number and visit
// members in this order.
void sort_by_key(std::vector<ScreenMember>& members);

// The smallest and largest geocentric distance [km] of the positions of a cached ephemeris;
// unbounded when there is nothing to measure.
struct RadiusBound {
    bool bounded = false;
    double r_min = 0.0;
    double r_max = 0.0;
};

// The ephemeris's precomputed radius bounds when present, else the extremes over its states.
[[nodiscard]] RadiusBound radius_bound_of(const elements::Ephemeris& ephemeris) noexcept;

// The bound a screen uses for a member: radius_bound_of its cached arc when that arc covers
// [start, end]; unbounded otherwise (an arc that misses part of the window says nothing about
// where the member is there).
[[nodiscard]] RadiusBound screen_radius_bound(const Satellite& member, const time::ModifiedJulianDate& start,
                                              const time::ModifiedJulianDate& end) noexcept;

// False only when both bounds are known and the radial shells lie more than `margin` km apart
// (NaN comparisons never exclude).
[[nodiscard]] bool shells_may_meet(const RadiusBound& a, const RadiusBound& b, double margin) noexcept;

// The same from two optional ephemerides (absent or empty ones always may approach).
[[nodiscard]] bool may_approach(const elements::Ephemeris* a, const elements::Ephemeris* b, double margin) noexcept;

// Makes the satellite's cached ephemeris cover [start, end] in TEME: a covering TEME arc (any step)
// stays; otherwise a new arc at 300 s replaces it. On failure the old arc is put back and the
// propagation's error returned.
[[nodiscard]] Status<CoreError> ensure_teme_window_arc(Satellite& satellite, const time::ModifiedJulianDate& start,
                                                       const time::ModifiedJulianDate& end);

// ---- close approaches ------------------------------------------------------------------------

// Every unordered pair of `members` (sorted by key): the approaches within the threshold, primaries
// and partners in key order. `left_out` members already excluded by the caller join the skip count.
[[nodiscard]] events::CloseApproachReport intra_close_approaches(std::span<const ScreenMember> members,
                                                                 const time::ModifiedJulianDate& start,
                                                                 const time::ModifiedJulianDate& end,
                                                                 double distance_threshold, std::size_t left_out = 0);

// Every member of `primaries` against every member of `secondaries` (both sorted by key) under a
// different key.
[[nodiscard]] events::CloseApproachReport cross_close_approaches(std::span<const ScreenMember> primaries,
                                                                 std::span<const ScreenMember> secondaries,
                                                                 const time::ModifiedJulianDate& start,
                                                                 const time::ModifiedJulianDate& end,
                                                                 double distance_threshold, std::size_t left_out = 0);

// Every member (sorted by key) against the external satellite, whose cached ephemeris is first
// made to cover the window in TEME (its failure is the call's). `teme_warning_id`, when given,
// names the constellation whose cache covers the window outside TEME, for the warning.
[[nodiscard]] Result<events::CloseApproachReport, CoreError> close_approaches_vs_one(
    std::span<const ScreenMember> members, Satellite& external, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end, double distance_threshold,
    std::optional<std::string_view> teme_warning_id = std::nullopt);

// ---- proximity -------------------------------------------------------------------------------

// Every unordered pair of `members` (sorted by key) that is within the threshold at `start` (or
// whose start state is unknown), evaluated by the two-satellite proximity check.
[[nodiscard]] events::ProximityReport pairwise_proximity(std::span<const ScreenMember> members,
                                                         const time::ModifiedJulianDate& start,
                                                         const time::ModifiedJulianDate& end,
                                                         double distance_threshold, std::size_t left_out = 0);

// Every member of `primaries` against every member of `secondaries` under a different key.
[[nodiscard]] events::ProximityReport cross_proximity(std::span<const ScreenMember> primaries,
                                                      std::span<const ScreenMember> secondaries,
                                                      const time::ModifiedJulianDate& start,
                                                      const time::ModifiedJulianDate& end, double distance_threshold,
                                                      std::size_t left_out = 0);

// Every member against the external satellite (see close_approaches_vs_one).
[[nodiscard]] Result<events::ProximityReport, CoreError> proximity_vs_one(
    std::span<const ScreenMember> members, Satellite& external, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end, double distance_threshold,
    std::optional<std::string_view> teme_warning_id = std::nullopt);

// ---- maneuvers -------------------------------------------------------------------------------

// The members of `current` (sorted by key) whose key `future` also holds, each paired with that
// member of `future`, in `current`'s order.
[[nodiscard]] std::vector<std::pair<const Satellite*, const Satellite*>> pair_by_key(
    std::span<const ScreenMember> current, std::span<const ScreenMember> future);

// The maneuver detector on every pair (current, future), events in pair order.
[[nodiscard]] events::ManeuverReport maneuver_events(
    std::span<const std::pair<const Satellite*, const Satellite*>> pairs, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end, double distance_threshold, double velocity_threshold,
    std::size_t left_out = 0);

}  // namespace velunor::bodies::constellation
