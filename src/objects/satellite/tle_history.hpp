// One continuous ephemeris from a history of element sets of one object: the sets are ordered and
// thinned, the ones relevant to a window each give an arc over the span between their neighbours'
// epochs, consecutive arcs are joined where they come closest, and the joined arc is resampled
// onto the window's grid.
//
// The steps are separate functions so that the satellite operation and its tests share them; the
// driver `ephemeris_from_tles` takes the arc builder as a parameter (the satellite operation builds
// each arc through a temporary satellite's ephemeris generation).
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "objects/satellite/satellite.hpp"
#include "core/core_error.hpp"
#include "core/reference_frame.hpp"
#include "core/result.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "elements/tle/tle.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::bodies {

// Sets whose epochs lie at most this far apart count as one, s.
inline constexpr double kDuplicateTleEpochSeconds = 0.001;

// Sorts the sets by epoch (stably: equal epochs keep their input order), then walks them keeping
// the first and comparing each further set with the last kept one: within 1 ms (the kept epoch
// brought into the new set's time system) the new set replaces it, otherwise it is appended. A
// chain of sets each within 1 ms of its predecessor collapses into its last member.
[[nodiscard]] std::vector<elements::TLE> order_and_thin_tles(std::vector<elements::TLE> tles);

// Indices [first, last] of the sets a window needs, over sets in epoch order (at least one): first
// is the last set with epoch not after `start` (0 when every set is after it), last the first set
// with epoch not before `end` (the last set when every set is before it), raised to first.
struct TleRange {
    std::size_t first = 0;
    std::size_t last = 0;
};
[[nodiscard]] TleRange relevant_tle_range(std::span<const elements::TLE> ordered, const time::ModifiedJulianDate& start,
                                          const time::ModifiedJulianDate& end);

// The window of each relevant set's arc: from `start` (first set) or the later of `start` and the
// previous set's epoch, to `end` (last set) or the earlier of `end` and the next set's epoch.
// Consecutive arcs overlap over [max(start, E_k), min(end, E_k+1)].
struct ArcWindow {
    time::ModifiedJulianDate start{};
    time::ModifiedJulianDate end{};
};
[[nodiscard]] std::vector<ArcWindow> tle_arc_windows(std::span<const elements::TLE> relevant,
                                                     const time::ModifiedJulianDate& start,
                                                     const time::ModifiedJulianDate& end);

// The epoch grid of a window: start, start + step, ... strictly before end, then end unless it
// equals start (a window of one instant is that instant); exact day-and-nanosecond steps.
// InvalidStepSize for a step that is not positive.
[[nodiscard]] Result<std::vector<time::ModifiedJulianDate>, CoreError> window_epoch_grid(
    const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end, const time::TimeSpan& step);

// An arc as its builder hands it over: shared, so that an arc that is a satellite's cache passes
// through without copying its states.
using SharedArc = std::shared_ptr<const elements::Ephemeris>;

// Folds the arcs in order with Ephemeris::stitch (folded arc first), reading the arcs in place. A
// failed join is Generic with the stitch failure's text. At least two arcs.
[[nodiscard]] Result<elements::Ephemeris, CoreError> join_arcs(std::span<const SharedArc> arcs);

// The joined arc read at every grid epoch of [start, end] into a new ephemeris (no continuous
// timeline, grid and radius bounds finalized). InsufficientData when the arc gives no state.
[[nodiscard]] Result<elements::Ephemeris, CoreError> resample_arc(const elements::Ephemeris& arc,
                                                                  std::string satellite_id, std::int32_t norad_id,
                                                                  const time::ModifiedJulianDate& start,
                                                                  const time::ModifiedJulianDate& end,
                                                                  const time::TimeSpan& step);

// The catalog number an ephemeris built from a set carries (the set's number as a signed field).
[[nodiscard]] constexpr std::int32_t ephemeris_norad_id(const elements::TLE& tle) noexcept {
    return static_cast<std::int32_t>(tle.satellite_number);
}

// The freshest set (the last after ordering and thinning) and the ephemeris of the window.
struct TleHistoryEphemeris {
    elements::TLE freshest;
    SharedArc ephemeris;  // never null
};

// An arc builder: (set, identifier for the arc or null to keep the builder's own, arc start,
// arc end) -> the arc (never null), or the error of its generation.
template <class F>
concept TleArcBuilder = requires(F& f, const elements::TLE& tle, const std::string* id,
                                 const time::ModifiedJulianDate& t) {
    { f(tle, id, t, t) } -> std::same_as<Result<SharedArc, CoreError>>;
};

// The whole procedure. No sets: InsufficientData. One relevant set: its arc over [start, end] built
// with `satellite_id` as identifier, the builder's handle itself. Several: one arc per set in epoch
// order (their builders' own identifiers), joined and resampled under `satellite_id` and the
// freshest set's catalog number. The first failure is returned; the sets are consumed either way.
template <TleArcBuilder BuildArc>
[[nodiscard]] Result<TleHistoryEphemeris, CoreError> ephemeris_from_tles(const std::string& satellite_id,
                                                                         std::vector<elements::TLE> tles,
                                                                         const time::ModifiedJulianDate& start,
                                                                         const time::ModifiedJulianDate& end,
                                                                         const time::TimeSpan& step,
                                                                         BuildArc&& build_arc) {
    if (tles.empty()) return Err{CoreError::insufficient_data()};
    std::vector<elements::TLE> kept = order_and_thin_tles(std::move(tles));
    const TleRange range = relevant_tle_range(kept, start, end);
    const std::span<const elements::TLE> relevant(kept.data() + range.first, range.last - range.first + 1);

    if (relevant.size() == 1) {
        auto arc = build_arc(relevant.front(), &satellite_id, start, end);
        if (!arc) return Err{std::move(arc).error()};
        return TleHistoryEphemeris{std::move(kept.back()), std::move(*arc)};
    }

    const std::vector<ArcWindow> windows = tle_arc_windows(relevant, start, end);
    std::vector<SharedArc> arcs;
    arcs.reserve(relevant.size());
    for (std::size_t k = 0; k < relevant.size(); ++k) {
        auto arc = build_arc(relevant[k], nullptr, windows[k].start, windows[k].end);
        if (!arc) return Err{std::move(arc).error()};
        arcs.push_back(std::move(*arc));
    }
    auto joined = join_arcs(arcs);
    if (!joined) return Err{std::move(joined).error()};
    auto resampled = resample_arc(*joined, satellite_id, ephemeris_norad_id(kept.back()), start, end, step);
    if (!resampled) return Err{std::move(resampled).error()};
    return TleHistoryEphemeris{std::move(kept.back()),
                               std::make_shared<const elements::Ephemeris>(std::move(*resampled))};
}

// A satellite from a history of element sets: each arc is the cached ephemeris that
// Satellite::build_ephemeris generates in `frame` for a temporary satellite made by from_tle of its
// set (named `satellite_id` when it is the only relevant set); the result is from_tle of the
// freshest set, named `satellite_id`, carrying the ephemeris of the window as its cache. Failures
// as ephemeris_from_tles gives them; nothing is kept on failure.
[[nodiscard]] Result<Satellite, CoreError> satellite_from_tles(std::string satellite_id,
                                                               std::vector<elements::TLE> tles,
                                                               const time::ModifiedJulianDate& start,
                                                               const time::ModifiedJulianDate& end,
                                                               const time::TimeSpan& step, core::ReferenceFrame frame);

}  // namespace velunor::bodies
