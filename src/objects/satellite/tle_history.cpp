/*
 * Builds one satellite with a cached ephemeris from many element sets of the same object. The sets
 * are sorted and thinned, the range that brackets the window is picked, and each set in it gets an
 * arc that overlaps its neighbours' arcs. The arcs are then folded into one and read again on an
 * even grid. The driver template in the header calls these steps in that order, and the later ones
 * rely on the epoch order made by the first.
 */
#include "objects/satellite/tle_history.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "eop/epoch_numbers.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::bodies {
namespace {

const time::ModifiedJulianDate& tle_epoch_of(const elements::TLE& tle) { return tle.keplerian_state.epoch; }

// |new - kept| <= 1 ms, the kept epoch converted into the new one's time system; epochs that
// cannot be compared for want of conversion tables are kept apart.
bool same_epoch(const elements::TLE& kept, const elements::TLE& next) {
    auto span = time::difference(tle_epoch_of(next), tle_epoch_of(kept));
    if (!span) return false;
    return std::abs(time::in_seconds(*span)) <= kDuplicateTleEpochSeconds;
}

}  // namespace

std::vector<elements::TLE> order_and_thin_tles(std::vector<elements::TLE> tles) {
    // Stability decides which duplicate survives: of two sets with equal epochs, the one later in
    // the input stays later and replaces the other below.
    std::stable_sort(tles.begin(), tles.end(),
                     [](const elements::TLE& a, const elements::TLE& b) { return tle_epoch_of(a) < tle_epoch_of(b); });
    std::vector<elements::TLE> kept;
    kept.reserve(tles.size());
    for (elements::TLE& tle : tles) {
        // Each replacement also moves the epoch that the next set is compared with. Sets at 0, 0.8
        // and 1.6 ms leave only the last, although the outer two are more than 1 ms apart.
        if (!kept.empty() && same_epoch(kept.back(), tle)) {
            kept.back() = std::move(tle);
        } else {
            kept.push_back(std::move(tle));
        }
    }
    return kept;
}

// With epochs on days 1, 3, 5 and 7 and a window from day 4 to day 6, first is 1 (day 3) and last
// is 3 (day 7), so the chosen sets bracket the window. An empty span gives {0, 0}, which names no
// real set, so callers must rule that out first.
TleRange relevant_tle_range(std::span<const elements::TLE> ordered, const time::ModifiedJulianDate& start,
                            const time::ModifiedJulianDate& end) {
    const std::size_t n = ordered.size();
    std::size_t first = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (tle_epoch_of(ordered[k]) <= start) first = k;
    }
    std::size_t last = n == 0 ? 0 : n - 1;
    for (std::size_t k = 0; k < n; ++k) {
        if (tle_epoch_of(ordered[k]) >= end) {
            last = k;
            break;
        }
    }
    // If end lies before start, last can fall below first: days 1, 3, 5 with start 6 and end 2
    // give first 2 and last 1. Without the maximum, the count last - first + 1 in the driver would
    // be 0.
    return TleRange{first, std::max(first, last)};
}

std::vector<ArcWindow> tle_arc_windows(std::span<const elements::TLE> relevant, const time::ModifiedJulianDate& start,
                                       const time::ModifiedJulianDate& end) {
    std::vector<ArcWindow> windows(relevant.size());
    for (std::size_t k = 0; k < relevant.size(); ++k) {
        // For sets on days 3, 5 and 7 and a window from 4 to 6, the arcs run 4 to 5, 4 to 6 and 5
        // to 6. Each neighbouring pair thus shares a span in which it can be joined.
        windows[k].start = k == 0 ? start : std::max(start, tle_epoch_of(relevant[k - 1]));
        windows[k].end = k + 1 == relevant.size() ? end : std::min(end, tle_epoch_of(relevant[k + 1]));
    }
    return windows;
}

Result<std::vector<time::ModifiedJulianDate>, CoreError> window_epoch_grid(const time::ModifiedJulianDate& start,
                                                                           const time::ModifiedJulianDate& end,
                                                                           const time::TimeSpan& step) {
    const double step_seconds = time::in_seconds(step);
    // Written as a negated comparison so that a NaN step is rejected along with zero and negative
    // ones; a step of zero would keep the loop below from ending.
    if (!(step_seconds > 0.0)) return Err{CoreError::invalid_step_size(step_seconds)};
    // The start always, so that a window of one instant samples that instant.
    std::vector<time::ModifiedJulianDate> grid{start};
    for (time::ModifiedJulianDate t = time::add_span(start, step); t < end; t = time::add_span(t, step)) {
        grid.push_back(t);
    }
    // The last interval may be shorter than the step: 0 to 100 s in steps of 40 s gives 0, 40, 80,
    // 100. As the loop stops strictly before end, end is not entered twice.
    if (end != start) grid.push_back(end);
    return grid;
}

Result<elements::Ephemeris, CoreError> join_arcs(std::span<const SharedArc> arcs) {
    if (arcs.size() < 2) return Err{CoreError::insufficient_data()};
    // The first join reads both arcs in place; later ones fold into the joined arc.
    std::optional<elements::Ephemeris> folded;
    for (std::size_t k = 1; k < arcs.size(); ++k) {
        auto joined = elements::Ephemeris::stitch(folded ? *folded : *arcs.front(), *arcs[k]);
        if (!joined) return Err{CoreError::generic(joined.error().display())};
        // Stitching has already returned its own result, so the earlier folded arc can be
        // overwritten here.
        folded = std::move(*joined);
    }
    return std::move(*folded);
}

Result<Satellite, CoreError> satellite_from_tles(std::string satellite_id, std::vector<elements::TLE> tles,
                                                 const time::ModifiedJulianDate& start,
                                                 const time::ModifiedJulianDate& end, const time::TimeSpan& step,
                                                 core::ReferenceFrame frame) {
    // Each arc is the temporary satellite's new cache, taken over by handle: no state is copied.
    auto build_arc = [&](const elements::TLE& tle, const std::string* id, const time::ModifiedJulianDate& from,
                         const time::ModifiedJulianDate& to) -> Result<SharedArc, CoreError> {
        // The temporary satellite dies on return; the shared handle keeps its arc alive.
        Satellite temporary = Satellite::from_tle(tle);
        if (id != nullptr) temporary.id = *id;
        return temporary.build_ephemeris(from, to, step, frame);
    };
    auto history = ephemeris_from_tles(satellite_id, std::move(tles), start, end, step, build_arc);
    if (!history) return Err{std::move(history).error()};
    // The freshest set is the last of the whole thinned history and may lie outside the relevant
    // range. With sets on days 1, 3 and 9 and a window from 2 to 3, the arcs come from days 1 and
    // 3, but the satellite carries day 9.
    Satellite satellite = Satellite::from_tle(std::move(history->freshest));
    satellite.id = std::move(satellite_id);
    satellite.ephemeris = std::move(history->ephemeris);
    return satellite;
}

Result<elements::Ephemeris, CoreError> resample_arc(const elements::Ephemeris& arc, std::string satellite_id,
                                                    std::int32_t norad_id, const time::ModifiedJulianDate& start,
                                                    const time::ModifiedJulianDate& end, const time::TimeSpan& step) {
    auto grid = window_epoch_grid(start, end, step);
    if (!grid) return Err{std::move(grid).error()};
    std::optional<elements::Ephemeris> out;
    for (const time::ModifiedJulianDate& t : *grid) {
        auto state = arc.get_state_at_epoch(t);
        if (!state) return Err{CoreError::insufficient_data()};
        // The ephemeris is created from a first state, so creation waits until one has been read.
        if (!out) {
            out = elements::Ephemeris::create(satellite_id, norad_id, std::move(*state), grid->size());
        } else {
            out->add_state(std::move(*state));
        }
    }
    if (!out) return Err{CoreError::insufficient_data()};
    // Must follow the last add_state, since it finalizes the grid over the states added so far.
    out->finalize_uniform_grid();
    return std::move(*out);
}

}  // namespace velunor::bodies
